// soft_p.hpp: what the software renderer's frame side (soft_renderer.cpp) and its kernels
// (soft_kernels.cpp, compiled once per SIMD target) share: a primitive set up for the
// rasteriser, the screen-tile job it is drawn in, and the exact row spans it covers.
// Private: it promises nothing outside libnme_native.so.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace nme::native::detail::soft {

// Screen tiles are kTileW x kTileH pixels: a tile's 32 KiB of colour stays in L1 while
// every primitive over it is blended in, and a tile is wide so that few rows of a
// primitive are cut in two at its sides (each piece costs a span and a partial vector).
// A job draws a band of one tile's rows into a buffer of its own, kStride words a row,
// so vector stores past a span's end stay inside it.
constexpr int kTileW = 128;
constexpr int kTileH = 64;
constexpr int kStride = kTileW + 16;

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
    // A small texture whose texels are all grey (red, green and blue equal) also has, for
    // each texel, the grey and alpha of the 2 x 2 block it starts, a byte each:
    //   g(x,y) a(x,y) g(x+1,y) a(x+1,y) g(x,y+1) a(x,y+1) g(x+1,y+1) a(x+1,y+1),
    // lowest byte first, so that the bilinear kernel fetches a pixel's four texels in one
    // 64-bit load instead of two. Null for any other texture; the pixels stay the truth.
    const uint64_t* quads;
    int32_t texW, texH;
    int32_t smooth;
    // The fixed-point path, taken when every multiplier lies in [0, 1] (and, smoothed, the
    // texture is at least 2 x 2): multipliers in 1/256 steps, two 16-bit lanes a word,
    // red over blue and alpha over green, as the pixels themselves split.
    int32_t fixed;
    uint32_t mulRB, mulAG;
    // Whether it may be composited front to back (see Accum): fixed point, with no colour
    // multiplier above alpha's, so that a valid premultiplied texel stays one and no
    // blend ever saturates.
    int32_t frontToBack;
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
    }
    return p.nv;
}

// floor(n / d) for d > 0.
inline int64_t floorDivPos(int64_t n, int64_t d) {
    const int64_t q = n / d;
    return q - ((n % d) < 0 ? 1 : 0);
}

// The row loop of forEachSpan, for NL left, NR right and NF flat edges (-1: counts given
// at run time). Left edges sit at the front of the arrays, right ones at the back.
template <int NL, int NR, int NF, class Fn>
inline void walkRows(int32_t ry0, int32_t ry1, int64_t rx0, int64_t rx1, const int64_t* quot0, const int64_t* rem0,
                     const int64_t* den, const int64_t* qStep, const int64_t* rStep, const int64_t* flat0,
                     const int64_t* flatStep, Fn& fn, int nlRun = 0, int nrRun = 0, int nfRun = 0) {
    const int nl = NL >= 0 ? NL : nlRun, nr = NR >= 0 ? NR : nrRun, nf = NF >= 0 ? NF : nfRun;
    int64_t quot[8], rem[8], flat[8];
    for (int k = 0; k < nl; ++k) quot[k] = quot0[k], rem[k] = rem0[k];
    for (int k = 8 - nr; k < 8; ++k) quot[k] = quot0[k], rem[k] = rem0[k];
    for (int k = 0; k < nf; ++k) flat[k] = flat0[k];
    auto advance = [&](int k) {
        quot[k] += qStep[k], rem[k] += rStep[k];
        const bool over = rem[k] >= den[k];
        quot[k] += over, rem[k] -= over ? den[k] : 0;
    };
    for (int32_t py = ry0; py < ry1; ++py) {
        int64_t lo = rx0, hi = rx1;  // [lo, hi)
        bool inside = true;
        for (int k = 0; k < nl; ++k) lo = -quot[k] > lo ? -quot[k] : lo;
        for (int k = 8 - nr; k < 8; ++k) hi = quot[k] + 1 < hi ? quot[k] + 1 : hi;
        for (int k = 0; k < nf; ++k) inside = inside && flat[k] >= 0, flat[k] += flatStep[k];
        for (int k = 0; k < nl; ++k) advance(k);
        for (int k = 8 - nr; k < 8; ++k) advance(k);
        if (inside && lo < hi) fn(py, int32_t(lo), int32_t(hi));
    }
}

