// vector_test.cpp: rasterVector, the Cairo side of the framework's Graphics: the demo's
// tile pixel by pixel, fill-then-outline order, line-style defaults, offsets and refusals.
#include <cmath>
#include <string>
#include <vector>

#include "tests/native/native_test_support.hpp"

namespace zel::native_test {
namespace {

struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    Canvas(int w_, int h_, uint32_t fill = 0) : w(w_), h(h_), px(size_t(w_) * size_t(h_), fill) {}
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
    int draw(const std::vector<NmeVecCmd>& c, int antialias = 1, double ox = 0, double oy = 0) {
        return api().rasterVector(c.data(), uint32_t(c.size()), px.data(), w, h, ox, oy, antialias);
    }
};

bool isOpaqueWhite(uint32_t p) { return p == 0xFFFFFFFFu; }
// Dark and (nearly) opaque: a black line over the white disc, antialiased or not.
bool isBlackish(uint32_t p) { return alphaOf(p) >= 230 && redOf(p) <= 60 && greenOf(p) <= 60; }

class TileRaster : public ::testing::TestWithParam<int> {};

TEST_P(TileRaster, DiscOutlineAndRadiusLandOnTheirPixels) {
    Canvas c(32, 32);
    ASSERT_EQ(c.draw(tileCommands(), GetParam()), 0) << api().lastError();

    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}})
        EXPECT_EQ(alphaOf(c.at(x, y)), 0u) << "corner " << x << "," << y << " " << hex(c.at(x, y));
    for (auto [x, y] : {std::pair{16, 8}, {10, 20}, {22, 24}, {8, 12}})
        EXPECT_TRUE(isOpaqueWhite(c.at(x, y))) << "inside " << x << "," << y << " " << hex(c.at(x, y));
    // The outline at the top of the disc and on its left side.
    EXPECT_TRUE(isBlackish(c.at(16, 2))) << hex(c.at(16, 2));
    EXPECT_TRUE(isBlackish(c.at(2, 16))) << hex(c.at(2, 16));
    // The radius, from the centre to the right edge.
    for (int x = 16; x <= 30; ++x) EXPECT_TRUE(isBlackish(c.at(x, 16))) << "radius at x=" << x << " " << hex(c.at(x, 16));
    // One pixel thick: the rows beside it stay white, so the rotation reads as a thin line.
    for (int x = 18; x <= 26; x += 4) {
        EXPECT_TRUE(isOpaqueWhite(c.at(x, 15))) << x << ",15 " << hex(c.at(x, 15));
        EXPECT_TRUE(isOpaqueWhite(c.at(x, 17))) << x << ",17 " << hex(c.at(x, 17));
    }
    // Left of the centre the radius does not reach.
    EXPECT_TRUE(isOpaqueWhite(c.at(12, 16))) << hex(c.at(12, 16));
}

INSTANTIATE_TEST_SUITE_P(Antialias, TileRaster, ::testing::Values(0, 1),
                         [](const auto& i) { return i.param ? "Smooth" : "Aliased"; });

TEST(RasterVector, NoLineUntilALineStyleIsSet) {
    Canvas c(16, 16);
    ASSERT_EQ(c.draw({{NME_VEC_MOVE_TO, {0, 8}}, {NME_VEC_LINE_TO, {16, 8}}}), 0);
    for (uint32_t p : c.px) ASSERT_EQ(p, 0u);
}

TEST(RasterVector, NegativeThicknessTurnsTheLineOff) {
    Canvas c(16, 16);
    ASSERT_EQ(c.draw({{NME_VEC_LINE_STYLE, {2, 0xFF0000, 1}},
                      {NME_VEC_LINE_STYLE, {-1, 0xFF0000, 1}},
                      {NME_VEC_MOVE_TO, {0, 8}},
                      {NME_VEC_LINE_TO, {16, 8}}}),
              0);
    for (uint32_t p : c.px) ASSERT_EQ(p, 0u);
}

