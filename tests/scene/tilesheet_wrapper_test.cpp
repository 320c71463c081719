// tilesheet_wrapper_test.cpp: the demo's tile sheet: its start-up entry, the flag copies
// that only reflection reaches, the do-nothing hooks, clearing a Graphics, the hand-over of
// a batch to Graphics, and its reflective face. How Graphics packs a batch is nme's to test.
//
// Index: [SECTION] init, [SECTION] Flag copies, [SECTION] Hooks and names,
//        [SECTION] Creation, [SECTION] Drawing
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "nme/graphics.hpp"
#include "nme/render.hpp"
#include "scene/tilesheet_wrapper.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

using scene::ZelTilesheetWrapper;

class WrapperTest : public apptest::AppTest {
protected:
    // Putting the reset before the base tear-down means the copies are back at 1, 2, 4 and 8
    // whatever the framework's own tear-down then does.
    void TearDown() override {
        // Some cases write the flag copies by name; the next case expects them as start-up left them.
        ZelTilesheetWrapper::initStatics();
        AppTest::TearDown();
    }

    // A 32 by 32 bitmap with transparency on, every pixel filled with 0, so it starts fully
    // transparent.
    static rt::Ref<nme::BitmapData> bitmap32() { return rt::make<nme::BitmapData>(32, 32, true, 0u); }
    // Tile 0 covers the whole bitmap with its centre at (16, 16), the same tile the scene's
    // constructor gives its sheet; the drawing tests rely on this single tile existing.
    static rt::Ref<ZelTilesheetWrapper> sheetWithTile0() {
        auto w = rt::make<ZelTilesheetWrapper>(bitmap32());
        w->addTileRect(rt::make<nme::Rectangle>(0, 0, 32, 32), rt::make<nme::Point>(16, 16));
        return w;
    }
    // Reads go through the class's reflective table rather than the C++ statics, which is how a
    // name-based caller sees them.
    static rt::Value classRead(std::string_view name) { return ZelTilesheetWrapper::staticClass().read(name); }

    // A write that returns normally is a failure; an rt::Error must carry exactly "Invalid field:"
    // plus the name, so "nope" gives "Invalid field:nope". Other exception types are not caught
    // and end the case.
    static void expectInvalidField(const std::function<void()>& write, const std::string& name) {
        try {
            write();
            ADD_FAILURE() << "no error for " << name;
        } catch (const rt::Error& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid field:" + name);
        }
    }
};

// [SECTION] init --------------------------------------------------------------------------

struct CallLog {
    // Counts calls; arity and firstArgs get one entry per call, in call order.
    int calls = 0;
    std::vector<size_t> arity;
    std::vector<rt::Value> firstArgs;
    // The function captures this, so the CallLog must outlive every call of the value it returns.
    // It answers "dropped", which the init tests show is discarded.
    rt::Value asFunction() {
        return rt::Value(rt::function([this](rt::Args a) {
            ++calls;
            arity.push_back(a.size());
            firstArgs.push_back(a[0]);
            return rt::Value("dropped");
        }));
    }
};

// The loop runs once with a real stage and once with a null Ref, each with a fresh log, so the
// counts checked belong to that one init call.
TEST_F(WrapperTest, InitCallsItsCallbackOnceWithOneNullBeforeReturning) {
    auto stage = rt::make<nme::Stage>(800, 600, 0, 60);
    for (const rt::Ref<nme::Stage>& s : {stage, rt::Ref<nme::Stage>()}) {
        CallLog log;
        ZelTilesheetWrapper::init(s, log.asFunction());
        ASSERT_EQ(log.calls, 1) << (s ? "with a stage" : "with a null stage");
        EXPECT_EQ(log.arity[0], 1u);
        EXPECT_TRUE(log.firstArgs[0].isNull());
    }
    // The stage is neither read nor kept: the stage object is as it was.
    EXPECT_EQ(stage->refCount(), 1u);
    EXPECT_EQ(stage->numChildren(), 0);
}

// The first call passes a string where the stage goes, the second a null; each logs separately,
// showing the second call sees nothing left from the first.
TEST_F(WrapperTest, InitByNameAnswersNullAndKeepsNoState) {
    rt::Value init = classRead("init");
    CallLog first, second;
    // An argument that is not a stage is taken as a null stage.
    EXPECT_TRUE(rt::call(init, {rt::Value("not a stage"), first.asFunction()}).isNull());
    EXPECT_TRUE(rt::call(init, {rt::Value(), second.asFunction()}).isNull());
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.arity[0], 1u);
    EXPECT_TRUE(second.firstArgs[0].isNull());
}

