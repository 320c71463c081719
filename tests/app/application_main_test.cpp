// application_main_test.cpp: the start-up callback on root classes with and without a static
// "main", the refusal of a second create, and the entry class's reflective face.
#include <gtest/gtest.h>

#include "app/application_main.hpp"
#include "app/assets.hpp"
#include "app/main_object.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

using app::ApplicationMain;
using apptest::AppTest;

// Root classes for the callback: statics as the case needs, counting what happens.
struct Counts {
    int mains = 0, creations = 0;
    // Starts at 99, not 0, so a recorded 0 proves that main ran and saw an empty argument list.
    size_t argsSeen = 99;
};
// Shared by all four root classes; each test's SetUp zeroes it, and so does each pass of a looping
// test.
Counts g_counts;

class WithMain : public nme::Sprite {
    RT_CLASS(WithMain)
public:
    // Only the default constructor counts; the blank-tag one leaves creations alone, so the count
    // covers instances made through default creation.
    WithMain() { ++g_counts.creations; }
    explicit WithMain(rt::BlankTag b) : nme::Sprite(b) {}
    static void registerClass() {
        rt::ClassBuilder<WithMain>("test.WithMain", "WithMain", &nme::Sprite::staticClass())
            .staticMethod("other", [](rt::Args) {})
            .staticMethod("main", [](rt::Args a) {
                ++g_counts.mains;
                g_counts.argsSeen = a.size();
            })
            .defaultCreation()
            .done();
    }
};

// Names that only look like "main" never count.
class LookAlikes : public nme::Sprite {
    RT_CLASS(LookAlikes)
public:
    LookAlikes() { ++g_counts.creations; }
    explicit LookAlikes(rt::BlankTag b) : nme::Sprite(b) {}
    static void registerClass() {
        rt::ClassBuilder<LookAlikes>("test.LookAlikes", "LookAlikes", &nme::Sprite::staticClass())
            .staticMethod("mainly", [](rt::Args) { ++g_counts.mains; })
            .staticMethod("Main", [](rt::Args) { ++g_counts.mains; })
            .staticMethod("main ", [](rt::Args) { ++g_counts.mains; })
            .defaultCreation()
            .done();
    }
};

class NoStatics : public nme::Sprite {
    RT_CLASS(NoStatics)
public:
    NoStatics() { ++g_counts.creations; }
    explicit NoStatics(rt::BlankTag b) : nme::Sprite(b) {}
    static void registerClass() {
        rt::ClassBuilder<NoStatics>("test.NoStatics", "NoStatics", &nme::Sprite::staticClass())
            .defaultCreation()
            .done();
    }
};

// Built on rt::Object with no parent class, so an instance can be made but is no display object.
class NotDisplay : public rt::Object {
    RT_CLASS(NotDisplay)
public:
    NotDisplay() { ++g_counts.creations; }
    explicit NotDisplay(rt::BlankTag) {}
    static void registerClass() {
        rt::ClassBuilder<NotDisplay>("test.NotDisplay", "NotDisplay", nullptr).defaultCreation().done();
    }
};

class LaunchTest : public AppTest {
protected:
    // The base reset comes first, then the four classes are registered, and the counts are zeroed
    // last.
    void SetUp() override {
        AppTest::SetUp();
        WithMain::registerClass();
        LookAlikes::registerClass();
        NoStatics::registerClass();
        NotDisplay::registerClass();
        g_counts = {};
    }
};

TEST_F(LaunchTest, StaticMainIsCalledOnceWithNoArguments) {
    // The launcher is called with two arguments, yet main sees none; with a static main present,
    // no instance is made and the root clip stays empty.
    startUp([] { rt::call(ApplicationMain::makeLaunchMain(WithMain::staticClass()), {rt::Value(1), rt::Value(2)}); });
    EXPECT_EQ(g_counts.mains, 1);
    EXPECT_EQ(g_counts.argsSeen, 0u);
    EXPECT_EQ(g_counts.creations, 0);
    EXPECT_EQ(nme::Lib::current()->numChildren(), 0);
}

