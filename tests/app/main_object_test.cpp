// main_object_test.cpp: the root display object: its stage settings before its content,
// again after a second arrival on the stage, and its reflective face.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_object.hpp"
#include "scene/tile_scene.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

using apptest::AppTest;

// A Main whose content records what the stage looked like when start() ran.
class ProbeMain : public app::Main {
    RT_CLASS(ProbeMain)
public:
    ProbeMain() = default;
    explicit ProbeMain(rt::BlankTag b) : app::Main(b) {}
    // Records the stage's scale mode and alignment at the moment start ran, so a test can tell
    // whether the stage was configured before the content began.
    void start() override {
        ++starts;
        nme::Stage* s = nme::Lib::current()->stage();
        seenScale = s->scaleMode();
        seenAlign = s->align();
    }
    // Registers the probe under "test.ProbeMain" with Main's class as its superclass, so
    // reflection knows the class; SetUp calls this for every test.
    static void registerClass() {
        rt::ClassBuilder<ProbeMain>("test.ProbeMain", "ProbeMain", &app::Main::staticClass()).defaultCreation().done();
    }
    int starts = 0;
    std::string seenScale, seenAlign;
};

// The stage as no Main has configured it yet: scaled, centred.
nme::Stage* plainStage() {
    nme::Stage* s = nme::Lib::current()->stage();
    s->setScaleMode(nme::StageScaleMode::SHOW_ALL);
    s->setAlign("");
    return s;
}

class MainTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ProbeMain::registerClass();
        // Keeps the TestTilesheet scenes that Main::main creates down to 100 particles. TearDown
        // sets the count back to 40000, so later tests see that value.
        scene::TestTilesheet::particleCount = 100;
    }
    void TearDown() override {
        scene::TestTilesheet::particleCount = 40000;
        AppTest::TearDown();
    }
};

// Traces the start count: 0 after construction, 1 after the first addChild, still 1 after removal,
// 2 after re-adding, and still 2 after a child is added below the Main.
TEST_F(MainTest, StageIsConfiguredBeforeStartAndAgainOnASecondArrival) {
    rt::Ref<ProbeMain> m;
    startUp([&] {
        nme::Stage* s = plainStage();
        m = rt::make<ProbeMain>();
        EXPECT_EQ(m->starts, 0);  // the constructor touches nothing
        EXPECT_NE(s->scaleMode(), nme::StageScaleMode::NO_SCALE);
        nme::Lib::current()->addChild(m);
        // Checked straight after addChild returns: start must have run inside the call, with the
        // stage already set to NO_SCALE and TOP_LEFT.
        EXPECT_EQ(m->starts, 1);  // synchronously, inside addChild
        EXPECT_EQ(m->seenScale, nme::StageScaleMode::NO_SCALE);
        EXPECT_EQ(m->seenAlign, nme::StageAlign::TOP_LEFT);

        // Off the stage and back: init runs again in full.
        s->setScaleMode(nme::StageScaleMode::SHOW_ALL);
        // The scale mode was put back to SHOW_ALL before removal, so reading NO_SCALE after the
        // re-add proves the configuration ran a second time.
        nme::Lib::current()->removeChild(m);
        EXPECT_EQ(m->starts, 1);
        nme::Lib::current()->addChild(m);
        EXPECT_EQ(m->starts, 2);
        EXPECT_EQ(s->scaleMode(), nme::StageScaleMode::NO_SCALE);

        // Content added below it does not bring its own addedToStage back up.
        m->addChild(rt::make<nme::Sprite>());
        // The new sprite's own arrival on the stage must not run start again, so the count stays
        // at 2.
        EXPECT_EQ(m->starts, 2);
    });
}

// The parent sprite is never on the stage, so start never runs and the stage keeps SHOW_ALL.
TEST_F(MainTest, AMainNeverAddedBelowTheStageChangesNothing) {
    startUp([] {
        plainStage();
        auto loose = rt::make<nme::Sprite>();
        auto m = rt::make<ProbeMain>();
        loose->addChild(m);
        EXPECT_EQ(m->starts, 0);
        EXPECT_NE(nme::Lib::current()->stage()->scaleMode(), nme::StageScaleMode::NO_SCALE);
    });
}

