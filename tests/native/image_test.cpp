// image_test.cpp: imageDecode on PNGs made here with libpng in every stored format, and
// on truncated, corrupted and oversized inputs, which must fail with a message and
// never read outside the bytes given (ASan watches).
#include <cstring>
#include <string>
#include <vector>

#include "tests/native/native_test_support.hpp"

namespace zel::native_test {
namespace {

// The reference picture: every pixel different, alpha from opaque to clear.
std::vector<uint32_t> reference(int w, int h) {
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t a = uint32_t(255 - (x * 255) / (w > 1 ? w - 1 : 1));
            px[size_t(y) * size_t(w) + size_t(x)] =
                (a << 24) | (uint32_t(x * 40 % 256) << 16) | (uint32_t(y * 50 % 256) << 8) | 0x5A;
        }
    return px;
}

struct Decoded {
    int rc;
    NmeImage img;
    std::string error;
    Decoded(const uint8_t* b, size_t n) : img{} {
        rc = api().imageDecode(b, n, nullptr, &img);
        error = api().lastError();
    }
    explicit Decoded(const std::vector<uint8_t>& v) : Decoded(v.data(), v.size()) {}
    ~Decoded() { api().imageFree(&img); }
    uint32_t at(int x, int y) const { return img.pixels[size_t(y) * size_t(img.width) + size_t(x)]; }
};

TEST(ImageDecode, RgbaPngRoundTripsExactly) {
    const int w = 7, h = 5;
    const auto px = reference(w, h);
    const auto bytes = encodePng(w, h, px);
    ASSERT_FALSE(bytes.empty());
    Decoded d(bytes);
    ASSERT_EQ(d.rc, 0) << d.error;
    ASSERT_EQ(d.img.width, w);
    ASSERT_EQ(d.img.height, h);
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(d.img.pixels[i], px[size_t(i)]) << "pixel " << i;
}

// Writes one 2x2 picture in a chosen stored format, so the decoder's conversions to
// 8-bit ARGB are checked for each.
std::vector<uint8_t> encodeAs(int colourType, int depth, bool interlace, bool trns) {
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
    png_set_IHDR(png, info, 2, 2, depth, colourType,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color pal[2] = {{255, 0, 0}, {0, 0, 255}};
        png_set_PLTE(png, info, pal, 2);
        if (trns) {
            png_byte t[1] = {0};  // entry 0 (red) is clear
            png_set_tRNS(png, info, t, 1, nullptr);
        }
    }
    png_write_info(png, info);
    if (depth == 16) png_set_swap(png);  // rows below are written little-endian
    // Row contents per format; pixel (0,0) and (1,1) "dark", the others "light".
    std::vector<std::vector<uint8_t>> rows;
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: rows = {{0x10, 0xF0}, {0xF0, 0x10}}; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: rows = {{0x10, 0xFF, 0xF0, 0x80}, {0xF0, 0x80, 0x10, 0xFF}}; break;
    case PNG_COLOR_TYPE_RGB: rows = {{0x10, 0x20, 0x30, 0xF0, 0xE0, 0xD0}, {0xF0, 0xE0, 0xD0, 0x10, 0x20, 0x30}}; break;
    case PNG_COLOR_TYPE_PALETTE: rows = {{0x40}, {0x80}}; break;  // 1-bit: 0,1 / 1,0
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (depth == 16)
            rows = {{0, 0x10, 0, 0x20, 0, 0x30, 0, 0xFF, 0, 0xF0, 0, 0xE0, 0, 0xD0, 0, 0x80},
                    {0, 0xF0, 0, 0xE0, 0, 0xD0, 0, 0x80, 0, 0x10, 0, 0x20, 0, 0x30, 0, 0xFF}};
        else
            rows = {{0x10, 0x20, 0x30, 0xFF, 0xF0, 0xE0, 0xD0, 0x80}, {0xF0, 0xE0, 0xD0, 0x80, 0x10, 0x20, 0x30, 0xFF}};
        break;
    }
    std::vector<png_bytep> ptrs = {rows[0].data(), rows[1].data()};
    png_write_image(png, ptrs.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Format {
    const char* name;
    int colourType, depth;
    bool interlace, trns;
    uint32_t p00, p10;  // expected pixels (0,0) and (1,0); (1,1) = p00 and (0,1) = p10
};

TEST(ImageDecode, EveryStoredFormatComesOutAsStraightArgb) {
    const Format formats[] = {
        {"gray8", PNG_COLOR_TYPE_GRAY, 8, false, false, 0xFF101010u, 0xFFF0F0F0u},
        {"gray+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, 0xFF101010u, 0x80F0F0F0u},
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false, 0xFF102030u, 0xFFF0E0D0u},
        {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 0xFF102030u, 0x80F0E0D0u},
        {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, 0xFF102030u, 0x80F0E0D0u},
        {"rgba8 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, 0xFF102030u, 0x80F0E0D0u},
        {"palette 1-bit", PNG_COLOR_TYPE_PALETTE, 1, false, false, 0xFFFF0000u, 0xFF0000FFu},
        {"palette + tRNS", PNG_COLOR_TYPE_PALETTE, 1, false, true, 0x00FF0000u, 0xFF0000FFu},
    };
    for (const Format& f : formats) {
        const auto bytes = encodeAs(f.colourType, f.depth, f.interlace, f.trns);
        ASSERT_FALSE(bytes.empty()) << f.name;
        Decoded d(bytes);
        ASSERT_EQ(d.rc, 0) << f.name << ": " << d.error;
        ASSERT_EQ(d.img.width, 2) << f.name;
        ASSERT_EQ(d.img.height, 2) << f.name;
        EXPECT_EQ(hex(d.at(0, 0)), hex(f.p00)) << f.name;
        EXPECT_EQ(hex(d.at(1, 0)), hex(f.p10)) << f.name;
        EXPECT_EQ(hex(d.at(0, 1)), hex(f.p10)) << f.name;
        EXPECT_EQ(hex(d.at(1, 1)), hex(f.p00)) << f.name;
    }
}

TEST(ImageDecode, EveryTruncationFailsCleanly) {
    // Each cut point ends the data inside a different structure: the signature, IHDR,
    // the compressed rows, a CRC, IEND. None may read past the end or succeed.
    const auto bytes = encodePng(9, 9, reference(9, 9));
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));  // exact-size copy for ASan
        Decoded d(cut.data(), cut.size());
        ASSERT_EQ(d.rc, -1) << "length " << n;
        ASSERT_EQ(d.img.pixels, nullptr) << "length " << n;
        ASSERT_FALSE(d.error.empty()) << "length " << n;
    }
}

uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// A valid PNG whose IHDR claims another size, with the CRC fixed so only the size is wrong.
std::vector<uint8_t> withHeaderSize(uint32_t w, uint32_t h) {
    auto b = encodePng(4, 4, reference(4, 4));
    // Signature (8), then IHDR: length (4), "IHDR" (4), width, height, ..., CRC over type+data.
    put32(&b[16], w);
    put32(&b[20], h);
    put32(&b[29], crc32(&b[12], 17));
    return b;
}

TEST(ImageDecode, RefusesHeadersAskingForTooMuch) {
    struct Case { uint32_t w, h; };
    const Case cases[] = {
        {20000, 4},         // one side past 16384
        {4, 0x7FFFFFFF},    // the largest side PNG allows
        {16384, 16384},     // each side allowed, the total (1 GiB) not
        {0, 4},             // no pixels at all
    };
    for (const Case& c : cases) {
        Decoded d(withHeaderSize(c.w, c.h));
        EXPECT_EQ(d.rc, -1) << c.w << "x" << c.h;
        EXPECT_EQ(d.img.pixels, nullptr);
        EXPECT_FALSE(d.error.empty());
    }
    Decoded big(withHeaderSize(16384, 16384));
    EXPECT_NE(big.error.find("16384x16384"), std::string::npos) << big.error;
}

// [SECTION] Decoding into caller memory