TEST(RasterVector, LineWithoutFillIsStrokedInItsColour) {
    Canvas c(16, 16);
    ASSERT_EQ(c.draw({{NME_VEC_LINE_STYLE, {1, 0x00FF00, 1}},
                      {NME_VEC_MOVE_TO, {2, 5}},
                      {NME_VEC_LINE_TO, {13, 5}}}, 0),
              0);
    EXPECT_EQ(c.at(8, 5), 0xFF00FF00u) << hex(c.at(8, 5));
    EXPECT_EQ(c.at(8, 4), 0u);
    EXPECT_EQ(c.at(8, 6), 0u);
}

TEST(RasterVector, RectFillCoversExactlyItsPixels) {
    for (int aa : {0, 1}) {
        Canvas c(16, 16);
        ASSERT_EQ(c.draw({{NME_VEC_BEGIN_FILL, {0xFF0000, 1}}, {NME_VEC_RECT, {4, 4, 8, 8}},
                          {NME_VEC_END_FILL, {}}}, aa),
                  0);
        EXPECT_EQ(c.at(4, 4), 0xFFFF0000u) << "aa=" << aa;
        EXPECT_EQ(c.at(11, 11), 0xFFFF0000u) << "aa=" << aa;
        EXPECT_EQ(c.at(3, 4), 0u) << "aa=" << aa;
        EXPECT_EQ(c.at(12, 11), 0u) << "aa=" << aa;
    }
}

TEST(RasterVector, OutlinesAreDrawnOverTheirFill) {
    // The stroke is set after the fill began and the shape comes before endFill: the
    // outline must still end up on top of the fill.
    Canvas c(16, 16);
    ASSERT_EQ(c.draw({{NME_VEC_BEGIN_FILL, {0xFF0000, 1}},
                      {NME_VEC_LINE_STYLE, {3, 0x0000FF, 1}},
                      {NME_VEC_RECT, {4, 4, 8, 8}},
                      {NME_VEC_END_FILL, {}}}, 0),
              0);
    EXPECT_EQ(c.at(5, 8), 0xFF0000FFu) << hex(c.at(5, 8));   // the left edge band
    EXPECT_EQ(c.at(8, 8), 0xFFFF0000u) << hex(c.at(8, 8));   // the middle
}

TEST(RasterVector, AFillLeftOpenIsStillFilled) {
    Canvas c(8, 8);
    ASSERT_EQ(c.draw({{NME_VEC_BEGIN_FILL, {0x0000FF, 1}}, {NME_VEC_RECT, {0, 0, 8, 8}}}), 0);
    EXPECT_EQ(c.at(3, 3), 0xFF0000FFu);
}

TEST(RasterVector, LineToPathInsideAFillIsClosedAndFilled) {
    Canvas c(16, 16);
    ASSERT_EQ(c.draw({{NME_VEC_BEGIN_FILL, {0xFFFFFF, 1}},
                      {NME_VEC_MOVE_TO, {0, 0}},
                      {NME_VEC_LINE_TO, {16, 0}},
                      {NME_VEC_LINE_TO, {16, 16}},
                      {NME_VEC_END_FILL, {}}}, 0),
              0);
    EXPECT_EQ(c.at(12, 3), 0xFFFFFFFFu);  // above the diagonal: inside the triangle
    EXPECT_EQ(c.at(3, 12), 0u);           // below it: outside
}

TEST(RasterVector, FillAlphaIsPremultiplied) {
    Canvas c(4, 4);
    ASSERT_EQ(c.draw({{NME_VEC_BEGIN_FILL, {0xFF0000, 0.5}}, {NME_VEC_RECT, {0, 0, 4, 4}},
                      {NME_VEC_END_FILL, {}}}),
              0);
    const uint32_t p = c.at(1, 1);
    EXPECT_NEAR(double(alphaOf(p)), 128, 1.5) << hex(p);
    EXPECT_NEAR(double(redOf(p)), 128, 1.5) << hex(p);
    EXPECT_EQ(greenOf(p), 0u);
}

TEST(RasterVector, DrawsOverWhatTheBufferHolds) {
    Canvas c(8, 8, 0xFF00FF00u);
    ASSERT_EQ(c.draw({{NME_VEC_BEGIN_FILL, {0xFF0000, 1}}, {NME_VEC_RECT, {0, 0, 4, 8}},
                      {NME_VEC_END_FILL, {}}}),
              0);
    EXPECT_EQ(c.at(1, 1), 0xFFFF0000u);
    EXPECT_EQ(c.at(6, 1), 0xFF00FF00u);
}

