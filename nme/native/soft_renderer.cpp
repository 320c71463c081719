// soft_renderer.cpp: the software backend: textures in CPU memory, tiles and quads set up
// as snapped polygons the moment they are drawn, binned into 128 x 64 screen tiles in
// submission order at frameEnd and drawn there by the worker pool, one band of a tile per
// job, so the frame is the same bit for bit whatever the number of workers. A band whose
// primitives all allow it is drawn from the top down and stops where nothing beneath can
// show any more (soft_p.hpp, Accum); any other band bottom up. The inner loops are
// soft_kernels.cpp's, the workers soft_pool.cpp's; showing the frame is window.cpp's.
//
// Index of this file
// [SECTION] Front-to-back accumulation
// [SECTION] State
// [SECTION] Textures
// [SECTION] Set-up of tiles and quads
// [SECTION] Binning and jobs
// [SECTION] Frame
// [SECTION] The table
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "nme/native/renderer_p.hpp"
#include "nme/native/soft_p.hpp"
#include "nme/native/soft_pool.hpp"

namespace nme::native::detail {

namespace soft {

// [SECTION] Front-to-back accumulation ------------------------------------------

void accumBegin(Accum& a, const Rect& r) {
    const int32_t w = r.x1 - r.x0, rows = r.y1 - r.y0;
    for (int32_t y = 0; y < rows; ++y) {
        std::fill_n(a.rb + size_t(y) * kStride, w, 0u);
        std::fill_n(a.ag + size_t(y) * kStride, w, 0u);
        std::fill_n(a.t + size_t(y) * kStride, w, uint16_t(0xFFFF));
        a.rowBlocks[y] = 0;
        for (int b = 0; b < kBlocks; ++b) {
            a.blockLive[y][b] = int16_t(std::clamp(w - b * kBlockW, 0, kBlockW));
            if (a.blockLive[y][b]) a.rowBlocks[y] = uint8_t(a.rowBlocks[y] | 1u << b);
        }
    }
    a.liveRows = rows == 64 ? ~uint64_t(0) : (uint64_t(1) << rows) - 1;
    for (int b = 0; b < kBlocks; ++b) a.blockRows[b] = b * kBlockW < w ? a.liveRows : 0;
}

void accumResolve(const Accum& a, const Rect& r, uint32_t clear, uint32_t* frame, int32_t fw) {
    const int32_t w = r.x1 - r.x0, rows = r.y1 - r.y0;
    // The clear's channels at 8.8, as C holds them, in its two lane pairs.
    const uint32_t clearRB = (clear & kLanes) << 8, clearAG = ((clear >> 8) & kLanes) << 8;
    for (int32_t y = 0; y < rows; ++y) {
        const uint32_t* rb = a.rb + size_t(y) * kStride;
        const uint32_t* ag = a.ag + size_t(y) * kStride;
        const uint16_t* ts = a.t + size_t(y) * kStride;
        uint32_t* out = frame + size_t(r.y0 + y) * size_t(fw) + size_t(r.x0);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t t = ts[x];
            auto lane = [t](uint32_t c, uint32_t under) {
                return std::min<uint32_t>((c + (t * under >> 16) + 128) >> 8, 255);
            };
            auto pair = [&](uint32_t c, uint32_t under) {
                return lane(c >> 16, under >> 16) << 16 | lane(c & 0xFFFF, under & 0xFFFF);
            };
            out[x] = pair(ag[x], clearAG) << 8 | pair(rb[x], clearRB);
        }
    }
}

}  // namespace soft

namespace {

using soft::kStride;
using soft::kSub;
using soft::kTileH;
using soft::kTileW;
using soft::Prim;
using soft::Rect;

constexpr size_t kPlane = size_t(kStride) * kTileH;
constexpr size_t kScratch = 2 * kPlane;

// [SECTION] State ---------------------------------------------------------------

struct Job {
    uint32_t tile;
    int32_t y0, y1;  // rows of the tile, relative to its top
    uint64_t cost;
    bool underOnly;  // every primitive over the tile may be taken front to back
};

// The pool outlives windows: its threads are made once, and again only when a test or a
// benchmark asks for another count.
soft::Pool gPool;

struct Soft {
    bool ready = false;
    bool inFrame = false;
    int threads = 0;  // the pool's workers, each with its scratch
    int wanted = 0;   // workers the configuration asked for
    bool scalar = false;
    bool backToFront = false;

    std::vector<uint32_t> frame;  // premultiplied, top-down, fw words a row
    int32_t fw = 0, fh = 0;
    int32_t viewW = 1, viewH = 1;
    // What primitives may cover: the view's part of the frame, as GL's viewport clips. A
    // smaller view (a frame during a resize) sits at the top left, the rest is the clear.
    int32_t clipW = 0, clipH = 0;
    uint32_t clear = 0xFF000000u;
    bool drawn = false;  // the frame holds a finished picture

