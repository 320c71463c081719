// render.cpp: the backends (null and GL), the texture caches and the display-list walk.
// What the GPU does with each call is the native half's renderer.
//
// Index of this file
// [SECTION] Backend registry
// [SECTION] NullBackend
// [SECTION] GL backend
// [SECTION] Texture cache
// [SECTION] The walk
// [SECTION] Registration
#include "nme/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "nme/bitmap.hpp"
#include "nme/display.hpp"
#include "nme/geom.hpp"
#include "nme/graphics.hpp"
#include "nme/io.hpp"
#include "nme/native_loader.hpp"
#include "nme/text.hpp"
#include "nme/tilesheet.hpp"
#include "runtime/error.hpp"

namespace nme {

// [SECTION] Backend registry ------------------------------------------------------------
// Objects outlive backends and backends outlive objects, in either order; the registry lets
// a cache that goes away free its texture only if the backend holding it is still there.
namespace {
std::vector<RenderBackend*>& liveBackends() {
    // Never destroyed: caches in static objects may still ask during exit.
    static auto* live = new std::vector<RenderBackend*>();
    return *live;
}
uint64_t gNextSerial = 1;
}  // namespace

RenderBackend::RenderBackend() : serial_(gNextSerial++) { liveBackends().push_back(this); }

RenderBackend::~RenderBackend() {
    auto& live = liveBackends();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

RenderBackend* RenderBackend::find(uint64_t serial) {
    for (RenderBackend* b : liveBackends())
        if (b->serial_ == serial) return b;
    return nullptr;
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

std::unique_ptr<RenderBackend> makeGLBackend() { return std::make_unique<GLBackend>(native()); }

// [SECTION] Texture cache ---------------------------------------------------------------

void TextureCache::release() {
    if (texture && backend)
        if (RenderBackend* b = RenderBackend::find(backend)) b->textureDestroy(texture);
    backend = 0;
    texture = 0;
    width = height = 0;
    revision = ~uint64_t(0);
}

bool TextureCache::ensure(RenderBackend& b, uint64_t rev, int32_t w, int32_t h, const uint32_t* px) {
    if (backend != b.serial()) release();
    if (texture && !b.textureUpdate(texture, w, h, px)) release();  // stale: make a new one
    if (!texture) {
        texture = b.textureCreate(w, h, px);
        if (!texture) {
            release();
            return false;
        }
        backend = b.serial();
    }
    width = w, height = h, revision = rev;
    return true;
}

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
        const double r = o.rotation * (M_PI / 180);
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
    Graphics::VectorRaster& r = g.vectorRaster();
    if (r.revision != g.vectorRevision()) {
        r.revision = g.vectorRevision();
        r.w = r.h = 0;
        r.pixels.clear();
        int32_t x, y, rw, rh;
        if (g.vectorBounds(x, y, rw, rh)) {
            rw = std::min(rw, kMaxRasterSide), rh = std::min(rh, kMaxRasterSide);
            r.pixels.assign(size_t(rw) * size_t(rh), 0);
            g.vectorCommands(scratch().vec);
            const auto& v = scratch().vec;
            if (native().rasterVector(v.data(), uint32_t(v.size()), r.pixels.data(), rw, rh, -x, -y, 1) == 0) {
                r.x = x, r.y = y, r.w = rw, r.h = rh;
            } else {
                r.pixels.clear();
            }
        }
    }
    if (r.w <= 0 || r.h <= 0) return;
    if (r.texture.backend != b.serial() || r.texture.revision != r.revision || !r.texture.texture)
        if (!r.texture.ensure(b, r.revision, r.w, r.h, r.pixels.data())) return;
    b.drawQuad(r.texture.texture, w.translated(r.x, r.y).matrix(), float(r.w), float(r.h), float(w.alpha), true);
}

void paintTiles(const TileBatch& batch, const Xf& w, RenderBackend& b) {
    const auto tiles = batch.tiles();
    BitmapData* bmp = batch.sheet() ? batch.sheet()->nmeBitmap.get() : nullptr;
    if (tiles.empty() || !bmp || bmp->width() <= 0) return;
    TextureCache& tc = bmp->textureCache();
    // The sheet's bitmap goes up once, and again only when its pixels change.
    if (tc.backend != b.serial() || tc.revision != bmp->revision() || !tc.texture) {
        bmp->copyPremultiplied(scratch().upload);
        if (!tc.ensure(b, bmp->revision(), bmp->width(), bmp->height(), scratch().upload.data())) return;
    }
    const NmeTileInstance* data = tiles.data();
    if (!w.identity()) {
        // The instances are in the object's own space; the GPU takes stage space.
        auto& out = scratch().tiles;
        out.resize(tiles.size());
        for (size_t i = 0; i < tiles.size(); ++i) {
            NmeTileInstance t = tiles[i];
            const float x = t.x, y = t.y, a = t.a, bb = t.b, c = t.c, d = t.d;
            t.x = float(w.a * x + w.c * y + w.tx);
            t.y = float(w.b * x + w.d * y + w.ty);
            t.a = float(w.a * a + w.c * bb);
            t.b = float(w.b * a + w.d * bb);
            t.c = float(w.a * c + w.c * d);
            t.d = float(w.b * c + w.d * d);
            t.alpha = float(t.alpha * w.alpha);
            out[i] = t;
        }
        data = out.data();
    }
    b.drawTiles(tc.texture, bmp->width(), bmp->height(), data, uint32_t(tiles.size()), batch.smooth());
}

void paintText(TextField& t, const Xf& w, RenderBackend& b) {
    if (!t.ensureRendered()) return;
    TextureCache& tc = t.textureCache();
    if (tc.backend != b.serial() || tc.revision != t.imageRevision() || !tc.texture)
        if (!tc.ensure(b, t.imageRevision(), t.imageWidth(), t.imageHeight(), t.image().data())) return;
    b.drawQuad(tc.texture, w.matrix(), float(t.imageWidth()), float(t.imageHeight()), float(w.alpha), true);
}

void paint(DisplayObject& o, const Xf& w, RenderBackend& b) {
    if (!o.visible || !(w.alpha > 0)) return;
    if (Graphics* g = o.graphicsIfAny()) {
        // The vector drawing is one texture under the tile commands of the same Graphics.
        paintVector(*g, w, b);
        for (const GraphicsCommand& c : g->commands())
            if (c.op == GraphicsOp::Tiles) paintTiles(g->batch(c), w, b);
    }
    if (auto* t = dynamic_cast<TextField*>(&o)) paintText(*t, w, b);
    if (auto* c = dynamic_cast<DisplayObjectContainer*>(&o)) {
        const auto& kids = c->children();
        // By index: a child list cannot change during a paint, but an index never dangles.
        for (size_t i = 0; i < kids.size(); ++i) {
            DisplayObject& k = *kids[i];
            paint(k, compose(w, k), b);
        }
    }
}

}  // namespace

void renderStage(Stage& stage, RenderBackend& backend) {
    // The stage is the window's size and unscaled: its own transform is the identity.
    backend.begin(stage.stageWidth, stage.stageHeight, stage.color & 0xFFFFFF);
    paint(stage, Xf{}, backend);
    backend.end();
}

void renderTree(DisplayObject& rootObject, int32_t vw, int32_t vh, uint32_t rgb, RenderBackend& backend) {
    backend.begin(vw, vh, rgb & 0xFFFFFF);
    paint(rootObject, compose(Xf{}, rootObject), backend);
    backend.end();
}

// [SECTION] Registration ----------------------------------------------------------------

void registerDrawingClasses() {
    registerGeomClasses();
    registerGraphicsClasses();
    registerBitmapClasses();
    registerTilesheetClasses();
    registerTextClasses();
    registerIoClasses();
}

}  // namespace nme
