// text_test.cpp: TextField's text, auto-sizing and default format, what it renders (light
// pixels on a transparent ground), its refusals and its face; Font.
#include "draw_support.hpp"
#include "nme/text.hpp"

namespace {

using nme::TextField;
using nme::TextFieldAutoSize;

class TextTest : public drawtest::DrawFixture {};

// A fresh field has no text, no auto-sizing, white text at size 14 and no parent, and it counts as
// an InteractiveObject.
TEST_F(TextTest, NewFieldIsEmptyWithTheDefaultFormat) {
    auto t = rt::make<TextField>();
    EXPECT_EQ(t->text(), "");
    EXPECT_EQ(t->autoSize(), TextFieldAutoSize::NONE);
    EXPECT_EQ(t->textColor(), 0xFFFFFFu) << "light, to read on a black stage";
    EXPECT_EQ(t->size(), 14.0);
    EXPECT_EQ(t->parent(), nullptr);
    EXPECT_TRUE(t->is(nme::InteractiveObject::staticClass()));
}

TEST_F(TextTest, AppendTextAppends) {
    auto t = rt::make<TextField>();
    t->appendText("test ");
    t->appendText("tilesheet:");
    EXPECT_EQ(t->text(), "test tilesheet:");
    // Calling appendText by name and reading "text" by name go through the same string as the
    // direct methods, so both routes see all three appends.
    rt::call(t->getField("appendText"), {rt::Value("!")});
    EXPECT_EQ(t->getField("text"), rt::Value("test tilesheet:!"));
}

TEST_F(TextTest, AutoSizeLeftFitsTheTextAndKeepsTheLeftEdge) {
    auto t = rt::make<TextField>();
    t->x = 7;
    t->setAutoSize(TextFieldAutoSize::LEFT);
    t->appendText("test tilesheet:");
    // The bounds are deliberately loose: they pin only that auto-sizing fitted the field to one
    // short line, not an exact pixel width.
    const double w = t->width(), h = t->height();
    EXPECT_GT(w, 60);
    EXPECT_LT(w, 200);
    EXPECT_GT(h, 10);
    EXPECT_LT(h, 40);
    EXPECT_EQ(t->x, 7);
    t->appendText(" and more");
    EXPECT_GT(t->width(), w);
    EXPECT_EQ(t->x, 7);
    // The rendered image is as wide as the field, in whole pixels, since the width is truncated to
    // int.
    EXPECT_EQ(t->imageWidth(), int32_t(t->width()));
}

TEST_F(TextTest, AutoSizeRightKeepsTheRightEdge) {
    auto t = rt::make<TextField>();
    t->x = 500;
    t->setAutoSize(TextFieldAutoSize::RIGHT);
    t->appendText("abc");
    const double w = t->width();  // renders, and so moves x
    EXPECT_LT(w, TextField::kDefaultWidth);
    // RIGHT keeps x + width fixed at the starting right edge, 500 + kDefaultWidth, so x moves left
    // by kDefaultWidth - w once the field shrinks to fit "abc".
    EXPECT_DOUBLE_EQ(t->x + w, 500 + TextField::kDefaultWidth);
}

TEST_F(TextTest, FixedSizeFieldShowsWhatFits) {
    auto t = rt::make<TextField>();
    t->setWidth(10);
    t->appendText("a rather long line of text");
    // With no auto-sizing the width stays 10 and the image is cut to 10 pixels, however long the
    // text.
    ASSERT_TRUE(t->ensureRendered());
    EXPECT_EQ(t->width(), 10);
    EXPECT_EQ(t->imageWidth(), 10);
}

TEST_F(TextTest, RendersLightPixelsAtTheTopLeftOnlyWhenChanged) {
    auto t = rt::make<TextField>();
    t->setAutoSize(TextFieldAutoSize::LEFT);
    t->appendText("test tilesheet:");
    ASSERT_TRUE(t->ensureRendered());
    // The revision taken here shows later whether ensureRendered drew again or reused the image.
    const uint64_t rev = t->imageRevision();
    uint32_t brightest = 0, corner = t->image()[0];
    // Look in the left part of the field, where "te" is drawn.
    for (int32_t y = 0; y < t->imageHeight(); ++y)
        for (int32_t x = 0; x < std::min(t->imageWidth(), 16); ++x) {
            // The image is row-major: the pixel (x, y) sits at y * imageWidth + x.
            const uint32_t p = t->image()[size_t(y) * size_t(t->imageWidth()) + size_t(x)];
            // Keeps the most opaque pixel seen so far, comparing alpha against the running best.
            if (drawtest::alphaOf(p) > drawtest::alphaOf(brightest)) brightest = p;
        }
    EXPECT_EQ(drawtest::alphaOf(corner), 0u) << "the gutter is clear";
    EXPECT_GT(drawtest::alphaOf(brightest), 200u);
    EXPECT_GT(drawtest::redOf(brightest), 200u) << "white text";
    // Nothing has changed since the last render, so the revision must stay the same; the colour
    // change below must raise it.
    EXPECT_TRUE(t->ensureRendered());
    EXPECT_EQ(t->imageRevision(), rev);
    t->setTextColor(0xFF0000);
    t->ensureRendered();
    EXPECT_GT(t->imageRevision(), rev);
}

// A size set by name may be any number: what is kept is what can be drawn, and rendering a
// field of any such size is defined (a huge size once overflowed the pixel arithmetic).
TEST_F(TextTest, SizesSetByNameAreClampedToWhatCanBeDrawn) {
    struct Case {
        double asked, kept;
    };
    // 16385 is clamped but 16384 is kept, negatives become 0, and fractions such as 250.5 pass
    // through unchanged.
    const Case cases[] = {
        {1e10, nme::TextField::kMaxSide}, {1e300, nme::TextField::kMaxSide}, {16385, nme::TextField::kMaxSide},
        {16384, 16384},                  {-1e10, 0},                        {250.5, 250.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        auto t = rt::make<nme::TextField>();
        t->setText("wide");
        t->setField("width", rt::Value(c.asked));
        t->setField("height", rt::Value(c.asked));
        EXPECT_EQ(rt::toFloat(t->getField("width")), c.kept);
        EXPECT_EQ(rt::toFloat(t->getField("height")), c.kept);
        t->ensureRendered();
        // Whatever size was kept, the rendered image is never wider than kMaxSide.
        EXPECT_LE(t->imageWidth(), int32_t(nme::TextField::kMaxSide));
    }
}

TEST_F(TextTest, UnknownAutoSizeIsRefusedByName) {
    auto t = rt::make<TextField>();
    // The error is caught directly so its exact text can be compared, and the refused value must
    // leave autoSize at "none".
    try {
        t->setField("autoSize", rt::Value("sideways"));
        FAIL() << "accepted";
    } catch (const rt::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid autoSize:sideways");
    }
    EXPECT_EQ(t->autoSize(), "none");
    // The LEFT constant is accepted and reads back by name as the string "left".
    t->setField("autoSize", rt::Value(TextFieldAutoSize::LEFT));
    EXPECT_EQ(t->getField("autoSize"), rt::Value("left"));
}

TEST_F(TextTest, AutoSizeNamesReadByName) {
    const rt::Class* c = rt::Registry::get().find("nme.text.TextFieldAutoSize");
    ASSERT_NE(c, nullptr);
    auto* cls = const_cast<rt::Class*>(c);
    EXPECT_EQ(cls->getField("LEFT"), rt::Value("left"));
    EXPECT_EQ(cls->getField("NONE"), rt::Value("none"));
}

TEST_F(TextTest, FontIsNamedByItsFile) {
    const rt::Class* c = rt::Registry::get().find("nme.text.Font");
    ASSERT_NE(c, nullptr);
    auto f = c->createInstance({rt::Value("fonts/FreebooterUpdated.ttf")});
    EXPECT_EQ(f->getField("fontName"), rt::Value("fonts/FreebooterUpdated.ttf"));
    // A font file that does not exist still yields a Font whose name is the path as given.
    EXPECT_EQ(rt::make<nme::Font>("missing.ttf")->fontName, "missing.ttf") << "nothing is read";
}

}  // namespace
