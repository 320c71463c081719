// soft_p.hpp: what the software renderer's frame side (soft_renderer.cpp) and its kernels
// (soft_kernels.cpp, compiled once per SIMD target) share: a primitive set up for the
// rasteriser, the screen-tile job it is drawn in, and the exact row spans it covers.
// Private: it promises nothing outside libnme_native.so.
#pragma once

#include <cmath>
#include <cstdint>

namespace nme::native::detail::soft {

// Screen tiles are 64 x 64 pixels: a tile's 16 KiB of colour stays in L1 while every
// primitive over it is blended in. A job draws a band of one tile's rows into a buffer
// of its own, kStride words a row, so vector stores past a span's end stay inside it.
constexpr int kTile = 64;
constexpr int kStride = kTile + 16;

// Vertices are snapped to 1/256 pixel, as GL rasterisers do, and the coverage test is
// exact integer arithmetic on them, so a pixel centre on an edge goes to exactly one
// of two primitives sharing it (the fill convention below), as on the GPU.
constexpr int kSubBits = 8;
constexpr int32_t kSub = 1 << kSubBits;

// A convex polygon (a tile's parallelogram, or what is left of a huge one after
// clipping), its texture mapping and colour. Coordinates are in 1/256 pixel with the
// sample of pixel (px, py) at (px * 256, py * 256); the vertices run so that the
// inside is on the positive side of every edge.
struct Prim {
    int32_t x0, y0, x1, y1;          // the pixels it may touch, clipped to the frame
    int32_t nv;                      // 3..8 vertices
    int32_t px[8], py[8];            // vertices
    double u0, ux, uy, v0, vx, vy;   // texel coordinates at pixel (px, py): u0 + ux*px + uy*py
    float mul[4];                    // premultiplied multipliers of the texel's r, g, b, a
    const uint32_t* tex;
    int32_t texW, texH;
    int32_t smooth;
    // The fixed-point path, taken when every multiplier lies in [0, 1] (and, smoothed, the
    // texture is at least 2 x 2): multipliers in 1/256 steps, two 16-bit lanes a word,
    // red over blue and alpha over green, as the pixels themselves split.
    int32_t fixed;
    uint32_t mulRB, mulAG;
};

// The fixed-point arithmetic both kernels share, on 16-bit lanes of 0x00XX00YY words.
//   bilinear: the texel pair nearest below the sample and its weight w in [0, 256], a
//             sample outside the texture clamped to its edge: a*(256-w) + b*w >> 8;
//   colour:   c*m + 128 >> 8 with m in [0, 256];
//   blend:    out = min(src + round(dst * (255 - src.a) / 255), 255).
constexpr uint32_t kLanes = 0x00FF00FFu;
inline uint32_t fixedMul(float m) { return uint32_t(std::lrint(m * 256.0f)); }

struct Rect {
    int32_t x0, y0, x1, y1;  // half-open
};

// One edge as A*px + B*py + C >= 0 over pixel indices; C carries the fill convention.
struct Edge {
    int64_t a, b, c;
    double inv;  // 1 / a, for a first guess at the crossing
};

// Which pixel centres on an edge belong to the polygon: those on a left or a bottom edge
// (y grows downwards here), which is GL's top-left rule in its own y-up window
// coordinates. Pinned down by the tests that compare the two backends on edges that fall
// on pixel centres.
inline bool ownsEdge(int64_t dx, int64_t dy) { return dy < 0 || (dy == 0 && dx < 0); }

inline int setupEdges(const Prim& p, Edge* e) {
    for (int i = 0; i < p.nv; ++i) {
        const int j = i + 1 == p.nv ? 0 : i + 1;
        const int64_t dx = int64_t(p.px[j]) - p.px[i], dy = int64_t(p.py[j]) - p.py[i];
        // E(P) = dx * (Py - yi) - dy * (Px - xi), with P = 256 * (px, py).
        e[i].a = -dy * kSub;
        e[i].b = dx * kSub;
        e[i].c = dy * p.px[i] - dx * p.py[i] - (ownsEdge(dx, dy) ? 0 : 1);
        e[i].inv = e[i].a ? 1.0 / double(e[i].a) : 0.0;
    }
    return p.nv;
}

// Calls fn(py, xBegin, xEnd) for every row of r the polygon covers, with the exact span
// of pixels whose centres are inside it, clipped to r. Row by row each edge's value and
// its crossing move on by a constant; the crossing, guessed in double, is settled with
// the exact integer value, which also keeps a guess far outside r harmless.
template <class Fn>
inline void forEachSpan(const Prim& p, const Rect& r, Fn&& fn) {
    const int32_t ry0 = p.y0 > r.y0 ? p.y0 : r.y0, ry1 = p.y1 < r.y1 ? p.y1 : r.y1;
    const int32_t rx0 = p.x0 > r.x0 ? p.x0 : r.x0, rx1 = p.x1 < r.x1 ? p.x1 : r.x1;
    if (ry0 >= ry1 || rx0 >= rx1) return;
    Edge e[8];
    const int n = setupEdges(p, e);
    int64_t rest[8];   // E at (0, py)
    double cross[8];   // -rest / a
    double step[8];
    for (int k = 0; k < n; ++k) {
        rest[k] = e[k].b * ry0 + e[k].c;
        cross[k] = -double(rest[k]) * e[k].inv;
        step[k] = -double(e[k].b) * e[k].inv;
    }
    const double flo = double(rx0), fhi = double(rx1);
    for (int32_t py = ry0; py < ry1; ++py) {
        int64_t lo = rx0, hi = rx1;  // [lo, hi)
        for (int k = 0; k < n; ++k) {
            const int64_t a = e[k].a, re = rest[k];
            if (a == 0) {
                if (re < 0) hi = lo;
                continue;
            }
            const double g = cross[k] < flo ? flo : cross[k] > fhi ? fhi : cross[k];
            if (a > 0) {  // inside from the crossing rightwards: the first x with a*x + re >= 0
                int64_t x = int64_t(std::ceil(g));
                int64_t v = a * x + re;
                while (v < 0 && x < rx1) ++x, v += a;
                while (x > rx0 && v - a >= 0) --x, v -= a;
                if (x > lo) lo = x;
            } else {      // inside leftwards: one past the last x with a*x + re >= 0
                int64_t x = int64_t(std::floor(g)) + 1;
                int64_t v = a * x + re;  // the value at x, the first pixel outside
                while (v >= 0 && x < rx1) ++x, v += a;
                while (x > rx0 && v - a < 0) --x, v -= a;
                if (x < hi) hi = x;
            }
        }
        for (int k = 0; k < n; ++k) rest[k] += e[k].b, cross[k] += step[k];
        if (lo < hi) fn(py, int32_t(lo), int32_t(hi));
    }
}

// What a kernel needs to shade one span: where it writes, how many pixels, and the
// texel coordinates of the first pixel's centre with their step along the row.
struct Span {
    uint32_t* dst;
    int32_t n;
    float u, v, du, dv;
};

// Draws the part of p inside r into buf, whose pixel (r.x0, r.y0) is buf[0], kStride
// words a row. The SIMD one is chosen for the CPU at run time; the scalar one is the
// reference the tests hold it to.
void rasterSimd(const Prim& p, const Rect& r, uint32_t* buf);
void rasterScalar(const Prim& p, const Rect& r, uint32_t* buf);
const char* simdTargetName();

// The span walk both share: texel coordinates in double to the span's first pixel, so a
// far row loses nothing to float rounding, then float along the span.
template <class Shade>
inline void rasterWith(const Prim& p, const Rect& r, uint32_t* buf, Shade&& shade) {
    forEachSpan(p, r, [&](int32_t py, int32_t x0, int32_t x1) {
        Span s;
        s.dst = buf + size_t(py - r.y0) * kStride + size_t(x0 - r.x0);
        s.n = x1 - x0;
        s.u = float(p.u0 + p.ux * x0 + p.uy * py);
        s.v = float(p.v0 + p.vx * x0 + p.vy * py);
        s.du = float(p.ux);
        s.dv = float(p.vx);
        shade(s);
    });
}

}  // namespace nme::native::detail::soft
