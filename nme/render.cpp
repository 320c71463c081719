// render.cpp: the backends (null and GL), each backend's table of what the walk derived
// (textures, vector rasters) and the display-list walk. What the GPU does with each call is
// the native half's renderer.
//
// Index of this file
// [SECTION] Derived table
// [SECTION] NullBackend
// [SECTION] GL backend
// [SECTION] The walk
#include "nme/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <unordered_map>

#include "nme/bitmap.hpp"
#include "nme/display.hpp"
#include "nme/geom.hpp"
#include "nme/graphics.hpp"
#include "nme/model_id.hpp"
#include "nme/native_loader.hpp"
#include "nme/text.hpp"
#include "nme/tilesheet.hpp"

namespace nme {

// [SECTION] Derived table -------------------------------------------------------------
// The model says what it is (pixels, commands) and when that changes (a revision); what the
// walk makes of it lives here, one entry per object, keyed by the object's ModelId (never
// reused, unlike its address). An entry leaves when its object goes, and at the end of a
// frame that did not paint it, destroying its texture in the backend that holds it. The
// table goes with its backend; the backend's textures go with it then, not one by one.
namespace detail {

struct Derived {
    static constexpr uint64_t kNone = ~uint64_t(0);
    uint64_t paintedFrame = 0;
    NmeTexture texture = 0;
    int32_t width = 0, height = 0;
    uint64_t revision = kNone;  // of the content the texture shows
    // A Graphics only: its vector drawing rasterised (premultiplied) at (x, y) of its own
    // space, for the vector revision it was made from.
    uint64_t rasterRevision = kNone;
    int32_t x = 0, y = 0, rasterWidth = 0, rasterHeight = 0;
    std::vector<uint32_t> raster;
};

class DerivedTable final : public ModelIdHolder {
public:
    explicit DerivedTable(RenderBackend& b) : backend_(b) {}

    // The entry of the object, made on first sight, marked as painted in this frame.
    Derived& paint(const ModelId& id) {
        id.markHeld();
        Derived& d = entries_[id.value()];
        d.paintedFrame = frame_;
        return d;
    }

    void beginFrame() noexcept { ++frame_; }

    void endFrame() {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.paintedFrame == frame_) {
                ++it;
                continue;
            }
            drop(it->second);
            it = entries_.erase(it);
        }
    }

    void modelGone(uint64_t id) noexcept override {
        auto it = entries_.find(id);
        if (it == entries_.end()) return;
        drop(it->second);
        entries_.erase(it);
    }

    // The one rule: a texture is current when it exists and shows this revision at this size.
    static bool current(const Derived& d, uint64_t revision, int32_t w, int32_t h) noexcept {
        return d.texture != 0 && d.revision == revision && d.width == w && d.height == h;
    }

    // Makes the entry's texture current, uploading only when it is not (pixels() is asked
    // only then). A texture the backend no longer knows is made anew. False: no texture.
    template <class Pixels>
    bool ensure(Derived& d, uint64_t revision, int32_t w, int32_t h, Pixels&& pixels) {
        if (current(d, revision, w, h)) return true;
        const uint32_t* px = pixels();
        if (d.texture && !backend_.textureUpdate(d.texture, w, h, px)) drop(d);
        if (!d.texture) d.texture = backend_.textureCreate(w, h, px);
        if (!d.texture) {
            d.revision = Derived::kNone;
            return false;
        }
        d.width = w, d.height = h, d.revision = revision;
        return true;
    }

private:
    void drop(Derived& d) noexcept {
        if (d.texture) backend_.textureDestroy(d.texture);
        d.texture = 0;
        d.revision = Derived::kNone;
    }

    RenderBackend& backend_;
    std::unordered_map<uint64_t, Derived> entries_;
    uint64_t frame_ = 0;
};

}  // namespace detail

RenderBackend::RenderBackend() = default;
RenderBackend::~RenderBackend() = default;

detail::DerivedTable& RenderBackend::_derived() {
    if (!derived_) derived_ = std::make_unique<detail::DerivedTable>(*this);
    return *derived_;
}

