// vector_raster_fuzz.cpp: libFuzzer target for the native library's rasterVector: any list
// of drawing commands (odd ops, NaN, infinities, coordinates far past the rasteriser's
// fixed-point range) on any small bitmap must give 0 or -1 with a message, never a crash,
// an out-of-bounds write (ASan) or a pixel that is not properly premultiplied.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "nme/native/nme_native.h"

namespace {

// Values that sit on the edges the rasteriser and its clipping care about; a selector past
// the table reads the next eight bytes as a raw double instead.
const double kValues[] = {
    0, 1, -1, 0.5, 2, 3, 8, 16, 31.5, 32, 64, -64, 255, 256, 1000,
    65536, 70000, -70000, 1e6, 4e6, -4e6, 4.0000001e6, 8.388607e6, 8.4e6, -8.4e6, 1e7, -1e7,
    1.6e7, 1e9, 1e15, 1e300, -1e300, 1.7e308, -1.7e308, 5e-324,
    0xFFFFFF, 0xFF0000, 16777216, 4294967295.0, 9.3e18,
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
};
constexpr size_t kValueCount = sizeof kValues / sizeof kValues[0];

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    double value() {
        const uint8_t sel = byte();
        if (sel < kValueCount * 4) return kValues[sel % kValueCount];
        double d = 0;
        uint8_t raw[8] = {};
        for (uint8_t& b : raw) b = byte();
        std::memcpy(&d, raw, sizeof d);
        return d;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const NmeNativeApi* api = nme_native_api(NME_NATIVE_ABI);
    Reader in{data, size};
    const int32_t w = 1 + in.byte() % 48, h = 1 + in.byte() % 48;
    const int antialias = in.byte() & 1;
    const double ox = in.value(), oy = in.value();
    std::vector<NmeVecCmd> cmds;
    while (in.n > 0 && cmds.size() < 64) {
        NmeVecCmd c{};
        c.op = in.byte() % 9;  // 0 and 8 are no command: refused
        const int args = c.op == NME_VEC_LINE_STYLE ? 7 : c.op == NME_VEC_RECT ? 4 : c.op == NME_VEC_CIRCLE ? 3 : 2;
        for (int i = 0; i < args; ++i) c.args[i] = in.value();
        cmds.push_back(c);
    }
    std::vector<uint32_t> px(size_t(w) * size_t(h), 0);
    const int rc = api->rasterVector(cmds.data(), uint32_t(cmds.size()), px.data(), w, h, ox, oy, antialias);
    if (rc != 0) {
        if (rc != -1 || !api->lastError()[0]) __builtin_trap();  // a refusal says why
        return 0;
    }
    for (uint32_t p : px) {
        const uint32_t a = p >> 24;
        if (((p >> 16) & 0xFF) > a || ((p >> 8) & 0xFF) > a || (p & 0xFF) > a) __builtin_trap();
    }
    return 0;
}
