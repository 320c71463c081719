// graphics_test.cpp: the Graphics command list (defaults, clear, refusals, by-name face)
// and the tile batch it packs: flags, group layouts, bad groups, the centre as pivot, and a
// steady frame that allocates nothing.
#include <cmath>
#include <limits>
#include <numbers>

#include "draw_support.hpp"

namespace {

using drawtest::list;
using drawtest::sheetWithOneTile;
using nme::Graphics;
using nme::GraphicsOp;
using nme::Tilesheet;

class GraphicsTest : public drawtest::DrawFixture {};

TEST_F(GraphicsTest, CommandsRecordArgumentsAndDefaults) {
    auto g = rt::make<Graphics>();
    drawtest::drawProgramTileCommands(*g);
    const auto& c = g->commands();
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0].op, GraphicsOp::BeginFill);
    EXPECT_EQ(c[0].args[0], 0xFFFFFF);
    EXPECT_EQ(c[0].args[1], 1.0) << "absent fill alpha is 1";
    EXPECT_EQ(c[1].op, GraphicsOp::LineStyle);
    EXPECT_EQ(c[1].args[0], 1.0);
    EXPECT_EQ(c[1].args[1], 0.0);
    EXPECT_EQ(c[1].args[2], 1.0) << "absent line alpha is 1";
    EXPECT_EQ(c[1].args[3], 0.0) << "no pixel hinting";
    EXPECT_EQ(c[1].args[4], NME_CAPS_ROUND);
    EXPECT_EQ(c[1].args[5], NME_JOINTS_ROUND);
    EXPECT_EQ(c[1].args[6], 3.0) << "miter limit 3";
    EXPECT_EQ(c[2].op, GraphicsOp::Circle);
    EXPECT_EQ(c[2].args[2], 14.0);
    EXPECT_EQ(c[3].op, GraphicsOp::EndFill);
    EXPECT_EQ(c[4].op, GraphicsOp::MoveTo);
    EXPECT_EQ(c[5].op, GraphicsOp::LineTo);
    EXPECT_EQ(c[5].args[0], 30.0);
}

TEST_F(GraphicsTest, LineStyleWithoutThicknessTurnsLinesOff) {
    auto g = rt::make<Graphics>();
    g->lineStyle();
    g->lineStyle(std::numeric_limits<double>::quiet_NaN());
    ASSERT_EQ(g->commands().size(), 2u);
    EXPECT_LT(g->commands()[0].args[0], 0);
    EXPECT_LT(g->commands()[1].args[0], 0);
}

TEST_F(GraphicsTest, NonFiniteCoordinatesAreIgnored) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    auto g = rt::make<Graphics>();
    g->moveTo(nan, 0);
    g->lineTo(0, inf);
    g->drawCircle(1, 1, -inf);
    g->drawCircle(1, 1, -2);  // negative radius draws nothing
    g->drawRect(0, 0, nan, 1);
    EXPECT_TRUE(g->commands().empty());
    EXPECT_FALSE(g->hasVector());
}

TEST_F(GraphicsTest, ClearRemovesEveryCommandAndBumpsRevisions) {
    auto g = rt::make<Graphics>();
    g->beginFill(0xFF0000);
    g->drawRect(0, 0, 4, 4);
    g->drawTiles(sheetWithOneTile(), list({1, 2, 0}));
    const uint64_t rev = g->revision(), vrev = g->vectorRevision();
    g->clear();
    EXPECT_TRUE(g->commands().empty());
    EXPECT_FALSE(g->hasVector());
    EXPECT_GT(g->revision(), rev);
    EXPECT_GT(g->vectorRevision(), vrev) << "the vector drawing went away";
}

TEST_F(GraphicsTest, TileCommandsLeaveTheVectorRevisionAlone) {
    // The renderer re-rasterises on vectorRevision: a frame of tiles must not force it.
    auto g = rt::make<Graphics>();
    auto sheet = sheetWithOneTile();
    const uint64_t vrev = g->vectorRevision();
    for (int frame = 0; frame < 3; ++frame) {
        g->clear();
        g->drawTiles(sheet, list({1, 2, 0}));
    }
    EXPECT_EQ(g->vectorRevision(), vrev);
}

