// frame_step_test.cpp: the scene's frame step as the stage runs it: where it listens, what a
// step leaves in the tile-data list and in the scene's graphics, the order of its phases, and
// TestTilesheet.clear by name. That a step allocates nothing is alloc/frame_alloc.cpp's.
//
// Index: [SECTION] Helpers, [SECTION] Registration, [SECTION] One step,
//        [SECTION] Steps in a row, [SECTION] clear
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "app/main_object.hpp"
#include "nme/render.hpp"
#include "tests/scene/scene_fixture.hpp"

namespace {

using scene::Particle;
using scene::TestTilesheet;
using scene::ZelTilesheetWrapper;
using scenetest::SceneTest;

// [SECTION] Helpers -----------------------------------------------------------------------

// The group a particle must write after one move: x, y, tile 0, size, angle, r, g, b, a.
using Group = std::array<double, 9>;
Group groupAfterMove(const Particle& p) {
    Particle q{rt::blank};
    q.x = p.x, q.y = p.y, q.angle = p.angle, q.dx = p.dx, q.dy = p.dy, q.da = p.da;
    q.daspect = p.daspect, q.aspect = p.aspect, q.size = p.size;
    q.red = p.red, q.green = p.green, q.blue = p.blue, q.alpha = p.alpha;
    q.move();
    return {q.x, q.y, 0, q.size, q.angle, q.red, q.green, q.blue, q.alpha};
}

std::vector<Group> expectedGroups(const TestTilesheet& s) {
    std::vector<Group> out;
    for (const auto& p : s._particles->items) out.push_back(groupAfterMove(*p));
    return out;
}

// A tile sheet that notes what the step asks of it, and in what order, then does it.
class SpySheet : public ZelTilesheetWrapper {
public:
    explicit SpySheet(const rt::Ref<nme::BitmapData>& b) : ZelTilesheetWrapper(b) {
        addTileRect(rt::make<nme::Rectangle>(0, 0, 32, 32), rt::make<nme::Point>(16, 16));
    }
    void clearGraphics(const rt::Ref<nme::Graphics>& g) override {
        log += "clear;";
        cleared = g.get();
        ZelTilesheetWrapper::clearGraphics(g);
    }
    void drawTiles(const rt::Ref<nme::Graphics>& g, const rt::Ref<rt::FloatArray>& data, bool smooth,
                   int32_t flags) override {
        log += "draw;";
        drawnInto = g.get();
        commandsAtDraw = g ? g->commands().size() : 99;
        list = data.get();
        values = data ? data->items : std::vector<double>{};
        this->smooth = smooth;
        this->flags = flags;
        ZelTilesheetWrapper::drawTiles(g, data, smooth, flags);
    }
    std::string log;
    nme::Graphics* cleared = nullptr;
    nme::Graphics* drawnInto = nullptr;
    size_t commandsAtDraw = 0;
    rt::FloatArray* list = nullptr;
    std::vector<double> values;
    bool smooth = false;
    int32_t flags = -1;
};

rt::Ref<SpySheet> spyOn(TestTilesheet& s) {
    auto spy = rt::make<SpySheet>(s.tilesheet->nmeBitmap);
    s.tilesheet = spy;
    return spy;
}

// The scene that Main.main leaves below the root clip.
rt::Ref<TestTilesheet> sceneOfTheProgram() {
    auto main = rt::cast<app::Main>(rt::Value(nme::Lib::current()->getChildAt(0)));
    if (!main) return nullptr;
    return rt::cast<TestTilesheet>(rt::Value(main->getChildAt(0)));
}

nme::NullBackend& nullBackend() { return dynamic_cast<nme::NullBackend&>(*nme::testing::backend()); }

// [SECTION] Registration ------------------------------------------------------------------

TEST_F(SceneTest, StartUpLeavesOneEnterFrameListenerAndItIsOnTheStage) {
    startUp([] { app::Main::main(); });
    auto s = sceneOfTheProgram();
    ASSERT_TRUE(s);
    EXPECT_EQ(nme::Lib::stage()->listenerCount(nme::Event::ENTER_FRAME), 1u);
    EXPECT_EQ(s->listenerCount(nme::Event::ENTER_FRAME), 0u);
    EXPECT_FALSE(s->parent()->hasEventListener(nme::Event::ENTER_FRAME));
    EXPECT_FALSE(nme::Lib::current()->hasEventListener(nme::Event::ENTER_FRAME));
    // The listener is the scene's step: a frame moves the scene's particles.
    const double x0 = s->_particles->items[0]->x, want = groupAfterMove(*s->_particles->items[0])[0];
    nme::testing::stepFrame();
    EXPECT_NE(s->_particles->items[0]->x, x0);
    EXPECT_EQ(s->_particles->items[0]->x, want);
}

// [SECTION] One step ----------------------------------------------------------------------

TEST_F(SceneTest, AStepMovesAndCollectsEveryParticleThenClearsThenDrawsOnce) {
    auto s = buildScene();
    auto spy = spyOn(*s);
    nme::Graphics& g = graphicsOf(*s);
    g.drawRect(0, 0, 10, 10);  // last frame's drawing, which the clear must remove
    const auto want = expectedGroups(*s);
    const rt::Ref<rt::FloatArray> list = s->_data;  // held, so a replaced list fails cleanly

    nme::testing::stepFrame();

    EXPECT_EQ(spy->log, "clear;draw;");
    EXPECT_EQ(spy->cleared, &g);
    EXPECT_EQ(spy->drawnInto, &g);
    EXPECT_EQ(spy->commandsAtDraw, 0u);
    EXPECT_EQ(spy->list, list.get());  // the scene's own list, not a copy
    EXPECT_TRUE(spy->smooth);
    EXPECT_EQ(spy->flags, 15);
    ASSERT_EQ(spy->values.size(), 9u * 40000);
    for (size_t k = 0; k < want.size(); ++k)
        for (size_t j = 0; j < 9; ++j) ASSERT_EQ(spy->values[9 * k + j], want[k][j]) << "group " << k << " value " << j;
    // The particles themselves were moved, not copies of them.
    EXPECT_EQ(s->_particles->items[39999]->x, want[39999][0]);

    EXPECT_EQ(s->_data, list);
    EXPECT_EQ(list->length(), 0);
    EXPECT_GE(list->items.capacity(), 360000u);
}

TEST_F(SceneTest, TheTileCommandHoldsParticleKAsTheStepLeftIt) {
    startUp([] { app::Main::main(); });
    auto s = sceneOfTheProgram();
    ASSERT_TRUE(s);
    nme::testing::stepFrame();

    const nme::Graphics& g = graphicsOf(*s);
    ASSERT_EQ(g.commands().size(), 1u);
    const nme::GraphicsCommand& c = g.commands()[0];
    ASSERT_EQ(c.op, nme::GraphicsOp::Tiles);
    EXPECT_EQ(c.flags, 15 + 4096);
    const nme::TileBatch& batch = g.batch(c);
    EXPECT_TRUE(batch.smooth());
    EXPECT_EQ(batch.skipped(), 0u);
    const auto tiles = batch.tiles();
    ASSERT_EQ(tiles.size(), 40000u);
    auto unit = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
    for (size_t k = 0; k < tiles.size(); ++k) {
        const Particle& p = *s->_particles->items[k];
        const NmeTileInstance& t = tiles[k];
        ASSERT_EQ(t.x, static_cast<float>(p.x)) << k;
        ASSERT_EQ(t.y, static_cast<float>(p.y)) << k;
        // Scale and rotation arrive as the 2x2 transform; the packer's sine is close to libm's.
        const double sc = p.size * std::cos(p.angle), ss = p.size * std::sin(p.angle);
        ASSERT_NEAR(t.a, sc, 1e-5) << k;
        ASSERT_NEAR(t.b, ss, 1e-5) << k;
        ASSERT_NEAR(t.c, -ss, 1e-5) << k;
        ASSERT_NEAR(t.d, sc, 1e-5) << k;
        ASSERT_EQ(t.tintR, unit(p.red)) << k;
        ASSERT_EQ(t.tintG, unit(p.green)) << k;
        ASSERT_EQ(t.tintB, unit(p.blue)) << k;
        ASSERT_EQ(t.alpha, unit(p.alpha)) << k;
        ASSERT_EQ(t.w, 32.0f) << k;
        ASSERT_EQ(t.cx, 16.0f) << k;
    }
    // The whole batch reached the renderer in one call, smoothed.
    EXPECT_EQ(nullBackend().tileCalls, 1u);
    EXPECT_EQ(nullBackend().lastTileCount, 40000u);
    EXPECT_TRUE(nullBackend().lastTileSmooth);
}

TEST_F(SceneTest, WithNoParticlesAStepStillClearsAndDrawsAnEmptyBatch) {
    TestTilesheet::particleCount = 3;
    auto s = buildScene();
    nme::Lib::current()->addChild(s);  // painted too: an empty batch must not reach the renderer
    auto spy = spyOn(*s);
    s->setField("_particles", rt::Value(rt::make<rt::DynamicArray>()));
    ASSERT_TRUE(s->_particles);
    ASSERT_EQ(s->_particles->length(), 0);
    nme::Graphics& g = graphicsOf(*s);
    g.beginFill(0xFFFFFF);
    g.drawCircle(5, 5, 5);
    g.endFill();

    nme::testing::stepFrame();

    EXPECT_EQ(spy->log, "clear;draw;");
    EXPECT_TRUE(spy->values.empty());
    EXPECT_FALSE(g.hasVector());
    ASSERT_EQ(g.commands().size(), 1u);
    EXPECT_EQ(g.commands()[0].op, nme::GraphicsOp::Tiles);
    EXPECT_TRUE(g.batch(g.commands()[0]).tiles().empty());
    EXPECT_EQ(s->_data->length(), 0);
    EXPECT_EQ(nullBackend().tileCalls, 0u);
}

TEST_F(SceneTest, TheEventArgumentIsNeverRead) {
    TestTilesheet::particleCount = 200;
    auto s = buildScene();
    const rt::Value events[] = {rt::Value(),
                                rt::Value(3),
                                rt::Value(-0.5),
                                rt::Value("enterFrame"),
                                rt::Value(rt::make<nme::Event>(nme::Event::ENTER_FRAME)),
                                rt::Value(rt::make<nme::Event>("somethingElse")),
                                rt::Value(rt::make<rt::StringMap>())};
    const rt::Ref<rt::FloatArray> list = s->_data;  // held, so a replaced list fails cleanly
    for (const rt::Value& e : events) {
        const auto want = expectedGroups(*s);
        EXPECT_TRUE(rt::call(s->getField("onEnter"), {e}).isNull()) << rt::toText(e);
        for (size_t k = 0; k < want.size(); ++k) {
            ASSERT_EQ(s->_particles->items[k]->x, want[k][0]) << rt::toText(e) << " particle " << k;
            ASSERT_EQ(s->_particles->items[k]->angle, want[k][4]) << rt::toText(e) << " particle " << k;
        }
        EXPECT_EQ(s->_data, list);
        EXPECT_EQ(list->length(), 0);
        const nme::Graphics& g = graphicsOf(*s);
        ASSERT_EQ(g.commands().size(), 1u);
        EXPECT_EQ(g.batch(g.commands()[0]).tiles().size(), 200u);
    }
    // Called with no argument at all, the same.
    s->onEnter(rt::Value());
    EXPECT_EQ(graphicsOf(*s).commands().size(), 1u);
}

// [SECTION] Steps in a row ----------------------------------------------------------------

TEST_F(SceneTest, StepsReuseTheListAndLeaveOneTileCommandEach) {
    startUp([] { app::Main::main(); });
    auto s = sceneOfTheProgram();
    ASSERT_TRUE(s);
    const rt::Ref<rt::FloatArray> list = s->_data;  // held, so a replaced list fails cleanly
    const nme::Graphics& g = graphicsOf(*s);
    size_t capacity = 0;
    for (int frame = 1; frame <= 4; ++frame) {
        nme::testing::stepFrame();
        ASSERT_EQ(s->_data, list) << frame;
        EXPECT_EQ(list->length(), 0) << frame;
        if (frame == 1) {
            capacity = list->items.capacity();
            EXPECT_GE(capacity, 360000u);
        }
        // Grown once, by the first frame, and never again.
        EXPECT_EQ(list->items.capacity(), capacity) << frame;
        ASSERT_EQ(g.commands().size(), 1u) << frame;
        EXPECT_EQ(g.batch(g.commands()[0]).tiles().size(), 40000u) << frame;
        EXPECT_EQ(g.batchPoolSize(), 1u) << frame;
        EXPECT_EQ(nullBackend().tileCalls, static_cast<uint32_t>(frame));
    }
}

// [SECTION] clear -------------------------------------------------------------------------

// Something list-like with "length" and "splice" fields that count their reads.
class FakeList : public rt::Object {
    RT_CLASS(FakeList)
public:
    FakeList() = default;
    explicit FakeList(rt::BlankTag) {}
    static void registerClass() {
        rt::ClassBuilder<FakeList>("test.FakeList", "FakeList", nullptr)
            .field("length", [](FakeList& f) { return ++f.lengthReads, f.length; })
            .field("splice", [](FakeList& f) { return ++f.spliceReads, f.splice; })
            .defaultCreation()
            .done();
    }
    void references(rt::RefVisitor& visit) override {
        rt::Object::references(visit);
        visit(length);  // the test sets it to the list itself
        visit(splice);
    }
    rt::Value length, splice;
    int lengthReads = 0, spliceReads = 0;
};

// The same without any "length" member.
class SpliceOnly : public rt::Object {
    RT_CLASS(SpliceOnly)
public:
    SpliceOnly() = default;
    explicit SpliceOnly(rt::BlankTag) {}
    static void registerClass() {
        rt::ClassBuilder<SpliceOnly>("test.SpliceOnly", "SpliceOnly", nullptr)
            .field("splice", [](SpliceOnly& f) { return f.splice; })
            .defaultCreation()
            .done();
    }
    rt::Value splice;
};

class ClearTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        FakeList::registerClass();
        SpliceOnly::registerClass();
    }
    static rt::Value clearByName(const rt::Value& v) {
        return rt::call(TestTilesheet::staticClass().read("clear"), {v});
    }
    // A splice that notes its arguments.
    rt::Value recorder() {
        return rt::Value(rt::function([this](rt::Args a) {
            spliceArgs.clear();
            for (size_t i = 0; i < a.size(); ++i) spliceArgs.push_back(a[i]);
            return rt::Value();
        }));
    }
    std::vector<rt::Value> spliceArgs;
};

