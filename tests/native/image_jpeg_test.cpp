// image_jpeg_test.cpp: imageDecode on JPEGs made here with libjpeg: a decoded colour,
// truncation and an oversized header. Built only where the library found libjpeg too.
#include <cstddef>
#include <cstdio>  // jpeglib.h needs size_t and FILE declared first
#include <jpeglib.h>

#include <string>
#include <vector>

#include "tests/native/native_test_support.hpp"

namespace zel::native_test {
namespace {

// Encodes a w x h picture of one colour as an in-memory JPEG, progressive or baseline.
// jpeg_mem_dest allocates the output, which is copied into the vector and then freed. Errors go to
// libjpeg's default manager, which ends the process instead of returning.
std::vector<uint8_t> encodeJpeg(int w, int h, uint32_t rgb, bool progressive) {
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // The decode test allows 6 steps per channel for what quality 95 loses.
    jpeg_set_quality(&c, 95, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // Every row is identical, so one buffer is filled once and written h times.
    std::vector<JSAMPLE> row(size_t(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[size_t(x) * 3] = JSAMPLE(redOf(rgb));
        row[size_t(x) * 3 + 1] = JSAMPLE(greenOf(rgb));
        row[size_t(x) * 3 + 2] = JSAMPLE(blueOf(rgb));
    }
    // jpeg_write_scanlines advances next_scanline by the rows it accepts, so the loop stops after
    // image_height rows.
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    std::free(mem);
    return out;
}

TEST(ImageDecodeJpeg, DecodesToOpaqueArgbOfTheRightColour) {
    for (bool progressive : {false, true}) {
        const auto bytes = encodeJpeg(19, 11, 0x3366CC, progressive);
        NmeImage img{};
        ASSERT_EQ(api().imageDecode(bytes.data(), bytes.size(), nullptr, &img), 0) << api().lastError();
        EXPECT_EQ(img.width, 19);
        EXPECT_EQ(img.height, 11);
        // The centre pixel (9, 5): index 5 * 19 + 9 = 104.
        const uint32_t p = img.pixels[5 * 19 + 9];
        EXPECT_EQ(alphaOf(p), 255u);
        EXPECT_NEAR(double(redOf(p)), 0x33, 6) << hex(p);
        EXPECT_NEAR(double(greenOf(p)), 0x66, 6) << hex(p);
        EXPECT_NEAR(double(blueOf(p)), 0xCC, 6) << hex(p);
        api().imageFree(&img);
    }
}

// The pixels go where the caller asks, once, and a sink that gives no memory is a clean
// failure that leaves the decoder's own state released.
TEST(ImageDecodeJpeg, DecodesIntoTheCallersMemoryOrFailsCleanly) {
    for (bool refuse : {false, true}) {
        RecordingSink sink;
        sink.refuse = refuse;
        const auto bytes = encodeJpeg(9, 7, 0x3366CC, true);
        NmeImage img{};
        const int rc = api().imageDecode(bytes.data(), bytes.size(), &sink.c, &img);
        // The sink is asked exactly once for 9 x 7 = 63 pixels, whether it then refuses or not.
        EXPECT_EQ(sink.calls, 1);
        if (refuse) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(img.pixels, nullptr);
            EXPECT_NE(std::string(api().lastError()).find("no memory for the pixels"), std::string::npos)
                << api().lastError();
        } else {
            ASSERT_EQ(rc, 0) << api().lastError();
            EXPECT_EQ(img.pixels, sink.memory.data());
            // Pixel (4, 3) is index 3 * 9 + 4 = 31; the sink pre-fills 0xDEADBEEF, so alpha 255
            // there shows the decoder overwrote its memory.
            EXPECT_EQ(alphaOf(sink.memory[3 * 9 + 4]), 255u);
        }
    }
}

TEST(ImageDecodeJpeg, TruncatedDataFailsInsteadOfShowingGrey) {
    const auto bytes = encodeJpeg(32, 32, 0x808080, true);
    // Lengths 3, 10, 17 and so on end the data in the headers, the scans or before the end marker;
    // each must fail with a JPEG message, not decode with the rest filled in.
    for (size_t n = 3; n < bytes.size(); n += 7) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
        NmeImage img{};
        ASSERT_EQ(api().imageDecode(cut.data(), cut.size(), nullptr, &img), -1) << "length " << n;
        ASSERT_EQ(img.pixels, nullptr);
        ASSERT_NE(std::string(api().lastError()).find("JPEG"), std::string::npos) << api().lastError();
    }
}

TEST(ImageDecodeJpeg, RefusesAHeaderAskingForTooMuch) {
    auto bytes = encodeJpeg(8, 8, 0, false);
    // Find the baseline frame header (FF C0) and claim 60000 x 60000 pixels.
    size_t i = 2;
    while (i + 8 < bytes.size() && !(bytes[i] == 0xFF && bytes[i + 1] == 0xC0)) ++i;
    // The scan stops at the first FF C0 or when fewer than nine bytes remain; this check ensures
    // the marker and its size fields lie inside the buffer.
    ASSERT_LT(i + 8, bytes.size());
    // After FF C0 come a two-byte length and a precision byte, so the height and width follow
    // big-endian: 0xEA60 = 60000.
    bytes[i + 5] = 0xEA, bytes[i + 6] = 0x60;  // height
    bytes[i + 7] = 0xEA, bytes[i + 8] = 0x60;  // width
    NmeImage img{};
    EXPECT_EQ(api().imageDecode(bytes.data(), bytes.size(), nullptr, &img), -1);
    // The message names the claimed size, so the refusal comes from the header's dimensions.
    EXPECT_NE(std::string(api().lastError()).find("60000x60000"), std::string::npos) << api().lastError();
    EXPECT_EQ(img.pixels, nullptr);
}

}  // namespace
}  // namespace zel::native_test