// Smoothing ORs TILE_SMOOTH (4096, as the by-name test reads it) into the stored flags and keeps
// every bit the caller set: flags 15 with smoothing become 15 | 4096 = 4111, and without smoothing
// 15 stays 15.
TEST_F(GraphicsTest, SmoothingAddsTileSmoothToTheFlags) {
    struct Case {
        bool smooth;
        int32_t flags, expected;
    } cases[] = {{true, 15, 15 | 4096}, {false, 15, 15}, {true, 0, 4096}, {false, 0, 0}};
    auto sheet = sheetWithOneTile();
    for (const Case& k : cases) {
        auto g = rt::make<Graphics>();
        // An empty list still records one Tiles command, which holds an empty batch.
        sheet->drawTiles(g, list({}), k.smooth, k.flags);
        ASSERT_EQ(g->commands().size(), 1u);
        EXPECT_EQ(g->commands()[0].op, GraphicsOp::Tiles);
        EXPECT_EQ(g->commands()[0].flags, k.expected) << "smooth " << k.smooth << " flags " << k.flags;
        EXPECT_EQ(g->batch(g->commands()[0]).smooth(), k.smooth);
    }
}

// With no smooth or flags argument, the stored flags are 0, so each group is three values and six
// numbers make two tiles.
TEST_F(GraphicsTest, TilesheetDrawTilesDefaultsAndLeavesTheListAlone) {
    auto sheet = sheetWithOneTile();
    auto g = rt::make<Graphics>();
    auto data = list({10, 20, 0, 30, 40, 0});
    sheet->drawTiles(g, data);
    ASSERT_EQ(g->commands().size(), 1u);
    EXPECT_EQ(g->commands()[0].flags, 0);
    EXPECT_EQ(data->items, (std::vector<double>{10, 20, 0, 30, 40, 0}));
    // The batch is the command's own: emptying the list afterwards changes nothing drawn.
    data->clear();
    EXPECT_EQ(g->batch(g->commands()[0]).tiles().size(), 2u);
    // The second tile's x is the fourth number of the list, 30, narrowed to float.
    EXPECT_EQ(g->batch(g->commands()[0]).tiles()[1].x, 30.0f);
}

// Each drawTiles appends its own Tiles command after what is already recorded, and nothing is
// merged. The rect's two commands stay at 0 and 1, and the batches at 2 and 3 keep one tile and
// two tiles.
TEST_F(GraphicsTest, DrawTilesAddsToWhatTheGraphicsHolds) {
    auto g = rt::make<Graphics>();
    g->beginFill(0);
    g->drawRect(0, 0, 1, 1);
    auto sheet = sheetWithOneTile();
    sheet->drawTiles(g, list({0, 0, 0}));
    sheet->drawTiles(g, list({0, 0, 0, 1, 1, 0}));
    ASSERT_EQ(g->commands().size(), 4u);
    EXPECT_EQ(g->batch(g->commands()[2]).tiles().size(), 1u);
    EXPECT_EQ(g->batch(g->commands()[3]).tiles().size(), 2u);
}

// A null sheet or a null list records no command at all, unlike an empty list, which records one
// with an empty batch.
TEST_F(GraphicsTest, NullSheetOrListAddsNothing) {
    auto g = rt::make<Graphics>();
    g->drawTiles(nullptr, list({0, 0, 0}));
    g->drawTiles(sheetWithOneTile(), nullptr);
    EXPECT_TRUE(g->commands().empty());
}

// [SECTION] Group layouts

struct Expect {
    // The expected packed tile: the position, the 2x2 matrix a, b, c, d, the tint r, g, bl, and
    // alpha.
    float x, y, a, b, c, d, r, g, bl, alpha;
};

// One layout case: the flags that choose which values a group carries, one such group, and the
// tile it must pack into.
struct LayoutCase {
    const char* name;
    int32_t flags;
    std::vector<double> group;
    Expect want;
};