    std::vector<Prim> prims;  // this frame's, in submission order
    int32_t tilesX = 0, tilesY = 0;
    std::vector<uint32_t> binStart;  // tilesX * tilesY + 1 offsets into binned
    // Binning's per slice tables, slices * tiles: counts (then where each slice's part of a
    // tile's list starts), costs, whether all may be drawn top down, and row costs.
    std::vector<uint32_t> sliceCount;
    std::vector<uint64_t> sliceCost;
    std::vector<uint8_t> sliceUnder;
    std::vector<int64_t> sliceRows;
    std::vector<uint64_t> tileCost;
    std::vector<uint8_t> tileUnder;  // Job::underOnly of each tile
    std::vector<int64_t> rowCost;    // (kTileH + 1) a tile: the change of a row's cost from the row above
    std::vector<uint32_t> binned;    // prim indices, tile after tile, each in submission order
    std::vector<Job> jobs;
    // For each worker kScratch words, a tile buffer or an accumulation's two C planes, and
    // kPlane values of its T.
    std::vector<uint32_t> scratch;
    std::vector<uint16_t> scratchT;
    // Texture storage replaced or dropped while a frame is open: its primitives still
    // point at it until the frame is drawn.
    std::vector<uint32_t*> retired;

    // Where this frame's time goes, and each worker's part of the jobs, a cache line each
    // so that no two workers write the same one.
    NmeFrameStages stages{};
    struct alignas(64) WorkerTime {
        double busy, resolve;
    };
    std::vector<WorkerTime> workerTime;
};
Soft gS;

inline double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// [SECTION] Textures ------------------------------------------------------------

void dropPixels(uint32_t* px) {
    if (!px) return;
    if (gS.inFrame)
        gS.retired.push_back(px);
    else
        std::free(px);
}

// Whether no colour channel of any texel lies above its alpha. Other texels are legal
// input all the same (GL's ONE, ONE_MINUS_SRC_ALPHA blend adds one of alpha 0 and some
// colour to what lies beneath), but a stack of them saturates, which only bottom-up
// blending reproduces: their primitives are never drawn top down.
bool allValidPremultiplied(const uint32_t* px, size_t n) {
    uint32_t over = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = px[i], a = p >> 24;
        over |= (a < ((p >> 16) & 0xFF)) | (a < ((p >> 8) & 0xFF)) | (a < (p & 0xFF));
    }
    return over == 0;
}

// Grey block tables (Prim::quads) are kept for textures up to this many texels, whose
// table of 8 bytes a texel stays within a worker's L2 beside its tile; the kernel's gathers
// then cost half. The demo's sheet is 32 x 32.
constexpr size_t kQuadTexels = size_t(1) << 16;

// Where a texture of w x h has its block table: after its pixels, 8-byte aligned; 0 when
// it has none.
size_t quadOffset(int32_t w, int32_t h) {
    const size_t n = size_t(w) * size_t(h);
    return w >= 2 && h >= 2 && n <= kQuadTexels ? (n * 4 + 7) / 8 * 8 : 0;
}

bool allGrey(const uint32_t* px, size_t n) {
    uint32_t off = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = px[i];
        off |= (p ^ (p >> 8)) & 0xFFFF;  // blue against green, green against red
    }
    return off == 0;
}

void buildQuads(uint64_t* q, const uint32_t* px, int32_t w, int32_t h) {
    auto ga = [](uint32_t p) { return uint64_t(p & 0xFF) | uint64_t(p >> 24) << 8; };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t x1 = std::min(x + 1, w - 1), y1 = std::min(y + 1, h - 1);
            const uint32_t* r0 = px + size_t(y) * size_t(w);
            const uint32_t* r1 = px + size_t(y1) * size_t(w);
            q[size_t(y) * size_t(w) + size_t(x)] =
                ga(r0[x]) | ga(r0[x1]) << 16 | ga(r1[x]) << 32 | ga(r1[x1]) << 48;
        }
}

bool softTextureStore(TextureSlot& s, int32_t w, int32_t h, const uint32_t* px) {
    const size_t n = size_t(w) * size_t(h);
    const bool valid = !px || allValidPremultiplied(px, n);
    const size_t quads = quadOffset(w, h);
    const size_t bytes = quads ? quads + n * 8 : n * 4;
    // In the middle of a frame the tiles already drawn keep the old pixels, as on a GPU.
    if (!s.pixels || w != s.w || h != s.h || gS.inFrame) {
        // calloc: an empty texture of any size costs no pass of zeros, the pages come
        // zeroed from the system as they are first touched (its block table too).
        auto* fresh = static_cast<uint32_t*>(px ? std::malloc(bytes) : std::calloc(bytes, 1));
        if (!fresh) {
            setError("texture: no memory for %dx%d pixels", int(w), int(h));
            return false;
        }
        dropPixels(s.pixels);
        s.pixels = fresh;
        if (px) std::memcpy(s.pixels, px, n * 4);
    } else if (px) {
        std::memcpy(s.pixels, px, n * 4);
    } else {
        std::memset(s.pixels, 0, bytes);
    }
    s.validPremultiplied = valid;
    s.quads = nullptr;
    if (quads && (!px || allGrey(px, n))) {
        auto* q = reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(s.pixels) + quads);
        if (px) buildQuads(q, px, w, h);
        s.quads = q;
    }
    return true;
}

void softTextureRelease(TextureSlot& s) {
    dropPixels(s.pixels);
    s.pixels = nullptr;
    s.quads = nullptr;
}

int32_t softMaxTextureSide() { return kMaxImageSide; }

// [SECTION] Set-up of tiles and quads -------------------------------------------