// Three routes reach the same error: the C++ call with an empty Value, the reflective call with
// explicit nulls, and the reflective call with no arguments at all.
TEST_F(WrapperTest, InitWithANullCallbackRaisesNullFunctionPointer) {
    auto expectNullFunction = [](const std::function<void()>& f, const char* how) {
        try {
            f();
            ADD_FAILURE() << how;
        } catch (const rt::Error& e) {
            EXPECT_STREQ(e.what(), "Null Function Pointer") << how;
        }
    };
    expectNullFunction([] { ZelTilesheetWrapper::init(nullptr, rt::Value()); }, "direct");
    expectNullFunction([] { rt::call(classRead("init"), {rt::Value(), rt::Value()}); }, "by name");
    // Leaving the callback out is the same as passing null.
    expectNullFunction([] { rt::call(classRead("init"), {}); }, "by name, no arguments");
}

TEST_F(WrapperTest, AnErrorOutOfTheCallbackPassesOutUnchanged) {
    auto payload = rt::make<rt::StringMap>();
    // The error wraps the map itself, so identity, not content, is compared below.
    rt::Value throwsError(rt::function([&](rt::Args) -> rt::Value { throw rt::Error(rt::Value(payload)); }));
    try {
        ZelTilesheetWrapper::init(nullptr, throwsError);
        ADD_FAILURE() << "nothing raised";
    } catch (const rt::Error& e) {
        // The same thrown value, not a copy or a message made from it.
        EXPECT_EQ(e.value().asObject(), payload.get());
    }
    // Exceptions that are not the model's own are not translated either.
    rt::Value throwsOther(rt::function([](rt::Args) -> rt::Value { throw std::out_of_range("callback"); }));
    // std::out_of_range reaches the test through rt::call too, so neither init nor rt::call
    // converts foreign exceptions into rt::Error.
    EXPECT_THROW(rt::call(classRead("init"), {rt::Value(), throwsOther}), std::out_of_range);
}

// [SECTION] Flag copies -------------------------------------------------------------------

TEST_F(WrapperTest, FlagCopiesReadTheFrameworksValues) {
    // The four values are distinct bits, so they combine by addition: all four make 15, the layout
    // used in the drawing rows.
    const std::pair<const char*, int32_t> flags[] = {
        {"TILE_SCALE", 1}, {"TILE_ROTATION", 2}, {"TILE_RGB", 4}, {"TILE_ALPHA", 8}};
    auto instance = rt::make<ZelTilesheetWrapper>(rt::blank);
    for (const auto& [name, value] : flags) {
        rt::Value byClass = classRead(name);
        // The class read is checked for integer type strictly; the instance read goes through
        // toInt, so there only the number is compared.
        ASSERT_TRUE(byClass.isInt()) << name;
        EXPECT_EQ(byClass.asInt(), value) << name;
        EXPECT_EQ(rt::toInt(instance->getField(name)), value) << name;
    }
}

TEST_F(WrapperTest, WritingAFlagByNameChangesTheCopyAloneAndAnswersTheValuePassed) {
    const rt::Class& c = ZelTilesheetWrapper::staticClass();
    rt::Value answer = c.write("TILE_RGB", rt::Value(7));
    EXPECT_TRUE(answer.isInt());
    EXPECT_EQ(answer.asInt(), 7);
    EXPECT_EQ(rt::toInt(c.read("TILE_RGB")), 7);
    // The C++ static follows the reflective write; TearDown sets it back to 4 for the next case.
    EXPECT_EQ(ZelTilesheetWrapper::TILE_RGB, 7);
    // The framework's constant, in C++ and by name, stays what it was.
    EXPECT_EQ(nme::Tilesheet::TILE_RGB, 4);
    EXPECT_EQ(rt::toInt(nme::Tilesheet::staticClass().read("TILE_RGB")), 4);
    // The other copies are untouched.
    EXPECT_EQ(ZelTilesheetWrapper::TILE_ALPHA, 8);
}

