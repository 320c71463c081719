// soft_kernels.cpp: the software renderer's SIMD inner loops: sample a texture (nearest, or
// bilinear with clamp-to-edge as GL_LINEAR does), multiply by the primitive's colour and
// blend premultiplied source-over into a tile buffer, or take it under an accumulation
// from the top down (soft_p.hpp, Accum). Highway compiles them once per x86
// target and picks one for the CPU at run time. Which pixels a primitive covers is
// soft_p.hpp's; the frame is soft_renderer.cpp's.
//
// soft_scalar.cpp holds the scalar reference. The fixed-point kernels do the same integer
// arithmetic (soft_p.hpp); the float ones, for multipliers outside [0, 1], the same
// arithmetic in float, channel values on a 0..255 scale:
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

// floor(v) as integers, for v already clamped well inside the int32 range: one conversion
// rounding down where the target has it, instead of Highway's general one, which also
// guards against values out of range.
HWY_INLINE VI floorToInt(VF v) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
    return VI{_mm512_cvt_roundps_epi32(v.raw, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)};
#elif HWY_ARCH_X86 && HWY_TARGET == HWY_AVX2
    return VI{_mm256_cvttps_epi32(_mm256_floor_ps(v.raw))};
#else
    return hn::ConvertTo(DI(), hn::Floor(v));
#endif
}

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

// [SECTION] Fixed point: 16-bit lanes, two to a pixel word
// Highway's one-lane fallback target (for CPUs older than SSSE3) has no 16-bit lanes to
// split a word into: it draws with the scalar reference kernels, which are what it would
// be anyway, one lane at a time.
#if HWY_TARGET != HWY_SCALAR

using D16 = hn::Repartition<uint16_t, DU>;
using V16 = hn::Vec<D16>;

// a*(256-w) + b*w >> 8 on both lane pairs of a word; w holds the weight in both halves.
HWY_INLINE VU lerpFixed(VU a, VU b, V16 w, V16 iw) {
    const DU du;
    const D16 d16;
    const VU m = hn::Set(du, kLanes);
    auto half = [&](VU x, VU y) {
        const V16 sum = hn::Add(hn::Mul(hn::BitCast(d16, x), iw), hn::Mul(hn::BitCast(d16, y), w));
        return hn::BitCast(du, hn::ShiftRight<8>(sum));
    };
    const VU lo = half(hn::And(a, m), hn::And(b, m));
    const VU hi = half(hn::And(hn::ShiftRight<8>(a), m), hn::And(hn::ShiftRight<8>(b), m));
    return hn::Or(hn::ShiftLeft<8>(hi), lo);
}

HWY_INLINE void blendFixed(VU texel, uint32_t* dst, size_t n, V16 mulRB, V16 mulAG) {
    const DU du;
    const D16 d16;
    const VU m = hn::Set(du, kLanes);
    const V16 round = hn::Set(d16, uint16_t(128)), top = hn::Set(d16, uint16_t(255));
    const VU old = hn::LoadU(du, dst);
    auto mul = [&](VU c, V16 f) {
        return hn::ShiftRight<8>(hn::Add(hn::Mul(hn::BitCast(d16, c), f), round));
    };
    const V16 srcRB = mul(hn::And(texel, m), mulRB);
    const V16 srcAG = mul(hn::And(hn::ShiftRight<8>(texel), m), mulAG);
    const VU inv = hn::Sub(hn::Set(du, 255u), hn::ShiftRight<16>(hn::BitCast(du, srcAG)));
    const V16 f = hn::BitCast(d16, hn::Or(inv, hn::ShiftLeft<16>(inv)));
    auto over = [&](V16 src, VU d) {
        const V16 t = hn::Add(hn::Mul(hn::BitCast(d16, d), f), round);
        return hn::BitCast(du, hn::Min(hn::Add(src, hn::ShiftRight<8>(hn::Add(t, hn::ShiftRight<8>(t)))), top));
    };
    const VU rb = over(srcRB, hn::And(old, m));
    const VU ag = over(srcAG, hn::And(hn::ShiftRight<8>(old), m));
    const VU px = hn::Or(hn::ShiftLeft<8>(ag), rb);
    hn::StoreU(hn::IfThenElse(hn::FirstN(du, n), px, old), du, dst);
}

