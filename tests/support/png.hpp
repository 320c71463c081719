// png.hpp: straight 0xAARRGGBB pixels to PNG bytes through libpng's own writer, for the
// suites that need an image file to decode or a screenshot to keep. Link PNG::PNG.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// RGBA, 8 bits per channel; "" when libpng refuses (a bad size, a short pixel list).
inline std::string encodePng(int32_t width, int32_t height, const std::vector<uint32_t>& argb) {
    if (width <= 0 || height <= 0 || argb.size() < size_t(width) * size_t(height)) return {};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    // A little-endian 0xAARRGGBB word lies in memory as B, G, R, A.
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, argb.data(), 0, nullptr)) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, argb.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

}  // namespace testsupport