// The image used to be decoded into the library's memory and then copied, so a large one
// existed twice at its peak.
TEST(ImageDecodeSink, DecodesStraightIntoTheCallersMemory) {
    const int w = 13, h = 6;
    const auto px = reference(w, h);
    for (bool interlace : {false, true}) {
        std::vector<uint8_t> bytes = interlace ? encodeAs(PNG_COLOR_TYPE_RGBA, 8, true, false) : encodePng(w, h, px);
        RecordingSink sink;
        NmeImage img{};
        ASSERT_EQ(api().imageDecode(bytes.data(), bytes.size(), &sink.c, &img), 0) << api().lastError();
        EXPECT_EQ(sink.calls, 1);
        EXPECT_EQ(img.pixels, sink.memory.data()) << "the pixels are where the caller put them";
        EXPECT_EQ(sink.w, img.width);
        EXPECT_EQ(sink.h, img.height);
        if (!interlace) {
            for (int i = 0; i < w * h; ++i) ASSERT_EQ(sink.memory[size_t(i)], px[size_t(i)]) << "pixel " << i;
        }
    }
}

TEST(ImageDecodeSink, ARefusingSinkOrAHeaderOverTheLimitFailsCleanly) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool refuse;
        int calls;  // how often the sink is asked
        const char* says;
    };
    const Case cases[] = {
        {"sink gives no memory", encodePng(4, 4, reference(4, 4)), true, 1, "no memory for the pixels"},
        // 8000 x 8000 pixels (244 MiB) leave room for the decoder: the sink is asked.
        {"just within the limit", withHeaderSize(8000, 8000), true, 1, "no memory for the pixels"},
        // 8192 x 8192 pixels are the whole 256 MiB: with the input and the decoder's
        // buffers beside them the decode cannot stay within it, so nothing is allocated.
        {"pixels alone fill the limit", withHeaderSize(8192, 8192), false, 0, "8192x8192 refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSink sink;
        sink.refuse = c.refuse;
        NmeImage img{};
        EXPECT_EQ(api().imageDecode(c.bytes.data(), c.bytes.size(), &sink.c, &img), -1);
        EXPECT_EQ(sink.calls, c.calls);
        EXPECT_EQ(img.pixels, nullptr);
        EXPECT_NE(std::string(api().lastError()).find(c.says), std::string::npos) << api().lastError();
    }
    // A sink without a function is a sink that refuses.
    const NmeImageSink none{nullptr, nullptr};
    const auto good = encodePng(2, 2, reference(2, 2));
    NmeImage img{};
    EXPECT_EQ(api().imageDecode(good.data(), good.size(), &none, &img), -1);
}

TEST(ImageDecode, CorruptBytesFailWithAMessage) {
    const auto good = encodePng(9, 9, reference(9, 9));
    // Flip one byte at a time over the whole file: CRCs, zlib and the header checks must
    // turn every damage into an error or, for ancillary damage, a clean decode.
    for (size_t i = 0; i < good.size(); ++i) {
        auto bad = good;
        bad[i] ^= 0x5A;
        Decoded d(bad);
        if (d.rc == 0) {
            EXPECT_EQ(d.img.width, 9);
            EXPECT_EQ(d.img.height, 9);
        } else {
            EXPECT_FALSE(d.error.empty()) << "byte " << i;
        }
    }
    auto bad = good;
    bad[44] ^= 0xFF;  // inside the IDAT data: caught by the chunk CRC
    Decoded d(bad);
    EXPECT_EQ(d.rc, -1);
    EXPECT_NE(d.error.find("PNG"), std::string::npos) << d.error;
}

TEST(ImageDecode, RejectsWhatIsNoImage) {
    const std::string text = "GIF89a this is no PNG";
    Decoded d(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(d.rc, -1);
    EXPECT_NE(d.error.find("not a PNG"), std::string::npos) << d.error;

    Decoded empty(nullptr, 0);
    EXPECT_EQ(empty.rc, -1);

    // A JPEG start with nothing behind it: refused, whether or not JPEG is built in.
    const uint8_t jpegStart[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00};
    Decoded j(jpegStart, sizeof jpegStart);
    EXPECT_EQ(j.rc, -1);
    EXPECT_NE(j.error.find("JPEG"), std::string::npos) << j.error;

    EXPECT_EQ(api().imageDecode(reinterpret_cast<const uint8_t*>("x"), 1, nullptr, nullptr), -1);
}

}  // namespace
}  // namespace zel::native_test