// Past this many pixels from the origin a vertex leaves the range in which the exact
// edge arithmetic fits 64 bits; such a polygon is clipped to the frame first.
constexpr double kExactRange = double(1 << 21);

struct Corners {
    float x[4], y[4];  // window coordinates of corners (0,0), (1,0), (0,1), (1,1)
};

// The window coordinate a GL vertex stage gives a stage position, with GL's own float
// steps (to clip space and back), so that snapping lands where the GPU's does.
inline float toWindowX(float x) {
    const float w = float(gS.viewW);
    const float ndc = x / w * 2.0f - 1.0f;
    return ndc * (w * 0.5f) + w * 0.5f;
}
inline float toWindowY(float y) {
    const float h = float(gS.viewH);
    const float ndc = 1.0f - y / h * 2.0f;
    return ndc * (-h * 0.5f) + h * 0.5f;
}

inline int32_t snap(double v) { return int32_t(std::lrint((v - 0.5) * kSub)); }

inline int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Clips a convex polygon to x >= lo (axis 0) or x <= hi and so on, in double. A vertex
// made on the bound takes the bound itself as its clipped coordinate: interpolated from
// corners near 1e20 it would land thousands of pixels off, and a tile covering the frame
// would cover none of it.
int clipPolygon(double* xs, double* ys, int n, int axis, double bound, bool keepAbove) {
    double ox[8], oy[8];
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const int j = i + 1 == n ? 0 : i + 1;
        const double ci = axis ? ys[i] : xs[i], cj = axis ? ys[j] : xs[j];
        const bool ini = keepAbove ? ci >= bound : ci <= bound;
        const bool inj = keepAbove ? cj >= bound : cj <= bound;
        if (ini && m < 8) ox[m] = xs[i], oy[m] = ys[i], ++m;
        if (ini != inj && m < 8) {
            const double t = (bound - ci) / (cj - ci);
            ox[m] = axis ? xs[i] + (xs[j] - xs[i]) * t : bound;
            oy[m] = axis ? bound : ys[i] + (ys[j] - ys[i]) * t;
            ++m;
        }
    }
    std::copy(ox, ox + m, xs);
    std::copy(oy, oy + m, ys);
    return m;
}

// The kernels step texel coordinates in float and turn them into integers. A slope or a
// start past what float holds would make an infinity there, and a pixel's 0 * inf a NaN
// that no clamp in the kernel catches, so set-up bounds them once, where no sample moves:
// no texture is wider than 2^14 texels, so a slope of 2^24 texels a pixel already lands
// each pixel on an arbitrary texel (as the GPU's float interpolation does), and a start
// past 2^50 lies beyond every edge at every pixel of any frame (below 2^16 pixels a side)
// that slopes within 2^24 can reach. Both keep every value a span makes well inside float.
constexpr double kTexelSlope = double(1 << 24);
constexpr double kTexelReach = double(int64_t(1) << 50);

void clampTexels(Prim& p) {
    static_assert(kMaxImageSide <= (1 << 14), "the texel bounds assume textures of at most 2^14 texels a side");
    p.u0 = std::clamp(p.u0, -kTexelReach, kTexelReach), p.v0 = std::clamp(p.v0, -kTexelReach, kTexelReach);
    for (double* d : {&p.ux, &p.uy, &p.vx, &p.vy}) *d = std::clamp(*d, -kTexelSlope, kTexelSlope);
}