// Stored forms: null gives 0, 7.9 gives 7 and -7.9 gives -7 (truncation toward zero), true gives
// 1, " -3px" gives -3 (leading space skipped, trailing letters dropped), "x", NaN and a list give
// 0.
TEST_F(WrapperTest, FlagWritesTakeTheIntegerFormButAnswerWhatWasPassed) {
    struct Row {
        rt::Value in;
        int32_t stored;
    };
    const Row rows[] = {
        {rt::Value(), 0},          {rt::Value(7.9), 7},    {rt::Value(-7.9), -7},  {rt::Value(true), 1},
        {rt::Value(" -3px"), -3},  {rt::Value("x"), 0},    {rt::Value(std::nan("")), 0},
        {rt::Value(rt::make<rt::FloatArray>()), 0},
    };
    auto instance = rt::make<ZelTilesheetWrapper>(rt::blank);
    for (const Row& r : rows) {
        rt::Value answer = instance->setField("TILE_SCALE", r.in);
        EXPECT_EQ(answer.type(), r.in.type()) << rt::toText(r.in);
        // NaN never equals itself, so for that row only the type of the answer is checked.
        EXPECT_TRUE(answer == r.in || (r.in.isFloat() && std::isnan(r.in.asFloat()))) << rt::toText(r.in);
        EXPECT_EQ(ZelTilesheetWrapper::TILE_SCALE, r.stored) << rt::toText(r.in);
        // After every write the framework's own TILE_SCALE is still 1: only the wrapper's copy
        // changes.
        EXPECT_EQ(nme::Tilesheet::TILE_SCALE, 1);
    }
}

// [SECTION] Hooks and names ---------------------------------------------------------------

TEST_F(WrapperTest, OperationNamesAreNotWritable) {
    // The bitmap reference is kept so the end of the case can show no failed write replaced it.
    auto w = rt::make<ZelTilesheetWrapper>(bitmap32());
    const rt::Ref<nme::BitmapData> before = w->nmeBitmap;
    // The wrapper's own four, and the inherited operations that a write must not replace either.
    for (const char* name : {"init", "clearGraphics", "fixTextureSize", "setAntiAliasing", "drawTiles", "addTileRect"}) {
        expectInvalidField([&] { w->setField(name, rt::Value(1)); }, name);
        // The same names are also written through the class, with a null value.
        expectInvalidField([&] { ZelTilesheetWrapper::staticClass().write(name, rt::Value()); }, name);
        EXPECT_FALSE(w->getField(name).isNull()) << name;  // still an operation
    }
    // Names that only look like one of its own.
    for (const char* name : {"tile_rgb", "TILE_RGB ", "nmebitmap", ""})
        expectInvalidField([&] { w->setField(name, rt::Value(1)); }, name);
    // After all the rejected writes, the bitmap and the TILE_RGB copy still hold their start-up
    // values; 4 is the framework's.
    EXPECT_EQ(w->nmeBitmap, before);
    EXPECT_EQ(ZelTilesheetWrapper::TILE_RGB, 4);
}

TEST_F(WrapperTest, ReadsByName) {
    auto bmp = bitmap32();
    auto w = rt::make<ZelTilesheetWrapper>(bmp);
    EXPECT_EQ(w->getField("nmeBitmap").asObject(), bmp.get());
    EXPECT_TRUE(rt::cast<nme::TileRectList>(w->getField("nmeHandle")));
    // Names that differ by case or a trailing space, the empty name, and another class's name all
    // read null instead of raising.
    for (const char* name : {"nope", "tile_rgb", "NmeBitmap", "nmeBitmap ", "", "TestTilesheet"})
        EXPECT_TRUE(w->getField(name).isNull()) << name;
    // Every read of an operation name is a new function value.
    EXPECT_FALSE(w->getField("clearGraphics") == w->getField("clearGraphics"));
    EXPECT_FALSE(classRead("init") == classRead("init"));
}

