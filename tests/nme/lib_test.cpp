// lib_test.cpp: nme.Lib without a window: the identity, one creation and the refusal of a
// second, the root clip and when it reaches the stage, the frames ("enterFrame" before the
// paint), the run options, and loading the native library (present and missing).
// The same with a real window is lib_gl_test.cpp's.
#include <gtest/gtest.h>

#include "tests/support/errors.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "nme/display.hpp"
#include "nme/lib.hpp"
#include "lib_fixture.hpp"
#include "tests/support/headless.hpp"
#include "nme/module.hpp"
#include "nme/native_loader.hpp"
#include "nme/render.hpp"
#include "platform/platform.hpp"
#include "runtime/runtime.hpp"

using testsupport::errorOf;

namespace {

using nme::Event;
using nme::Lib;

using LibTest = libtest::LibFixture;

constexpr const char* kTwice =
    "nme.Lib.create called multiple times. This function is automatically called by the project code.";

TEST_F(LibTest, SetPackageKeepsTheIdentity) {
    Lib::setPackage("pelto", "ZelLumoLibTest", "org.example.zel", "1.0.0");
    EXPECT_EQ(Lib::package().company, "pelto");
    EXPECT_EQ(Lib::package().file, "ZelLumoLibTest");
    EXPECT_EQ(Lib::package().packageId, "org.example.zel");
    EXPECT_EQ(Lib::package().version, "1.0.0");
    auto& cls = const_cast<rt::Class&>(*rt::Registry::get().find("nme.Lib"));
    rt::call(cls.getField("setPackage"), {rt::Value("a"), rt::Value("b"), rt::Value("c"), rt::Value("d")});
    EXPECT_EQ(Lib::package().version, "d");
}

TEST_F(LibTest, CreateCallsBackOnceWithTheStageBuiltAsAsked) {
    int calls = 0;
    size_t argc = 99;
    testsupport::createHeadless(fn([&](rt::Args a) {
                            ++calls;
                            argc = a.size();
                            ASSERT_NE(Lib::stage(), nullptr);
                            EXPECT_EQ(Lib::stage()->stageWidth, 800);
                            EXPECT_EQ(Lib::stage()->stageHeight, 600);
                        }),
                        800, 600, 30.0, 0x000000, 28, "ZelLumoLib");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(argc, 0u);
    EXPECT_EQ(Lib::stage()->color, 0x000000u);
    EXPECT_EQ(Lib::stage()->frameRate, 30.0);
    EXPECT_EQ(Lib::flags(), 28);
    EXPECT_EQ(Lib::title(), "ZelLumoLib");
}

TEST_F(LibTest, AbsentFrameRateColourAndFlagsTakeTheDefaults) {
    testsupport::createHeadless(nothing(), 320, 200);
    EXPECT_EQ(Lib::stage()->color, 0xFFFFFFu);
    EXPECT_EQ(Lib::flags(), 15);
    EXPECT_EQ(Lib::stage()->frameRate, 60.0);
}

TEST_F(LibTest, FlagConstantsByName) {
    auto& cls = const_cast<rt::Class&>(*rt::Registry::get().find("nme.Lib"));
    struct Case {
        const char* name;
        int32_t value;
    };
    for (Case c : {Case{"FULLSCREEN", 1}, Case{"BORDERLESS", 2}, Case{"RESIZABLE", 4}, Case{"HARDWARE", 8},
                   Case{"VSYNC", 16}, Case{"HW_AA", 32}, Case{"HW_AA_HIRES", 96}, Case{"ALLOW_SHADERS", 128}}) {
        EXPECT_EQ(rt::toInt(cls.getField(c.name)), c.value) << c.name;
        EXPECT_EQ(errorOf([&] { cls.setField(c.name, rt::Value(0)); }), std::string("Invalid field:") + c.name);
    }
    EXPECT_EQ(Lib::HARDWARE | Lib::RESIZABLE | Lib::VSYNC, 28);
}

// Refused at any later time and before anything else is done: the second callback never
// runs and the stage stays the first one.
TEST_F(LibTest, SecondCreateIsRefusedWithTheExactMessage) {
    testsupport::createHeadless(nothing(), 800, 600);
    nme::Stage* first = Lib::stage();
    int secondCalls = 0;
    auto second = fn([&](rt::Args) { ++secondCalls; });
    EXPECT_EQ(errorOf([&] { Lib::create(second, 10, 10); }), kTwice);
    EXPECT_EQ(errorOf([&] { testsupport::createHeadless(second, 10, 10); }), kTwice);
    auto& cls = const_cast<rt::Class&>(*rt::Registry::get().find("nme.Lib"));
    EXPECT_EQ(errorOf([&] { rt::call(cls.getField("create"), {second, rt::Value(1), rt::Value(1)}); }), kTwice);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(Lib::stage(), first);
    EXPECT_EQ(Lib::stage()->stageWidth, 800);
}

// A create that raised (here: its callback) still counts as the one creation.
TEST_F(LibTest, CreateIsRefusedAfterAFailedOneToo) {
    EXPECT_EQ(errorOf([&] { testsupport::createHeadless(fn([](rt::Args) { throw rt::Error("startup failed"); }), 8, 8); }),
              "startup failed");
    EXPECT_EQ(errorOf([&] { testsupport::createHeadless(nothing(), 8, 8); }), kTwice);
}

TEST_F(LibTest, NullCallbackIsANullFunctionPointer) {
    EXPECT_EQ(errorOf([&] { testsupport::createHeadless(rt::Value(), 8, 8); }), "Null Function Pointer");
}

TEST_F(LibTest, CurrentIsMadeOnFirstReadAndIsTheSameAfterwards) {
    auto a = Lib::current();
    ASSERT_TRUE(a);
    EXPECT_EQ(Lib::current(), a);
    EXPECT_EQ(a->stage(), nullptr);  // no stage yet
    auto& cls = const_cast<rt::Class&>(*rt::Registry::get().find("nme.Lib"));
    EXPECT_EQ(cls.getField("current").asObject(), a.get());
    EXPECT_EQ(errorOf([&] { cls.setField("current", rt::Value()); }), "Invalid field:current");
}

// Read before create: it goes on the stage when the stage comes, before the callback, and
// what it already holds arrives with it.
TEST_F(LibTest, CurrentReadBeforeCreateJoinsTheStageBeforeTheCallback) {
    auto clip = Lib::current();
    auto kid = rt::make<nme::Sprite>();
    clip->addChild(kid);
    std::vector<std::string> log;
    kid->addEventListener(Event::ADDED_TO_STAGE, fn([&](rt::Args) { log.push_back("kid arrived"); }));
    testsupport::createHeadless(fn([&](rt::Args) {
                            log.push_back("callback");
                            EXPECT_EQ(clip->stage(), Lib::stage());
                            EXPECT_EQ(Lib::current(), clip);
                        }),
                        800, 600);
    EXPECT_EQ(log, (std::vector<std::string>{"kid arrived", "callback"}));
    EXPECT_EQ(Lib::stage()->getChildIndex(clip.get()), 0);
}

// The demo's own path: the root clip is first read inside the callback, and an object added
// to it there arrives on the stage inside that addChild.
TEST_F(LibTest, CurrentFirstReadInTheCallbackIsOnTheStageAtOnce) {
    bool arrivedInside = false;
    testsupport::createHeadless(fn([&](rt::Args) {
                            auto clip = Lib::current();
                            EXPECT_EQ(clip->stage(), Lib::stage());
                            auto main = rt::make<nme::Sprite>();
                            bool arrived = false;
                            main->addEventListener(Event::ADDED_TO_STAGE, fn([&](rt::Args) { arrived = true; }));
                            clip->addChild(main);
                            arrivedInside = arrived;
                        }),
                        800, 600);
    EXPECT_TRUE(arrivedInside);
}

// "enterFrame" goes to the stage's listeners once per frame, before that frame is painted.
TEST_F(LibTest, EachFrameDispatchesEnterFrameToTheStageThenPaints) {
    std::vector<uint32_t> paintedBefore;
    nme::NullBackend* backend = nullptr;
    testsupport::createHeadless(fn([&](rt::Args) {
                            backend = static_cast<nme::NullBackend*>(nme::testing::backend());
                            Lib::stage()->addEventListener(Event::ENTER_FRAME, fn([&](rt::Args a) {
                                auto e = rt::cast<Event>(a[0]);
                                ASSERT_TRUE(e);
                                EXPECT_EQ(e->type, "enterFrame");
                                EXPECT_EQ(e->target.get(), Lib::stage());
                                paintedBefore.push_back(backend->frames);
                            }));
                        }),
                        640, 480, 60.0, 0x102030, std::nullopt, "t", rt::Value(), /*frames=*/3);
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(paintedBefore, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(backend->frames, 3u);
    EXPECT_EQ(backend->clearRgb, 0x102030u);
    EXPECT_EQ(backend->viewWidth, 640);
    nme::testing::stepFrame();
    EXPECT_EQ(paintedBefore.size(), 4u);
    EXPECT_EQ(nme::testing::frameCount(), 4);
}

TEST_F(LibTest, StepFrameBeforeCreateDoesNothing) {
    nme::testing::stepFrame();
    EXPECT_EQ(nme::testing::frameCount(), 0);
    EXPECT_EQ(nme::testing::backend(), nullptr);
}

// What the program's entry does under test: create itself runs headless for maxFrames frames,
// and the frame hook sees every frame.
TEST_F(LibTest, HeadlessOptionMakesCreateRunWithoutAWindow) {
    nme::testing::libOptions().headless = true;
    nme::testing::libOptions().maxFrames = 4;
    std::vector<int64_t> hooked;
    nme::testing::libOptions().frameHook = [&](int64_t i) { hooked.push_back(i); };
    int enters = 0;
    Lib::create(fn([&](rt::Args) {
                    Lib::stage()->addEventListener(Event::ENTER_FRAME, fn([&](rt::Args) { ++enters; }));
                }),
                800, 600, 60.0, 0, 28, "ZelLumoLib");
    EXPECT_EQ(enters, 4);
    EXPECT_EQ(hooked, (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(errorOf([&] { Lib::create(nothing(), 1, 1); }), kTwice);
}

TEST_F(LibTest, ATestBackendReceivesThePaints) {
    nme::NullBackend mine;
    testsupport::createHeadless(nothing(), 100, 50);
    nme::testing::libOptions().backend = &mine;
    nme::testing::stepFrame();
    EXPECT_EQ(mine.frames, 1u);
    EXPECT_EQ(mine.viewHeight, 50);
    nme::testing::libOptions().backend = nullptr;
}

// [native library] --------------------------------------------------------------------

TEST_F(LibTest, InitStaticsLoadsTheLibraryBesideTheExecutable) {
    nme::testing::unloadNative();
    EXPECT_FALSE(nme::nativeLoaded());
    EXPECT_EQ(errorOf([] { nme::native(); }), "the framework's native library is not loaded");
    nme::initStatics();
    EXPECT_TRUE(nme::nativeLoaded());
    EXPECT_EQ(nme::native().abi, static_cast<uint32_t>(NME_NATIVE_ABI));
    EXPECT_EQ(nme::nativeLibraryPath(), platform::executableDir() + "/libnme_native.so");
    nme::initStatics();  // a second time changes nothing
    EXPECT_TRUE(nme::nativeLoaded());
}

TEST_F(LibTest, AMissingOrForeignLibraryIsAnErrorNamingTheFile) {
    const bool wasLoaded = nme::nativeLoaded();
    const std::string missing = platform::executableDir() + "/no-such-dir/libnme_native.so";
    const std::string junk = ::testing::TempDir() + "junk_libnme_native.so";
    if (FILE* f = std::fopen(junk.c_str(), "wb")) {
        std::fputs("not a shared library", f);
        std::fclose(f);
    }
    for (const std::string& path : {missing, junk}) {
        std::string msg = errorOf([&] { nme::testing::loadNativeFrom(path); });
        EXPECT_EQ(msg.rfind("cannot load the framework's native library " + path, 0), 0u) << msg;
        EXPECT_FALSE(nme::nativeLoaded()) << path;
    }
    std::remove(junk.c_str());
    if (wasLoaded) nme::loadNative();  // as the next test in this process expects to find it
}

}  // namespace
