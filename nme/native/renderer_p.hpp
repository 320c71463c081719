// renderer_p.hpp: what the renderer's pieces share: the texture slots behind the handles
// (renderer.cpp), the table of backend functions each backend fills in (gl_renderer.cpp,
// soft_renderer.cpp) and the few calls window.cpp makes to pick and present one.
// Private: it promises nothing outside libnme_native.so.
#pragma once

#include <cstdint>

#include "nme/native/native_p.hpp"

namespace nme::native::detail {

// [SECTION] Texture slots
// One slot per live texture; a backend keeps its own storage in the fields it uses. The
// checks of handles, sizes and counts are renderer.cpp's, so a backend sees only valid
// slots and sane sizes.
struct TextureSlot {
    int32_t w = 0, h = 0;
    uint32_t gen = 1;
    bool live = false;
    uint32_t glName = 0;         // the GL backend's texture
    uint32_t* pixels = nullptr;  // the software backend's premultiplied pixels (malloc'd)
    // The software backend's: no colour channel of any texel above its alpha. Only such
    // texels keep a stack's blend from saturating, which drawing it top down relies on.
    bool validPremultiplied = true;
    // The software backend's, for a small grey texture (soft_p.hpp, Prim::quads): in the
    // same allocation as the pixels, after them; null for any other.
    const uint64_t* quads = nullptr;
};

// [SECTION] Backend table
struct Backend {
    const char* name;  // "gl", "soft"
    // Runs with the window (and context, if any) up; false with the error set.
    bool (*init)();
    void (*shutdown)();
    // Stores w x h pixels (NULL: transparent) into the slot, sized anew or in place.
    bool (*textureStore)(TextureSlot& s, int32_t w, int32_t h, const uint32_t* premultiplied);
    void (*textureRelease)(TextureSlot& s);
    void (*frameBegin)(int32_t viewWidth, int32_t viewHeight, uint32_t clearRgb);
    void (*drawTiles)(const TextureSlot& s, float texWidth, float texHeight, const NmeTileInstance* tiles,
                      uint32_t count, bool smooth);
    void (*drawQuad)(const TextureSlot& s, const NmeMatrix& m, float w, float h, float alpha, bool smooth);
    int (*frameEnd)();  // -1 with the error set
    // Premultiplied, top-left origin; the region is already checked against the view.
    bool (*readPixels)(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out);
    int32_t (*maxTextureSide)();
};

const Backend& glBackend();
const Backend& softBackend();

// [SECTION] What window.cpp asks of the renderer
// The configuration tests and benchmarks set (NmeRendererConfig), read by both sides.
const NmeRendererConfig& rendererConfig();
// Starts the backend for the window just opened; false with the error set.
bool rendererStart(const Backend& b);
void rendererStop();
const Backend* rendererActive();

// The software backend's finished frame, for presentation: premultiplied, top-down, w words
// a row. Null before the first frame.
const uint32_t* softFrame(int32_t* w, int32_t* h);
// What the software backend runs with and where its last frame's time went, for
// rendererInfo (present is window.cpp's to fill in).
const NmeFrameStages& softStages();
const char* softSimdTarget();
int32_t softThreads();

}  // namespace nme::native::detail
