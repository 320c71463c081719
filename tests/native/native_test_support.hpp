// native_test_support.hpp: what the native-library tests share: the table, pixel
// helpers, a PNG encoder for making test inputs, and the window fixture for GL tests.
// The tests themselves say what each entry point must do.
#pragma once

#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nme/native/nme_native.h"

namespace zel::native_test {

inline const NmeNativeApi& api() {
    static const NmeNativeApi* t = nme_native_api(NME_NATIVE_ABI);
    return *t;
}

inline uint32_t alphaOf(uint32_t p) { return p >> 24; }
inline uint32_t redOf(uint32_t p) { return (p >> 16) & 0xff; }
inline uint32_t greenOf(uint32_t p) { return (p >> 8) & 0xff; }
inline uint32_t blueOf(uint32_t p) { return p & 0xff; }

inline std::string hex(uint32_t p) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", unsigned(p));
    return b;
}

// Encodes straight-alpha 0xAARRGGBB pixels as an 8-bit RGBA PNG in memory.
inline std::vector<uint8_t> encodePng(int w, int h, const std::vector<uint32_t>& px) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, uint32_t(w), uint32_t(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
            row[size_t(x) * 4 + 0] = uint8_t(redOf(p));
            row[size_t(x) * 4 + 1] = uint8_t(greenOf(p));
            row[size_t(x) * 4 + 2] = uint8_t(blueOf(p));
            row[size_t(x) * 4 + 3] = uint8_t(alphaOf(p));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The demo's tile: a white disc with a 1-px black outline and a black radius pointing right.
inline std::vector<NmeVecCmd> tileCommands() {
    std::vector<NmeVecCmd> c(6);
    c[0] = {NME_VEC_BEGIN_FILL, {0xFFFFFF, 1}};
    c[1] = {NME_VEC_LINE_STYLE, {1, 0x000000, 1, 0, NME_CAPS_ROUND, NME_JOINTS_ROUND, 3}};
    c[2] = {NME_VEC_CIRCLE, {16, 16, 14}};
    c[3] = {NME_VEC_END_FILL, {}};
    c[4] = {NME_VEC_MOVE_TO, {16, 16}};
    c[5] = {NME_VEC_LINE_TO, {30, 16}};
    return c;
}

// Premultiplied 32x32 tile pixels, as the framework would upload them.
inline std::vector<uint32_t> tilePixels(int antialias = 1) {
    std::vector<uint32_t> px(32 * 32, 0u);
    const auto cmds = tileCommands();
    api().rasterVector(cmds.data(), uint32_t(cmds.size()), px.data(), 32, 32, 0, 0, antialias);
    return px;
}

// A decode sink that records what it was asked for, and hands out memory of its own or
// none. It points at itself: not to be copied.
struct RecordingSink {
    RecordingSink() = default;
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;

    std::vector<uint32_t> memory;
    int calls = 0;
    int32_t w = 0, h = 0;
    bool refuse = false;
    NmeImageSink c{[](void* self, int32_t w, int32_t h) -> uint32_t* {
                       auto* s = static_cast<RecordingSink*>(self);
                       ++s->calls;
                       s->w = w;
                       s->h = h;
                       if (s->refuse) return nullptr;
                       s->memory.assign(size_t(w) * size_t(h), 0xDEADBEEFu);
                       return s->memory.data();
                   },
                   this};
};

// One instance of that tile, centred on (x, y), scaled, turned and coloured.
inline NmeTileInstance tile(float x, float y, float scale, float angle, float r = 1, float g = 1, float b = 1,
                            float alpha = 1) {
    const float c = scale * std::cos(angle), s = scale * std::sin(angle);
    return NmeTileInstance{x, y, c, s, -s, c, r, g, b, alpha, 0, 0, 32, 32, 16, 16};
}

}  // namespace zel::native_test
