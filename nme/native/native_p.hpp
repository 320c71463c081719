// native_p.hpp: what the pieces of libnme_native.so share among themselves: the per-thread
// error text and the entry points each piece puts into the table. Private: it promises
// nothing to the framework, which sees only nme_native.h.
#pragma once

#include "nme/native/nme_native.h"

namespace nme::native::detail {

// The error text of this thread's most recent failing call. Every failing entry point
// sets it before it returns -1, 0 or nothing, so the caller can always say why.
void setError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
const char* lastError();

// [SECTION] Window (window.cpp)
int windowOpen(const NmeWindowDesc* desc);
int windowPoll(NmeEvent* out);
void windowSize(int32_t* w, int32_t* h);
int windowHasVsync();
void windowPresent();
void windowClose();

// [SECTION] Renderer (renderer.cpp; the backends and what window.cpp asks of them are in
// renderer_p.hpp). rendererInfo is window.cpp's: it knows what presents the frame.
void rendererConfigure(const NmeRendererConfig* config);
void rendererInfo(NmeRendererInfo* out);
NmeTexture textureCreate(int32_t w, int32_t h, const uint32_t* premultiplied);
int textureUpdate(NmeTexture t, int32_t w, int32_t h, const uint32_t* premultiplied);
void textureDestroy(NmeTexture t);
void frameBegin(int32_t viewWidth, int32_t viewHeight, uint32_t clearRgb);
void drawTiles(NmeTexture t, int32_t texWidth, int32_t texHeight, const NmeTileInstance* tiles,
               uint32_t count, int smooth);
void drawQuad(NmeTexture t, const NmeMatrix* m, float w, float h, float alpha, int smooth);
int frameEnd();
int readPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out);

// [SECTION] Rasterisation (vector.cpp, text.cpp, image.cpp)
int rasterVector(const NmeVecCmd* cmds, uint32_t count, uint32_t* dst, int32_t width,
                 int32_t height, double ox, double oy, int antialias);
int textRender(const char* utf8, size_t len, const char* fontFile, double sizePx, uint32_t rgb,
               NmeImage* out);
int imageDecode(const uint8_t* bytes, size_t len, const NmeImageSink* sink, NmeImage* out);
void imageFree(NmeImage* img);

// Largest image this library makes or accepts: a side and a total byte count. A header
// asking for more is refused before anything is allocated; for decoding, the byte count
// covers the input, the pixels and the decoder's own buffers together.
constexpr int32_t kMaxImageSide = 16384;
constexpr size_t kMaxImageBytes = size_t(256) << 20;

}  // namespace nme::native::detail
