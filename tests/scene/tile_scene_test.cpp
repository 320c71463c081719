// tile_scene_test.cpp: the tile scene as its constructor leaves it (label, tile bitmap,
// sheet, particles, empty tile-data list), and its reflective face with the list conversions
// of its fields. The frame step and TestTilesheet.clear are frame_step_test.cpp's.
//
// Index: [SECTION] Construction, [SECTION] The tile, [SECTION] Reflective face,
//        [SECTION] Writes by name, [SECTION] Creation
#include <gtest/gtest.h>

#include <algorithm>

#include "nme/bitmap.hpp"
#include "nme/text.hpp"
#include "scene/tilesheet_wrapper.hpp"
#include "tests/scene/scene_fixture.hpp"

namespace {

using scene::Particle;
using scene::TestTilesheet;
using scene::ZelTilesheetWrapper;
using scenetest::SceneTest;

// A scene that records what its two operations are called with and does nothing else: for
// the function values, whose conversions are only visible from inside the operation.
class RecordingScene : public TestTilesheet {
public:
    explicit RecordingScene(rt::BlankTag b) : TestTilesheet(b) {}
    void init(const rt::Value& text) override { initArgs.push_back(text); }
    void onEnter(const rt::Value& event) override { enterArgs.push_back(event); }
    std::vector<rt::Value> initArgs, enterArgs;
};

void expectInvalidField(rt::Object& o, const std::string& name) {
    try {
        o.setField(name, rt::Value(1));
        ADD_FAILURE() << "no error for " << name;
    } catch (const rt::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid field:" + name);
    }
}

// [SECTION] Construction ------------------------------------------------------------------

TEST_F(SceneTest, ConstructorBuildsLabelSheetParticlesAndAnEmptyList) {
    knownDraws();
    auto s = buildScene();
    ASSERT_TRUE(s);

    ASSERT_TRUE(s->_particles);
    EXPECT_EQ(s->_particles->length(), 40000);
    // Ten draws per particle and nothing else: init ran exactly once.
    EXPECT_EQ(draws, 400000u);

    ASSERT_TRUE(s->_data);
    EXPECT_EQ(s->_data->length(), 0);
    // No room reserved: the first frame grows it.
    EXPECT_EQ(s->_data->items.capacity(), 0u);

    ASSERT_TRUE(s->tilesheet);
    EXPECT_EQ(&s->tilesheet->getClass(), &ZelTilesheetWrapper::staticClass());
    ASSERT_TRUE(s->tilesheet->nmeBitmap);
    EXPECT_EQ(s->tilesheet->nmeBitmap->width(), 32);
    EXPECT_EQ(s->tilesheet->nmeBitmap->height(), 32);
    EXPECT_TRUE(s->tilesheet->nmeBitmap->transparent());

    ASSERT_TRUE(s->_output);
    ASSERT_EQ(s->numChildren(), 1);
    EXPECT_EQ(s->getChildAt(0).get(), s->_output.get());
    EXPECT_EQ(s->_output->parent(), s.get());
    EXPECT_EQ(s->_output->text(), "test tilesheet:");
    EXPECT_EQ(s->_output->autoSize(), nme::TextFieldAutoSize::LEFT);
    EXPECT_EQ(s->_output->x, 0);
    EXPECT_EQ(s->_output->y, 0);

    // Made, not placed: Main.start adds it.
    EXPECT_EQ(s->parent(), nullptr);
    EXPECT_EQ(s->stage(), nullptr);
    // Set-up draws into the shape and the bitmap, never into the scene.
    EXPECT_EQ(s->graphicsIfAny(), nullptr);
}

TEST_F(SceneTest, ParticleKIsTheKthMade) {
    knownDraws();
    auto s = buildScene();
    ASSERT_EQ(s->_particles->length(), 40000);
    for (size_t k = 0; k < 40000; ++k) {
        const Particle& p = *s->_particles->items[k];
        const uint64_t first = 10 * k;
        // The first and the last of its ten draws pin both its place and its order.
        ASSERT_EQ(p.dx, scenetest::SceneTest::drawValue(first) * 2 - 1) << k;
        ASSERT_EQ(p.size, scenetest::SceneTest::drawValue(first + 9) * 1.9 + 0.1) << k;
        ASSERT_EQ(p.x, 320) << k;
        ASSERT_EQ(p.y, 240) << k;
    }
}

TEST_F(SceneTest, ConstructionNeedsTheRootClipOnAStage) {
    // Off the running path: no stage, so the frame step cannot be registered. The error says
    // so instead of dereferencing a null stage.
    TestTilesheet::particleCount = 10;
    EXPECT_THROW(rt::make<TestTilesheet>(), rt::Error);
}

// [SECTION] The tile ----------------------------------------------------------------------

TEST_F(SceneTest, TileBitmapIsAWhiteDiscWithABlackOutlineAndRadius) {
    TestTilesheet::particleCount = 1;
    auto s = buildScene();
    const nme::BitmapData& b = *s->tilesheet->nmeBitmap;
    auto alpha = [&](int x, int y) { return b.getPixel32(x, y) >> 24; };
    auto red = [&](int x, int y) { return (b.getPixel32(x, y) >> 16) & 0xFF; };

    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(alpha(x, y), 0u) << x << "," << y;
    // Outside the outline (radius 14.5) along each axis.
    for (auto [x, y] : {std::pair{16, 0}, {0, 16}, {16, 31}, {31, 16}}) EXPECT_EQ(alpha(x, y), 0u) << x << "," << y;
    // Inside the disc, away from the outline and the radius: opaque white.
    for (auto [x, y] : {std::pair{16, 8}, {8, 16}, {16, 24}, {22, 22}, {10, 10}, {22, 10}})
        EXPECT_EQ(b.getPixel32(x, y), 0xFFFFFFFFu) << x << "," << y;
    // The radius runs along y = 16 from the centre to the right edge: its two pixel rows are
    // dark on the right of the centre, and white on the left, where no radius is drawn.
    for (int x = 18; x <= 27; ++x) {
        EXPECT_EQ(alpha(x, 15), 255u) << x;
        EXPECT_LT(std::min(red(x, 15), red(x, 16)), 0x90u) << x;
    }
    EXPECT_EQ(b.getPixel32(8, 15), 0xFFFFFFFFu);
    EXPECT_EQ(b.getPixel32(8, 16), 0xFFFFFFFFu);
    // The outline at radius 14 is dark where it crosses the vertical axis.
    EXPECT_LT(std::min(red(16, 1), red(16, 2)), 0x90u);
    EXPECT_LT(std::min(red(16, 29), red(16, 30)), 0x90u);
}

TEST_F(SceneTest, TileZeroIsTheWholeBitmapAboutItsCentre) {
    TestTilesheet::particleCount = 1;
    auto s = buildScene();
    rt::Ref<nme::TileRectList> handle = rt::cast<nme::TileRectList>(s->tilesheet->getField("nmeHandle"));
    ASSERT_TRUE(handle);
    ASSERT_EQ(handle->rects.size(), 1u);
    const nme::TileRect& r = handle->rects[0];
    EXPECT_EQ(r.sx, 0.0f);
    EXPECT_EQ(r.sy, 0.0f);
    EXPECT_EQ(r.w, 32.0f);
    EXPECT_EQ(r.h, 32.0f);
    EXPECT_EQ(r.cx, 16.0f);
    EXPECT_EQ(r.cy, 16.0f);
}

// [SECTION] Reflective face ---------------------------------------------------------------

TEST_F(SceneTest, NamesAndFieldList) {
    const rt::Class& c = TestTilesheet::staticClass();
    EXPECT_EQ(c.shortClassName(), "TestTilesheet");
    EXPECT_EQ(c.super(), &nme::Sprite::staticClass());
    EXPECT_EQ(c.memberNames(),
              (std::vector<std::string>{"onEnter", "init", "_data", "tilesheet", "_particles", "_output"}));
    const std::vector<std::string> statics = c.staticNames();
    ASSERT_FALSE(statics.empty());
    EXPECT_EQ(statics.back(), "clear");
    EXPECT_EQ(std::count(statics.begin(), statics.end(), "clear"), 1);

    auto blank = rt::make<TestTilesheet>(rt::blank);
    std::vector<std::string> want{"_data", "tilesheet", "_particles", "_output"};
    for (const std::string& f : nme::Sprite(rt::blank).fieldList()) want.push_back(f);
    EXPECT_EQ(blank->fieldList(), want);
    EXPECT_EQ(blank->shortName(), "TestTilesheet");
}

TEST_F(SceneTest, OperationNamesReadAsNewFunctionValues) {
    auto blank = rt::make<TestTilesheet>(rt::blank);
    for (const char* name : {"clear", "init", "onEnter"}) {
        rt::Value a = blank->getField(name), b = blank->getField(name);
        EXPECT_TRUE(rt::cast<rt::Function>(a)) << name;
        EXPECT_FALSE(a == b) << name;
    }
    // On the class: answered through a blank scene, so "clear" is there too.
    EXPECT_TRUE(rt::cast<rt::Function>(TestTilesheet::staticClass().read("clear")));
    // Sprite's names answer as on any sprite; unknown ones read null.
    EXPECT_EQ(rt::toInt(blank->getField("numChildren")), 0);
    for (const char* name : {"nope", "Clear", "_DATA", "data", ""}) EXPECT_TRUE(blank->getField(name).isNull()) << name;
}

TEST_F(SceneTest, FunctionValuesOfInitAndOnEnterConvertAsTheyShould) {
    auto s = rt::make<RecordingScene>(rt::blank);
    auto event = rt::make<nme::Event>(nme::Event::ENTER_FRAME);
    const rt::Value args[] = {rt::Value(), rt::Value(5), rt::Value(2.5), rt::Value(true), rt::Value("text"),
                              rt::Value(event)};
    for (const rt::Value& a : args) {
        EXPECT_TRUE(rt::call(s->getField("init"), {a}).isNull());
        EXPECT_TRUE(rt::call(s->getField("onEnter"), {a}).isNull());
    }
    ASSERT_EQ(s->initArgs.size(), std::size(args));
    ASSERT_EQ(s->enterArgs.size(), std::size(args));
    // init: null stays null, anything else arrives as its text form.
    EXPECT_TRUE(s->initArgs[0].isNull());
    for (size_t i = 1; i < std::size(args); ++i) {
        ASSERT_TRUE(s->initArgs[i].isString()) << i;
        EXPECT_EQ(s->initArgs[i].asString(), rt::toText(args[i])) << i;
    }
    EXPECT_EQ(s->initArgs[1].asString(), "5");
    // onEnter: exactly what was passed, the same object for an object.
    for (size_t i = 0; i < std::size(args); ++i) {
        EXPECT_EQ(s->enterArgs[i].type(), args[i].type()) << i;
        EXPECT_TRUE(s->enterArgs[i] == args[i]) << i;
    }
}

// [SECTION] Writes by name ----------------------------------------------------------------

TEST_F(SceneTest, DataWritesConvertToAFloatList) {
    auto s = rt::make<TestTilesheet>(rt::blank);
    auto floats = rt::make<rt::FloatArray>(std::vector<double>{1.5, -2});
    auto ints = rt::make<rt::DynamicArray>(std::vector<rt::Value>{rt::Value(1), rt::Value(2), rt::Value(3)});
    auto mixed = rt::make<rt::DynamicArray>(std::vector<rt::Value>{rt::Value(" 2.5e1"), rt::Value(true), rt::Value(),
                                                                   rt::Value(rt::make<rt::StringMap>())});
    auto particles = rt::make<TestTilesheet::ParticleList>();
    particles->items = {rt::make<Particle>(rt::blank), nullptr};
    struct Row {
        const char* what;
        rt::Value in;
        bool null, same;
        std::vector<double> stored;
    };
    const Row rows[] = {
        {"a float list is kept", rt::Value(floats), false, true, {1.5, -2}},
        {"a list of integers is copied", rt::Value(ints), false, false, {1, 2, 3}},
        {"elements take their float form", rt::Value(mixed), false, false, {25, 1, 0, 0}},
        {"a list of objects gives zeros", rt::Value(particles), false, false, {0, 0}},
        {"null stays null", rt::Value(), true, false, {}},
        {"a text gives a zero per character", rt::Value("abc"), false, false, {0, 0, 0}},
        {"the empty text gives an empty list", rt::Value(""), false, false, {}},
        {"a number is not a list", rt::Value(7), false, false, {}},
        {"a map is not a list", rt::Value(rt::make<rt::StringMap>()), false, false, {}},
    };
    for (const Row& r : rows) {
        s->_data = rt::make<rt::FloatArray>(std::vector<double>{99});  // something to replace
        rt::Value answer = s->setField("_data", r.in);
        EXPECT_EQ(answer.type(), r.in.type()) << r.what;
        EXPECT_TRUE(answer == r.in) << r.what;
        rt::Value read = s->getField("_data");
        if (r.null) {
            EXPECT_FALSE(s->_data) << r.what;
            EXPECT_TRUE(read.isNull()) << r.what;
            continue;
        }
        ASSERT_TRUE(s->_data) << r.what;
        EXPECT_EQ(read.asObject(), s->_data.get()) << r.what;
        EXPECT_EQ(s->_data->items, r.stored) << r.what;
        EXPECT_EQ(r.in.isObject() && s->_data.get() == r.in.asObject(), r.same) << r.what;
    }
    // The copied lists themselves are untouched.
    EXPECT_EQ(ints->length(), 3);
    EXPECT_EQ(floats->items, (std::vector<double>{1.5, -2}));
}

TEST_F(SceneTest, ParticleWritesKeepParticlesAndNullTheRest) {
    auto s = rt::make<TestTilesheet>(rt::blank);
    auto p1 = rt::make<Particle>(rt::blank), p2 = rt::make<Particle>(rt::blank);
    auto list = rt::make<TestTilesheet::ParticleList>();
    list->items = {p1};
    auto mixed = rt::make<rt::DynamicArray>(
        std::vector<rt::Value>{rt::Value(p1), rt::Value(3), rt::Value(), rt::Value(rt::make<nme::Sprite>()), rt::Value(p2)});
    auto floats = rt::make<rt::FloatArray>(std::vector<double>{1, 2});
    struct Row {
        const char* what;
        rt::Value in;
        bool null, same;
        std::vector<Particle*> stored;
    };
    const Row rows[] = {
        {"a particle list is kept", rt::Value(list), false, true, {p1.get()}},
        {"a mixed list keeps its particles in place", rt::Value(mixed), false, false,
         {p1.get(), nullptr, nullptr, nullptr, p2.get()}},
        {"a float list gives nulls", rt::Value(floats), false, false, {nullptr, nullptr}},
        {"null stays null", rt::Value(), true, false, {}},
        {"a text gives a null per character", rt::Value("ab"), false, false, {nullptr, nullptr}},
        {"a particle alone is not a list", rt::Value(p1), false, false, {}},
        {"a number is not a list", rt::Value(1.5), false, false, {}},
    };
    for (const Row& r : rows) {
        s->_particles = nullptr;
        rt::Value answer = s->setField("_particles", r.in);
        EXPECT_TRUE(answer == r.in) << r.what;
        EXPECT_EQ(answer.type(), r.in.type()) << r.what;
        if (r.null) {
            EXPECT_FALSE(s->_particles) << r.what;
            EXPECT_TRUE(s->getField("_particles").isNull()) << r.what;
            continue;
        }
        ASSERT_TRUE(s->_particles) << r.what;
        EXPECT_EQ(s->getField("_particles").asObject(), s->_particles.get()) << r.what;
        std::vector<Particle*> got;
        for (const auto& p : s->_particles->items) got.push_back(p.get());
        EXPECT_EQ(got, r.stored) << r.what;
        EXPECT_EQ(r.in.isObject() && s->_particles.get() == r.in.asObject(), r.same) << r.what;
    }
    EXPECT_EQ(mixed->length(), 5);
}

TEST_F(SceneTest, ObjectFieldWritesKeepTheirClassOrStoreNull) {
    auto s = rt::make<TestTilesheet>(rt::blank);
    auto label = rt::make<nme::TextField>();
    auto sheet = rt::make<ZelTilesheetWrapper>(rt::make<nme::BitmapData>(2, 2));
    // A plain tile sheet is not the demo's.
    auto plainSheet = rt::make<nme::Tilesheet>(rt::make<nme::BitmapData>(2, 2));
    struct Row {
        const char* field;
        rt::Value in;
        rt::Object* stored;
    };
    const Row rows[] = {
        {"_output", rt::Value(label), label.get()},
        {"_output", rt::Value(rt::make<nme::Sprite>()), nullptr},
        {"_output", rt::Value("label"), nullptr},
        {"_output", rt::Value(), nullptr},
        {"tilesheet", rt::Value(sheet), sheet.get()},
        {"tilesheet", rt::Value(plainSheet), nullptr},
        {"tilesheet", rt::Value(4), nullptr},
        {"tilesheet", rt::Value(), nullptr},
    };
    for (const Row& r : rows) {
        // Start from a value, so that a stored null is seen as a change.
        s->_output = label;
        s->tilesheet = sheet;
        rt::Value answer;
        ASSERT_NO_THROW(answer = s->setField(r.field, r.in)) << r.field << " " << rt::toText(r.in);
        EXPECT_TRUE(answer == r.in);
        rt::Value read = s->getField(r.field);
        EXPECT_EQ(read.isNull() ? nullptr : read.asObject(), r.stored) << r.field << " " << rt::toText(r.in);
    }
}

TEST_F(SceneTest, OperationAndUnknownNamesAreNotWritable) {
    auto s = rt::make<TestTilesheet>(rt::blank);
    auto data = rt::make<rt::FloatArray>();
    s->_data = data;
    for (const char* name : {"init", "onEnter", "clear", "nope", "_Data", "data", "numChildren"})
        expectInvalidField(*s, name);
    EXPECT_EQ(s->_data, data);
    // Through the class as well.
    try {
        TestTilesheet::staticClass().write("clear", rt::Value());
        ADD_FAILURE() << "no error for clear on the class";
    } catch (const rt::Error& e) {
        EXPECT_STREQ(e.what(), "Invalid field:clear");
    }
    // A name Sprite knows is Sprite's to write.
    EXPECT_NO_THROW(s->setField("x", rt::Value(5)));
    EXPECT_EQ(s->x, 5);
}

// [SECTION] Creation ----------------------------------------------------------------------

TEST_F(SceneTest, CreationByReflectionIgnoresItsArgumentsAndBuildsInFull) {
    TestTilesheet::particleCount = 50;
    const rt::Class& c = TestTilesheet::staticClass();
    const std::vector<rt::Value> argLists[] = {
        {}, {rt::Value(1), rt::Value("two"), rt::Value()}, {rt::Value(rt::make<rt::FloatArray>())}};
    std::vector<rt::Ref<TestTilesheet>> made;
    startUp([&] {
        for (const auto& args : argLists) made.push_back(rt::cast<TestTilesheet>(rt::Value(c.createInstance(args))));
    });
    for (const auto& s : made) {
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->_particles);
        EXPECT_EQ(s->_particles->length(), 50);
        ASSERT_TRUE(s->_data);
        EXPECT_EQ(s->_data->length(), 0);
        ASSERT_TRUE(s->tilesheet);
        EXPECT_EQ(s->tilesheet->tileCount(), 1u);
        ASSERT_TRUE(s->_output);
        EXPECT_EQ(s->_output->text(), "test tilesheet:");
        EXPECT_EQ(s->numChildren(), 1);
    }
    // Each one registered its own frame step.
    EXPECT_EQ(nme::Lib::stage()->listenerCount(nme::Event::ENTER_FRAME), std::size(argLists));
}