// Fills p from the window corners and the texel coordinates of corner (0,0) with their
// steps along the two sides; false when nothing of it can show.
bool setupPolygon(Prim& p, const Corners& c, double tu0, double tv0, double tuS, double tvT) {
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(c.x[i]) || !std::isfinite(c.y[i])) return false;
    // The perimeter runs (0,0), (1,0), (1,1), (0,1).
    static constexpr int kOrder[4] = {0, 1, 3, 2};
    double xs[8], ys[8];
    bool exact = true;
    for (int i = 0; i < 4; ++i) {
        xs[i] = c.x[kOrder[i]];
        ys[i] = c.y[kOrder[i]];
        exact = exact && std::fabs(xs[i]) < kExactRange && std::fabs(ys[i]) < kExactRange;
    }
    int n = 4;
    if (!exact) {
        // A margin of a pixel keeps the clipped edges off the frame's own pixel centres.
        n = clipPolygon(xs, ys, n, 0, -1.0, true);
        n = clipPolygon(xs, ys, n, 0, double(gS.clipW) + 1.0, false);
        n = clipPolygon(xs, ys, n, 1, -1.0, true);
        n = clipPolygon(xs, ys, n, 1, double(gS.clipH) + 1.0, false);
        if (n < 3) return false;
    }
    int64_t area = 0;
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (int i = 0; i < n; ++i) {
        p.px[i] = snap(xs[i]);
        p.py[i] = snap(ys[i]);
        minX = std::min(minX, p.px[i]), maxX = std::max(maxX, p.px[i]);
        minY = std::min(minY, p.py[i]), maxY = std::max(maxY, p.py[i]);
    }
    for (int i = 0; i < n; ++i) {
        const int j = i + 1 == n ? 0 : i + 1;
        area += int64_t(p.px[i]) * p.py[j] - int64_t(p.px[j]) * p.py[i];
    }
    if (area == 0) return false;
    if (area < 0) {
        std::reverse(p.px, p.px + n);
        std::reverse(p.py, p.py + n);
    }
    p.nv = n;
    // Pixels whose sample (256 px) lies within [min, max].
    p.x0 = int32_t(std::max<int64_t>(0, -floorDiv(-int64_t(minX), kSub)));
    p.y0 = int32_t(std::max<int64_t>(0, -floorDiv(-int64_t(minY), kSub)));
    p.x1 = int32_t(std::min<int64_t>(gS.clipW, floorDiv(maxX, kSub) + 1));
    p.y1 = int32_t(std::min<int64_t>(gS.clipH, floorDiv(maxY, kSub) + 1));
    if (p.x0 >= p.x1 || p.y0 >= p.y1) return false;

    // Texel coordinates are affine in the window position: invert the corner map once.
    const double e1x = double(c.x[1]) - c.x[0], e1y = double(c.y[1]) - c.y[0];
    const double e2x = double(c.x[2]) - c.x[0], e2y = double(c.y[2]) - c.y[0];
    const double det = e1x * e2y - e1y * e2x;
    if (det == 0 || !std::isfinite(det)) return false;
    // Pixel (px, py) has its centre at (px + 0.5, py + 0.5).
    const double qx = 0.5 - c.x[0], qy = 0.5 - c.y[0];
    const double s0 = (qx * e2y - qy * e2x) / det, sx = e2y / det, sy = -e2x / det;
    const double t0 = (e1x * qy - e1y * qx) / det, tx = -e1y / det, ty = e1x / det;
    p.u0 = tu0 + s0 * tuS, p.ux = sx * tuS, p.uy = sy * tuS;
    p.v0 = tv0 + t0 * tvT, p.vx = tx * tvT, p.vy = ty * tvT;
    if (!(std::isfinite(p.u0) && std::isfinite(p.ux) && std::isfinite(p.uy) && std::isfinite(p.v0) &&
          std::isfinite(p.vx) && std::isfinite(p.vy)))
        return false;
    clampTexels(p);
    return true;
}

// Past this a multiplier saturates every texel that is not zero anyway.
inline float clampMul(float m) { return std::min(std::max(m, -256.0f), 256.0f); }

bool setupColour(Prim& p, float r, float g, float b, float a) {
    if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b) || !std::isfinite(a)) return false;
    if (a <= 0) return false;  // premultiplied: nothing of the texel reaches the frame
    p.mul[0] = clampMul(r * a), p.mul[1] = clampMul(g * a), p.mul[2] = clampMul(b * a), p.mul[3] = clampMul(a);
    bool unit = true;
    for (float m : p.mul) unit = unit && m >= 0 && m <= 1;
    p.fixed = unit;
    const uint32_t r8 = soft::fixedMul(p.mul[0]), g8 = soft::fixedMul(p.mul[1]), b8 = soft::fixedMul(p.mul[2]);
    const uint32_t a8 = soft::fixedMul(p.mul[3]);
    p.mulRB = r8 << 16 | b8;
    p.mulAG = a8 << 16 | g8;
    p.frontToBack = unit && r8 <= a8 && g8 <= a8 && b8 <= a8;
    return true;
}

// The fixed-point bilinear kernel reads texel pairs, so it wants two texels each way.
void setupTexture(Prim& p, const TextureSlot& s, bool smooth) {
    p.tex = s.pixels;
    p.quads = s.quads;
    p.texW = s.w, p.texH = s.h;
    p.smooth = smooth;
    if (smooth && (s.w < 2 || s.h < 2)) p.fixed = p.frontToBack = 0;
    if (!s.validPremultiplied) p.frontToBack = 0;
}

void setupTile(Prim& p, const NmeTileInstance& t, const TextureSlot& s, float texW, float texH, bool smooth) {
    p.nv = 0;
    // The GPU's vertex stage, corner by corner, in float.
    Corners c;
    for (int k = 0; k < 4; ++k) {
        const float lx = float(k & 1) * t.w - t.cx, ly = float(k >> 1) * t.h - t.cy;
        c.x[k] = toWindowX(t.x + (t.a * lx + t.c * ly));
        c.y[k] = toWindowY(t.y + (t.b * lx + t.d * ly));
    }
    if (!setupColour(p, t.tintR, t.tintG, t.tintB, t.alpha)) return;
    // The sheet's size normalises the source rectangle; the texture's own size turns that
    // back into its texels.
    const double kx = double(s.w) / texW, ky = double(s.h) / texH;
    if (!std::isfinite(kx) || !std::isfinite(ky)) return;
    setupTexture(p, s, smooth);
    if (!setupPolygon(p, c, double(t.sx) * kx, double(t.sy) * ky, double(t.w) * kx, double(t.h) * ky)) p.nv = 0;
}

struct SetupBatch {
    Prim* out;
    const NmeTileInstance* tiles;
    uint32_t count;
    const TextureSlot* slot;
    float texW, texH;
    bool smooth;
};
constexpr uint32_t kSetupChunk = 2048;

