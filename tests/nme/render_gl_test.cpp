// render_gl_test.cpp: the real GL path under a display (Xvfb): a window from the native
// half, a stage painted by renderStage through makeGLBackend, pixels read back. Tiles land
// where their group says, tinted, turned and faded; a label shows light at the top left.
// Skipped when DISPLAY is unset.
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "draw_support.hpp"
#include "nme/render.hpp"
#include "nme/text.hpp"

namespace {

using drawtest::list;

class RenderGlTest : public drawtest::DrawFixture {
protected:
    static constexpr int32_t kW = 200, kH = 120;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        DrawFixture::SetUp();
        NmeWindowDesc d{kW, kH, 0, "render gl test", nullptr, 0, 0};
        ASSERT_EQ(nme::native().windowOpen(&d), 0) << nme::native().lastError();
        open = true;
        backend = nme::makeGLBackend(nme::native());
        stage = rt::make<nme::Stage>(kW, kH, 0x000000u, 60.0);
        sprite = rt::make<nme::Sprite>();
        stage->addChild(sprite);
        sheet = drawtest::sheetWithOneTile(drawtest::drawProgramTile());
    }
    void TearDown() override {
        sheet = nullptr;
        sprite = nullptr;
        stage = nullptr;
        backend.reset();
        if (open) nme::native().windowClose();
    }
    // Paints one frame and reads it back.
    void frame() {
        nme::renderStage(*stage, *backend);
        pixels.assign(size_t(kW) * kH, 0);
        ASSERT_EQ(nme::native().readPixels(0, 0, kW, kH, pixels.data()), 0) << nme::native().lastError();
    }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * kW + size_t(x)]; }

    bool open = false;
    std::unique_ptr<nme::RenderBackend> backend;
    rt::Ref<nme::Stage> stage;
    rt::Ref<nme::Sprite> sprite;
    rt::Ref<nme::Tilesheet> sheet;
    std::vector<uint32_t> pixels;
};

using drawtest::blueOf;
using drawtest::greenOf;
using drawtest::redOf;

TEST_F(RenderGlTest, TintedTileLandsWithItsCentreOnItsPosition) {
    // Flags 15 as the program passes them: scale 1, no turn, red tint, opaque. No smoothing,
    // so each screen pixel shows exactly one texel.
    sheet->drawTiles(sprite->graphics(), list({50, 50, 0, 1, 0, 1, 0, 0, 1}), false, 15);
    frame();
    // (50, 44) is texel (16, 10): white inside the disc, so pure red here.
    EXPECT_GT(redOf(at(50, 44)), 240u);
    EXPECT_LT(greenOf(at(50, 44)), 16u);
    EXPECT_LT(blueOf(at(50, 44)), 16u);
    // The disc reaches 14 pixels from the centre and no further; the stage is black.
    EXPECT_GT(redOf(at(50, 38)), 240u);
    EXPECT_EQ(at(50, 50 - 16) & 0xFFFFFFu, 0u);
    EXPECT_EQ(at(150, 100) & 0xFFFFFFu, 0u);
    // The radius points right: dark at (58, 50), red above it.
    EXPECT_LT(redOf(at(58, 50)), 100u);
    EXPECT_GT(redOf(at(58, 46)), 240u);
}

TEST_F(RenderGlTest, QuarterTurnPointsTheRadiusDown) {
    sheet->drawTiles(sprite->graphics(), list({50, 50, 0, 1, std::numbers::pi / 2, 1, 1, 1, 1}), false, 15);
    frame();
    // The radius (texel row 16, columns 16..29) turns to screen column 49, rows 50..63.
    for (int y = 53; y <= 61; y += 4) {
        EXPECT_LT(redOf(at(49, y)), 100u) << y;
        EXPECT_GT(redOf(at(44, y)), 240u) << y;
    }
    // Nothing dark to the right any more.
    EXPECT_GT(redOf(at(58, 46)), 240u);
    EXPECT_GT(redOf(at(58, 53)), 240u);
}

TEST_F(RenderGlTest, HalfAlphaOverBlackGivesHalfIntensity) {
    sheet->drawTiles(sprite->graphics(), list({100, 50, 0, 1, 0, 1, 1, 1, 0.5}), true, 15);
    frame();
    const uint32_t p = at(100, 42);
    EXPECT_NEAR(double(redOf(p)), 128, 6);
    EXPECT_NEAR(double(greenOf(p)), 128, 6);
    EXPECT_NEAR(double(blueOf(p)), 128, 6);
}

TEST_F(RenderGlTest, ScaledTileCoversTwiceTheArea) {
    sheet->drawTiles(sprite->graphics(), list({100, 60, 0, 2, 0, 1, 1, 1, 1}), true, 15);
    frame();
    EXPECT_GT(redOf(at(100, 60 - 24)), 240u) << "inside radius 28";
    EXPECT_EQ(at(100, 60 - 31) & 0xFFFFFFu, 0u) << "outside it";
}

TEST_F(RenderGlTest, LabelIsLightAtTheTopLeft) {
    auto label = rt::make<nme::TextField>();
    label->setAutoSize(nme::TextFieldAutoSize::LEFT);
    label->appendText("test tilesheet:");
    stage->addChild(label);
    frame();
    uint32_t brightest = 0, dark = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) brightest = std::max(brightest, redOf(at(x, y)));
    for (int y = 40; y < 60; ++y)
        for (int x = 0; x < 40; ++x) dark = std::max(dark, redOf(at(x, y)));
    EXPECT_GT(brightest, 200u);
    EXPECT_EQ(dark, 0u) << "nothing drawn below the label";
}

TEST_F(RenderGlTest, VectorDrawingShowsAtItsPlace) {
    auto shape = rt::make<nme::Shape>();
    shape->x = 20;
    shape->y = 80;
    shape->graphics()->beginFill(0x00FF00);
    shape->graphics()->drawRect(0, 0, 10, 10);
    stage->addChild(shape);
    frame();
    EXPECT_GT(greenOf(at(25, 85)), 240u);
    EXPECT_LT(redOf(at(25, 85)), 16u);
    EXPECT_EQ(at(35, 85) & 0xFFFFFFu, 0u);
}

}  // namespace
