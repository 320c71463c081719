// text_test.cpp: textRender through FreeType and fontconfig's default sans face: where
// the ink lands, the gutter, the colour, and refusals. No window is needed.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/native/native_test_support.hpp"

namespace zel::native_test {
namespace {

struct Rendered {
    int rc;
    NmeImage img{};
    std::string error;
    Rendered(const std::string& s, double size, uint32_t rgb = 0xFFFFFF, const char* font = nullptr) {
        rc = api().textRender(s.data(), s.size(), font, size, rgb, &img);
        error = api().lastError();
    }
    ~Rendered() { api().imageFree(&img); }
    uint32_t at(int x, int y) const { return img.pixels[size_t(y) * size_t(img.width) + size_t(x)]; }
    uint32_t maxAlphaIn(int x0, int y0, int x1, int y1) const {
        uint32_t m = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) m = std::max(m, alphaOf(at(x, y)));
        return m;
    }
};

TEST(TextRender, LabelHasInkNearItsTopLeftInsideTheGutter) {
    Rendered r("test tilesheet:", 12);
    ASSERT_EQ(r.rc, 0) << r.error;
    ASSERT_NE(r.img.pixels, nullptr);
    // 15 characters at 12 px: wider than tall, and a plausible size for one line.
    EXPECT_GT(r.img.width, 60);
    EXPECT_LT(r.img.width, 200);
    EXPECT_GE(r.img.height, 12);
    EXPECT_LT(r.img.height, 30);
    // The 't' that starts the label puts opaque ink in the first few columns.
    EXPECT_GE(r.maxAlphaIn(2, 2, 8, r.img.height - 2), 200u);
    // The 2-px gutter stays clear all round.
    EXPECT_EQ(r.maxAlphaIn(0, 0, r.img.width, 2), 0u);
    EXPECT_EQ(r.maxAlphaIn(0, 0, 2, r.img.height), 0u);
    EXPECT_EQ(r.maxAlphaIn(0, r.img.height - 2, r.img.width, r.img.height), 0u);
    EXPECT_EQ(r.maxAlphaIn(r.img.width - 2, 0, r.img.width, r.img.height), 0u);
}

TEST(TextRender, InkTakesTheGivenColourWithStraightAlpha) {
    Rendered r("H", 20, 0x3366CC);
    ASSERT_EQ(r.rc, 0) << r.error;
    int partial = 0;
    for (int i = 0; i < r.img.width * r.img.height; ++i) {
        const uint32_t p = r.img.pixels[i];
        ASSERT_EQ(p & 0xFFFFFFu, 0x3366CCu) << "pixel " << i << " " << hex(p);
        if (alphaOf(p) > 0 && alphaOf(p) < 255) ++partial;
    }
    EXPECT_GT(partial, 0) << "glyph edges should be antialiased";
}

TEST(TextRender, LongerTextIsWiderAndALineBreakIsTaller) {
    Rendered one("ab", 16), two("abab", 16), lines("ab\nab", 16);
    ASSERT_EQ(one.rc, 0);
    ASSERT_EQ(two.rc, 0);
    ASSERT_EQ(lines.rc, 0);
    EXPECT_GT(two.img.width, one.img.width + 10);
    EXPECT_EQ(lines.img.width, one.img.width);
    EXPECT_GT(lines.img.height, one.img.height + 10);
}

TEST(TextRender, EmptyAndMalformedTextStillRender) {
    Rendered empty("", 12);
    ASSERT_EQ(empty.rc, 0) << empty.error;
    EXPECT_EQ(empty.maxAlphaIn(0, 0, empty.img.width, empty.img.height), 0u);
    // Stray continuation bytes, a cut sequence, an overlong form and a surrogate.
    Rendered bad(std::string("a\x80\xC3 \xE2\x82\xC0\x80\xED\xA0\x80", 11), 12);
    ASSERT_EQ(bad.rc, 0) << bad.error;
    Rendered cut(std::string("ab\xF0\x9F", 4), 12);
    ASSERT_EQ(cut.rc, 0) << cut.error;
}

TEST(TextRender, RefusesBadArgumentsNamingThem) {
    for (double size : {0.0, -3.0, double(NAN), 1e9}) {
        Rendered r("x", size);
        EXPECT_EQ(r.rc, -1) << size;
        EXPECT_NE(r.error.find("size"), std::string::npos) << r.error;
        EXPECT_EQ(r.img.pixels, nullptr);
    }
    Rendered missing("x", 12, 0xFFFFFF, "/nonexistent/font.ttf");
    EXPECT_EQ(missing.rc, -1);
    EXPECT_NE(missing.error.find("/nonexistent/font.ttf"), std::string::npos) << missing.error;
    // A file that exists but is no font.
    Rendered notFont("x", 12, 0xFFFFFF, "/etc/hostname");
    EXPECT_EQ(notFont.rc, -1);
    EXPECT_EQ(api().textRender("x", 1, nullptr, 12, 0, nullptr), -1);
}

// Each open face keeps its font file mapped. Labels in a dozen fonts must not keep a dozen
// files open: only the last few faces stay, and one closed comes back when asked for.
TEST(TextRender, OnlyTheLastFewFontFilesStayOpen) {
    namespace fs = std::filesystem;
    const fs::path font = fs::read_symlink("/proc/self/exe").parent_path() / "fonts" / "FreebooterUpdated.ttf";
    ASSERT_TRUE(fs::exists(font)) << font;
    const fs::path dir = fs::temp_directory_path() / ("zel-faces-" + std::to_string(getpid()));
    fs::create_directories(dir);
    constexpr int kFonts = 12;
    std::vector<std::string> paths;
    for (int i = 0; i < kFonts; ++i) {
        paths.push_back((dir / ("face-" + std::to_string(i) + ".ttf")).string());
        fs::copy_file(font, paths.back(), fs::copy_options::overwrite_existing);
    }
    for (const std::string& p : paths) {
        Rendered r("Ag", 16, 0xFFFFFF, p.c_str());
        ASSERT_EQ(r.rc, 0) << p << ": " << r.error;
    }
    std::set<std::string> mapped;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (const size_t at = line.find(dir.string()); at != std::string::npos) mapped.insert(line.substr(at));
    EXPECT_GE(mapped.size(), 1u) << "the faces are expected to map their files";
    EXPECT_LE(mapped.size(), 4u) << "font files still mapped after " << kFonts << " faces";
    Rendered again("Ag", 16, 0xFFFFFF, paths.front().c_str());
    EXPECT_EQ(again.rc, 0) << again.error;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zel::native_test