void setupChunk(void* ctx, int, uint32_t chunk) {
    const auto& b = *static_cast<const SetupBatch*>(ctx);
    const uint32_t end = std::min(b.count, (chunk + 1) * kSetupChunk);
    for (uint32_t i = chunk * kSetupChunk; i < end; ++i)
        setupTile(b.out[i], b.tiles[i], *b.slot, b.texW, b.texH, b.smooth);
}

// [SECTION] Binning and jobs ----------------------------------------------------

// Binning runs in slices of the primitive list side by side: each slice counts and costs
// its own primitives tile by tile, then writes them at offsets that keep submission order,
// so the lists are the same whatever the number of slices.
constexpr uint32_t kBinSlice = 4096;  // primitives a slice at least

struct Binning {
    uint32_t slices, nTiles;
};

inline uint32_t sliceBegin(uint32_t slice, uint32_t slices) {
    return uint32_t(uint64_t(gS.prims.size()) * slice / slices);
}

template <class Fn>
inline void forTiles(const Prim& p, Fn&& fn) {
    const int32_t tx0 = p.x0 / kTileW, tx1 = (p.x1 - 1) / kTileW;
    const int32_t ty0 = p.y0 / kTileH, ty1 = (p.y1 - 1) / kTileH;
    for (int32_t ty = ty0; ty <= ty1; ++ty)
        for (int32_t tx = tx0; tx <= tx1; ++tx) fn(uint32_t(ty) * uint32_t(gS.tilesX) + uint32_t(tx), tx, ty);
}

void countSlice(void* ctx, int, uint32_t slice) {
    const auto& b = *static_cast<const Binning*>(ctx);
    uint32_t* count = gS.sliceCount.data() + size_t(slice) * b.nTiles;
    uint64_t* cost = gS.sliceCost.data() + size_t(slice) * b.nTiles;
    uint8_t* under = gS.sliceUnder.data() + size_t(slice) * b.nTiles;
    int64_t* rowCost = gS.sliceRows.data() + size_t(slice) * b.nTiles * (kTileH + 1);
    std::fill_n(count, b.nTiles, 0u);
    std::fill_n(cost, b.nTiles, uint64_t(0));
    std::fill_n(under, b.nTiles, uint8_t(1));
    std::fill_n(rowCost, size_t(b.nTiles) * (kTileH + 1), int64_t(0));
    for (uint32_t i = sliceBegin(slice, b.slices), e = sliceBegin(slice + 1, b.slices); i < e; ++i) {
        const Prim& p = gS.prims[i];
        if (p.nv == 0) continue;
        forTiles(p, [&](uint32_t t, int32_t tx, int32_t ty) {
            ++count[t];
            // The cost of a tile: the pixels its primitives' boxes cover there, plus a
            // little for each primitive's set-up.
            const int64_t w = std::min(p.x1, (tx + 1) * kTileW) - std::max(p.x0, tx * kTileW);
            const int64_t h = std::min(p.y1, (ty + 1) * kTileH) - std::max(p.y0, ty * kTileH);
            cost[t] += uint64_t(w * h) + 32;
            under[t] &= uint8_t(p.frontToBack != 0);
            int64_t* rows = rowCost + size_t(t) * (kTileH + 1);
            const int32_t r0 = std::max(p.y0, ty * kTileH) - ty * kTileH;
            rows[r0] += w;
            rows[r0 + h] -= w;
        });
    }
}

void fillSlice(void* ctx, int, uint32_t slice) {
    const auto& b = *static_cast<const Binning*>(ctx);
    uint32_t* at = gS.sliceCount.data() + size_t(slice) * b.nTiles;  // by now where each tile's part starts
    for (uint32_t i = sliceBegin(slice, b.slices), e = sliceBegin(slice + 1, b.slices); i < e; ++i) {
        const Prim& p = gS.prims[i];
        if (p.nv == 0) continue;
        forTiles(p, [&](uint32_t t, int32_t, int32_t) { gS.binned[at[t]++] = i; });
    }
}