// Calls fn(py, xBegin, xEnd) for every row of r the polygon covers, with the exact span
// of pixels whose centres are inside it, clipped to r. For an edge with a != 0 the
// crossing is floor(E(0, py) / |a|), carried from row to row as a quotient and a
// remainder in [0, |a|): exact integer arithmetic with one division per edge and no
// division per row. A left edge (a > 0) starts the span at -quotient, a right edge ends
// it after quotient.
template <class Fn>
inline void forEachSpan(const Prim& p, const Rect& r, Fn&& fn) {
    const int32_t ry0 = p.y0 > r.y0 ? p.y0 : r.y0, ry1 = p.y1 < r.y1 ? p.y1 : r.y1;
    const int32_t rx0 = p.x0 > r.x0 ? p.x0 : r.x0, rx1 = p.x1 < r.x1 ? p.x1 : r.x1;
    if (ry0 >= ry1 || rx0 >= rx1) return;
    Edge e[8];
    const int n = setupEdges(p, e);
    int64_t quot[8], rem[8], den[8], qStep[8], rStep[8];
    int64_t flat[8], flatStep[8];  // a == 0: E itself, which only says whether the row is inside
    int nl = 0, nr = 0, nf = 0;    // left edges from the front of quot.., right ones from the back
    for (int k = 0; k < n; ++k) {
        const int64_t rest = e[k].b * ry0 + e[k].c;
        if (e[k].a == 0) {
            flat[nf] = rest, flatStep[nf] = e[k].b, ++nf;
            continue;
        }
        const int slot = e[k].a > 0 ? nl++ : 7 - nr++;
        const int64_t d = e[k].a > 0 ? e[k].a : -e[k].a;
        den[slot] = d;
        quot[slot] = floorDivPos(rest, d);
        rem[slot] = rest - quot[slot] * d;
        qStep[slot] = floorDivPos(e[k].b, d);
        rStep[slot] = e[k].b - qStep[slot] * d;
    }
    // A tile's parallelogram has two left and two right edges, or, unrotated, one each and
    // two flat ones: with the counts known the row loop keeps everything in registers.
    if (nl == 2 && nr == 2 && nf == 0)
        walkRows<2, 2, 0>(ry0, ry1, rx0, rx1, quot, rem, den, qStep, rStep, flat, flatStep, fn);
    else if (nl == 1 && nr == 1 && nf == 2)
        walkRows<1, 1, 2>(ry0, ry1, rx0, rx1, quot, rem, den, qStep, rStep, flat, flatStep, fn);
    else
        walkRows<-1, -1, -1>(ry0, ry1, rx0, rx1, quot, rem, den, qStep, rStep, flat, flatStep, fn, nl, nr, nf);
}

// Where a span starts in the texture: texel coordinates in double to its first pixel, so a
// far row loses nothing to float rounding, then float along the span.
struct SpanTexels {
    float u, v, du, dv;

    void start(const Prim& p, int32_t x0, int32_t py) {
        u = float(p.u0 + p.ux * x0 + p.uy * py);
        v = float(p.v0 + p.vx * x0 + p.vy * py);
        du = float(p.ux);
        dv = float(p.vx);
    }
};

// What a kernel needs to shade one span: where it writes, how many pixels, and the
// texel coordinates of the first pixel's centre with their step along the row.
struct Span : SpanTexels {
    uint32_t* dst;
    int32_t n;
};

// The span walk of the bottom-up kernels.
template <class Shade>
inline void rasterWith(const Prim& p, const Rect& r, uint32_t* buf, Shade&& shade) {
    forEachSpan(p, r, [&](int32_t py, int32_t x0, int32_t x1) {
        Span s;
        s.dst = buf + size_t(py - r.y0) * kStride + size_t(x0 - r.x0);
        s.n = x1 - x0;
        s.start(p, x0, py);
        shade(s);
    });
}

// Draws the part of p inside r into buf, whose pixel (r.x0, r.y0) is buf[0], kStride
// words a row. The SIMD one is chosen for the CPU at run time; the scalar one is the
// reference the tests hold it to.
void rasterSimd(const Prim& p, const Rect& r, uint32_t* buf);
void rasterScalar(const Prim& p, const Rect& r, uint32_t* buf);
const char* simdTargetName();

// [SECTION] Front to back
// A job whose primitives all allow it takes them from the top down, "under" what it has
// gathered so far: per pixel the colour so far C and the share T of what lies beneath
// that still shows. A layer with colour S and alpha a does C += T * S, T *= 1 - a; the
// clear comes last, C + T * clear. In exact arithmetic that is source-over from the
// bottom up; with no per-layer saturation (a valid premultiplied source never saturates)
// it stays close to it in fixed point too, a step or two apart in the deepest stacks,
// where bottom-up blending rounds to 8 bits at every layer. A pixel whose T has fallen
// below kSpent takes no more layers: all of them together, the clear included, could move
// it by at most half a step, so a stack of translucent tiles costs its top few layers
// instead of all of them.
//
// Fixed point: C in 1/256 steps, two 16-bit lanes a word as the pixels split (red over
// blue, alpha over green), added with saturation; T in 1/65536, starting at 65535;
//   C += T * (S << 8) >> 16;    T = T * ((255 - a) * 257) >> 16 where a > 0;
//   out = min((C + (T * (clear << 8) >> 16) + 128) >> 8, 255).
constexpr uint32_t kSpent = 128;  // 255 * 128 / 65536 < 0.5

