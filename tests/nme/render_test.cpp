// render_test.cpp: the display-list walk on the null backend: clear colour, paint order,
// transforms and opacity, one drawTiles per tile command, and textures made once and sent
// again only when their content changes (sheet bitmaps, vector drawings, text).
#include "draw_support.hpp"
#include "nme/render.hpp"
#include "nme/text.hpp"

namespace {

using drawtest::list;
using nme::NullBackend;
using OpKind = NullBackend::OpKind;

class RenderTest : public drawtest::DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        stage = rt::make<nme::Stage>(800, 600, 0x000000u, 60.0);
    }
    template <class T = nme::Sprite>
    rt::Ref<T> child(nme::DisplayObjectContainer& parent, double x) {
        auto o = rt::make<T>();
        o->x = x;
        parent.addChild(o);
        return o;
    }
    static void square(nme::DisplayObject& o) {
        o.graphics()->beginFill(0xFF0000);
        o.graphics()->drawRect(0, 0, 4, 4);
    }
    rt::Ref<nme::Stage> stage;
    NullBackend backend;
};

TEST_F(RenderTest, ClearsToTheStageColourAtTheStageSize) {
    stage->color = 0x336699;
    nme::renderStage(*stage, backend);
    EXPECT_EQ(backend.frames, 1u);
    EXPECT_EQ(backend.clearRgb, 0x336699u);
    EXPECT_EQ(backend.viewWidth, 800);
    EXPECT_EQ(backend.viewHeight, 600);
    EXPECT_TRUE(backend.ops.empty());
}

TEST_F(RenderTest, PaintOrderIsOwnGraphicsThenChildrenInOrder) {
    // a (x 100): a square and a tile command; its child b (x 1000 within a); then c (x 5000).
    auto a = child(*stage, 100);
    square(*a);
    drawtest::sheetWithOneTile()->drawTiles(a->graphics(), list({1, 2, 0}));
    auto b = child<nme::Shape>(*a, 1000);
    square(*b);
    auto c = child(*stage, 5000);
    square(*c);
    nme::renderStage(*stage, backend);
    ASSERT_EQ(backend.ops.size(), 4u);
    // A square's texture starts one pixel left of it (the anti-aliasing margin).
    EXPECT_EQ(backend.ops[0].kind, OpKind::Quad);
    EXPECT_FLOAT_EQ(backend.ops[0].matrix.tx, 99);
    EXPECT_EQ(backend.ops[1].kind, OpKind::Tiles);
    EXPECT_FLOAT_EQ(backend.ops[1].tiles[0].x, 101) << "the tile moves with its object";
    EXPECT_EQ(backend.ops[2].kind, OpKind::Quad);
    EXPECT_FLOAT_EQ(backend.ops[2].matrix.tx, 1099);
    EXPECT_EQ(backend.ops[3].kind, OpKind::Quad);
    EXPECT_FLOAT_EQ(backend.ops[3].matrix.tx, 4999);
}

TEST_F(RenderTest, OneDrawTilesPerTileCommand) {
    auto s = child(*stage, 0);
    auto sheet = drawtest::sheetWithOneTile();
    std::vector<double> many;
    for (int i = 0; i < 40000; ++i) many.insert(many.end(), {double(i % 800), 1, 0, 1, 0, 1, 1, 1, 1});
    sheet->drawTiles(s->graphics(), list(many), true, 15);
    sheet->drawTiles(s->graphics(), list({1, 1, 0, 2, 2, 0, 3, 3, 0}));
    nme::renderStage(*stage, backend);
    ASSERT_EQ(backend.tileCalls, 2u);
    ASSERT_EQ(backend.ops.size(), 2u);
    EXPECT_EQ(backend.ops[0].count, 40000u);
    EXPECT_TRUE(backend.ops[0].smooth);
    EXPECT_EQ(backend.ops[1].count, 3u);
    EXPECT_FALSE(backend.ops[1].smooth);
    // At the identity the batch goes to the GPU as packed, without a copy.
    EXPECT_EQ(backend.ops[0].tiles, s->graphics()->batch(s->graphics()->commands()[0]).tiles().data());
}