TEST_F(LaunchTest, WithoutMainTheInstanceBecomesTheRootClipsLastChild) {
    // Each pass resets the framework, because a second create on the same framework is refused.
    for (const rt::Class* c : {&NoStatics::staticClass(), &LookAlikes::staticClass()}) {
        nme::testing::resetLib();
        g_counts = {};
        startUp([c] {
            // A sprite is added first, so the launched instance must be appended after it: two
            // children, the new one last.
            nme::Lib::current()->addChild(rt::make<nme::Sprite>());
            ApplicationMain::launch(*c);
        });
        EXPECT_EQ(g_counts.mains, 0) << c->name();
        EXPECT_EQ(g_counts.creations, 1) << c->name();
        auto current = nme::Lib::current();
        ASSERT_EQ(current->numChildren(), 2) << c->name();
        EXPECT_TRUE(c->test(current->children().back().get())) << c->name();
        EXPECT_NE(current->stage(), nullptr);
    }
}

// The instance is created (creations becomes 1) before the cast fails with "Invalid Cast", and
// nothing reaches the root clip.
TEST_F(LaunchTest, AnInstanceThatIsNotADisplayObjectIsAnInvalidCast) {
    startUp([] {
        try {
            ApplicationMain::launch(NotDisplay::staticClass());
            ADD_FAILURE() << "no error";
        } catch (const rt::Error& e) {
            EXPECT_STREQ(e.what(), "Invalid Cast");
        }
    });
    EXPECT_EQ(g_counts.creations, 1);
    EXPECT_EQ(nme::Lib::current()->numChildren(), 0);
}

TEST_F(LaunchTest, ASecondCreateIsRefusedWithTheFrameworksMessage) {
    startUp([] {});
    try {
        // The second create throws before this callback can run.
        startUp([] { ADD_FAILURE() << "the callback ran again"; });
        ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
        EXPECT_STREQ(e.what(),
                     "nme.Lib.create called multiple times. This function is automatically called by the project code.");
    }
}

// setPackage puts other values in first; calling the entry's main then throws, yet the package
// identity afterwards is the program's own.
TEST_F(LaunchTest, EntryRunTwiceHandsTheIdentityOverAgainThenFails) {
    startUp([] {});
    nme::Lib::setPackage("x", "y", "z", "w");
    rt::Value mainFn = ApplicationMain::staticClass().read("main");
    EXPECT_THROW(rt::call(mainFn, {}), rt::Error);
    EXPECT_EQ(nme::Lib::package().company, "pelto");
    EXPECT_EQ(nme::Lib::package().file, "ZelLumoLibTest");
    EXPECT_EQ(nme::Lib::package().version, "1.0.0");
    // The package identifier is reversed-domain: dot-separated, at least two parts.
    EXPECT_NE(nme::Lib::package().packageId.find('.'), std::string::npos);
}

TEST_F(LaunchTest, ReflectiveFace) {
    const rt::Class& c = ApplicationMain::staticClass();
    EXPECT_EQ(c.name(), "ApplicationMain");
    EXPECT_EQ(c.shortClassName(), "ApplicationMain");
    EXPECT_EQ(c.super(), nullptr);
    EXPECT_EQ(c.staticNames(), (std::vector<std::string>{"main", "getAsset"}));
    EXPECT_TRUE(c.memberNames().empty());
    rt::Ref<rt::Object> blank = c.createEmpty();
    EXPECT_TRUE(blank->fieldList().empty());
    EXPECT_TRUE(c.createInstance({rt::Value(1)})->fieldList().empty());
    rt::Value self(const_cast<rt::Class*>(&c));
    // Each read of "main" answers a new function value, so two reads never compare equal.
    EXPECT_FALSE(self.asObject()->getField("main") == self.asObject()->getField("main"));
    EXPECT_TRUE(self.asObject()->getField("Main").isNull());
    EXPECT_TRUE(self.asObject()->getField("getAssets").isNull());
    // Every listed name, static or unknown, refuses a write with "Invalid field:" followed by the
    // name.
    for (const char* name : {"main", "getAsset", "other"}) {
        try {
            self.asObject()->setField(name, rt::Value(1));
            ADD_FAILURE() << name;
        } catch (const rt::Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid field:") + name);
        }
    }
}

TEST_F(LaunchTest, IconRequestAnswersNullWithoutFillingTheManifest) {
    // Resetting the manifest first means the flag starts false, so the closing check shows that
    // none of the four requests filled it.
    app::Assets::initStatics();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ApplicationMain::getAsset(rt::Value("icon.png")).isNull());
    EXPECT_TRUE(ApplicationMain::getAsset(rt::Value()).isNull());
    EXPECT_TRUE(ApplicationMain::getAsset(rt::Value("")).isNull());
    EXPECT_TRUE(ApplicationMain::getAsset(rt::Value("IMG/tileset.png")).isNull());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(app::Assets::initialized);
}

}  // namespace