TEST_F(WrapperTest, ReflectiveFace) {
    const rt::Class& c = ZelTilesheetWrapper::staticClass();
    EXPECT_EQ(c.shortClassName(), "ZelTilesheetWrapper");
    // Package path of any depth, whose last segment is the program's.
    const std::string suffix = ".zelLumoLib.ZelTilesheetWrapper";
    // Guards the substr below, which would throw for a name shorter than the suffix.
    ASSERT_GE(c.name().size(), suffix.size());
    EXPECT_EQ(c.name().substr(c.name().size() - suffix.size()), suffix) << c.name();
    // The full name is registered and resolves to this very class object.
    EXPECT_EQ(rt::Registry::get().find(c.name()), &c);

    // An assertion, since the next line dereferences the superclass.
    ASSERT_EQ(c.super(), &nme::TilesheetStage3D::staticClass());
    EXPECT_EQ(c.super()->super(), &nme::Tilesheet::staticClass());

    // Only members marked static, in declaration order: four flag copies then three operations.
    std::vector<std::string> ownStatics;
    for (const rt::Member& m : c.members())
        if (m.isStatic()) ownStatics.push_back(m.name);
    EXPECT_EQ(ownStatics, (std::vector<std::string>{"TILE_SCALE", "TILE_ROTATION", "TILE_RGB", "TILE_ALPHA", "init",
                                                    "fixTextureSize", "setAntiAliasing"}));
    // Its only own instance member is clearGraphics; nmeHandle and nmeBitmap are not declared
    // here.
    EXPECT_EQ(c.memberNames(), (std::vector<std::string>{"clearGraphics"}));
    // Through the chain each name comes once, the framework's first.
    std::vector<std::string> all = c.staticNames();
    for (const std::string& n : ownStatics) EXPECT_EQ(std::count(all.begin(), all.end(), n), 1) << n;
    // The four flag names also exist on nme::Tilesheet, so they keep the framework's position;
    // only the three operations new to the wrapper end the list.
    EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
              (std::vector<std::string>{"init", "fixTextureSize", "setAntiAliasing"}));

    auto w = rt::make<ZelTilesheetWrapper>(bitmap32());
    // The two fields come from the superclasses, since the wrapper declares no instance field of
    // its own.
    EXPECT_EQ(w->fieldList(), (std::vector<std::string>{"nmeHandle", "nmeBitmap"}));
    EXPECT_EQ(w->shortName(), "ZelTilesheetWrapper");
    EXPECT_TRUE(w->is(nme::Tilesheet::staticClass()));
    EXPECT_TRUE(w->is(nme::TilesheetStage3D::staticClass()));
    // The class test fails for a plain TilesheetStage3D: only the wrapper or a subclass passes.
    EXPECT_FALSE(c.test(rt::make<nme::TilesheetStage3D>(bitmap32()).get()));
}

TEST_F(WrapperTest, ConfigurationHooksChangeNothingAndAnswerNull) {
    auto w = sheetWithTile0();
    const rt::Ref<nme::BitmapData> bmp = w->nmeBitmap;
    // Revision and a pixel copy are taken first, so any redraw or resize by a hook would show in
    // the checks below.
    const uint64_t revision = bmp->revision();
    const std::vector<uint32_t> pixels = bmp->pixels();
    const double inf = std::numeric_limits<double>::infinity();
    // Argument lists cover none, nulls, a negative size, an infinite size, a string size, and a
    // NaN with an extra argument.
    const std::vector<rt::Value> fixArgs[] = {
        {},
        {rt::Value(), rt::Value()},
        {rt::Value(bmp), rt::Value(-1)},
        {rt::Value(bmp), rt::Value(inf)},
        {rt::Value(w), rt::Value("4096")},
        {rt::Value("x"), rt::Value(std::nan("")), rt::Value(3)},
    };
    for (const auto& args : fixArgs) EXPECT_TRUE(rt::call(classRead("fixTextureSize"), args).isNull());
    const std::vector<rt::Value> aaArgs[] = {{}, {rt::Value()}, {rt::Value(-5)}, {rt::Value(1e300)}, {rt::Value("on")}};
    for (const auto& args : aaArgs) EXPECT_TRUE(rt::call(classRead("setAntiAliasing"), args).isNull());
    // The C++ entries are called directly with extremes as well, a null bitmap and the lowest
    // int32.
    ZelTilesheetWrapper::fixTextureSize(nullptr, 0);
    ZelTilesheetWrapper::setAntiAliasing(INT32_MIN);

    EXPECT_EQ(bmp->width(), 32);
    EXPECT_EQ(bmp->height(), 32);
    EXPECT_EQ(bmp->revision(), revision);
    EXPECT_EQ(bmp->pixels(), pixels);
    EXPECT_EQ(w->nmeBitmap, bmp);
    EXPECT_EQ(w->tileCount(), 1u);
    // The flag copies still match the framework's values, so neither hook touches them.
    for (const char* name : {"TILE_SCALE", "TILE_ROTATION", "TILE_RGB", "TILE_ALPHA"})
        EXPECT_EQ(classRead(name), nme::Tilesheet::staticClass().read(name)) << name;
}