// Both texels of each pixel's pair (x, x + 1) in one 64-bit load per pixel.
HWY_INLINE void gatherPairs(const uint32_t* tex, hn::Vec<DI> index, VU& left, VU& right) {
    const DU du;
    const DI di;
    const hn::Repartition<uint64_t, DU> d64;
    const hn::RebindToSigned<decltype(d64)> di64;
    const hn::Half<DI> dih;
    const auto* base = reinterpret_cast<const uint64_t*>(tex);
    const auto lo = hn::GatherOffset(d64, base, hn::ShiftLeft<2>(hn::PromoteTo(di64, hn::LowerHalf(dih, index))));
    const auto hi = hn::GatherOffset(d64, base, hn::ShiftLeft<2>(hn::PromoteTo(di64, hn::UpperHalf(dih, index))));
    left = hn::ConcatEven(du, hn::BitCast(du, hi), hn::BitCast(du, lo));
    right = hn::ConcatOdd(du, hn::BitCast(du, hi), hn::BitCast(du, lo));
    (void)di;
}

// The texels of a span, N pixels at a time: nearest, or bilinear with clamp-to-edge. Each
// is made for one span, inside the span's lambda: as the lambda's locals its constants stay
// in registers, where captured ones would be read again after every store.
struct Nearest {
    const uint32_t* tex;
    VF lane, u, v, du, dv;
    VI zero, width, maxX, maxY;

    HWY_INLINE Nearest(const Prim& p, float su, float sv, float sdu, float sdv) {
        const DF df;
        const DI di;
        tex = p.tex;
        lane = hn::Iota(df, 0.0f);
        u = hn::Set(df, su), v = hn::Set(df, sv), du = hn::Set(df, sdu), dv = hn::Set(df, sdv);
        zero = hn::Zero(di), width = hn::Set(di, p.texW);
        maxX = hn::Set(di, p.texW - 1), maxY = hn::Set(di, p.texH - 1);
    }
    // The texels of pixels i.., false when there is nothing to blend.
    HWY_INLINE bool at(int32_t i, VU& texel) const {
        const DF df;
        const DI di;
        const DU du_;
        const VF t = hn::Add(lane, hn::Set(df, float(i)));
        const VI x = hn::Min(hn::Max(hn::ConvertTo(di, hn::Floor(hn::MulAdd(t, du, u))), zero), maxX);
        const VI y = hn::Min(hn::Max(hn::ConvertTo(di, hn::Floor(hn::MulAdd(t, dv, v))), zero), maxY);
        texel = hn::GatherIndex(du_, tex, hn::Add(hn::Mul(y, width), x));
        return true;
    }
};

struct Bilinear {
    const uint32_t* tex;
    VF lane, lo, hi, u0, v0, du, dv;
    VI zero, width, maxX, maxY, frac, full;

    HWY_INLINE Bilinear(const Prim& p, float su, float sv, float sdu, float sdv) {
        const DF df;
        const DI di;
        tex = p.tex;
        const float lim = 256.0f * float((p.texW > p.texH ? p.texW : p.texH) + 4);
        lane = hn::Iota(df, 0.0f);
        lo = hn::Set(df, -lim), hi = hn::Set(df, lim);
        du = hn::Set(df, sdu * 256.0f), dv = hn::Set(df, sdv * 256.0f);
        u0 = hn::Set(df, su * 256.0f - 128.0f), v0 = hn::Set(df, sv * 256.0f - 128.0f);
        zero = hn::Zero(di), width = hn::Set(di, p.texW);
        maxX = hn::Set(di, p.texW - 2), maxY = hn::Set(di, p.texH - 2);
        frac = hn::Set(di, 255), full = hn::Set(di, 256);
    }
    // The texel index of the 2 x 2 block each of pixels i.. samples, and the weights of its
    // right column and its lower row, 0..256.
    HWY_INLINE VI block(int32_t i, VI& wx, VI& wy) const {
        const DF df;
        const VF t = hn::Add(lane, hn::Set(df, float(i)));
        const VI fu = floorToInt(hn::Min(hn::Max(hn::MulAdd(t, du, u0), lo), hi));
        const VI fv = floorToInt(hn::Min(hn::Max(hn::MulAdd(t, dv, v0), lo), hi));
        VI x0 = hn::ShiftRight<8>(fu), y0 = hn::ShiftRight<8>(fv);
        wx = hn::And(fu, frac), wy = hn::And(fv, frac);
        // Past an edge both samples are the edge texel: the pair next to it with the
        // weight all on that side.
        wx = hn::IfThenElse(hn::Lt(x0, zero), zero, hn::IfThenElse(hn::Gt(x0, maxX), full, wx));
        wy = hn::IfThenElse(hn::Lt(y0, zero), zero, hn::IfThenElse(hn::Gt(y0, maxY), full, wy));
        x0 = hn::Min(hn::Max(x0, zero), maxX);
        y0 = hn::Min(hn::Max(y0, zero), maxY);
        return hn::Add(hn::Mul(y0, width), x0);
    }

