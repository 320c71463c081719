// renderer.cpp: the renderer's entry points in the table: texture handles with generations,
// the checks every call makes, and the hand-off to the backend window.cpp chose. How a
// backend draws is gl_renderer.cpp's or soft_renderer.cpp's.
//
// Index of this file
// [SECTION] State and handles
// [SECTION] Life cycle and configuration
// [SECTION] Textures
// [SECTION] Frame, tiles and quads
// [SECTION] Read-back
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "nme/native/pixel.hpp"
#include "nme/native/renderer_p.hpp"

namespace nme::native::detail {

// [SECTION] State and handles ---------------------------------------------------

namespace {

// A handle is (generation << kIndexBits) | (slot + 1): the +1 keeps 0 invalid, and the
// generation, bumped whenever a slot is freed, makes an old handle to a reused slot fail
// the check instead of drawing someone else's texture. A slot whose generation has run
// out is retired for good rather than wrapped, so no old handle can ever match again.
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenMask = (1u << (32 - kIndexBits)) - 1;

struct Renderer {
    const Backend* backend = nullptr;
    std::vector<TextureSlot> slots;
    std::vector<uint32_t> freeSlots;
    int32_t maxSide = 0;  // asked of the backend once per window
};
Renderer gR;
NmeRendererConfig gConfig{};

TextureSlot* lookup(NmeTexture t, const char* who) {
    const uint32_t index = (t & kIndexMask);
    const uint32_t gen = t >> kIndexBits;
    if (index == 0 || index > gR.slots.size()) {
        setError("%s: invalid texture handle 0x%08x", who, unsigned(t));
        return nullptr;
    }
    TextureSlot& s = gR.slots[index - 1];
    if (!s.live || s.gen != gen) {
        setError("%s: stale texture handle 0x%08x", who, unsigned(t));
        return nullptr;
    }
    return &s;
}

// Frees the slot's texture and makes every handle to it stale: the next generation, or
// retirement when there is none left.
void retire(TextureSlot& s, uint32_t index, bool reuse) {
    if (s.live && gR.backend) gR.backend->textureRelease(s);
    s.live = false;
    s.glName = 0;
    s.pixels = nullptr;
    if (s.gen >= kGenMask) {
        s.gen = kGenMask + 1;  // matches no handle: a generation field holds at most kGenMask
        return;
    }
    ++s.gen;
    if (reuse) gR.freeSlots.push_back(index);
}

}  // namespace

// [SECTION] Life cycle and configuration ----------------------------------------

const NmeRendererConfig& rendererConfig() { return gConfig; }

void rendererConfigure(const NmeRendererConfig* config) {
    if (!config) {
        setError("rendererConfigure: config is NULL");
        return;
    }
    gConfig = *config;
    if (gConfig.threads < 0) gConfig.threads = 0;
    if (gConfig.maxDrawable < 0) gConfig.maxDrawable = 0;
}

bool rendererStart(const Backend& b) {
    gR.backend = &b;
    if (!b.init()) {
        gR.backend = nullptr;
        return false;
    }
    gR.maxSide = std::min<int32_t>(b.maxTextureSide(), kMaxImageSide);
    return true;
}

void rendererStop() {
    if (!gR.backend) return;
    for (uint32_t i = 0; i < gR.slots.size(); ++i)
        if (gR.slots[i].live) retire(gR.slots[i], i, false);
    gR.backend->shutdown();
    gR.backend = nullptr;
    // Keep the slots (and so their generations) for the next window, every one free again
    // unless retired.
    gR.freeSlots.clear();
    for (uint32_t i = uint32_t(gR.slots.size()); i > 0; --i)
        if (gR.slots[i - 1].gen <= kGenMask) gR.freeSlots.push_back(i - 1);
}

const Backend* rendererActive() { return gR.backend; }

// [SECTION] Textures ------------------------------------------------------------

namespace {

bool validSize(int32_t w, int32_t h, const char* who) {
    if (w <= 0 || h <= 0 || w > gR.maxSide || h > gR.maxSide) {
        setError("%s: invalid texture size %dx%d (limit %d)", who, int(w), int(h), int(gR.maxSide));
        return false;
    }
    return true;
}

}  // namespace

NmeTexture textureCreate(int32_t w, int32_t h, const uint32_t* premultiplied) {
    if (!gR.backend) {
        setError("textureCreate: no window is open");
        return 0;
    }
    if (!validSize(w, h, "textureCreate")) return 0;
    uint32_t index;
    if (!gR.freeSlots.empty()) {
        index = gR.freeSlots.back();
        gR.freeSlots.pop_back();
    } else {
        if (gR.slots.size() >= kIndexMask) {
            setError("textureCreate: too many textures");
            return 0;
        }
        index = uint32_t(gR.slots.size());
        // Nothing may throw through the table. Room for every slot to come back free is
        // made here too, so that destroying a texture never allocates.
        try {
            gR.slots.emplace_back();
            gR.freeSlots.reserve(gR.slots.capacity());
        } catch (const std::bad_alloc&) {
            gR.slots.resize(index);
            setError("textureCreate: no memory for another texture");
            return 0;
        }
    }
    TextureSlot& s = gR.slots[index];
    if (!gR.backend->textureStore(s, w, h, premultiplied)) {
        gR.freeSlots.push_back(index);  // the backend has set the error; the slot stays free
        return 0;
    }
    s.w = w;
    s.h = h;
    s.live = true;
    return (s.gen << kIndexBits) | (index + 1);
}

int textureUpdate(NmeTexture t, int32_t w, int32_t h, const uint32_t* premultiplied) {
    if (!gR.backend) {
        setError("textureUpdate: no window is open");
        return -1;
    }
    TextureSlot* s = lookup(t, "textureUpdate");
    if (!s || !validSize(w, h, "textureUpdate")) return -1;
    if (!gR.backend->textureStore(*s, w, h, premultiplied)) return -1;
    s->w = w;
    s->h = h;
    return 0;
}

void textureDestroy(NmeTexture t) {
    if (!gR.backend) return;
    TextureSlot* s = lookup(t, "textureDestroy");
    if (!s) return;
    retire(*s, uint32_t(s - gR.slots.data()), true);
}

// [SECTION] Frame, tiles and quads ----------------------------------------------

void frameBegin(int32_t viewWidth, int32_t viewHeight, uint32_t clearRgb) {
    if (!gR.backend) return;
    // A view past what the backend can draw would be a GL error, or a frame of gigabytes.
    gR.backend->frameBegin(std::clamp<int32_t>(viewWidth, 1, gR.maxSide),
                           std::clamp<int32_t>(viewHeight, 1, gR.maxSide), clearRgb);
}

void drawTiles(NmeTexture t, int32_t texWidth, int32_t texHeight, const NmeTileInstance* tiles,
               uint32_t count, int smooth) {
    if (!gR.backend || count == 0) return;
    if (!tiles) {
        setError("drawTiles: tiles is NULL for %u tiles", unsigned(count));
        return;
    }
    // 16 million tiles is a gigabyte of instances a frame: a count past that is a
    // garbage length, not a scene.
    constexpr uint32_t kMaxTiles = 1u << 24;
    if (count > kMaxTiles) {
        setError("drawTiles: %u tiles in one batch (limit %u)", unsigned(count), unsigned(kMaxTiles));
        return;
    }
    const TextureSlot* s = lookup(t, "drawTiles");
    if (!s) return;
    // The sheet's size scales the source rectangles; a texture of another size than the
    // sheet names (or none named) maps them onto the texture itself.
    const float tw = float(texWidth > 0 ? texWidth : s->w), th = float(texHeight > 0 ? texHeight : s->h);
    gR.backend->drawTiles(*s, tw, th, tiles, count, smooth != 0);
}

void drawQuad(NmeTexture t, const NmeMatrix* m, float w, float h, float alpha, int smooth) {
    if (!gR.backend) return;
    if (!m) {
        setError("drawQuad: matrix is NULL");
        return;
    }
    const TextureSlot* s = lookup(t, "drawQuad");
    if (!s) return;
    gR.backend->drawQuad(*s, *m, w, h, alpha, smooth != 0);
}

int frameEnd() {
    if (!gR.backend) return 0;
    return gR.backend->frameEnd();
}

// [SECTION] Read-back -----------------------------------------------------------

int readPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) {
    if (!gR.backend) {
        setError("readPixels: no window is open");
        return -1;
    }
    if (!out || w <= 0 || h <= 0 || x < 0 || y < 0) {
        setError("readPixels: invalid region %d,%d %dx%d", int(x), int(y), int(w), int(h));
        return -1;
    }
    int32_t fbW = 0, fbH = 0;
    windowSize(&fbW, &fbH);
    if (int64_t(x) + w > fbW || int64_t(y) + h > fbH) {
        setError("readPixels: region %d,%d %dx%d lies outside the %dx%d drawable", int(x), int(y), int(w),
                 int(h), int(fbW), int(fbH));
        return -1;
    }
    if (!gR.backend->readPixels(x, y, w, h, out)) return -1;
    // The frame holds premultiplied colour; callers want straight alpha.
    for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i) out[i] = pixel::unpremultiply(out[i]);
    return 0;
}

}  // namespace nme::native::detail