void bin() {
    const uint32_t nTiles = uint32_t(gS.tilesX) * uint32_t(gS.tilesY);
    const uint32_t n = uint32_t(gS.prims.size());
    Binning b{std::max(1u, std::min(uint32_t(gS.threads), (n + kBinSlice - 1) / kBinSlice)), nTiles};
    gS.sliceCount.resize(size_t(b.slices) * nTiles);
    gS.sliceCost.resize(size_t(b.slices) * nTiles);
    gS.sliceUnder.resize(size_t(b.slices) * nTiles);
    gS.sliceRows.resize(size_t(b.slices) * nTiles * (kTileH + 1));
    gPool.run(b.slices, countSlice, &b);

    gS.binStart.assign(nTiles + 1, 0);
    gS.tileCost.assign(nTiles, 1);
    gS.tileUnder.assign(nTiles, !gS.backToFront);
    gS.rowCost.assign(size_t(nTiles) * (kTileH + 1), 0);
    uint64_t total = 0;
    for (uint32_t t = 0; t < nTiles; ++t) {
        uint32_t at = gS.binStart[t];
        for (uint32_t k = 0; k < b.slices; ++k) {
            const size_t i = size_t(k) * nTiles + t;
            const uint32_t c = gS.sliceCount[i];
            gS.sliceCount[i] = at;
            at += c;
            gS.tileCost[t] += gS.sliceCost[i];
            gS.tileUnder[t] &= gS.sliceUnder[i];
            const int64_t* from = gS.sliceRows.data() + i * (kTileH + 1);
            int64_t* to = gS.rowCost.data() + size_t(t) * (kTileH + 1);
            for (int y = 0; y <= kTileH; ++y) to[y] += from[y];
        }
        gS.binStart[t + 1] = at;
        total += gS.tileCost[t];
    }
    // Room for twice what this frame needs when it grows: moving tiles cross screen tiles
    // from frame to frame, and a list that fits exactly would grow again on the next.
    if (gS.binStart[nTiles] > gS.binned.capacity()) gS.binned.reserve(size_t(gS.binStart[nTiles]) * 2);
    gS.binned.resize(gS.binStart[nTiles]);
    gPool.run(b.slices, fillSlice, &b);

    // Jobs: a tile each, and a busy tile in bands of rows, so that the opening frames,
    // with every particle over a handful of tiles, still keep every worker busy.
    gS.jobs.clear();
    // Each band walks the tile's whole list again, so a tile is cut into no more bands
    // than it takes to give every worker about three jobs' worth. The cuts fall where the
    // rows' own costs add up to equal shares: the opening clump is a small part of the
    // tiles it lies on.
    const uint64_t share = gS.threads > 1 ? std::max<uint64_t>(total / (uint64_t(gS.threads) * 3), 1) : ~uint64_t(0);
    for (uint32_t t = 0; t < nTiles; ++t) {
        const int32_t ty = int32_t(t / uint32_t(gS.tilesX));
        const int32_t rows = std::min(kTileH, gS.fh - ty * kTileH);
        const uint64_t c = gS.tileCost[t];
        const int32_t bands =
            std::max(1, int32_t(std::min<uint64_t>(std::min<uint64_t>((c + share - 1) / share, 32), uint64_t(rows))));
        if (bands == 1) {
            gS.jobs.push_back(Job{t, 0, rows, c, gS.tileUnder[t] != 0});
            continue;
        }
        const int64_t* diff = gS.rowCost.data() + size_t(t) * (kTileH + 1);
        uint64_t pixels = 0;
        // The pixels of all rows, then the cuts at each 1/bands of them.
        int64_t run = 0;
        for (int32_t y = 0; y < rows; ++y) run += diff[y], pixels += uint64_t(run);
        const uint64_t overhead = (c - std::min(c, pixels)) / uint64_t(bands);
        run = 0;
        uint64_t acc = 0, last = 0;
        int32_t start = 0, made = 0;
        for (int32_t y = 0; y < rows; ++y) {
            run += diff[y];
            acc += uint64_t(run);
            const bool cut = made + 1 < bands && acc * uint64_t(bands) >= pixels * uint64_t(made + 1);
            if (cut || y + 1 == rows) {
                gS.jobs.push_back(Job{t, start, y + 1, acc - last + overhead, gS.tileUnder[t] != 0});
                start = y + 1, last = acc, ++made;
            }
        }
    }
    // Dearest first, so no worker starts a big job when the others are nearly done.
    std::sort(gS.jobs.begin(), gS.jobs.end(), [](const Job& a, const Job& b) {
        return a.cost != b.cost ? a.cost > b.cost : a.tile < b.tile;
    });
}

// A tile's primitives lie scattered over the frame's list, most of them out of cache:
// fetch a few ahead while the current ones are drawn.
constexpr uint32_t kAhead = 6;
inline void prefetchPrim(const Prim* p) {
    const char* at = reinterpret_cast<const char*>(p);
    for (size_t line = 0; line < sizeof(Prim); line += 64) __builtin_prefetch(at + line);
}

// Bottom up: each primitive blended over the tile buffer in turn.
double drawOver(const Job& j, const Rect& r, uint32_t* buf) {
    const double t0 = nowMs();
    const int32_t w = r.x1 - r.x0;
    for (int32_t y = r.y0; y < r.y1; ++y) std::fill_n(buf + size_t(y - r.y0) * kStride, w, gS.clear);
    const double t1 = nowMs();
    const auto raster = gS.scalar ? soft::rasterScalar : soft::rasterSimd;
    const Prim* prims = gS.prims.data();
    const uint32_t* list = gS.binned.data();
    for (uint32_t k = gS.binStart[j.tile], e = gS.binStart[j.tile + 1]; k < e; ++k) {
        if (k + kAhead < e) prefetchPrim(prims + list[k + kAhead]);
        raster(prims[list[k]], r, buf);
    }
    const double t2 = nowMs();
    for (int32_t y = r.y0; y < r.y1; ++y)
        std::memcpy(gS.frame.data() + size_t(y) * size_t(gS.fw) + size_t(r.x0), buf + size_t(y - r.y0) * kStride,
                    size_t(w) * 4);
    return t1 - t0 + nowMs() - t2;
}

