// api.cpp: the one exported symbol, nme_native_api, and the per-thread error text.
// What each entry does lives in window.cpp, renderer.cpp (and its backends), vector.cpp,
// text.cpp and image.cpp.
#include <cstdarg>
#include <cstdio>

#include "nme/native/native_p.hpp"

namespace nme::native::detail {

namespace {
// A fixed buffer rather than a std::string: setting an error must not allocate, since a
// stale handle reaching the tile batch reports itself from inside the frame.
thread_local char tError[512];
}  // namespace

void setError(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(tError, sizeof tError, fmt, ap);
    va_end(ap);
}

const char* lastError() { return tError; }

namespace {
constexpr NmeNativeApi kApi = {
    NME_NATIVE_ABI,
    sizeof(NmeNativeApi),
    lastError,
    windowOpen,
    windowPoll,
    windowSize,
    windowHasVsync,
    windowPresent,
    windowClose,
    textureCreate,
    textureUpdate,
    textureDestroy,
    frameBegin,
    drawTiles,
    drawQuad,
    frameEnd,
    readPixels,
    rasterVector,
    textRender,
    imageDecode,
    imageFree,
    rendererConfigure,
    rendererInfo,
};
}  // namespace

}  // namespace nme::native::detail

extern "C" __attribute__((visibility("default"))) const NmeNativeApi* nme_native_api(uint32_t abi) {
    if (abi != NME_NATIVE_ABI) {
        nme::native::detail::setError("nme_native_api: ABI %u asked, this library is ABI %u",
                                      unsigned(abi), unsigned(NME_NATIVE_ABI));
        return nullptr;
    }
    return &nme::native::detail::kApi;
}