// [SECTION] NullBackend -----------------------------------------------------------------

NullBackend::NullBackend() = default;
NullBackend::~NullBackend() = default;

void NullBackend::begin(int32_t w, int32_t h, uint32_t rgb) {
    ++frames;
    viewWidth = w, viewHeight = h, clearRgb = rgb;
    ops.clear();
}

NmeTexture NullBackend::textureCreate(int32_t w, int32_t h, const uint32_t* px) {
    if (w <= 0 || h <= 0 || !px) return 0;
    Texture t;
    t.w = w, t.h = h, t.uploads = 1, t.live = true;
    t.pixels.assign(px, px + size_t(w) * size_t(h));
    textures_.push_back(std::move(t));
    ++texturesCreated;
    return static_cast<NmeTexture>(textures_.size());
}

bool NullBackend::textureUpdate(NmeTexture h, int32_t w, int32_t ht, const uint32_t* px) {
    if (h == 0 || h > textures_.size() || !textures_[h - 1].live || w <= 0 || ht <= 0 || !px) return false;
    Texture& t = textures_[h - 1];
    t.w = w, t.h = ht;
    ++t.uploads;
    t.pixels.assign(px, px + size_t(w) * size_t(ht));
    ++textureUpdates;
    return true;
}

void NullBackend::textureDestroy(NmeTexture h) {
    if (h == 0 || h > textures_.size() || !textures_[h - 1].live) return;
    textures_[h - 1].live = false;
    textures_[h - 1].pixels = {};
    ++texturesDestroyed;
}

void NullBackend::drawTiles(NmeTexture t, int32_t, int32_t, const NmeTileInstance* tiles, uint32_t count,
                            bool smooth) {
    ++tileCalls;
    lastTileCount = count;
    lastTileSmooth = smooth;
    ops.push_back(Op{OpKind::Tiles, t, count, smooth, NmeMatrix{1, 0, 0, 1, 0, 0}, 0, 0, 1, tiles});
}

void NullBackend::drawQuad(NmeTexture t, const NmeMatrix& m, float w, float h, float alpha, bool smooth) {
    ++quadCalls;
    ops.push_back(Op{OpKind::Quad, t, 1, smooth, m, w, h, alpha, nullptr});
}

void NullBackend::end() {}

const NullBackend::Texture* NullBackend::texture(NmeTexture h) const {
    if (h == 0 || h > textures_.size()) return nullptr;
    return &textures_[h - 1];
}

// [SECTION] GL backend ------------------------------------------------------------------
// A thin adapter: the native renderer already checks its handles and batches nothing
// further, so each call goes straight through.
namespace {
class GLBackend final : public RenderBackend {
public:
    explicit GLBackend(const NmeNativeApi& api) : api_(api) {}
    void begin(int32_t w, int32_t h, uint32_t rgb) override { api_.frameBegin(w, h, rgb); }
    NmeTexture textureCreate(int32_t w, int32_t h, const uint32_t* px) override { return api_.textureCreate(w, h, px); }
    bool textureUpdate(NmeTexture t, int32_t w, int32_t h, const uint32_t* px) override {
        return api_.textureUpdate(t, w, h, px) == 0;
    }
    void textureDestroy(NmeTexture t) override { api_.textureDestroy(t); }
    void drawTiles(NmeTexture t, int32_t tw, int32_t th, const NmeTileInstance* tiles, uint32_t count,
                   bool smooth) override {
        api_.drawTiles(t, tw, th, tiles, count, smooth ? 1 : 0);
    }
    void drawQuad(NmeTexture t, const NmeMatrix& m, float w, float h, float alpha, bool smooth) override {
        api_.drawQuad(t, &m, w, h, alpha, smooth ? 1 : 0);
    }
    // The first error of a frame (a GL error, say) is worth one line; the frame goes on.
    void end() override {
        if (api_.frameEnd() != 0) std::fprintf(stderr, "renderer: %s\n", api_.lastError());
    }

private:
    const NmeNativeApi& api_;
};
}  // namespace