    HWY_INLINE bool at(int32_t i, VU& texel) const {
        const DU du_;
        const D16 d16;
        VI wx, wy;
        const VI at = block(i, wx, wy);
        VU t00, t10, t01, t11;
        gatherPairs(tex, at, t00, t10);
        gatherPairs(tex, hn::Add(at, width), t01, t11);
        // A clear texel leaves the pixel as it is: where a tile's transparent margin
        // covers all the lanes there is nothing to blend.
        if (hn::AllTrue(du_, hn::Eq(hn::Or(hn::Or(t00, t10), hn::Or(t01, t11)), hn::Zero(du_)))) return false;
        auto both = [&](VI w) {
            const VU w32 = hn::BitCast(du_, w);
            return hn::BitCast(d16, hn::Or(w32, hn::ShiftLeft<16>(w32)));
        };
        const V16 wx16 = both(wx), iwx16 = both(hn::Sub(full, wx));
        const V16 wy16 = both(wy), iwy16 = both(hn::Sub(full, wy));
        texel = lerpFixed(lerpFixed(t00, t10, wx16, iwx16), lerpFixed(t01, t11, wx16, iwx16), wy16, iwy16);
        return true;
    }
};

// Sums the two 16-bit halves of each word, each multiplied by its half of w: for weights
// w and 256 - w, the lerp of two 8-bit values before its shift, exactly (at most 255 * 256).
HWY_INLINE VU weightedPair(VU pairs, V16 w) {
    const DU du;
    const D16 d16;
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128
    // One multiply-add of pairs (pmaddwd), which x86 keeps in place, lane by lane.
    const DI di;
    const hn::Repartition<int16_t, DI> di16;
    hn::Vec<DI> unused;
    return hn::BitCast(du, hn::ReorderWidenMulAccumulate(di, hn::BitCast(di16, pairs), hn::BitCast(di16, w),
                                                         hn::Zero(di), unused));
#else
    const VU prod = hn::BitCast(du, hn::Mul(hn::BitCast(d16, pairs), w));
    return hn::Add(hn::And(prod, hn::Set(du, 0xFFFFu)), hn::ShiftRight<16>(prod));
#endif
}

// Bilinear over a grey texture's block table (Prim::quads): one 64-bit load a pixel brings
// its four texels' grey and alpha, and only those two channels are weighed. The same
// weights, the same order (across, then down) and the same truncations as Bilinear's on
// each channel, so the texel is the same to the bit.
struct BilinearGrey : Bilinear {
    const uint64_t* quads;

    HWY_INLINE BilinearGrey(const Prim& p, float su, float sv, float sdu, float sdv)
        : Bilinear(p, su, sv, sdu, sdv), quads(p.quads) {}

