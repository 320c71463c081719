// bitmap_test.cpp: BitmapData's construction (fill, transparency, refused sizes), pixel
// access, rect, the revision the renderer keys on, and drawing vector content into it: the
// program's tile, pixel by pixel.
#include "draw_support.hpp"

namespace {

using drawtest::alphaOf;
using drawtest::blueOf;
using drawtest::redOf;
using nme::BitmapData;

// Each test runs under drawtest::DrawFixture and builds its objects with rt::make.
class BitmapTest : public drawtest::DrawFixture {};

TEST_F(BitmapTest, FillAndTransparency) {
    struct Case {
        const char* name;
        bool transparent;
        // std::nullopt stands for a fill that is left out, which is not the same as a fill of 0:
        // the first gives opaque white, the second a fully transparent bitmap.
        std::optional<uint32_t> fill;
        uint32_t pixel;
    } cases[] = {
        {"absent fill is opaque white", true, std::nullopt, 0xFFFFFFFFu},
        {"fill 0 is fully transparent", true, 0u, 0u},
        {"straight alpha kept as given", true, 0x80FF0000u, 0x80FF0000u},
        {"opaque bitmap forces alpha", false, 0x00123456u, 0xFF123456u},
    };
    for (const Case& k : cases) {
        auto b = rt::make<BitmapData>(3, 2, k.transparent, k.fill);
        // (0,0) and (2,1) are the first and last pixels of the 3x2 bitmap, so the fill must cover
        // the whole buffer, not just its start.
        EXPECT_EQ(b->getPixel32(0, 0), k.pixel) << k.name;
        EXPECT_EQ(b->getPixel32(2, 1), k.pixel) << k.name;
    }
}

TEST_F(BitmapTest, PixelAccessOutsideIsHarmless) {
    auto b = rt::make<BitmapData>(4, 4, true, 0u);
    // The writes land one past each edge (x = -1, x = width, y = height); every pixel must still
    // read 0 afterwards, and reads outside the bitmap return 0.
    b->setPixel32(-1, 0, 0xFFFFFFFFu);
    b->setPixel32(4, 0, 0xFFFFFFFFu);
    b->setPixel32(0, 4, 0xFFFFFFFFu);
    for (uint32_t p : b->pixels()) EXPECT_EQ(p, 0u);
    EXPECT_EQ(b->getPixel32(-1, -1), 0u);
    EXPECT_EQ(b->getPixel32(100, 0), 0u);
}

TEST_F(BitmapTest, RefusedSizesNameTheSize) {
    // Zero width, negative height and one past kMaxSide are each refused; the thrown message must
    // carry the size as written, e.g. "4x-1".
    for (auto [w, h] : {std::pair{0, 4}, {4, -1}, {BitmapData::kMaxSide + 1, 1}}) {
        try {
            rt::make<BitmapData>(w, h);
            // Reached only when make did not throw, so a size that is accepted fails the test
            // instead of passing silently.
            ADD_FAILURE() << w << "x" << h << " was accepted";
        } catch (const rt::Error& e) {
            EXPECT_NE(std::string(e.what()).find(std::to_string(w) + "x" + std::to_string(h)), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(BitmapTest, RectIsANewRectangleOfTheSize) {
    auto b = rt::make<BitmapData>(32, 16);
    auto r = b->rect();
    EXPECT_EQ(r->x, 0);
    EXPECT_EQ(r->y, 0);
    EXPECT_EQ(r->width, 32);
    EXPECT_EQ(r->height, 16);
    // Each call to rect() makes a new Rectangle, and clone() makes another with the same size, so
    // changing one never changes the bitmap or the others.
    EXPECT_NE(b->rect().get(), r.get());
    auto c = r->clone();
    EXPECT_NE(c.get(), r.get());
    EXPECT_EQ(c->width, 32);
    EXPECT_EQ(c->height, 16);
}

TEST_F(BitmapTest, RevisionMovesOnlyWhenPixelsChange) {
    auto b = rt::make<BitmapData>(4, 4);
    const uint64_t r0 = b->revision();
    (void)b->getPixel32(1, 1);
    (void)b->rect();
    // Reads such as getPixel32 and rect() leave the revision alone; only a change to the pixels
    // may move it.
    EXPECT_EQ(b->revision(), r0);
    b->setPixel32(1, 1, 0);
    EXPECT_GT(b->revision(), r0);
    const uint64_t r1 = b->revision();
    b->draw(rt::make<nme::Shape>());  // nothing drawn
    // Drawing a Shape with no graphics leaves the revision as it was.
    EXPECT_EQ(b->revision(), r1);
}

TEST_F(BitmapTest, TheProgramsTile) {
    auto bmp = drawtest::drawProgramTile();
    // Corners and the area outside the outline stay fully transparent.
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {16, 0}, {0, 16}, {3, 3}})
        EXPECT_EQ(bmp->getPixel32(x, y), 0u) << x << "," << y;
    // Inside the disc, away from the radius: opaque white.
    for (auto [x, y] : {std::pair{16, 8}, {16, 24}, {8, 16}, {10, 10}, {22, 22}})
        EXPECT_EQ(bmp->getPixel32(x, y), 0xFFFFFFFFu) << x << "," << y;
    // The radius from (16,16) to (30,16): dark and opaque along row 16 (whether the 1-pixel
    // line is centred on the pixel boundary, half-covering rows 15 and 16, or set on row 16).
    for (int x = 18; x <= 28; ++x) {
        const uint32_t p = bmp->getPixel32(x, 16);
        EXPECT_EQ(alphaOf(p), 255u) << x;
        EXPECT_LT(redOf(p), 200u) << x;
        // Equal red and blue means the dark line blends black into white as a grey rather than
        // picking up a colour.
        EXPECT_EQ(redOf(p), blueOf(p)) << x << ": grey, not tinted";
    }
    // The outline at radius 14 (1.5..2.5 from the top edge at x = 16): dark and not clear.
    const uint32_t top = bmp->getPixel32(16, 2);
    // The thresholds are loose so that both an antialiased outline and an aliased one pass.
    EXPECT_GT(alphaOf(top), 100u);
    EXPECT_LT(redOf(top), 200u);
    const uint32_t left = bmp->getPixel32(2, 16);
    EXPECT_GT(alphaOf(left), 100u);
    EXPECT_LT(redOf(left), 200u);
}

TEST_F(BitmapTest, DrawKeepsStraightAlphaOverATransparentBitmap) {
    auto bmp = rt::make<BitmapData>(8, 8, true, 0u);
    auto shape = rt::make<nme::Shape>();
    shape->graphics()->beginFill(0xFF0000, 0.5);
    shape->graphics()->drawRect(0, 0, 4, 8);
    bmp->draw(shape);
    const uint32_t p = bmp->getPixel32(1, 1);
    EXPECT_NEAR(double(alphaOf(p)), 128, 1);
    // A fill alpha of 0.5 gives about 128 (0.5 × 255 = 127.5). Red stays 255 because the bitmap
    // keeps straight alpha; a premultiplied pixel would read about 128.
    EXPECT_EQ(redOf(p), 255u) << "straight: the colour is full red at half alpha";
    EXPECT_EQ(bmp->getPixel32(6, 1), 0u);
}

TEST_F(BitmapTest, DrawIgnoresTheSourcesTransform) {
    auto bmp = rt::make<BitmapData>(8, 8, true, 0u);
    auto shape = rt::make<nme::Shape>();
    shape->x = 4;
    shape->scaleX = 3;
    shape->graphics()->beginFill(0x0000FF);
    shape->graphics()->drawRect(0, 0, 2, 2);
    bmp->draw(shape);
    EXPECT_EQ(bmp->getPixel32(1, 1), 0xFF0000FFu);
    // If x = 4 and scaleX = 3 were applied, the rect would cover x 4..10 and (5,1) would be blue;
    // the rect stays at 0..2 instead.
    EXPECT_EQ(bmp->getPixel32(5, 1), 0u);
}

TEST_F(BitmapTest, ByNameFace) {
    const rt::Class* cls = rt::Registry::get().find("nme.display.BitmapData");
    ASSERT_NE(cls, nullptr);
    // The arguments are width 5, height 6 and transparent true, with no fill, which is why pixel
    // (0,0) is expected to be opaque white.
    auto o = cls->createInstance({rt::Value(5), rt::Value(6), rt::Value(true)});
    auto b = rt::cast<BitmapData>(rt::Value(o));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getPixel32(0, 0), 0xFFFFFFFFu) << "fill left out";
    EXPECT_EQ(o->getField("width"), rt::Value(5));
    EXPECT_EQ(o->getField("height"), rt::Value(6));
    auto rect = rt::cast<nme::Rectangle>(o->getField("rect"));
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->height, 6);
    rt::call(o->getField("setPixel32"), {rt::Value(1), rt::Value(1), rt::Value(4278190335.0)});  // 0xFF0000FF
    EXPECT_EQ(b->getPixel32(1, 1), 0xFF0000FFu);
    // Width is exposed by name but cannot be set: writing it throws rt::Error.
    EXPECT_THROW(o->setField("width", rt::Value(3)), rt::Error);
}

}  // namespace