std::unique_ptr<RenderBackend> makeGLBackend(const NmeNativeApi& api) { return std::make_unique<GLBackend>(api); }


// [SECTION] The walk --------------------------------------------------------------------
// Nothing here allocates once every cache and scratch buffer has grown to the frame's size:
// the scratch vectors below keep their storage from frame to frame.
namespace {

struct Xf {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    double alpha = 1;
    bool identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0 && alpha == 1; }
    NmeMatrix matrix() const {
        return NmeMatrix{float(a), float(b), float(c), float(d), float(tx), float(ty)};
    }
    // this * (translate(x, y))
    Xf translated(double x, double y) const {
        Xf r = *this;
        r.tx = a * x + c * y + tx;
        r.ty = b * x + d * y + ty;
        return r;
    }
};

Xf compose(const Xf& p, const DisplayObject& o) {
    double la = o.scaleX, lb = 0, lc = 0, ld = o.scaleY;
    if (o.rotation != 0) {
        const double r = o.rotation * (std::numbers::pi / 180);
        const double cs = std::cos(r), sn = std::sin(r);
        la = o.scaleX * cs, lb = o.scaleX * sn, lc = -o.scaleY * sn, ld = o.scaleY * cs;
    }
    Xf w;
    w.a = p.a * la + p.c * lb;
    w.b = p.b * la + p.d * lb;
    w.c = p.a * lc + p.c * ld;
    w.d = p.b * lc + p.d * ld;
    w.tx = p.a * o.x + p.c * o.y + p.tx;
    w.ty = p.b * o.x + p.d * o.y + p.ty;
    w.alpha = p.alpha * o.alpha;
    return w;
}

constexpr int32_t kMaxRasterSide = 4096;

struct Scratch {
    std::vector<uint32_t> upload;
    std::vector<NmeTileInstance> tiles;
    std::vector<NmeVecCmd> vec;
};
Scratch& scratch() {
    static Scratch s;
    return s;
}

void paintVector(Graphics& g, const Xf& w, RenderBackend& b) {
    if (!g.hasVector() || !nativeLoaded()) return;
    detail::DerivedTable& table = b._derived();
    detail::Derived& r = table.paint(g.modelId());
    if (r.rasterRevision != g.vectorRevision()) {
        r.rasterRevision = g.vectorRevision();
        r.rasterWidth = r.rasterHeight = 0;
        r.raster.clear();
        int32_t x, y, rw, rh;
        if (g.vectorBounds(x, y, rw, rh)) {
            rw = std::min(rw, kMaxRasterSide), rh = std::min(rh, kMaxRasterSide);
            r.raster.assign(size_t(rw) * size_t(rh), 0);
            g.vectorCommands(scratch().vec);
            const auto& v = scratch().vec;
            if (native().rasterVector(v.data(), uint32_t(v.size()), r.raster.data(), rw, rh, -x, -y, 1) == 0) {
                r.x = x, r.y = y, r.rasterWidth = rw, r.rasterHeight = rh;
            } else {
                r.raster.clear();
            }
        }
    }
    if (r.rasterWidth <= 0 || r.rasterHeight <= 0) return;
    if (!table.ensure(r, r.rasterRevision, r.rasterWidth, r.rasterHeight, [&] { return r.raster.data(); })) return;
    b.drawQuad(r.texture, w.translated(r.x, r.y).matrix(), float(r.rasterWidth), float(r.rasterHeight),
               float(w.alpha), true);
}