// Top down, until no pixel of the band takes any more.
double drawUnder(const Job& j, const Rect& r, uint32_t* scratch, uint16_t* scratchT) {
    const double t0 = nowMs();
    soft::Accum acc;
    acc.rb = scratch;
    acc.ag = scratch + kPlane;
    acc.t = scratchT;
    soft::accumBegin(acc, r);
    const double t1 = nowMs();
    const auto raster = gS.scalar ? soft::rasterUnderScalar : soft::rasterUnderSimd;
    const Prim* prims = gS.prims.data();
    const uint32_t* list = gS.binned.data();
    for (uint32_t k = gS.binStart[j.tile + 1], s = gS.binStart[j.tile]; k > s && acc.liveRows != 0;) {
        --k;
        if (k >= s + kAhead) prefetchPrim(prims + list[k - kAhead]);
        const Prim& p = prims[list[k]];
        const int32_t lo = std::max(p.y0, r.y0) - r.y0, hi = std::min(p.y1, r.y1) - r.y0;
        if (lo >= hi) continue;
        const uint64_t rows = (hi - lo == 64 ? ~uint64_t(0) : (uint64_t(1) << (hi - lo)) - 1) << lo;
        if (rows & acc.rowsOver(std::max(p.x0, r.x0) - r.x0, std::min(p.x1, r.x1) - r.x0)) raster(p, r, acc);
    }
    const double t2 = nowMs();
    soft::accumResolve(acc, r, gS.clear, gS.frame.data(), gS.fw);
    return t1 - t0 + nowMs() - t2;
}

void runJob(void*, int worker, uint32_t index) {
    const double start = nowMs();
    const Job& j = gS.jobs[index];
    const int32_t tx = int32_t(j.tile % uint32_t(gS.tilesX)), ty = int32_t(j.tile / uint32_t(gS.tilesX));
    const Rect r{tx * kTileW, ty * kTileH + j.y0, std::min(gS.fw, (tx + 1) * kTileW), ty * kTileH + j.y1};
    uint32_t* scratch = gS.scratch.data() + size_t(worker) * kScratch;
    const double resolve = j.underOnly ? drawUnder(j, r, scratch, gS.scratchT.data() + size_t(worker) * kPlane)
                                       : drawOver(j, r, scratch);
    Soft::WorkerTime& t = gS.workerTime[size_t(worker)];
    t.resolve += resolve;
    t.busy += nowMs() - start;
}

// [SECTION] Frame ---------------------------------------------------------------

// Gives a vector's memory back. (Assigning {} would keep the capacity: it is the
// initializer-list assignment.)
template <class V>
void releaseMemory(V& v) {
    V().swap(v);
}

// The system may start fewer threads than asked for, or have no memory for their scratch:
// then fewer workers draw the same frame, down to the calling thread alone, and the error
// says so. Without even its scratch gS.threads is 0 and frames draw nothing.
void startWorkers(int want) {
    if (want != gPool.size()) gPool.resize(want);
    for (;;) {
        try {
            gS.scratch.assign(size_t(gPool.size()) * kScratch, 0u);
            gS.scratchT.assign(size_t(gPool.size()) * kPlane, uint16_t(0));
            gS.workerTime.assign(size_t(gPool.size()), Soft::WorkerTime{});
            gS.threads = gPool.size();
            break;
        } catch (const std::bad_alloc&) {
            releaseMemory(gS.scratch), releaseMemory(gS.scratchT), releaseMemory(gS.workerTime);
            gS.threads = 0;
            if (gPool.size() == 1) break;
            gPool.resize(1);
        }
    }
    if (gS.threads < want)
        setError("renderer: %d of %d software workers could start", int(gS.threads), int(want));
}

void applyConfig() {
    const NmeRendererConfig& cfg = rendererConfig();
    const int want = cfg.threads > 0 ? std::min(cfg.threads, 256) : soft::affinityCpus();
    if (want != gS.wanted || gS.threads == 0) {
        gS.wanted = want;
        startWorkers(want);
    }
    gS.scalar = cfg.scalar != 0;
    gS.backToFront = cfg.backToFront != 0;
}

bool softInit() {
    gS.ready = true;
    gS.threads = gS.wanted = 0;
    applyConfig();
    gS.drawn = false;
    return true;
}

void freeRetired() {
    for (uint32_t* px : gS.retired) std::free(px);
    gS.retired.clear();
}

void softShutdown() {
    gS.inFrame = false;
    freeRetired();
    gS = Soft{};
}

void softFrameBegin(int32_t viewWidth, int32_t viewHeight, uint32_t clearRgb) {
    applyConfig();
    freeRetired();  // no primitive of an earlier frame points anywhere any more
    int32_t dw = 0, dh = 0;
    windowSize(&dw, &dh);
    dw = std::max(dw, 0), dh = std::max(dh, 0);
    if (dw != gS.fw || dh != gS.fh) {
        // A resize reallocates the frame once; the frame keeps the size in between.
        try {
            gS.frame = std::vector<uint32_t>(size_t(dw) * size_t(dh), 0u);
        } catch (const std::bad_alloc&) {
            setError("frameBegin: no memory for a %dx%d frame", int(dw), int(dh));
            releaseMemory(gS.frame);
            dw = dh = 0;
        }
        gS.fw = dw, gS.fh = dh;
        gS.tilesX = (dw + kTileW - 1) / kTileW;
        gS.tilesY = (dh + kTileH - 1) / kTileH;
        // The screen tiles' tables follow the frame down as well as up: a window made huge
        // for a moment leaves no memory behind once it is back.
        releaseMemory(gS.binStart), releaseMemory(gS.sliceCount), releaseMemory(gS.sliceCost);
        releaseMemory(gS.sliceUnder), releaseMemory(gS.sliceRows), releaseMemory(gS.tileCost);
        releaseMemory(gS.tileUnder), releaseMemory(gS.rowCost), releaseMemory(gS.binned);
        releaseMemory(gS.jobs);
    }
    gS.viewW = viewWidth, gS.viewH = viewHeight;
    gS.clipW = std::min(gS.fw, viewWidth), gS.clipH = std::min(gS.fh, viewHeight);
    gS.clear = 0xFF000000u | (clearRgb & 0xFFFFFFu);
    gS.prims.clear();
    gS.stages = NmeFrameStages{};
    gS.drawn = false;
    gS.inFrame = true;
}