TEST_F(RenderTest, SheetTextureGoesUpOnceAndAgainOnlyAfterTheBitmapChanges) {
    auto s = child(*stage, 0);
    auto bmp = drawtest::drawProgramTile();
    auto sheet = drawtest::sheetWithOneTile(bmp);
    for (int frame = 0; frame < 3; ++frame) {
        s->graphics()->clear();
        sheet->drawTiles(s->graphics(), list({16, 16, 0}));
        nme::renderStage(*stage, backend);
    }
    EXPECT_EQ(backend.tileCalls, 3u);
    EXPECT_EQ(backend.texturesCreated, 1u);
    EXPECT_EQ(backend.textureUpdates, 0u);
    const auto* tex = backend.texture(backend.ops[0].texture);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->w, 32);
    EXPECT_EQ(tex->pixels[16 * 32 + 8], 0xFFFFFFFFu) << "white inside the disc";
    EXPECT_EQ(tex->pixels[0], 0u);

    bmp->setPixel32(0, 0, 0x80FF0000u);
    nme::renderStage(*stage, backend);
    EXPECT_EQ(backend.textureUpdates, 1u);
    EXPECT_EQ(backend.texture(backend.ops[0].texture)->pixels[0], nme::premultiply(0x80FF0000u))
        << "textures hold premultiplied pixels";
    nme::renderStage(*stage, backend);
    EXPECT_EQ(backend.textureUpdates, 1u);
}

TEST_F(RenderTest, VectorDrawingIsRasterisedOnlyWhenItChanges) {
    auto s = child(*stage, 10);
    square(*s);
    for (int frame = 0; frame < 3; ++frame) nme::renderStage(*stage, backend);
    EXPECT_EQ(backend.texturesCreated, 1u);
    EXPECT_EQ(backend.textureUpdates, 0u);
    const auto& op = backend.ops.at(0);
    EXPECT_EQ(op.w, 6.0f) << "4 pixels and a margin each side";
    const auto* tex = backend.texture(op.texture);
    EXPECT_EQ(tex->pixels[2 * 6 + 2], 0xFFFF0000u);

    s->graphics()->drawRect(4, 0, 4, 4);
    nme::renderStage(*stage, backend);
    EXPECT_EQ(backend.textureUpdates, 1u);
    EXPECT_EQ(backend.ops.at(0).w, 10.0f);
    // Tiles alone do not touch the raster.
    drawtest::sheetWithOneTile()->drawTiles(s->graphics(), list({0, 0, 0}));
    nme::renderStage(*stage, backend);
    EXPECT_EQ(backend.textureUpdates, 1u);
}

TEST_F(RenderTest, TransformsAndOpacityCompose) {
    auto outer = child(*stage, 100);
    outer->scaleX = 2;
    outer->alpha = 0.5;
    auto inner = child(*outer, 10);
    inner->rotation = 90;
    inner->alpha = 0.5;
    drawtest::sheetWithOneTile()->drawTiles(inner->graphics(), list({5, 0, 0}));
    nme::renderStage(*stage, backend);
    ASSERT_EQ(backend.ops.size(), 1u);
    const NmeTileInstance& t = backend.ops[0].tiles[0];
    // inner maps (5, 0) to (0, 5) by the quarter turn, then +10; outer doubles x, then +100.
    EXPECT_NEAR(t.x, 100 + 2 * 10, 1e-4);
    EXPECT_NEAR(t.y, 5, 1e-4);
    EXPECT_NEAR(t.a, 0, 1e-6);
    EXPECT_NEAR(t.b, 1, 1e-6);
    EXPECT_NEAR(t.c, -2, 1e-6);
    EXPECT_NEAR(t.alpha, 0.25, 1e-6);
}

TEST_F(RenderTest, InvisibleOrTransparentSubtreesAreSkipped) {
    auto hidden = child(*stage, 0);
    hidden->visible = false;
    square(*child(*hidden, 0));
    auto clear = child(*stage, 0);
    clear->alpha = 0;
    square(*clear);
    nme::renderStage(*stage, backend);
    EXPECT_TRUE(backend.ops.empty());
}