TEST(RasterVector, OffsetMovesEveryCoordinate) {
    Canvas c(16, 16);
    ASSERT_EQ(c.draw({{NME_VEC_BEGIN_FILL, {0xFFFFFF, 1}}, {NME_VEC_RECT, {0, 0, 2, 2}},
                      {NME_VEC_END_FILL, {}}}, 0, 5, 7),
              0);
    EXPECT_EQ(c.at(5, 7), 0xFFFFFFFFu);
    EXPECT_EQ(c.at(6, 8), 0xFFFFFFFFu);
    EXPECT_EQ(c.at(4, 7), 0u);
    EXPECT_EQ(c.at(0, 0), 0u);
}

TEST(RasterVector, FarOffShapesAreHarmless) {
    Canvas c(8, 8);
    ASSERT_EQ(c.draw({{NME_VEC_LINE_STYLE, {1, 0, 1}},
                      {NME_VEC_BEGIN_FILL, {0xFFFFFF, 1}},
                      {NME_VEC_CIRCLE, {1e300, -1e300, 1e300}},
                      {NME_VEC_RECT, {-1e200, 0, 1e250, 4}},
                      {NME_VEC_CIRCLE, {4, 4, -3}},  // a negative radius draws nothing
                      {NME_VEC_LINE_STYLE, {1e300, -1e300, NAN, 1, 1e300, -1e300, 1e300}},
                      {NME_VEC_BEGIN_FILL, {1e300, 1e300}},
                      {NME_VEC_RECT, {1, 1, 2, 2}},
                      {NME_VEC_END_FILL, {}}}),
              0)
        << api().lastError();
}

// Cairo's fixed-point range ends near 8.4 million: a corner past it used to wrap, so a
// rectangle wholly off the bitmap painted all of it. Each shape here is off the bitmap.
TEST(RasterVector, ShapesOffTheBitmapPaintNothing) {
    const NmeVecCmd fill{NME_VEC_BEGIN_FILL, {0xFFFFFF, 1}};
    const NmeVecCmd line{NME_VEC_LINE_STYLE, {3, 0xFFFFFF, 1, 0, NAN, NAN, NAN}};
    const struct {
        const char* what;
        NmeVecCmd shape;
    } shapes[] = {
        {"rect beyond the range", {NME_VEC_RECT, {5e6, 5e6, 5e6, 5e6}}},
        {"rect straddling the range", {NME_VEC_RECT, {-1e7, -1e7, 2e6, 2e6}}},
        {"rect with a far negative width", {NME_VEC_RECT, {1e7, 10, -5e6, 20}}},
        {"rect below, as wide as can be", {NME_VEC_RECT, {-1e300, 100, 2e300, 1e300}}},
        {"circle beyond the range", {NME_VEC_CIRCLE, {1e7, 1e7, 3e6}}},
        {"huge circle passing by", {NME_VEC_CIRCLE, {0, 1e8 + 100, 1e8}}},
        {"huge circle beside", {NME_VEC_CIRCLE, {-2e7, 32, 2e7 - 1000}}},
    };
    for (const auto& s : shapes) {
        for (const NmeVecCmd& style : {fill, line}) {
            SCOPED_TRACE(std::string(s.what) + (style.op == NME_VEC_BEGIN_FILL ? ", filled" : ", outlined"));
            Canvas c(64, 64);
            ASSERT_EQ(c.draw({style, s.shape}), 0) << api().lastError();
            size_t painted = 0;
            for (uint32_t p : c.px) painted += p != 0;
            EXPECT_EQ(painted, 0u);
        }
    }
    // Lines and paths whose ends are far off: only what crosses the bitmap shows.
    Canvas c(64, 64);
    ASSERT_EQ(c.draw({line, {NME_VEC_MOVE_TO, {-1e9, -5e8}}, {NME_VEC_LINE_TO, {1e9, -5e8}},
                      {NME_VEC_MOVE_TO, {7e6, 7e6}}, {NME_VEC_LINE_TO, {9e6, 1e7}}}),
              0);
    for (uint32_t p : c.px) ASSERT_EQ(p, 0u);
}