void softDrawTiles(const TextureSlot& s, float texW, float texH, const NmeTileInstance* tiles, uint32_t count,
                   bool smooth) {
    if (gS.fw == 0 || gS.fh == 0) return;
    const size_t base = gS.prims.size();
    // Nothing may throw through the C table: a batch there is no memory for is dropped.
    try {
        gS.prims.resize(base + count);
    } catch (const std::bad_alloc&) {
        setError("drawTiles: no memory to set up %u tiles", unsigned(count));
        return;
    }
    const double t0 = nowMs();
    SetupBatch b{gS.prims.data() + base, tiles, count, &s, texW, texH, smooth};
    gPool.run((count + kSetupChunk - 1) / kSetupChunk, setupChunk, &b);
    gS.stages.setup += nowMs() - t0;
}

void softDrawQuad(const TextureSlot& s, const NmeMatrix& m, float w, float h, float alpha, bool smooth) {
    if (gS.fw == 0 || gS.fh == 0) return;
    Prim p{};
    Corners c;
    for (int k = 0; k < 4; ++k) {
        const float lx = float(k & 1) * w, ly = float(k >> 1) * h;
        c.x[k] = toWindowX(m.a * lx + m.c * ly + m.tx);
        c.y[k] = toWindowY(m.b * lx + m.d * ly + m.ty);
    }
    if (!setupColour(p, 1, 1, 1, alpha)) return;
    setupTexture(p, s, smooth);
    if (!setupPolygon(p, c, 0, 0, double(s.w), double(s.h))) return;
    try {
        gS.prims.push_back(p);
    } catch (const std::bad_alloc&) {
        setError("drawQuad: no memory to set up the quad");
    }
}

// Draws everything submitted so far, from the clear up; false with the error set.
bool drawFrame() {
    if (gS.fw <= 0 || gS.fh <= 0) return true;
    if (gS.threads == 0) {
        setError("frameEnd: no memory for the software workers' scratch");
        return false;
    }
    const double t0 = nowMs();
    try {
        bin();
    } catch (const std::bad_alloc&) {
        setError("frameEnd: no memory to bin %zu primitives", gS.prims.size());
        return false;
    }
    const double t1 = nowMs();
    for (Soft::WorkerTime& t : gS.workerTime) t = Soft::WorkerTime{};
    gPool.run(uint32_t(gS.jobs.size()), runJob, nullptr);
    const double t2 = nowMs();
    NmeFrameStages& st = gS.stages;
    st.binning += t1 - t0;
    st.raster += t2 - t1;
    double busy = 0, resolve = 0;
    for (const Soft::WorkerTime& t : gS.workerTime) busy += t.busy, resolve += t.resolve;
    st.busy += busy, st.resolve += resolve;
    st.mainWait += gS.workerTime.empty() ? 0 : std::max(0.0, t2 - t1 - gS.workerTime[0].busy);
    gS.drawn = true;
    return true;
}

int softFrameEnd() {
    const bool ok = drawFrame();
    gS.inFrame = false;
    freeRetired();
    return ok ? 0 : -1;
}

bool softReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) {
    // Read in the middle of a frame, the picture so far, as a GPU's read would wait for it.
    if (gS.inFrame) drawFrame();
    if (int64_t(x) + w > gS.fw || int64_t(y) + h > gS.fh) {
        setError("readPixels: region %d,%d %dx%d lies outside the %dx%d frame", int(x), int(y), int(w), int(h),
                 int(gS.fw), int(gS.fh));
        return false;
    }
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(out + size_t(r) * size_t(w), gS.frame.data() + size_t(y + r) * size_t(gS.fw) + size_t(x),
                    size_t(w) * 4);
    return true;
}

// [SECTION] The table -----------------------------------------------------------

constexpr Backend kSoft = {
    "soft",        softInit,      softShutdown,  softTextureStore, softTextureRelease, softFrameBegin,
    softDrawTiles, softDrawQuad,  softFrameEnd,  softReadPixels,   softMaxTextureSide,
};

}  // namespace

const Backend& softBackend() { return kSoft; }

const uint32_t* softFrame(int32_t* w, int32_t* h) {
    if (w) *w = gS.fw;
    if (h) *h = gS.fh;
    return gS.drawn && gS.fw > 0 && gS.fh > 0 ? gS.frame.data() : nullptr;
}

const NmeFrameStages& softStages() { return gS.stages; }
const char* softSimdTarget() { return gS.scalar ? "scalar" : soft::simdTargetName(); }
int32_t softThreads() { return gS.threads; }

}  // namespace nme::native::detail