    HWY_INLINE bool at(int32_t i, VU& texel) const {
        const DU du_;
        const D16 d16;
        const hn::Repartition<uint64_t, DU> d64;
        const hn::RebindToSigned<decltype(d64)> di64;
        const hn::Half<DI> dih;
        VI wx, wy;
        const VI at = block(i, wx, wy);
        const auto qlo = hn::GatherIndex(d64, quads, hn::PromoteTo(di64, hn::LowerHalf(dih, at)));
        const auto qhi = hn::GatherIndex(d64, quads, hn::PromoteTo(di64, hn::UpperHalf(dih, at)));
        // g a g a of the upper row, then of the lower, one word a pixel.
        const VU top = hn::ConcatEven(du_, hn::BitCast(du_, qhi), hn::BitCast(du_, qlo));
        const VU bottom = hn::ConcatOdd(du_, hn::BitCast(du_, qhi), hn::BitCast(du_, qlo));
        if (hn::AllTrue(du_, hn::Eq(hn::Or(top, bottom), hn::Zero(du_)))) return false;
        auto pair = [&](VI first, VI second) {
            return hn::BitCast(d16, hn::Or(hn::BitCast(du_, first), hn::ShiftLeft<16>(hn::BitCast(du_, second))));
        };
        const V16 across = pair(hn::Sub(full, wx), wx), down = pair(hn::Sub(full, wy), wy);
        const VU m = hn::Set(du_, kLanes);
        const VU g0 = hn::ShiftRight<8>(weightedPair(hn::And(top, m), across));
        const VU a0 = hn::ShiftRight<8>(weightedPair(hn::And(hn::ShiftRight<8>(top), m), across));
        const VU g1 = hn::ShiftRight<8>(weightedPair(hn::And(bottom, m), across));
        const VU a1 = hn::ShiftRight<8>(weightedPair(hn::And(hn::ShiftRight<8>(bottom), m), across));
        const VU g = hn::ShiftRight<8>(weightedPair(hn::Or(g0, hn::ShiftLeft<16>(g1)), down));
        const VU a = hn::ShiftRight<8>(weightedPair(hn::Or(a0, hn::ShiftLeft<16>(a1)), down));
        texel = hn::Or(hn::Or(g, hn::ShiftLeft<8>(g)), hn::Or(hn::ShiftLeft<16>(g), hn::ShiftLeft<24>(a)));
        return true;
    }
};

template <class Sampler>
void overSpans(const Prim& p, const Rect& r, uint32_t* buf) {
    const DU du;
    const D16 d16;
    const size_t N = hn::Lanes(du);
    const uint32_t rb = p.mulRB, ag = p.mulAG;
    rasterWith(p, r, buf, [&](const Span& s) {
        const Sampler sample(p, s.u, s.v, s.du, s.dv);
        const V16 mulRB = hn::BitCast(d16, hn::Set(du, rb)), mulAG = hn::BitCast(d16, hn::Set(du, ag));
        for (int32_t i = 0; i < s.n; i += int32_t(N)) {
            VU texel;
            if (sample.at(i, texel)) blendFixed(texel, s.dst + i, size_t(s.n - i), mulRB, mulAG);
        }
    });
}

void rasterFixed(const Prim& p, const Rect& r, uint32_t* buf) {
    if (p.smooth && p.quads)
        overSpans<BilinearGrey>(p, r, buf);
    else if (p.smooth)
        overSpans<Bilinear>(p, r, buf);
    else
        overSpans<Nearest>(p, r, buf);
}

// [SECTION] Fixed point, front to back

using DT = hn::Rebind<uint16_t, DU>;  // one 16-bit T a pixel

// Takes one texel a lane under the accumulation at [at..], in the lanes of `live`;
// answers the lanes spent after it, lane i at bit i.
HWY_INLINE uint32_t under(VU texel, VU t, hn::Mask<DU> live, uint32_t* rbAt, uint32_t* agAt, uint16_t* tAt,
                        V16 mulRB, V16 mulAG) {
    const DU du;
    const D16 d16;
    const DT dt;
    const VU m = hn::Set(du, kLanes);
    const V16 round = hn::Set(d16, uint16_t(128));
    auto mul = [&](VU c, V16 f) {
        return hn::ShiftRight<8>(hn::Add(hn::Mul(hn::BitCast(d16, c), f), round));
    };
    const V16 srcRB = mul(hn::And(texel, m), mulRB);
    const V16 srcAG = mul(hn::And(hn::ShiftRight<8>(texel), m), mulAG);
    const V16 t2 = hn::BitCast(d16, hn::Or(t, hn::ShiftLeft<16>(t)));
    const VU oldRB = hn::LoadU(du, rbAt), oldAG = hn::LoadU(du, agAt);
    const VU rb = hn::BitCast(du, hn::SaturatedAdd(hn::BitCast(d16, oldRB), hn::MulHigh(t2, hn::ShiftLeft<8>(srcRB))));
    const VU ag = hn::BitCast(du, hn::SaturatedAdd(hn::BitCast(d16, oldAG), hn::MulHigh(t2, hn::ShiftLeft<8>(srcAG))));
    const VU a = hn::ShiftRight<16>(hn::BitCast(du, srcAG));
    const VU inv = hn::Sub(hn::Set(du, 255u), a);
    const VU k = hn::Or(inv, hn::ShiftLeft<8>(inv));  // (255 - a) * 257
    const VU next = hn::And(hn::BitCast(du, hn::MulHigh(t2, hn::BitCast(d16, hn::Or(k, hn::ShiftLeft<16>(k))))),
                            hn::Set(du, 0xFFFFu));
    const auto step = hn::And(live, hn::Ne(a, hn::Zero(du)));
    hn::StoreU(hn::IfThenElse(live, rb, oldRB), du, rbAt);
    hn::StoreU(hn::IfThenElse(live, ag, oldAG), du, agAt);
    hn::StoreU(hn::DemoteTo(dt, hn::BitCast(DI(), hn::IfThenElse(step, next, t))), dt, tAt);
    uint8_t bits[8] = {};
    hn::StoreMaskBits(du, hn::And(step, hn::Lt(next, hn::Set(du, kSpent))), bits);
    return uint32_t(bits[0]) | uint32_t(bits[1]) << 8;
}