// What is left of a far shape inside the bitmap is drawn where it belongs.
TEST(RasterVector, FarShapesCrossingTheBitmapKeepTheirEdges) {
    auto alphaAt = [](const Canvas& c, int x, int y) { return alphaOf(c.at(x, y)); };
    const NmeVecCmd fill{NME_VEC_BEGIN_FILL, {0xFFFFFF, 1}};
    struct Case {
        const char* what;
        std::vector<NmeVecCmd> cmds;
        int edgeRow;  // rows above it stay clear, rows from it on are covered
    };
    const std::vector<Case> cases = {
        {"rect", {fill, {NME_VEC_RECT, {-1e7, 20, 2e7, 1e7}}}, 20},
        {"path", {fill, {NME_VEC_MOVE_TO, {-1e7, 24}}, {NME_VEC_LINE_TO, {1e7, 24}},
                   {NME_VEC_LINE_TO, {1e7, 1e7}}, {NME_VEC_LINE_TO, {-1e7, 1e7}}}, 24},
        // The top of a circle of radius 1e8: flat to a hundredth of a pixel across 64.
        {"circle", {fill, {NME_VEC_CIRCLE, {32, 1e8 + 40, 1e8}}}, 40},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Canvas c(64, 64);
        ASSERT_EQ(c.draw(k.cmds, 0), 0) << api().lastError();
        for (int x : {0, 31, 63}) {
            EXPECT_EQ(alphaAt(c, x, k.edgeRow - 1), 0u) << "x=" << x;
            EXPECT_EQ(alphaAt(c, x, k.edgeRow), 255u) << "x=" << x;
            EXPECT_EQ(alphaAt(c, x, 63), 255u) << "x=" << x;
            EXPECT_EQ(alphaAt(c, x, 0), 0u) << "x=" << x;
        }
    }
    // A one-pixel line from far left to far right covers its one row.
    Canvas c(64, 64);
    ASSERT_EQ(c.draw({{NME_VEC_LINE_STYLE, {1, 0xFFFFFF, 1, 0, NAN, NAN, NAN}},
                      {NME_VEC_MOVE_TO, {-1e9, 10}}, {NME_VEC_LINE_TO, {1e9, 10}}}, 0),
              0);
    for (int x : {0, 32, 63}) {
        EXPECT_EQ(alphaAt(c, x, 10), 255u) << x;
        EXPECT_EQ(alphaAt(c, x, 9), 0u) << x;
        EXPECT_EQ(alphaAt(c, x, 11), 0u) << x;
    }
}

struct BadCall {
    const char* name;
    std::vector<NmeVecCmd> cmds;
    int w, h;
    const char* mentions;
};

TEST(RasterVector, RefusesBadInputNamingTheCulprit) {
    const BadCall cases[] = {
        {"unknown op", {{99, {}}}, 8, 8, "op 99"},
        {"NaN coordinate", {{NME_VEC_MOVE_TO, {0, 0}}, {NME_VEC_LINE_TO, {NAN, 1}}}, 8, 8, "command 1"},
        {"infinite radius", {{NME_VEC_CIRCLE, {1, 1, INFINITY}}}, 8, 8, "not finite"},
        {"zero width", {}, 0, 8, "size"},
        {"huge height", {}, 8, 1 << 20, "size"},
    };
    for (const BadCall& b : cases) {
        std::vector<uint32_t> px(64, 0u);
        EXPECT_EQ(api().rasterVector(b.cmds.data(), uint32_t(b.cmds.size()), px.data(), b.w, b.h,
                                     0, 0, 1),
                  -1)
            << b.name;
        EXPECT_NE(std::string(api().lastError()).find(b.mentions), std::string::npos)
            << b.name << ": " << api().lastError();
        for (uint32_t p : px) ASSERT_EQ(p, 0u) << b.name << " touched the buffer";
    }
    EXPECT_EQ(api().rasterVector(nullptr, 0, nullptr, 8, 8, 0, 0, 1), -1);
    EXPECT_NE(std::string(api().lastError()).find("dst"), std::string::npos);
}

}  // namespace
}  // namespace zel::native_test
