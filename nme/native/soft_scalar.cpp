// soft_scalar.cpp: the software renderer's scalar kernel, the reference the SIMD ones
// (soft_kernels.cpp) are held to: the same spans, sampling, multiply and blend, one pixel
// at a time, in plain C++. It is also what the sanitizers watch pixel by pixel.
#include <algorithm>
#include <cmath>

#include "nme/native/soft_p.hpp"

namespace nme::native::detail::soft {

namespace {

// [SECTION] Float

struct Px {
    float r, g, b, a;
};

// Reads the word as alpha in the top byte, then red, green and blue; the shift by 24 needs no mask
// because the value is unsigned.
Px unpack1(uint32_t p) {
    return {float((p >> 16) & 0xFF), float((p >> 8) & 0xFF), float(p & 0xFF), float(p >> 24)};
}

// A weight of 0 gives a and 1 gives b; values between mix linearly.
float lerp1(float a, float b, float w) { return (b - a) * w + a; }

// Source-over with the source's colour added unscaled, so it is treated as premultiplied: each
// source channel is scaled by its mul entry and clamped to 0..255, then the old pixel is scaled by
// one minus the source alpha.
uint32_t blend1(Px s, uint32_t old, const float* mul) {
    auto m = [](float c, float f) { return std::min(std::max(c * f, 0.0f), 255.0f); };
    s = {m(s.r, mul[0]), m(s.g, mul[1]), m(s.b, mul[2]), m(s.a, mul[3])};
    const Px d = unpack1(old);
    // For example, a source alpha of 128 gives k of about 0.498, so an old red of 200 keeps about
    // 99.6 before the source red is added.
    const float k = 1.0f - s.a * (1.0f / 255.0f);
    auto out = [k](float sc, float dc) {
        // The sum is clamped to 0..255 before lrint rounds it to the nearest integer.
        return uint32_t(std::lrint(std::min(std::max(dc * k + sc, 0.0f), 255.0f)));
    };
    return (out(s.a, d.a) << 24) | (out(s.r, d.r) << 16) | (out(s.g, d.g) << 8) | out(s.b, d.b);
}

}  // namespace

// [SECTION] Fixed point

namespace {

// Weights are in 256ths, so w of 0 gives a and 256 gives b. Masking with kLanes puts two channels
// in separate 16-bit lanes so one multiply mixes both; the other two are handled after shifting
// down by 8. For example, channels 0 and 255 at w of 128 give (255 * 128) >> 8 = 127.
uint32_t lerpFixed(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t lanes = ((a & kLanes) * (256 - w) + (b & kLanes) * w) >> 8 & kLanes;
    const uint32_t hi = (((a >> 8) & kLanes) * (256 - w) + ((b >> 8) & kLanes) * w) >> 8 & kLanes;
    return hi << 8 | lanes;
}

uint32_t lane16(uint32_t v, int shift) { return (v >> shift) & 0xFFFF; }

// The texel times the primitive's colour, as two words of 16-bit lanes: src[0] red over
// blue, src[1] alpha over green.
void sourceFixed(uint32_t texel, uint32_t mulRB, uint32_t mulAG, uint32_t src[2]) {
    const uint32_t s[2] = {texel & kLanes, (texel >> 8) & kLanes};
    const uint32_t m[2] = {mulRB, mulAG};
    for (int k = 0; k < 2; ++k) {
        src[k] = 0;
        // Each lane is rounded as (c * m + 128) >> 8, so a multiplier of 256 leaves c unchanged
        // and 128 turns 200 into 100.
        for (int sh : {0, 16}) src[k] |= ((lane16(s[k], sh) * lane16(m[k], sh) + 128) >> 8 & 0xFFFF) << sh;
    }
}

uint32_t blendFixed(uint32_t texel, uint32_t old, uint32_t mulRB, uint32_t mulAG) {
    uint32_t out = 0;
    const uint32_t d[2] = {old & kLanes, (old >> 8) & kLanes};
    uint32_t src[2];
    sourceFixed(texel, mulRB, mulAG, src);
    // The inverse of the multiplied source alpha, which sits in the high lane of src[1].
    const uint32_t f = 255 - (src[1] >> 16);
    for (int k = 0; k < 2; ++k)
        for (int sh : {0, 16}) {
            const uint32_t t = lane16(d[k], sh) * f + 128;
            // Adding t >> 8 before the final shift divides by about 255 and rounds: an old 200
            // with f of 127 gives t = 25528, then (25528 + 99) >> 8 = 100, against an exact 99.6.
            const uint32_t v = std::min<uint32_t>(lane16(src[k], sh) + ((t + (t >> 8)) >> 8), 255);
            // For k of 0 the lanes land in bits 0 and 16, and for k of 1 in bits 8 and 24, which
            // rebuilds the packed word.
            out |= v << (sh + 8 * k);
        }
    return out;
}

// The texel of pixel i of span s: nearest, or bilinear with clamp-to-edge.
template <class S>
uint32_t sampleFixed(const Prim& p, const S& s, int32_t i) {
    const uint32_t* tex = p.tex;
    const int32_t W = p.texW, H = p.texH;
    const float t = float(i);
    if (!p.smooth) {
        // Clamping before floor keeps the integer conversion in range; the index clamps then pick
        // the edge texel.
        const float u = std::clamp(t * s.du + s.u, -2.0f, float(W) + 2.0f);
        const float v = std::clamp(t * s.dv + s.v, -2.0f, float(H) + 2.0f);
        const int32_t x = std::min(std::max(int32_t(std::floor(u)), 0), W - 1);
        const int32_t y = std::min(std::max(int32_t(std::floor(v)), 0), H - 1);
        return tex[size_t(y) * size_t(W) + size_t(x)];
    }
    // Positions are in 256ths of a texel, and subtracting 128 measures them from texel centres.
    // For example, u of 3.75 gives 832, so x0 is 3 and wx is 64: a quarter of the way from texel 3
    // toward texel 4.
    const float u256 = s.u * 256.0f - 128.0f, v256 = s.v * 256.0f - 128.0f;
    const float du256 = s.du * 256.0f, dv256 = s.dv * 256.0f;
    // Four texels of margin past the larger side keep the float-to-int32 conversion in range.
    const float lim = 256.0f * float(std::max(W, H) + 4);
    const int32_t fu = int32_t(std::floor(std::clamp(t * du256 + u256, -lim, lim)));
    const int32_t fv = int32_t(std::floor(std::clamp(t * dv256 + v256, -lim, lim)));
    int32_t x0 = fu >> 8, y0 = fv >> 8;
    uint32_t wx = uint32_t(fu & 255), wy = uint32_t(fv & 255);
    // Past an edge both samples are the edge texel: the pair next to it with the weight
    // all on that side.
    if (x0 < 0) x0 = 0, wx = 0;
    if (x0 > W - 2) x0 = W - 2, wx = 256;
    if (y0 < 0) y0 = 0, wy = 0;
    if (y0 > H - 2) y0 = H - 2, wy = 256;
    const uint32_t* row = tex + size_t(y0) * size_t(W) + size_t(x0);
    const uint32_t top = lerpFixed(row[0], row[1], wx);
    const uint32_t bottom = lerpFixed(row[W], row[W + 1], wx);
    // Mixes each row horizontally by wx, then mixes the two rows by wy.
    return lerpFixed(top, bottom, wy);
}

void rasterFixed(const Prim& p, const Rect& r, uint32_t* buf) {
    rasterWith(p, r, buf, [&](const Span& s) {
        // rasterWith hands over each span, and each pixel is sampled and blended into dst in
        // place.
        for (int32_t i = 0; i < s.n; ++i) s.dst[i] = blendFixed(sampleFixed(p, s, i), s.dst[i], p.mulRB, p.mulAG);
    });
}

}  // namespace

// [SECTION] Float, for multipliers outside [0, 1]

void rasterScalar(const Prim& p, const Rect& r, uint32_t* buf) {
    // Primitives marked fixed take the integer path; the float path follows.
    if (p.fixed) {
        rasterFixed(p, r, buf);
        return;
    }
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
                // The 0.5 offset has the same texel-centre meaning as the 128 in sampleFixed. Here
                // each neighbour is clamped on its own, rather than the pair being moved.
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

// [SECTION] Front to back

void rasterUnderScalar(const Prim& p, const Rect& r, Accum& acc) {
    rasterUnderWith(p, r, acc, [&](const UnderSpan& s) {
        // t is the 16-bit share a pixel still lets through to layers drawn after it.
        for (int32_t i = s.live; i < s.end; ++i) {
            const size_t at = s.at + size_t(i);
            const uint32_t t = acc.t[at];
            // Below kSpent the pixel is finished, so no more layers are added to it.
            if (t < kSpent) continue;
            uint32_t src[2];
            sourceFixed(sampleFixed(p, s, i), p.mulRB, p.mulAG, src);
            auto add = [t](uint32_t word, uint32_t lanes) {
                uint32_t out = 0;
                for (int sh : {0, 16})
                    out |= std::min<uint32_t>(lane16(word, sh) + (t * (lane16(lanes, sh) << 8) >> 16), 0xFFFF) << sh;
                return out;
            };
            acc.rb[at] = add(acc.rb[at], src[0]);
            acc.ag[at] = add(acc.ag[at], src[1]);
            const uint32_t a = src[1] >> 16;
            // A transparent source leaves t unchanged.
            if (a == 0) continue;
            // (255 - a) * 257 maps the remaining share to 0..65535. For example, t of 65535 and a
            // of 128 give 32638.
            const uint32_t next = t * ((255 - a) * 257) >> 16;
            acc.t[at] = uint16_t(next);
            // Reports the pixel to acc.retire once it falls below kSpent, the same threshold the
            // loop skips on.
            if (next < kSpent) acc.retire(s.row, s.x + i, 1);
        }
    });
}

}  // namespace nme::native::detail::soft