// [SECTION] Creation ----------------------------------------------------------------------

TEST_F(WrapperTest, CreationByReflectionTakesTheFirstArgumentAsTheBitmap) {
    const rt::Class& c = ZelTilesheetWrapper::staticClass();
    auto bmp = bitmap32();
    // The trailing "extra" argument is ignored.
    auto w = rt::cast<ZelTilesheetWrapper>(rt::Value(c.createInstance({rt::Value(bmp), rt::Value("extra")})));
    ASSERT_TRUE(w);
    EXPECT_EQ(&w->getClass(), &c);
    EXPECT_EQ(w->nmeBitmap, bmp);
    EXPECT_TRUE(w->nmeHandle);
    // Construction adds no tile; tile 0 exists only after addTileRect, as sheetWithTile0 does.
    EXPECT_EQ(w->tileCount(), 0u);

    // Nothing, or not a bitmap: a sheet without a source, which must still take tiles and
    // draw (nothing) rather than crash.
    for (const std::vector<rt::Value>& args :
         {std::vector<rt::Value>{}, {rt::Value("not a bitmap")}, {rt::Value(), rt::Value(bmp)}}) {
        // The third list has null first and the bitmap second: only the first position counts, so
        // it too gives no bitmap.
        auto empty = rt::cast<ZelTilesheetWrapper>(rt::Value(c.createInstance(args)));
        ASSERT_TRUE(empty);
        EXPECT_FALSE(empty->nmeBitmap);
        EXPECT_TRUE(empty->getField("nmeBitmap").isNull());
        empty->addTileRect(rt::make<nme::Rectangle>(0, 0, 32, 32), rt::make<nme::Point>(16, 16));
        auto shape = rt::make<nme::Shape>();
        // One three-value group: x = 10, y = 10, tile 0, with no flag values.
        auto data = rt::make<rt::FloatArray>(std::vector<double>{10, 10, 0});
        empty->drawTiles(shape->graphics(), data);
        nme::NullBackend backend;
        nme::renderTree(*shape, 64, 64, 0, backend);
        // NullBackend counts tile draws; zero means a sheet without a bitmap sends nothing to the
        // backend.
        EXPECT_EQ(backend.tileCalls, 0u);
    }
}

TEST_F(WrapperTest, CreationWithoutConstructorLeavesBothFieldsNull) {
    // createEmpty skips the constructor, so neither field is set.
    auto w = rt::cast<ZelTilesheetWrapper>(rt::Value(ZelTilesheetWrapper::staticClass().createEmpty()));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->getField("nmeHandle").isNull());
    EXPECT_TRUE(w->getField("nmeBitmap").isNull());
}

// [SECTION] Drawing -----------------------------------------------------------------------

TEST_F(WrapperTest, ClearGraphicsEmptiesTheGivenGraphicsAloneAndKeepsTheTiles) {
    auto w = sheetWithTile0();
    auto data = rt::make<rt::FloatArray>(std::vector<double>{5, 6, 0});
    auto a = rt::make<nme::Graphics>(), b = rt::make<nme::Graphics>();
    // Each Graphics gets a red rectangle and a tile batch, giving it both vector and tile content.
    for (auto& g : {a, b}) {
        g->beginFill(0xFF0000);
        g->drawRect(0, 0, 4, 4);
        g->endFill();
        w->drawTiles(g, data);
    }
    // b's command count is kept to show that clearing a leaves b untouched.
    const size_t bCommands = b->commands().size();

    w->clearGraphics(a);
    EXPECT_TRUE(a->commands().empty());
    EXPECT_FALSE(a->hasVector());
    EXPECT_EQ(b->commands().size(), bCommands);
    EXPECT_TRUE(b->hasVector());
    EXPECT_EQ(w->tileCount(), 1u);

    // The sheet still has tile 0: a batch drawn afterwards takes its rectangle and centre.
    w->drawTiles(a, data);
    ASSERT_EQ(a->commands().size(), 1u);
    // The batch's one tile sits at the group's (5, 6) and takes tile 0's 32 by 32 size and (16,
    // 16) centre.
    const auto tiles = a->batch(a->commands()[0]).tiles();
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].x, 5.0f);
    EXPECT_EQ(tiles[0].y, 6.0f);
    EXPECT_EQ(tiles[0].w, 32.0f);
    EXPECT_EQ(tiles[0].h, 32.0f);
    EXPECT_EQ(tiles[0].cx, 16.0f);
    EXPECT_EQ(tiles[0].cy, 16.0f);
}