TEST_F(SceneTest, CreationWithoutConstructorGivesFourNullFields) {
    auto s = rt::cast<TestTilesheet>(rt::Value(TestTilesheet::staticClass().createEmpty()));
    ASSERT_TRUE(s);
    for (const char* name : {"_data", "tilesheet", "_particles", "_output"})
        EXPECT_TRUE(s->getField(name).isNull()) << name;
    EXPECT_EQ(s->numChildren(), 0);
    EXPECT_FALSE(s->hasEventListener(nme::Event::ENTER_FRAME));
}

TEST_F(SceneTest, InitByNameBuildsEverythingAnewAndAddsAListener) {
    TestTilesheet::particleCount = 20;
    auto s = buildScene();
    const auto oldSheet = s->tilesheet;
    const auto oldParticles = s->_particles;
    const auto oldData = s->_data;
    rt::call(s->getField("init"), {rt::Value("ignored")});
    EXPECT_NE(s->tilesheet, oldSheet);
    EXPECT_NE(s->_particles, oldParticles);
    EXPECT_NE(s->_data, oldData);
    EXPECT_EQ(s->_particles->length(), 20);
    EXPECT_EQ(s->tilesheet->tileCount(), 1u);
    // The label is the constructor's and stays.
    EXPECT_EQ(s->numChildren(), 1);
    EXPECT_EQ(nme::Lib::stage()->listenerCount(nme::Event::ENTER_FRAME), 2u);
}

}  // namespace
