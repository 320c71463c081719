// graphics.cpp: the command list, the tile batch packer and Graphics' reflective face.
// Drawing the commands is render.cpp's.
//
// Index of this file
// [SECTION] Tile batch: layout and packing
// [SECTION] Graphics: vector commands
// [SECTION] Graphics: tiles and clear
// [SECTION] Reflective face
#include "nme/graphics.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "nme/tilesheet.hpp"
#include "runtime/convert.hpp"

namespace nme {

// [SECTION] Tile batch: layout and packing ---------------------------------------------
//
// Why the batch is packed, and packed now: the caller's list is a list of doubles that it
// empties (in place) straight after drawTiles returns, and refills next frame. Keeping a
// pointer into it would hand the renderer an empty list, so drawTiles reads every group
// during the call and writes one NmeTileInstance (16 float32) per tile into the command's
// own buffer. That record is exactly what the GPU's instance stream takes, so the renderer
// uploads the buffer as it is and issues one instanced draw for the whole command.
//
// Group layout: x, y, tile index, then what the flags select, in this order:
//   TILE_TRANS_2x2: a, b, c, d   (in place of the next two; they are then ignored)
//   TILE_SCALE:     scale
//   TILE_ROTATION:  rotation in radians
//   TILE_RGB:       red, green, blue, 0..1 (clamped)
//   TILE_ALPHA:     alpha, 0..1 (clamped)
// Scale s with rotation r is the transform (s cos r, s sin r, -s sin r, s cos r), which maps
// a point (u, v) measured from the tile's centre to (a u + c v, b u + d v).
//
// A group is dropped, never read past or half-used, when it is cut off by the end of the
// list, names a tile the sheet does not have, or holds a NaN, an infinity or a value out of
// float range. Storage grows to the largest batch seen and is kept after that: a steady
// frame allocates nothing here.

namespace {

int32_t groupStride(int32_t flags) {
    int32_t n = 3;
    if (flags & Graphics::TILE_TRANS_2x2) {
        n += 4;
    } else {
        if (flags & Graphics::TILE_SCALE) n += 1;
        if (flags & Graphics::TILE_ROTATION) n += 1;
    }
    if (flags & Graphics::TILE_RGB) n += 3;
    if (flags & Graphics::TILE_ALPHA) n += 1;
    return n;
}

float unit(double v) { return static_cast<float>(v < 0 ? 0 : v > 1 ? 1 : v); }

// sin and cos for the tile transform, four angles at a time, with no branch: libm's pair
// costs more than all the rest of a group, and a branch on the quadrant mispredicts half the
// time for spinning tiles. Written with the compiler's vector types, so it is SIMD where the
// target has it and plain code elsewhere. Reduction by pi/2 in two parts (exact for the
// quotients that occur below 1e9), then minimax polynomials on [-pi/4, pi/4]: about 1e-8
// from libm, far below what float32 instances keep. Angles of 1e9 or more, which no
// spinning particle reaches, take libm instead (see the packer).
using V4d = double __attribute__((vector_size(32)));
// Unsigned lanes: the sign flips below shift a bit into bit 63, which signed lanes may not.
using V4i = uint64_t __attribute__((vector_size(32)));
constexpr double kExactAngle = 1e9;

void tileSinCos4(const double* angles, double* sinOut, double* cosOut) {
    constexpr double kTwoOverPi = 0.63661977236758134308;
    constexpr double kPio2Hi = 1.57079632673412561417;
    constexpr double kPio2Lo = 6.07710050650619224932e-11;
    constexpr double kRound = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
    V4d r;
    std::memcpy(&r, angles, sizeof r);
    const V4d k = r * kTwoOverPi + kRound;
    V4i quadrant;  // the integer quotient sits in the low mantissa bits of k
    std::memcpy(&quadrant, &k, sizeof quadrant);
    const V4d q = k - kRound;
    const V4d t = (r - q * kPio2Hi) - q * kPio2Lo;
    const V4d t2 = t * t;
    const V4d sn = t + t * t2 * (-1.6666654611e-1 + t2 * (8.3321608736e-3 + t2 * -1.9515295891e-4));
    const V4d cs =
        1.0 - 0.5 * t2 + t2 * t2 * (4.166664568298827e-2 + t2 * (-1.388731625493765e-3 + t2 * 2.443315711809948e-5));
    V4i snb, csb;
    std::memcpy(&snb, &sn, sizeof snb);
    std::memcpy(&csb, &cs, sizeof csb);
    // Odd quadrants swap sin and cos; quadrants 2, 3 negate sin, 1, 2 negate cos.
    const V4i odd = -(quadrant & 1);  // all ones for odd quadrants
    V4i s = (csb & odd) | (snb & ~odd);
    V4i c = (snb & odd) | (csb & ~odd);
    s ^= (quadrant & 2) << 62;
    c ^= ((quadrant + 1) & 2) << 62;
    std::memcpy(sinOut, &s, sizeof s);
    std::memcpy(cosOut, &c, sizeof c);
}

}  // namespace

TileBatch::TileBatch() = default;
TileBatch::~TileBatch() = default;

void TileBatch::reset() {
    size_ = 0;
    skipped_ = 0;
    sheet_ = nullptr;
    smooth_ = false;
    flags_ = 0;
}

void TileBatch::reserve(size_t n) {
    if (n <= capacity_) return;
    size_t cap = std::max<size_t>(n, capacity_ + capacity_ / 2);
    // Deliberately uninitialised: every record up to size_ is written before it is read.
    auto fresh = std::make_unique_for_overwrite<NmeTileInstance[]>(cap);
    std::copy(data_.get(), data_.get() + size_, fresh.get());
    data_ = std::move(fresh);
    capacity_ = cap;
}

namespace {

// One packing loop per flag combination, so the stride and every choice below are constants
// and the per-group work is straight-line code.
template <bool Trans, bool Scale, bool Rotate, bool Rgb, bool Alpha>
size_t packGroups(NmeTileInstance* out, const double* data, size_t groups, const TileRect* rects, double tileCount,
                  uint32_t& skipped) {
    constexpr size_t kStride = 3 + (Trans ? 4 : (Scale ? 1 : 0) + (Rotate ? 1 : 0)) + (Rgb ? 3 : 0) + (Alpha ? 1 : 0);
    constexpr size_t kRotation = 3 + (Scale ? 1 : 0);  // where a group keeps its angle
    constexpr size_t kBlock = 64;                       // groups whose sin/cos go at once
    // TILE_TRANS_2x2 takes the matrix as given: a rotation flag beside it reads no angle.
    constexpr bool kTurns = Rotate && !Trans;
    alignas(32) double angle[kBlock], sine[kBlock], cosine[kBlock];
    size_t k = 0;
    for (size_t b0 = 0; b0 < groups; b0 += kBlock) {
        const size_t nb = std::min(kBlock, groups - b0);
        if constexpr (kTurns) {
            for (size_t i = 0; i < nb; ++i) {
                const double r = data[(b0 + i) * kStride + kRotation];
                angle[i] = std::fabs(r) < kExactAngle ? r : 0.0;  // NaN too: its group is dropped below
            }
            for (size_t i = nb; i < kBlock; ++i) angle[i] = 0;
            for (size_t i = 0; i < nb; i += 4) tileSinCos4(angle + i, sine + i, cosine + i);
        }
        for (size_t bi = 0; bi < nb; ++bi) {
            const double* g = data + (b0 + bi) * kStride;
            bool bad = false;
            for (size_t j = 0; j < kStride; ++j) bad |= !(std::fabs(g[j]) <= FLT_MAX);  // NaN fails too
            const double id = g[2];
            bad |= !(id >= 0 && id < tileCount);
            if (bad) {
                ++skipped;
                continue;
            }
            const TileRect& tr = rects[static_cast<size_t>(id)];
            const double* p = g + 3;
            double a = 1, b = 0, c = 0, d = 1;
            if constexpr (Trans) {
                a = p[0], b = p[1], c = p[2], d = p[3];
                p += 4;
            } else {
                double s = 1;
                if constexpr (Scale) s = *p++;
                if constexpr (Rotate) {
                    double sn = sine[bi], cs = cosine[bi];
                    if (!(std::fabs(*p) < kExactAngle)) sn = std::sin(*p), cs = std::cos(*p);
                    ++p;
                    a = s * cs, b = s * sn, c = -s * sn, d = s * cs;
                } else {
                    a = d = s;
                }
            }
            NmeTileInstance o;
            o.x = static_cast<float>(g[0]);
            o.y = static_cast<float>(g[1]);
            o.a = static_cast<float>(a);
            o.b = static_cast<float>(b);
            o.c = static_cast<float>(c);
            o.d = static_cast<float>(d);
            if constexpr (Rgb) {
                o.tintR = unit(p[0]), o.tintG = unit(p[1]), o.tintB = unit(p[2]);
                p += 3;
            } else {
                o.tintR = o.tintG = o.tintB = 1;
            }
            if constexpr (Alpha) {
                o.alpha = unit(*p);
            } else {
                o.alpha = 1;
            }
            o.sx = tr.sx, o.sy = tr.sy, o.w = tr.w, o.h = tr.h;
            o.cx = tr.cx, o.cy = tr.cy;
            out[k++] = o;
        }
    }
    return k;
}

using PackFn = size_t (*)(NmeTileInstance*, const double*, size_t, const TileRect*, double, uint32_t&);

template <int Bits>
constexpr PackFn packFor() {
    return &packGroups<(Bits & 16) != 0, (Bits & 1) != 0, (Bits & 2) != 0, (Bits & 4) != 0, (Bits & 8) != 0>;
}

template <int... I>
constexpr std::array<PackFn, 32> packTable(std::integer_sequence<int, I...>) {
    return {packFor<I>()...};
}

constexpr std::array<PackFn, 32> kPack = packTable(std::make_integer_sequence<int, 32>{});

}  // namespace

void TileBatch::pack(const Tilesheet& sheet, const double* data, size_t n, int32_t flags) {
    size_ = 0;
    skipped_ = 0;
    const size_t stride = static_cast<size_t>(groupStride(flags));
    const size_t groups = data ? n / stride : 0;
    if (data && n % stride != 0) skipped_ = 1;  // the cut-off tail
    reserve(groups);
    if (groups == 0) return;
    const int bits = flags & (Graphics::TILE_SCALE | Graphics::TILE_ROTATION | Graphics::TILE_RGB |
                              Graphics::TILE_ALPHA | Graphics::TILE_TRANS_2x2);
    size_ = kPack[static_cast<size_t>(bits)](data_.get(), data, groups, sheet.tiles(),
                                            static_cast<double>(sheet.tileCount()), skipped_);
}

// [SECTION] Graphics: vector commands ---------------------------------------------------

Graphics::Graphics() = default;
Graphics::Graphics(rt::BlankTag) {}
void Graphics::references(rt::RefVisitor& visit) {
    rt::Object::references(visit);
    for (std::unique_ptr<TileBatch>& b : pool_)
        if (b) visit(b->sheet_);
}

Graphics::~Graphics() = default;

namespace {
bool allFinite(std::initializer_list<double> v) {
    for (double d : v)
        if (!std::isfinite(d)) return false;
    return true;
}

int32_t capsCode(std::string_view s) {
    if (s == "none") return NME_CAPS_NONE;
    if (s == "square") return NME_CAPS_SQUARE;
    return NME_CAPS_ROUND;
}
int32_t jointsCode(std::string_view s) {
    if (s == "miter") return NME_JOINTS_MITER;
    if (s == "bevel") return NME_JOINTS_BEVEL;
    return NME_JOINTS_ROUND;
}
}  // namespace

void Graphics::addVector(GraphicsOp op, std::initializer_list<double> args) {
    GraphicsCommand c{op};
    std::copy(args.begin(), args.end(), c.args);
    commands_.push_back(c);
    ++vectorCount_;
    ++revision_;
    ++vectorRevision_;
}

void Graphics::beginFill(uint32_t rgb, std::optional<double> alpha) {
    double a = alpha.value_or(1.0);
    if (!std::isfinite(a)) a = 1.0;
    addVector(GraphicsOp::BeginFill, {double(rgb & 0xFFFFFF), std::clamp(a, 0.0, 1.0)});
}

void Graphics::endFill() { addVector(GraphicsOp::EndFill, {}); }

void Graphics::lineStyle(std::optional<double> thickness, uint32_t rgb, std::optional<double> alpha,
                         std::optional<bool> pixelHinting, std::optional<std::string_view> /*scaleMode*/,
                         std::optional<std::string_view> caps, std::optional<std::string_view> joints,
                         std::optional<double> miterLimit) {
    // Lines are rasterised at the object's own scale, so the scale mode changes nothing here.
    const double t = thickness && std::isfinite(*thickness) ? std::max(0.0, *thickness) : -1.0;
    double a = alpha.value_or(1.0);
    if (!std::isfinite(a)) a = 1.0;
    double miter = miterLimit.value_or(3.0);
    if (!std::isfinite(miter) || miter < 1) miter = 3.0;
    addVector(GraphicsOp::LineStyle,
              {t, double(rgb & 0xFFFFFF), std::clamp(a, 0.0, 1.0), pixelHinting.value_or(false) ? 1.0 : 0.0,
               double(capsCode(caps.value_or("round"))), double(jointsCode(joints.value_or("round"))), miter});
}

void Graphics::moveTo(double x, double y) {
    if (allFinite({x, y})) addVector(GraphicsOp::MoveTo, {x, y});
}

void Graphics::lineTo(double x, double y) {
    if (allFinite({x, y})) addVector(GraphicsOp::LineTo, {x, y});
}

void Graphics::drawCircle(double x, double y, double radius) {
    if (allFinite({x, y, radius}) && radius >= 0) addVector(GraphicsOp::Circle, {x, y, radius});
}

void Graphics::drawRect(double x, double y, double width, double height) {
    if (allFinite({x, y, width, height})) addVector(GraphicsOp::Rect, {x, y, width, height});
}

void Graphics::vectorCommands(std::vector<NmeVecCmd>& out) const {
    out.clear();
    for (const GraphicsCommand& c : commands_) {
        int32_t op = 0;
        switch (c.op) {
            case GraphicsOp::BeginFill: op = NME_VEC_BEGIN_FILL; break;
            case GraphicsOp::EndFill: op = NME_VEC_END_FILL; break;
            case GraphicsOp::LineStyle: op = NME_VEC_LINE_STYLE; break;
            case GraphicsOp::MoveTo: op = NME_VEC_MOVE_TO; break;
            case GraphicsOp::LineTo: op = NME_VEC_LINE_TO; break;
            case GraphicsOp::Circle: op = NME_VEC_CIRCLE; break;
            case GraphicsOp::Rect: op = NME_VEC_RECT; break;
            case GraphicsOp::Tiles: continue;
        }
        NmeVecCmd v{op, {}};
        std::copy(std::begin(c.args), std::end(c.args), v.args);
        out.push_back(v);
    }
}

bool Graphics::vectorBounds(int32_t& bx, int32_t& by, int32_t& bw, int32_t& bh) const {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    double pad = 1;  // half the current line width, plus a pixel of anti-aliasing
    auto add = [&](double x, double y, double r) {
        x0 = std::min(x0, x - r - pad), y0 = std::min(y0, y - r - pad);
        x1 = std::max(x1, x + r + pad), y1 = std::max(y1, y + r + pad);
    };
    for (const GraphicsCommand& c : commands_) {
        switch (c.op) {
            case GraphicsOp::LineStyle: pad = c.args[0] < 0 ? 1.0 : std::max(c.args[0], 1.0) / 2 + 1; break;
            case GraphicsOp::MoveTo:
            case GraphicsOp::LineTo: add(c.args[0], c.args[1], 0); break;
            case GraphicsOp::Circle: add(c.args[0], c.args[1], c.args[2]); break;
            case GraphicsOp::Rect:
                add(c.args[0], c.args[1], 0);
                add(c.args[0] + c.args[2], c.args[1] + c.args[3], 0);
                break;
            default: break;
        }
    }
    if (!(x1 > x0 && y1 > y0)) return false;
    // Clamp to a range that keeps the integer arithmetic below well defined.
    constexpr double kLimit = 1 << 24;
    x0 = std::clamp(std::floor(x0), -kLimit, kLimit), y0 = std::clamp(std::floor(y0), -kLimit, kLimit);
    x1 = std::clamp(std::ceil(x1), -kLimit, kLimit), y1 = std::clamp(std::ceil(y1), -kLimit, kLimit);
    bx = static_cast<int32_t>(x0), by = static_cast<int32_t>(y0);
    bw = static_cast<int32_t>(x1 - x0), bh = static_cast<int32_t>(y1 - y0);
    return bw > 0 && bh > 0;
}

// [SECTION] Graphics: tiles and clear ---------------------------------------------------

void Graphics::drawTiles(const rt::Ref<Tilesheet>& sheet, const rt::Ref<rt::FloatArray>& data, bool smooth,
                         int32_t flags) {
    if (!sheet || !data) return;
    if (smooth) flags |= TILE_SMOOTH;
    if (poolUsed_ == pool_.size()) pool_.push_back(std::make_unique<TileBatch>());
    const uint32_t index = static_cast<uint32_t>(poolUsed_++);
    TileBatch& b = *pool_[index];
    b.sheet_ = sheet;
    b.flags_ = flags;
    b.smooth_ = (flags & TILE_SMOOTH) != 0;
    b.pack(*sheet, data->items.data(), data->items.size(), flags);
    GraphicsCommand c{GraphicsOp::Tiles};
    c.flags = flags;
    c.batch = index;
    commands_.push_back(c);
    ++revision_;
}

void Graphics::clear() {
    commands_.clear();  // keeps its storage
    for (size_t i = 0; i < poolUsed_; ++i) pool_[i]->reset();
    poolUsed_ = 0;
    if (vectorCount_) ++vectorRevision_;
    vectorCount_ = 0;
    ++revision_;
}

// [SECTION] Reflective face -------------------------------------------------------------

void registerGraphicsClasses() {
    using G = Graphics;
    rt::ClassBuilder<G>("nme.display.Graphics", "Graphics", nullptr)
        .staticVar("TILE_SCALE", [] { return G::TILE_SCALE; })
        .staticVar("TILE_ROTATION", [] { return G::TILE_ROTATION; })
        .staticVar("TILE_RGB", [] { return G::TILE_RGB; })
        .staticVar("TILE_ALPHA", [] { return G::TILE_ALPHA; })
        .staticVar("TILE_TRANS_2x2", [] { return G::TILE_TRANS_2x2; })
        .staticVar("TILE_SMOOTH", [] { return G::TILE_SMOOTH; })
        .method("beginFill", [](G& g, const rt::Args& a) { g.beginFill(rt::toColour(a[0]), rt::toOptFloat(a[1])); })
        .method("endFill", [](G& g, rt::Args) { g.endFill(); })
        .method("lineStyle",
                [](G& g, const rt::Args& a) {
                    rt::Value sm = rt::toStringValue(a[4]), caps = rt::toStringValue(a[5]),
                              joints = rt::toStringValue(a[6]);
                    auto str = [](const rt::Value& s) {
                        return s.isString() ? std::optional<std::string_view>(s.asString()) : std::nullopt;
                    };
                    g.lineStyle(rt::toOptFloat(a[0]), rt::toColour(a[1]), rt::toOptFloat(a[2]), rt::toOptBool(a[3]), str(sm), str(caps),
                                str(joints), rt::toOptFloat(a[7]));
                })
        .method("moveTo", [](G& g, const rt::Args& a) { g.moveTo(rt::toFloat(a[0]), rt::toFloat(a[1])); })
        .method("lineTo", [](G& g, const rt::Args& a) { g.lineTo(rt::toFloat(a[0]), rt::toFloat(a[1])); })
        .method("drawCircle",
                [](G& g, const rt::Args& a) { g.drawCircle(rt::toFloat(a[0]), rt::toFloat(a[1]), rt::toFloat(a[2])); })
        .method("drawRect",
                [](G& g, const rt::Args& a) {
                    g.drawRect(rt::toFloat(a[0]), rt::toFloat(a[1]), rt::toFloat(a[2]), rt::toFloat(a[3]));
                })
        .method("drawTiles",
                [](G& g, const rt::Args& a) {
                    g.drawTiles(rt::cast<Tilesheet>(a[0]), rt::toFloatArray(a[1]), rt::toOptBool(a[2]).value_or(false),
                                rt::toInt(a[3]));
                })
        .method("clear", [](G& g, rt::Args) { g.clear(); })
        .defaultCreation()
        .done();
}

}  // namespace nme