// Each case name starts with the group length its flags imply. For example, TILE_ROTATION alone
// gives four values: x, y, tile index and angle.
TEST_F(GraphicsTest, GroupLayoutsPackRight) {
    // For a quarter turn, a = cos = 0, b = sin = 1, c = -sin = -1 and d = cos = 0. With scale 3 in
    // the flags-15 case, each entry is multiplied by 3, giving 0, 3, -3, 0.
    const double half = std::numbers::pi / 2;
    // Where a flag is off, the tile gets the identity matrix 1, 0, 0, 1 and the tint 1, 1, 1, 1.
    // In the clamp case red -1 becomes 0, green 2 becomes 1 and alpha 7 becomes 1, while blue .5
    // passes unchanged.
    const LayoutCase cases[] = {
        {"3: position only", 0, {5, 6, 0}, {5, 6, 1, 0, 0, 1, 1, 1, 1, 1}},
        {"4: scale", Tilesheet::TILE_SCALE, {5, 6, 0, 2}, {5, 6, 2, 0, 0, 2, 1, 1, 1, 1}},
        {"4: rotation a quarter turn", Tilesheet::TILE_ROTATION, {5, 6, 0, half}, {5, 6, 0, 1, -1, 0, 1, 1, 1, 1}},
        {"7: tint and alpha", Tilesheet::TILE_RGB | Tilesheet::TILE_ALPHA, {5, 6, 0, .25, .5, .75, .5},
         {5, 6, 1, 0, 0, 1, .25, .5, .75, .5}},
        {"7: 2x2 transform", Tilesheet::TILE_TRANS_2x2, {5, 6, 0, 1, 2, 3, 4}, {5, 6, 1, 2, 3, 4, 1, 1, 1, 1}},
        {"9: the program's 15", 15, {5, 6, 0, 3, half, .1, .2, .3, .4},
         {5, 6, 0, 3, -3, 0, .1f, .2f, .3f, .4f}},
        {"11: 2x2 with tint and alpha", Tilesheet::TILE_TRANS_2x2 | Tilesheet::TILE_RGB | Tilesheet::TILE_ALPHA,
         {5, 6, 0, 1, 2, 3, 4, .1, .2, .3, .4}, {5, 6, 1, 2, 3, 4, .1f, .2f, .3f, .4f}},
        // With TILE_TRANS_2x2 the scale and rotation flags select nothing.
        {"7: 2x2 overrides scale and rotation", Tilesheet::TILE_TRANS_2x2 | 3, {5, 6, 0, 1, 0, 0, 1},
         {5, 6, 1, 0, 0, 1, 1, 1, 1, 1}},
        {"tint beyond 0..1 is clamped", Tilesheet::TILE_RGB | Tilesheet::TILE_ALPHA, {5, 6, 0, -1, 2, .5, 7},
         {5, 6, 1, 0, 0, 1, 0, 1, .5, 1}},
    };
    auto sheet = sheetWithOneTile();
    for (const LayoutCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Two groups, so a stride error would show in the second.
        std::vector<double> data = k.group;
        data.insert(data.end(), k.group.begin(), k.group.end());
        // With the group {5, 6, 0}, the data becomes {5, 6, 0, 105, 6, 0}. Reading it at the wrong
        // stride would put the wrong numbers into tile 1.
        data[k.group.size()] += 100;
        auto g = rt::make<Graphics>();
        g->drawTiles(sheet, list(data), false, k.flags);
        const auto& b = g->batch(g->commands().at(0));
        ASSERT_EQ(b.tiles().size(), 2u);
        EXPECT_EQ(b.skipped(), 0u);
        for (int i = 0; i < 2; ++i) {
            const NmeTileInstance& t = b.tiles()[i];
            EXPECT_FLOAT_EQ(t.x, k.want.x + (i ? 100 : 0));
            EXPECT_FLOAT_EQ(t.y, k.want.y);
            EXPECT_NEAR(t.a, k.want.a, 1e-6);
            EXPECT_NEAR(t.b, k.want.b, 1e-6);
            EXPECT_NEAR(t.c, k.want.c, 1e-6);
            EXPECT_NEAR(t.d, k.want.d, 1e-6);
            EXPECT_NEAR(t.tintR, k.want.r, 1e-6);
            EXPECT_NEAR(t.tintG, k.want.g, 1e-6);
            EXPECT_NEAR(t.tintB, k.want.bl, 1e-6);
            EXPECT_NEAR(t.alpha, k.want.alpha, 1e-6);
            // Every case uses tile 0 of sheetWithOneTile, so the width of 32 and the centre at 16
            // are expected whatever the flags.
            EXPECT_EQ(t.w, 32.0f);
            EXPECT_EQ(t.cx, 16.0f) << "the tile's centre is the pivot";
        }
    }
}

