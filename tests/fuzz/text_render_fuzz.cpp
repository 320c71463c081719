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

// The cost of an input is its image: every pixel is filled and every glyph blended, through
// coverage hooks on each comparison. Without a bound, a dozen 400-px glyphs (a 10 MB image,
// half a second an input) made most of the run's time once such inputs filled the corpus,
// while finding nothing that two of them do not. So the text is cut to a budget of glyph
// area, with at least two glyphs at any size so that pairs (kerning) are still met.
constexpr double kGlyphAreaBudget = 96.0 * 96.0 * 32;
size_t textLengthFor(double px, size_t available) {
    // NaN and sizes below a pixel are refused before any glyph is drawn: any length will do.
    const double fits = px >= 1 ? kGlyphAreaBudget / (px * px) : double(available);
    return std::min(available, size_t(std::max(2.0, std::min(fits, double(available)))));
}
}  // namespace

// Each input frees its image, and AddressSanitizer holds freed memory back (256 MB by default)
// to catch late uses of it. Filled with images, that hold-back is nearly all of this target's
// memory: it rose from 54 to 350 MB within the first minute and stayed there, with no leak
// and no cache behind it. A late use of an image shows within a few inputs, which 32 MB
// still covers.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const NmeNativeApi* api = nme_native_api(NME_NATIVE_ABI);
    if (size < 4 || size > 512) return 0;
    const double px = kSizes[data[0] % (sizeof kSizes / sizeof kSizes[0])];
    const uint32_t rgb = uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    const size_t len = textLengthFor(px, size - 4);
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