TEST_F(ClearTest, EmptiesListsInPlace) {
    auto floats = rt::make<rt::FloatArray>(std::vector<double>{1, 2, 3, 4, 5});
    auto empty = rt::make<rt::FloatArray>();
    auto values = rt::make<rt::DynamicArray>(std::vector<rt::Value>{rt::Value("a"), rt::Value()});
    auto particles = rt::make<TestTilesheet::ParticleList>();
    particles->items = {rt::make<Particle>(rt::blank), rt::make<Particle>(rt::blank)};
    const rt::Ref<rt::ArrayBase> lists[] = {floats, empty, values, particles};
    for (const auto& l : lists) {
        EXPECT_TRUE(clearByName(rt::Value(l)).isNull());
        EXPECT_EQ(l->length(), 0);
    }
    // A list that has grown keeps its storage: the same object, only emptied.
    auto big = rt::make<rt::FloatArray>(std::vector<double>(1000, 1.0));
    const double* storage = big->items.data();
    TestTilesheet::clear(rt::Value(big));
    EXPECT_EQ(big->length(), 0);
    EXPECT_GE(big->items.capacity(), 1000u);
    big->items.push_back(2);
    EXPECT_EQ(big->items.data(), storage);
}

TEST_F(ClearTest, WithoutASpliceRaisesNullFunctionPointer) {
    const rt::Value cases[] = {rt::Value(),
                               rt::Value(rt::make<rt::StringMap>()),
                               rt::Value(rt::make<Particle>(rt::blank)),
                               rt::Value(5),
                               rt::Value("abc"),
                               rt::Value(rt::make<FakeList>())};
    for (const rt::Value& v : cases) {
        try {
            clearByName(v);
            ADD_FAILURE() << "no error for " << rt::toText(v);
        } catch (const rt::Error& e) {
            EXPECT_STREQ(e.what(), "Null Function Pointer") << rt::toText(v);
        }
    }
    // Both members are read before the error, the length first.
    auto f = rt::make<FakeList>();
    f->length = rt::Value(3);
    EXPECT_THROW(TestTilesheet::clear(rt::Value(f)), rt::Error);
    EXPECT_EQ(f->lengthReads, 1);
    EXPECT_EQ(f->spliceReads, 1);
}