void paintTiles(const TileBatch& batch, const Xf& w, RenderBackend& b) {
    const auto tiles = batch.tiles();
    BitmapData* bmp = batch.sheet() ? batch.sheet()->nmeBitmap.get() : nullptr;
    if (tiles.empty() || !bmp || bmp->width() <= 0) return;
    detail::DerivedTable& table = b._derived();
    detail::Derived& d = table.paint(bmp->modelId());
    // The sheet's bitmap goes up once, and again only when its pixels change.
    const bool ready = table.ensure(d, bmp->revision(), bmp->width(), bmp->height(), [&] {
        bmp->copyPremultiplied(scratch().upload);
        return scratch().upload.data();
    });
    if (!ready) return;
    const NmeTileInstance* data = tiles.data();
    if (!w.identity()) {
        // The instances are in the object's own space; the GPU takes stage space.
        auto& out = scratch().tiles;
        out.resize(tiles.size());
        for (size_t i = 0; i < tiles.size(); ++i) {
            NmeTileInstance t = tiles[i];
            const float x = t.x, y = t.y, a = t.a, bb = t.b, c = t.c, dd = t.d;
            t.x = float(w.a * x + w.c * y + w.tx);
            t.y = float(w.b * x + w.d * y + w.ty);
            t.a = float(w.a * a + w.c * bb);
            t.b = float(w.b * a + w.d * bb);
            t.c = float(w.a * c + w.c * dd);
            t.d = float(w.b * c + w.d * dd);
            t.alpha = float(t.alpha * w.alpha);
            out[i] = t;
        }
        data = out.data();
    }
    b.drawTiles(d.texture, bmp->width(), bmp->height(), data, uint32_t(tiles.size()), batch.smooth());
}

void paintText(TextField& t, const Xf& w, RenderBackend& b) {
    if (!t.ensureRendered()) return;
    detail::DerivedTable& table = b._derived();
    detail::Derived& d = table.paint(t.modelId());
    if (!table.ensure(d, t.imageRevision(), t.imageWidth(), t.imageHeight(), [&] { return t.image().data(); }))
        return;
    b.drawQuad(d.texture, w.matrix(), float(t.imageWidth()), float(t.imageHeight()), float(w.alpha), true);
}

void paintOne(DisplayObject& o, const Xf& w, RenderBackend& b) {
    if (Graphics* g = o.graphicsIfAny()) {
        // The vector drawing is one texture under the tile commands of the same Graphics.
        paintVector(*g, w, b);
        for (const GraphicsCommand& c : g->commands())
            if (c.op == GraphicsOp::Tiles) paintTiles(g->batch(c), w, b);
    }
    if (auto* t = dynamic_cast<TextField*>(&o)) paintText(*t, w, b);
}

// Depth first in paint order on a stack of its own: a list may be as deep as memory allows,
// and the stack keeps its storage from frame to frame. A child list cannot change during a
// paint (nothing here calls out to a listener), so plain pointers are safe.
struct Pending {
    DisplayObject* object;
    Xf xf;
};

void paint(DisplayObject& root, const Xf& rootXf, RenderBackend& b) {
    static std::vector<Pending> stack;
    stack.clear();
    stack.push_back(Pending{&root, rootXf});
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        DisplayObject& o = *p.object;
        if (!o.visible || !(p.xf.alpha > 0)) continue;
        paintOne(o, p.xf, b);
        if (auto* c = dynamic_cast<DisplayObjectContainer*>(&o)) {
            const auto& kids = c->children();
            // Last to first, so that the first child comes off the stack first.
            for (size_t i = kids.size(); i-- > 0;) stack.push_back(Pending{kids[i].get(), compose(p.xf, *kids[i])});
        }
    }
}

}  // namespace

void renderStage(Stage& stage, RenderBackend& backend) {
    // The stage is the window's size and unscaled: its own transform is the identity.
    backend.begin(stage.stageWidth, stage.stageHeight, stage.color & 0xFFFFFF);
    backend._derived().beginFrame();
    paint(stage, Xf{}, backend);
    backend._derived().endFrame();
    backend.end();
}

void renderTree(DisplayObject& rootObject, int32_t vw, int32_t vh, uint32_t rgb, RenderBackend& backend) {
    backend.begin(vw, vh, rgb & 0xFFFFFF);
    backend._derived().beginFrame();
    paint(rootObject, compose(Xf{}, rootObject), backend);
    backend._derived().endFrame();
    backend.end();
}

}  // namespace nme
