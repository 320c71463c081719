// pixel.hpp: the one conversion of a premultiplied 0xAARRGGBB word back to straight alpha,
// header-only so both halves of the framework use the same rounding. Nothing else here.
#pragma once

#include <cstdint>

namespace nme::pixel {

// Rounds to nearest and clamps: a colour channel above its alpha (which premultiplied
// data cannot hold, but a driver's blend can) comes out as 255, not as a wrapped value.
inline uint32_t unpremultiply(uint32_t p) {
    const uint32_t a = p >> 24;
    if (a == 255) return p;
    if (a == 0) return 0;
    auto un = [a](uint32_t c) {
        const uint32_t v = (c * 255u + a / 2) / a;
        return v > 255u ? 255u : v;
    };
    return (a << 24) | (un((p >> 16) & 0xff) << 16) | (un((p >> 8) & 0xff) << 8) | un(p & 0xff);
}

}  // namespace nme::pixel