TEST_F(WrapperTest, ClearGraphicsByName) {
    auto w = sheetWithTile0();
    auto g = rt::make<nme::Graphics>();
    g->drawRect(0, 0, 1, 1);
    EXPECT_TRUE(rt::call(w->getField("clearGraphics"), {rt::Value(g)}).isNull());
    EXPECT_TRUE(g->commands().empty());
    // What is not a Graphics reaches clearGraphics as null, which clears nothing.
    for (const rt::Value& v : {rt::Value(), rt::Value(3), rt::Value(rt::make<nme::Sprite>()), rt::Value(w)})
        EXPECT_TRUE(rt::call(w->getField("clearGraphics"), {v}).isNull()) << rt::toText(v);
    // Clearing, by any argument, leaves the sheet's tile list as it was.
    EXPECT_EQ(w->tileCount(), 1u);
}

TEST_F(WrapperTest, DrawTilesAddsTheSmoothBitOnlyWhenSmoothing) {
    auto w = sheetWithTile0();
    // One group of the 15-flag layout: x, y, tile, scale, rotation, r, g, b, a.
    auto data = rt::make<rt::FloatArray>(std::vector<double>{1, 2, 0, 1, 0, 1, 1, 1, 1});
    struct Row {
        const char* what;
        std::function<void(const rt::Ref<nme::Graphics>&)> draw;
        int32_t flags;
        bool smooth;
    };
    // 4096 is the smooth bit: smoothing with 15 gives 4111 and sets smooth() on the batch; without
    // smoothing the flags pass through unchanged, and with both absent they are 0.
    const Row rows[] = {
        {"smooth, 15", [&](const auto& g) { w->drawTiles(g, data, true, 15); }, 15 + 4096, true},
        {"not smooth, 15", [&](const auto& g) { w->drawTiles(g, data, false, 15); }, 15, false},
        {"both absent", [&](const auto& g) { w->drawTiles(g, data); }, 0, false},
        {"by name, smooth true, 15",
         [&](const auto& g) { rt::call(w->getField("drawTiles"), {rt::Value(g), rt::Value(data), rt::Value(true), rt::Value(15)}); },
         15 + 4096, true},
        {"by name, smooth absent, 15",
         [&](const auto& g) { rt::call(w->getField("drawTiles"), {rt::Value(g), rt::Value(data), rt::Value(), rt::Value(15)}); },
         15, false},
        {"by name, both absent",
         [&](const auto& g) { rt::call(w->getField("drawTiles"), {rt::Value(g), rt::Value(data)}); }, 0, false},
    };
    for (const Row& r : rows) {
        auto g = rt::make<nme::Graphics>();
        r.draw(g);
        ASSERT_EQ(g->commands().size(), 1u) << r.what;
        const nme::GraphicsCommand& c = g->commands()[0];
        EXPECT_EQ(c.op, nme::GraphicsOp::Tiles) << r.what;
        // Flags are compared exactly, so any extra bit fails the row.
        EXPECT_EQ(c.flags, r.flags) << r.what;
        EXPECT_EQ(g->batch(c).smooth(), r.smooth) << r.what;
        // The batch keeps a reference to this sheet, the one whose tiles it draws.
        EXPECT_EQ(g->batch(c).sheet().get(), w.get()) << r.what;
    }
    // The list is handed on, not consumed.
    EXPECT_EQ(data->items, (std::vector<double>{1, 2, 0, 1, 0, 1, 1, 1, 1}));
}

TEST_F(WrapperTest, DrawTilesAddsToWhatTheGraphicsHolds) {
    auto w = sheetWithTile0();
    auto data = rt::make<rt::FloatArray>(std::vector<double>{1, 2, 0});
    auto g = rt::make<nme::Graphics>();
    g->drawRect(0, 0, 1, 1);
    w->drawTiles(g, data);
    // Each drawTiles appends a batch after the existing rectangle, giving three commands.
    w->drawTiles(g, data, true, 0);
    ASSERT_EQ(g->commands().size(), 3u);
    EXPECT_EQ(g->commands()[0].op, nme::GraphicsOp::Rect);
    // Flags 0 with smoothing give the smooth bit alone, 4096.
    EXPECT_EQ(g->commands()[2].flags, 4096);
}

}  // namespace