TEST_F(GraphicsTest, RotationMatchesSinAndCosOverManyTurns) {
    // The packer has its own sin/cos; it must agree with libm wherever particles drift to.
    auto sheet = sheetWithOneTile();
    std::vector<double> data;
    // The angles range from tiny, through negative, past many turns, up to 5e9 radians. At every
    // one of them the packer's values must match std::cos and std::sin within 1e-6.
    const double angles[] = {0, 1e-9, 0.5, -0.7, std::numbers::pi / 4, 3 * std::numbers::pi / 4, -std::numbers::pi, 10, -123.456, 1e6 + 0.3, 5e9};
    // Each group is x, y, tile index and angle, the four values that TILE_ROTATION selects.
    for (double r : angles) data.insert(data.end(), {0, 0, 0, r});
    auto g = rt::make<Graphics>();
    g->drawTiles(sheet, list(data), false, Tilesheet::TILE_ROTATION);
    const auto tiles = g->batch(g->commands()[0]).tiles();
    ASSERT_EQ(tiles.size(), std::size(angles));
    for (size_t i = 0; i < tiles.size(); ++i) {
        // b and c are the sine entries with opposite signs, the same pattern as the quarter-turn
        // layout case.
        EXPECT_NEAR(tiles[i].a, std::cos(angles[i]), 1e-6) << angles[i];
        EXPECT_NEAR(tiles[i].b, std::sin(angles[i]), 1e-6) << angles[i];
        EXPECT_NEAR(tiles[i].c, -std::sin(angles[i]), 1e-6) << angles[i];
    }
}

// A bad group is counted in skipped and left out, while the groups around it are still packed.
// Every case uses flags 15, so a group is nine values: x, y, index, scale, rotation, red, green,
// blue, alpha.
TEST_F(GraphicsTest, BadGroupsAreSkippedAndTheRestKept) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<double> data;  // groups of 9 (flags 15)
        size_t kept;
        uint32_t skipped;
    } cases[] = {
        {"cut-off tail", {2, 1, 0, 1, 0, 1, 1, 1, 1, /*tail*/ 1, 2, 0, 1}, 1, 1},
        {"tile index out of range", {1, 1, 1, 1, 0, 1, 1, 1, 1, 2, 2, 0, 1, 0, 1, 1, 1, 1}, 1, 1},
        {"negative tile index", {1, 1, -1, 1, 0, 1, 1, 1, 1}, 0, 1},
        {"NaN tile index", {1, 1, nan, 1, 0, 1, 1, 1, 1}, 0, 1},
        {"NaN position", {nan, 1, 0, 1, 0, 1, 1, 1, 1, 2, 2, 0, 1, 0, 1, 1, 1, 1}, 1, 1},
        {"infinite scale", {1, 1, 0, inf, 0, 1, 1, 1, 1}, 0, 1},
        {"infinite rotation", {1, 1, 0, 1, -inf, 1, 1, 1, 1}, 0, 1},
        {"NaN alpha", {1, 1, 0, 1, 0, 1, 1, 1, nan}, 0, 1},
        {"beyond float range", {1e300, 1, 0, 1, 0, 1, 1, 1, 1}, 0, 1},
        {"shorter than one group", {1, 2}, 0, 1},
        {"empty", {}, 0, 0},
    };
    auto sheet = sheetWithOneTile();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto g = rt::make<Graphics>();
        // In the cut-off case, 13 values make one whole group plus four left over, and the
        // leftover counts as one skipped group. Two values, fewer than a group, count the same
        // way, and an empty list skips nothing. The sheet has one tile, so index 1 is out of
        // range. 1e300 is finite as a double but not as a float.
        g->drawTiles(sheet, list(k.data), true, 15);
        const auto& b = g->batch(g->commands().at(0));
        EXPECT_EQ(b.tiles().size(), k.kept);
        EXPECT_EQ(b.skipped(), k.skipped);
        // Every good group in these cases has x equal to 2. A kept tile with any other x therefore
        // came from a group that should have been skipped.
        for (const NmeTileInstance& t : b.tiles()) EXPECT_EQ(t.x, 2.0f) << "only the good group survives";
    }
}

// A sheet with a bitmap but no tile rects still records a Tiles command. The one group names index
// 0, which does not exist, so it is counted as skipped.
TEST_F(GraphicsTest, SheetWithoutTilesDrawsNothing) {
    auto sheet = rt::make<Tilesheet>(rt::make<nme::BitmapData>(8, 8));
    auto g = rt::make<Graphics>();
    g->drawTiles(sheet, list({0, 0, 0}));
    EXPECT_EQ(g->batch(g->commands()[0]).tiles().size(), 0u);
    EXPECT_EQ(g->batch(g->commands()[0]).skipped(), 1u);
}

