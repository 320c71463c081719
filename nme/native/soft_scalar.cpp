// soft_scalar.cpp: the software renderer's scalar kernel, the reference the SIMD ones
// (soft_kernels.cpp) are held to: the same spans, sampling, multiply and blend, one pixel
// at a time, in plain C++. It is also what the sanitizers watch pixel by pixel.
#include <algorithm>
#include <cmath>

#include "nme/native/soft_p.hpp"

namespace nme::native::detail::soft {

namespace {

struct Px {
    float r, g, b, a;
};

Px unpack1(uint32_t p) {
    return {float((p >> 16) & 0xFF), float((p >> 8) & 0xFF), float(p & 0xFF), float(p >> 24)};
}

float lerp1(float a, float b, float w) { return (b - a) * w + a; }

uint32_t blend1(Px s, uint32_t old, const float* mul) {
    auto m = [](float c, float f) { return std::min(std::max(c * f, 0.0f), 255.0f); };
    s = {m(s.r, mul[0]), m(s.g, mul[1]), m(s.b, mul[2]), m(s.a, mul[3])};
    const Px d = unpack1(old);
    const float k = 1.0f - s.a * (1.0f / 255.0f);
    auto out = [k](float sc, float dc) {
        return uint32_t(std::lrint(std::min(std::max(dc * k + sc, 0.0f), 255.0f)));
    };
    return (out(s.a, d.a) << 24) | (out(s.r, d.r) << 16) | (out(s.g, d.g) << 8) | out(s.b, d.b);
}

}  // namespace

void rasterScalar(const Prim& p, const Rect& r, uint32_t* buf) {
    const uint32_t* tex = p.tex;
    const int32_t W = p.texW, H = p.texH;
    auto clampX = [W](int32_t x) { return std::min(std::max(x, 0), W - 1); };
    auto clampY = [H](int32_t y) { return std::min(std::max(y, 0), H - 1); };
    rasterWith(p, r, buf, [&](const Span& s) {
        for (int32_t i = 0; i < s.n; ++i) {
            const float t = float(i);
            // Inside the polygon u and v stay within the texture; the clamp only keeps a
            // sliver's rounding from reaching an integer conversion out of range.
            const float u = std::clamp(t * s.du + s.u, -2.0f, float(W) + 2.0f);
            const float v = std::clamp(t * s.dv + s.v, -2.0f, float(H) + 2.0f);
            Px texel;
            if (!p.smooth) {
                const int32_t x = clampX(int32_t(std::floor(u))), y = clampY(int32_t(std::floor(v)));
                texel = unpack1(tex[size_t(y) * size_t(W) + size_t(x)]);
            } else {
                const int32_t fu = int32_t(std::floor((u - 0.5f) * 256.0f));
                const int32_t fv = int32_t(std::floor((v - 0.5f) * 256.0f));
                const int32_t x0 = fu >> 8, y0 = fv >> 8;
                const float wx = float(fu & 255) * (1.0f / 256.0f), wy = float(fv & 255) * (1.0f / 256.0f);
                const size_t ya = size_t(clampY(y0)) * size_t(W), yb = size_t(clampY(y0 + 1)) * size_t(W);
                const size_t xa = size_t(clampX(x0)), xb = size_t(clampX(x0 + 1));
                const Px c00 = unpack1(tex[ya + xa]), c10 = unpack1(tex[ya + xb]);
                const Px c01 = unpack1(tex[yb + xa]), c11 = unpack1(tex[yb + xb]);
                auto bi = [&](float a, float b, float c, float d) {
                    return lerp1(lerp1(a, b, wx), lerp1(c, d, wx), wy);
                };
                texel = {bi(c00.r, c10.r, c01.r, c11.r), bi(c00.g, c10.g, c01.g, c11.g),
                         bi(c00.b, c10.b, c01.b, c11.b), bi(c00.a, c10.a, c01.a, c11.a)};
            }
            s.dst[i] = blend1(texel, s.dst[i], p.mul);
        }
    });
}

}  // namespace nme::native::detail::soft