// main is called twice, once by reflection and once directly. Each call adds one Main to the root,
// so the root's child count goes from 1 to 2. The first Main's only child is a TestTilesheet.
TEST_F(MainTest, MainMainAddsAMainWithItsSceneEachCall) {
    startUp([] {
        rt::call(app::Main::staticClass().read("main"), {});
        auto current = nme::Lib::current();
        ASSERT_EQ(current->numChildren(), 1);
        auto main = rt::cast<app::Main>(rt::Value(current->getChildAt(0)));
        ASSERT_TRUE(main);
        ASSERT_EQ(main->numChildren(), 1);
        EXPECT_TRUE(rt::cast<scene::TestTilesheet>(rt::Value(main->getChildAt(0))));
        app::Main::main();
        EXPECT_EQ(current->numChildren(), 2);
    });
}

// Calls init three times by reflection, with null, an event and a string. Every call runs start,
// so the count reaches 3 whatever the argument.
TEST_F(MainTest, InitIgnoresItsArgument) {
    startUp([] {
        auto m = rt::make<ProbeMain>();
        for (rt::Value arg : {rt::Value(), rt::Value(rt::make<nme::Event>("x")), rt::Value("anything")}) {
            rt::call(m->getField("init"), {arg});
        }
        EXPECT_EQ(m->starts, 3);
        EXPECT_EQ(nme::Lib::current()->stage()->align(), nme::StageAlign::TOP_LEFT);
    });
}

TEST_F(MainTest, ReflectiveFace) {
    const rt::Class& c = app::Main::staticClass();
    EXPECT_EQ(c.shortClassName(), "Main");
    EXPECT_EQ(c.super(), &nme::Sprite::staticClass());
    // Instance members must be exactly start then init, in that order. main must appear once among
    // the statics, and last.
    EXPECT_EQ(c.memberNames(), (std::vector<std::string>{"start", "init"}));
    std::vector<std::string> statics = c.staticNames();
    EXPECT_EQ(std::count(statics.begin(), statics.end(), "main"), 1);
    EXPECT_EQ(statics.back(), "main");

    // createEmpty builds a Main with no ADDED_TO_STAGE listener and the same field list as a blank
    // Sprite.
    auto blank = rt::cast<app::Main>(rt::Value(c.createEmpty()));
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->hasEventListener(nme::Event::ADDED_TO_STAGE));
    EXPECT_EQ(blank->fieldList(), nme::Sprite(rt::blank).fieldList());
    EXPECT_FALSE(blank->getField("main").isNull());  // statics answer on an instance too
    // Two reads of the same method give values that compare unequal.
    EXPECT_FALSE(blank->getField("start") == blank->getField("start"));
    // "starts" reads as null because the blank object is a plain Main, not a ProbeMain.
    for (const char* name : {"Main", "Init", "starts"}) EXPECT_TRUE(blank->getField(name).isNull()) << name;
    // Every write throws an rt::Error reading "Invalid field:" plus the name, for methods, statics
    // and unknown names alike.
    for (const char* name : {"main", "init", "start", "nope"}) {
        try {
            blank->setField(name, rt::Value(1));
            ADD_FAILURE() << name;
        } catch (const rt::Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid field:") + name);
        }
    }
    // Created by reflection from arbitrary arguments: a listening Main that touched nothing.
    startUp([&] {
        plainStage();
        // Even with arbitrary arguments the new Main listens for ADDED_TO_STAGE, yet leaves the
        // stage untouched until it is added.
        rt::Ref<rt::Object> made = c.createInstance({rt::Value(1), rt::Value("two"), rt::Value(3.0)});
        auto m = rt::cast<app::Main>(rt::Value(made));
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->hasEventListener(nme::Event::ADDED_TO_STAGE));
        EXPECT_NE(nme::Lib::current()->stage()->scaleMode(), nme::StageScaleMode::NO_SCALE);
    });
}

}  // namespace