TEST_F(GraphicsTest, SecondTileAndItsCentre) {
    auto sheet = rt::make<Tilesheet>(rt::make<nme::BitmapData>(64, 32));
    sheet->addTileRect(rt::make<nme::Rectangle>(0, 0, 32, 32), rt::make<nme::Point>(16, 16));
    sheet->addTileRect(rt::make<nme::Rectangle>(32, 4, 20, 10));  // no centre: its top-left
    auto g = rt::make<Graphics>();
    // Tile rects are numbered in the order they were added. The list draws index 1 first, so
    // tiles[0] carries the 20x10 rect at 32, 4 with centre 0, and tiles[1] carries the first rect
    // with its centre at 16.
    g->drawTiles(sheet, list({0, 0, 1, 0, 0, 0}));
    const auto tiles = g->batch(g->commands()[0]).tiles();
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].sx, 32.0f);
    EXPECT_EQ(tiles[0].sy, 4.0f);
    EXPECT_EQ(tiles[0].w, 20.0f);
    EXPECT_EQ(tiles[0].h, 10.0f);
    EXPECT_EQ(tiles[0].cx, 0.0f);
    EXPECT_EQ(tiles[1].cx, 16.0f);
}

TEST_F(GraphicsTest, SteadyFramesReuseTheirStorage) {
    // What the frame step does each frame: clear, one drawTiles of 9-value groups, empty the
    // list. After the first frame neither the command list nor the batch may grow again.
    auto sheet = sheetWithOneTile();
    auto g = rt::make<Graphics>();
    auto data = rt::make<rt::FloatArray>();
    const NmeTileInstance* firstBuffer = nullptr;
    size_t cap = 0, cmdCap = 0;
    for (int frame = 0; frame < 5; ++frame) {
        // A thousand nine-value groups each frame: x is the group number, followed by tile 0,
        // scale 1, angle 0, and white, opaque tint.
        for (int i = 0; i < 1000; ++i) data->items.insert(data->items.end(), {double(i), 1, 0, 1, 0, 1, 1, 1, 1});
        g->clear();
        sheet->drawTiles(g, data, true, 15);
        // Splicing from 0 over the whole length empties the list, so the next frame's insert
        // starts from nothing.
        data->splice(0, data->length());
        const auto& b = g->batch(g->commands()[0]);
        ASSERT_EQ(b.tiles().size(), 1000u);
        // The first frame records the baseline: the batch's buffer address, the batch capacity and
        // the command list's capacity. Every later frame must match all three.
        if (frame == 0) {
            firstBuffer = b.tiles().data();
            cap = b.capacity();
            cmdCap = g->commandCapacity();
        } else {
            EXPECT_EQ(b.tiles().data(), firstBuffer) << "frame " << frame;
            EXPECT_EQ(b.capacity(), cap);
            EXPECT_EQ(g->commandCapacity(), cmdCap);
            // One pooled batch across frames: clear keeps the batch, and the next drawTiles takes
            // it again with the same buffer.
            EXPECT_EQ(g->batchPoolSize(), 1u);
        }
    }
}

// [SECTION] By name

TEST_F(GraphicsTest, ByNameFaceDrawsAndReadsConstants) {
    auto g = rt::make<Graphics>();
    // Each field fetched by name is called with rt::Values, and arguments left out get the same
    // defaults as the direct calls.
    rt::call(g->getField("beginFill"), {rt::Value(0xFF00FF)});
    rt::call(g->getField("lineStyle"), {rt::Value(2), rt::Value(0x00FF00), rt::Value(0.5)});
    rt::call(g->getField("drawCircle"), {rt::Value(1), rt::Value(2), rt::Value(3)});
    ASSERT_EQ(g->commands().size(), 3u);
    EXPECT_EQ(g->commands()[0].args[1], 1.0) << "a left-out alpha is absent, so 1";
    EXPECT_EQ(g->commands()[1].args[2], 0.5);
    // The miter limit is 3 here as well, though only three arguments were passed.
    EXPECT_EQ(g->commands()[1].args[6], 3.0);
    rt::call(g->getField("clear"), {});
    EXPECT_TRUE(g->commands().empty());

    auto sheet = sheetWithOneTile();
    // Passing true for smoothing adds TILE_SMOOTH to 15, just as sheet->drawTiles does.
    rt::call(g->getField("drawTiles"), {rt::Value(sheet), rt::Value(list({1, 2, 0})), rt::Value(true), rt::Value(15)});
    ASSERT_EQ(g->commands().size(), 1u);
    EXPECT_EQ(g->commands()[0].flags, 15 | 4096);

    // The tile constants read as fields of the instance, setField on them throws rt::Error, and an
    // unknown name yields a null Value rather than an error.
    EXPECT_EQ(g->getField("TILE_SMOOTH"), rt::Value(4096));
    EXPECT_EQ(g->getField("TILE_TRANS_2x2"), rt::Value(16));
    EXPECT_THROW(g->setField("TILE_SMOOTH", rt::Value(1)), rt::Error);
    EXPECT_TRUE(g->getField("noSuchName").isNull());
}

}  // namespace
