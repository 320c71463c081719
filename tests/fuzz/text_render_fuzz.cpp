// text_render_fuzz.cpp: libFuzzer target for the native library's textRender: any bytes
// (broken UTF-8, NULs, controls, long runs) at any size and colour must give a sane image
// or -1 with a message, never a crash, a read past the text (ASan) or a leak of the image.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "nme/native/nme_native.h"

namespace {
const double kSizes[] = {12, 0, -1, 0.25, 1, 7.5, 24, 96, 400, 1e6, 1e300,
                         std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const NmeNativeApi* api = nme_native_api(NME_NATIVE_ABI);
    if (size < 4 || size > 512) return 0;
    const double px = kSizes[data[0] % (sizeof kSizes / sizeof kSizes[0])];
    const uint32_t rgb = uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    // Large sizes only with short texts: a page of 400-px glyphs is slow and finds nothing
    // that a line of them does not.
    const size_t len = px > 100 ? std::min<size_t>(size - 4, 12) : size - 4;
    // An exact-size copy, so a read one past the text is caught.
    std::vector<char> text(data + 4, data + 4 + len);
    NmeImage img{};
    if (api->textRender(text.data(), text.size(), nullptr, px, rgb, &img) == 0) {
        if (img.width <= 0 || img.height <= 0 || !img.pixels) __builtin_trap();
        volatile uint32_t last = img.pixels[size_t(img.width) * size_t(img.height) - 1];
        (void)last;
        api->imageFree(&img);
    } else if (img.pixels || !api->lastError()[0]) {
        __builtin_trap();
    }
    return 0;
}