TEST_F(ClearTest, CallsSpliceWithZeroAndTheLengthAsRead) {
    auto f = rt::make<FakeList>();
    f->splice = recorder();
    const rt::Value lengths[] = {rt::Value(3), rt::Value("3"), rt::Value(2.5), rt::Value(), rt::Value(f)};
    for (const rt::Value& len : lengths) {
        f->length = len;
        spliceArgs.clear();
        EXPECT_TRUE(clearByName(rt::Value(f)).isNull());
        ASSERT_EQ(spliceArgs.size(), 2u) << rt::toText(len);
        EXPECT_TRUE(spliceArgs[0].isInt());
        EXPECT_EQ(spliceArgs[0].asInt(), 0);
        // Unconverted: the text stays a text, the float a float.
        EXPECT_EQ(spliceArgs[1].type(), len.type()) << rt::toText(len);
        EXPECT_TRUE(spliceArgs[1] == len) << rt::toText(len);
    }

    // No "length" member at all: splice(0, null).
    auto s = rt::make<SpliceOnly>();
    s->splice = recorder();
    spliceArgs.clear();
    TestTilesheet::clear(rt::Value(s));
    ASSERT_EQ(spliceArgs.size(), 2u);
    EXPECT_EQ(spliceArgs[0].asInt(), 0);
    EXPECT_TRUE(spliceArgs[1].isNull());
}

TEST_F(ClearTest, ASpliceThatIsNotAFunctionDoesNothing) {
    auto f = rt::make<FakeList>();
    f->length = rt::Value(2);
    for (const rt::Value& splice : {rt::Value(7), rt::Value("splice"), rt::Value(rt::make<rt::FloatArray>())}) {
        f->splice = splice;
        EXPECT_NO_THROW(EXPECT_TRUE(clearByName(rt::Value(f)).isNull())) << rt::toText(splice);
        EXPECT_EQ(rt::toInt(f->length), 2);
    }
}

}  // namespace