// Which pixels still take layers is kept per block of kBlockW pixels of a row, so that a
// primitive, a row or a run of pixels over spent blocks only is passed over at once.
constexpr int kBlockW = 16;
constexpr int kBlocks = kTileW / kBlockW;

struct Accum {
    uint32_t* rb;   // C of red and blue, kStride words a row; (r.x0, r.y0) is [0]
    uint32_t* ag;   // C of alpha and green
    uint16_t* t;    // T, kStride a row
    int16_t blockLive[kTileH][kBlocks];  // pixels whose T is still at least kSpent
    uint8_t rowBlocks[kTileH];           // bit b: block b of the row has such pixels
    uint64_t blockRows[kBlocks];         // bit y: block b of row y has
    uint64_t liveRows;                   // bit y: row y has

    // Marks the pixels of `spent` (bit i: pixel x + i of the row) as taking no more.
    void retire(int32_t row, int32_t x, uint32_t spent) {
        const int b = x / kBlockW;
        const uint32_t bits = spent << (x % kBlockW);
        if (bits & 0xFFFF) retireIn(row, b, __builtin_popcount(bits & 0xFFFF));
        if (bits >> 16) retireIn(row, b + 1, __builtin_popcount(bits >> 16));
    }
    void retireIn(int32_t row, int b, int n) {
        if ((blockLive[row][b] = int16_t(blockLive[row][b] - n)) != 0) return;
        blockRows[b] &= ~(uint64_t(1) << row);
        if ((rowBlocks[row] = uint8_t(rowBlocks[row] & ~(1u << b))) == 0) liveRows &= ~(uint64_t(1) << row);
    }
    // The rows in which pixels x0 <= x < x1 (relative to the band) have any still taking.
    uint64_t rowsOver(int32_t x0, int32_t x1) const {
        uint64_t rows = 0;
        for (int b = x0 / kBlockW, e = (x1 - 1) / kBlockW; b <= e; ++b) rows |= blockRows[b];
        return rows;
    }
};

// Starts an accumulation over r: nothing gathered, everything beneath showing.
void accumBegin(Accum& a, const Rect& r);
// Writes C + T * clear into the frame's rows of r, fw words a row, (0, 0) at frame[0].
void accumResolve(const Accum& a, const Rect& r, uint32_t clear, uint32_t* frame, int32_t fw);

// Takes p under what a has gathered over r, for a primitive with frontToBack set.
void rasterUnderSimd(const Prim& p, const Rect& r, Accum& a);
void rasterUnderScalar(const Prim& p, const Rect& r, Accum& a);

// One span of the walk below: where its first pixel sits in a's planes, its row and its
// first pixel (relative to the band), and the part [live, end) of it over blocks that
// still take layers.
struct UnderSpan : SpanTexels {
    size_t at;
    int32_t row, x, live, end;
};

// The span walk of the front-to-back kernels: runs of pixels over spent blocks only are
// passed over. What a pixel takes never depends on which of its neighbours are spent:
// its texel coordinates are those of its place in the whole span.
template <class Shade>
inline void rasterUnderWith(const Prim& p, const Rect& r, const Accum& a, Shade&& shade) {
    forEachSpan(p, r, [&](int32_t py, int32_t x0, int32_t x1) {
        const int32_t row = py - r.y0, bx0 = x0 - r.x0, bx1 = x1 - r.x0;
        const int b0 = bx0 / kBlockW, b1 = (bx1 - 1) / kBlockW;
        const uint32_t blocks = a.rowBlocks[row] & ((2u << b1) - (1u << b0));
        if (!blocks) return;
        UnderSpan s;
        s.at = size_t(row) * kStride + size_t(bx0);
        s.row = row;
        s.x = bx0;
        s.live = std::max(bx0, kBlockW * __builtin_ctz(blocks)) - bx0;
        s.end = std::min(bx1, kBlockW * (32 - __builtin_clz(blocks))) - bx0;
        s.start(p, x0, py);
        shade(s);
    });
}

}  // namespace nme::native::detail::soft
