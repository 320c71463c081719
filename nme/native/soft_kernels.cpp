// soft_kernels.cpp: the software renderer's SIMD inner loops: sample a texture (nearest, or
// bilinear with clamp-to-edge as GL_LINEAR does), multiply by the primitive's colour and
// blend premultiplied source-over into a tile buffer. Highway compiles them once per x86
// target and picks one for the CPU at run time. Which pixels a primitive covers is
// soft_p.hpp's; the frame is soft_renderer.cpp's.
//
// soft_scalar.cpp holds the scalar reference. Both do the same arithmetic in float, channel
// values on a 0..255 scale:
//   bilinear: x = u - 0.5 in 1/256 texel steps, weights of 8 bits as GL's rasteriser uses;
//   src = clamp(texel * mul, 0, 255);  out = round(src + dst * (1 - src.a / 255)).
// They differ only where the SIMD one fuses a multiply and an add, within one step of rounding.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "nme/native/soft_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>

#include "nme/native/soft_p.hpp"

HWY_BEFORE_NAMESPACE();
namespace nme::native::detail::soft {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using DU = hn::RebindToUnsigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using VU = hn::Vec<DU>;

struct Channels {
    VF r, g, b, a;
};

HWY_INLINE Channels unpack(VU p) {
    const DF df;
    const DU du;
    const DI di;
    const VU m = hn::Set(du, 0xFFu);
    auto ch = [&](VU c) { return hn::ConvertTo(df, hn::BitCast(di, hn::And(c, m))); };
    return {ch(hn::ShiftRight<16>(p)), ch(hn::ShiftRight<8>(p)), ch(p), ch(hn::ShiftRight<24>(p))};
}

HWY_INLINE VF lerp(VF a, VF b, VF w) { return hn::MulAdd(hn::Sub(b, a), w, a); }

// Blends src (already multiplied and clamped) over the pixels at s.dst; lanes past n keep
// what was there.
HWY_INLINE void blendStore(const Channels& src, uint32_t* dst, size_t n) {
    const DF df;
    const DU du;
    const VU old = hn::LoadU(du, dst);
    const Channels d = unpack(old);
    const VF k = hn::NegMulAdd(src.a, hn::Set(df, 1.0f / 255.0f), hn::Set(df, 1.0f));
    const VF lo = hn::Zero(df), hi = hn::Set(df, 255.0f);
    auto out = [&](VF s, VF dc) {
        const VF v = hn::Min(hn::Max(hn::MulAdd(dc, k, s), lo), hi);
        return hn::BitCast(du, hn::NearestInt(v));
    };
    const VU px = hn::Or(hn::Or(hn::ShiftLeft<24>(out(src.a, d.a)), hn::ShiftLeft<16>(out(src.r, d.r))),
                         hn::Or(hn::ShiftLeft<8>(out(src.g, d.g)), out(src.b, d.b)));
    const auto keep = hn::FirstN(du, n);
    hn::StoreU(hn::IfThenElse(keep, px, old), du, dst);
}

HWY_INLINE Channels multiply(const Channels& t, const float* mul) {
    const DF df;
    const VF lo = hn::Zero(df), hi = hn::Set(df, 255.0f);
    auto m = [&](VF c, float f) { return hn::Min(hn::Max(hn::Mul(c, hn::Set(df, f)), lo), hi); };
    return {m(t.r, mul[0]), m(t.g, mul[1]), m(t.b, mul[2]), m(t.a, mul[3])};
}

void RasterPrim(const Prim& p, const Rect& r, uint32_t* buf) {
    const DF df;
    const DI di;
    const DU du;
    const size_t N = hn::Lanes(df);
    const VI maxX = hn::Set(di, p.texW - 1), maxY = hn::Set(di, p.texH - 1), zero = hn::Zero(di);
    const VI width = hn::Set(di, p.texW);
    const uint32_t* tex = p.tex;
    const VF lane = hn::Iota(df, 0.0f);
    if (!p.smooth) {
        rasterWith(p, r, buf, [&](const Span& s) {
            const VF du_ = hn::Set(df, s.du), dv_ = hn::Set(df, s.dv);
            for (int32_t i = 0; i < s.n; i += int32_t(N)) {
                const VF t = hn::Add(lane, hn::Set(df, float(i)));
                const VF u = hn::MulAdd(t, du_, hn::Set(df, s.u));
                const VF v = hn::MulAdd(t, dv_, hn::Set(df, s.v));
                const VI x = hn::Min(hn::Max(hn::ConvertTo(di, hn::Floor(u)), zero), maxX);
                const VI y = hn::Min(hn::Max(hn::ConvertTo(di, hn::Floor(v)), zero), maxY);
                const VU texel = hn::GatherIndex(du, tex, hn::Add(hn::Mul(y, width), x));
                blendStore(multiply(unpack(texel), p.mul), s.dst + i, size_t(s.n - i));
            }
        });
        return;
    }
    const VF half = hn::Set(df, 0.5f), steps = hn::Set(df, 256.0f), inv = hn::Set(df, 1.0f / 256.0f);
    const VI fracMask = hn::Set(di, 255), one = hn::Set(di, 1);
    rasterWith(p, r, buf, [&](const Span& s) {
        const VF du_ = hn::Set(df, s.du), dv_ = hn::Set(df, s.dv);
        for (int32_t i = 0; i < s.n; i += int32_t(N)) {
            const VF t = hn::Add(lane, hn::Set(df, float(i)));
            const VF u = hn::MulAdd(t, du_, hn::Set(df, s.u));
            const VF v = hn::MulAdd(t, dv_, hn::Set(df, s.v));
            const VI fu = hn::ConvertTo(di, hn::Floor(hn::Mul(hn::Sub(u, half), steps)));
            const VI fv = hn::ConvertTo(di, hn::Floor(hn::Mul(hn::Sub(v, half), steps)));
            const VI x0 = hn::ShiftRight<8>(fu), y0 = hn::ShiftRight<8>(fv);
            const VF wx = hn::Mul(hn::ConvertTo(df, hn::And(fu, fracMask)), inv);
            const VF wy = hn::Mul(hn::ConvertTo(df, hn::And(fv, fracMask)), inv);
            const VI xa = hn::Min(hn::Max(x0, zero), maxX), xb = hn::Min(hn::Max(hn::Add(x0, one), zero), maxX);
            const VI ya = hn::Mul(hn::Min(hn::Max(y0, zero), maxY), width);
            const VI yb = hn::Mul(hn::Min(hn::Max(hn::Add(y0, one), zero), maxY), width);
            const Channels c00 = unpack(hn::GatherIndex(du, tex, hn::Add(ya, xa)));
            const Channels c10 = unpack(hn::GatherIndex(du, tex, hn::Add(ya, xb)));
            const Channels c01 = unpack(hn::GatherIndex(du, tex, hn::Add(yb, xa)));
            const Channels c11 = unpack(hn::GatherIndex(du, tex, hn::Add(yb, xb)));
            auto bi = [&](VF a, VF b, VF c, VF d) { return lerp(lerp(a, b, wx), lerp(c, d, wx), wy); };
            const Channels texel{bi(c00.r, c10.r, c01.r, c11.r), bi(c00.g, c10.g, c01.g, c11.g),
                                 bi(c00.b, c10.b, c01.b, c11.b), bi(c00.a, c10.a, c01.a, c11.a)};
            blendStore(multiply(texel, p.mul), s.dst + i, size_t(s.n - i));
        }
    });
}

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace nme::native::detail::soft
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace nme::native::detail::soft {

HWY_EXPORT(RasterPrim);
HWY_EXPORT(TargetName);

void rasterSimd(const Prim& p, const Rect& r, uint32_t* buf) { HWY_DYNAMIC_DISPATCH(RasterPrim)(p, r, buf); }
const char* simdTargetName() { return HWY_DYNAMIC_DISPATCH(TargetName)(); }

}  // namespace nme::native::detail::soft
#endif  // HWY_ONCE