template <class Sampler>
void underSpans(const Prim& p, const Rect& r, Accum& acc) {
    const DU du;
    const D16 d16;
    const DT dt;
    const size_t N = hn::Lanes(du);
    const uint32_t rb = p.mulRB, ag = p.mulAG;
    rasterUnderWith(p, r, acc, [&](const UnderSpan& s) {
        const Sampler sample(p, s.u, s.v, s.du, s.dv);
        const V16 mulRB = hn::BitCast(d16, hn::Set(du, rb)), mulAG = hn::BitCast(d16, hn::Set(du, ag));
        const VU spent = hn::Set(du, kSpent);
        uint32_t* rbRow = acc.rb + s.at;
        uint32_t* agRow = acc.ag + s.at;
        uint16_t* tRow = acc.t + s.at;
        // Whole vectors from the span's start, so each pixel keeps its lane and its texel.
        for (int32_t i = s.live - s.live % int32_t(N); i < s.end; i += int32_t(N)) {
            const VU t = hn::PromoteTo(du, hn::LoadU(dt, tRow + i));
            const auto live = hn::AndNot(hn::Lt(t, spent), hn::FirstN(du, size_t(s.end - i)));
            if (hn::AllFalse(du, live)) continue;
            VU texel;
            if (!sample.at(i, texel)) continue;
            if (const uint32_t spentNow = under(texel, t, live, rbRow + i, agRow + i, tRow + i, mulRB, mulAG))
                acc.retire(s.row, s.x + i, spentNow);
        }
    });
}

void RasterUnder(const Prim& p, const Rect& r, Accum& acc) {
    if (p.smooth && p.quads)
        underSpans<BilinearGrey>(p, r, acc);
    else if (p.smooth)
        underSpans<Bilinear>(p, r, acc);
    else
        underSpans<Nearest>(p, r, acc);
}

#endif  // HWY_TARGET != HWY_SCALAR

#if HWY_TARGET == HWY_SCALAR

void RasterPrim(const Prim& p, const Rect& r, uint32_t* buf) { rasterScalar(p, r, buf); }
void RasterUnder(const Prim& p, const Rect& r, Accum& acc) { rasterUnderScalar(p, r, acc); }

#else

// [SECTION] Float, for multipliers outside [0, 1]

void RasterPrim(const Prim& p, const Rect& r, uint32_t* buf) {
    if (p.fixed) {
        rasterFixed(p, r, buf);
        return;
    }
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

#endif  // HWY_TARGET == HWY_SCALAR

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace nme::native::detail::soft
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace nme::native::detail::soft {

HWY_EXPORT(RasterPrim);
HWY_EXPORT(RasterUnder);
HWY_EXPORT(TargetName);

void rasterSimd(const Prim& p, const Rect& r, uint32_t* buf) { HWY_DYNAMIC_DISPATCH(RasterPrim)(p, r, buf); }
void rasterUnderSimd(const Prim& p, const Rect& r, Accum& a) { HWY_DYNAMIC_DISPATCH(RasterUnder)(p, r, a); }
const char* simdTargetName() { return HWY_DYNAMIC_DISPATCH(TargetName)(); }

}  // namespace nme::native::detail::soft
#endif  // HWY_ONCE