TEST_F(RenderTest, TextFieldIsAQuadRenderedOnlyWhenItsTextChanges) {
    auto label = rt::make<nme::TextField>();
    label->setAutoSize(nme::TextFieldAutoSize::LEFT);
    label->appendText("test tilesheet:");
    stage->addChild(label);
    nme::renderStage(*stage, backend);
    nme::renderStage(*stage, backend);
    ASSERT_EQ(backend.quadCalls, 2u);
    EXPECT_EQ(backend.texturesCreated, 1u);
    EXPECT_EQ(backend.textureUpdates, 0u);
    EXPECT_EQ(backend.ops[0].w, float(label->width()));
    EXPECT_EQ(backend.ops[0].h, float(label->height()));
    label->appendText("!");
    nme::renderStage(*stage, backend);
    EXPECT_EQ(backend.textureUpdates, 1u);
}

TEST_F(RenderTest, TexturesFollowTheirBackend) {
    auto s = child(*stage, 0);
    auto bmp = rt::make<nme::BitmapData>(8, 8);
    auto sheet = rt::make<nme::Tilesheet>(bmp);
    sheet->addTileRect(rt::make<nme::Rectangle>(0, 0, 8, 8));
    sheet->drawTiles(s->graphics(), list({0, 0, 0}));
    {
        NullBackend first;
        nme::renderStage(*stage, first);
        EXPECT_EQ(first.texturesCreated, 1u);
    }
    // The first backend is gone: the next one gets a texture of its own, not a stale handle.
    nme::renderStage(*stage, backend);
    EXPECT_EQ(backend.texturesCreated, 1u);
    EXPECT_NE(backend.texture(backend.ops.at(0).texture), nullptr);
    // A bitmap that goes away frees its texture in the backend that holds it.
    s->graphics()->clear();
    sheet = nullptr;
    bmp = nullptr;
    EXPECT_EQ(backend.texturesDestroyed, 1u);
}

// The renderer knows objects by an identity that is never reused: a bitmap made where a dead
// one lived (the allocator hands the same address straight back) must not show the dead
// one's texture.
TEST_F(RenderTest, ABitmapMadeWhereADeadOneLivedGetsATextureOfItsOwn) {
    auto s = child(*stage, 0);
    for (uint32_t colour : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}) {
        s->graphics()->clear();
        auto sheet = drawtest::sheetWithOneTile(rt::make<nme::BitmapData>(32, 32, true, colour));
        sheet->drawTiles(s->graphics(), list({16, 16, 0}));
        nme::renderStage(*stage, backend);
        const auto* tex = backend.texture(backend.ops.at(0).texture);
        ASSERT_NE(tex, nullptr);
        EXPECT_EQ(tex->pixels[0], colour);
        s->graphics()->clear();  // the last reference to the sheet and its bitmap goes
    }
    EXPECT_EQ(backend.texturesCreated, 3u);
    EXPECT_EQ(backend.texturesDestroyed, 3u) << "each bitmap's texture goes with it";
}

// What a frame did not paint leaves the backend at the end of that frame, whichever way it
// stopped being painted.
TEST_F(RenderTest, TexturesOfWhatAFrameDidNotPaintAreDestroyed) {
    struct Case {
        const char* name;
        void (*stopPainting)(nme::Stage&, nme::Sprite&);
    };
    const Case cases[] = {
        {"removed from the stage", [](nme::Stage& st, nme::Sprite& o) { st.removeChild(rt::Ref<nme::Sprite>(&o)); }},
        {"made invisible", [](nme::Stage&, nme::Sprite& o) { o.visible = false; }},
        {"drawing cleared", [](nme::Stage&, nme::Sprite& o) { o.graphics()->clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NullBackend b;
        auto s = child(*stage, 0);
        square(*s);
        nme::renderStage(*stage, b);
        ASSERT_EQ(b.texturesCreated, 1u);
        c.stopPainting(*stage, *s);
        nme::renderStage(*stage, b);
        EXPECT_EQ(b.texturesDestroyed, 1u);
        if (s->parent()) stage->removeChild(s);
    }
}

// A list deeper than any call stack is painted like a shallow one.
TEST_F(RenderTest, AVeryDeepListIsPainted) {
    rt::Ref<nme::DisplayObjectContainer> at = stage;
    for (int i = 0; i < 100000; ++i) at = child(*at, 1);
    square(*at);
    nme::renderStage(*stage, backend);
    ASSERT_EQ(backend.ops.size(), 1u);
    EXPECT_FLOAT_EQ(backend.ops[0].matrix.tx, 99999.0f) << "one pixel to the left of the last child: the margin";
}

}  // namespace
