// lib_gl_test.cpp: nme.Lib with a real window: the stage takes the window's drawable size,
// frames are painted in the stage colour and presented, the loop ends after maxFrames and
// closes the window, and without vsync the timer paces the frames. Needs a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "nme/display.hpp"
#include "nme/lib.hpp"
#include "lib_fixture.hpp"
#include "nme/module.hpp"
#include "nme/native_loader.hpp"
#include "runtime/runtime.hpp"

namespace {

using nme::Event;
using nme::Lib;

class LibWindowTest : public libtest::LibFixture {
protected:
    void SetUp() override {
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d) GTEST_SKIP() << "no DISPLAY";
        LibFixture::SetUp();
        nme::initStatics();
    }
};

TEST_F(LibWindowTest, RunsFramesInTheStageColourAndReturnsWhenDone) {
    nme::testing::libOptions().unpaced = true;
    nme::testing::libOptions().maxFrames = 3;
    int enters = 0;
    int32_t w = 0, h = 0;
    uint32_t pixel = 0;
    nme::testing::libOptions().frameHook = [&](int64_t i) {
        // After present the front buffer shows this frame; the back buffer is undefined then.
        if (i == 1) nme::native().readPixels(10, 10, 1, 1, &pixel);
    };
    Lib::create(fn([&](rt::Args) {
                    nme::Stage* s = Lib::stage();
                    ASSERT_NE(s, nullptr);
                    w = s->stageWidth;
                    h = s->stageHeight;
                    EXPECT_EQ(Lib::current()->stage(), s);
                    s->setScaleMode(nme::StageScaleMode::NO_SCALE);
                    s->setAlign(nme::StageAlign::TOP_LEFT);
                    s->addEventListener(Event::ENTER_FRAME, fn([&](rt::Args) { ++enters; }));
                }),
                800, 600, 60.0, 0x3366CC, Lib::HARDWARE | Lib::RESIZABLE | Lib::VSYNC, "nme window test");
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(enters, 3);
    EXPECT_EQ(pixel & 0xFFFFFFu, 0x3366CCu) << std::hex << pixel;
    EXPECT_EQ(nme::testing::backend(), nullptr);  // the window and its renderer are gone
}

// Under Xvfb there is no vsync, so the timer must hold the loop to the frame rate. Timed from
// the third frame on, so that opening the window and the first paints do not count; only a
// lower bound is checked: a loaded machine may be slower, never faster.
TEST_F(LibWindowTest, WithoutVsyncTheTimerPacesTheFrames) {
    nme::testing::libOptions().maxFrames = 7;
    bool vsync = true;
    std::vector<std::chrono::steady_clock::time_point> at;
    nme::testing::libOptions().frameHook = [&](int64_t) { at.push_back(std::chrono::steady_clock::now()); };
    Lib::create(fn([&](rt::Args) { vsync = nme::native().windowHasVsync() != 0; }), 200, 100, 30.0, 0, 0,
                "nme pacing test");
    if (vsync) GTEST_SKIP() << "this display paces by vsync";
    ASSERT_EQ(at.size(), 7u);
    // Four ticks of 1/30 s lie between the third frame and the seventh; unpaced they would
    // take a few milliseconds.
    EXPECT_GE(at[6] - at[2], std::chrono::milliseconds(3 * 1000 / 30));
}

TEST_F(LibWindowTest, AWindowThatCannotOpenIsAnErrorWithTheReason) {
    try {
        Lib::create(fn([](rt::Args) { FAIL() << "called back"; }), -5, 0);
        FAIL() << "opened";
    } catch (const rt::Error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot open the window"), std::string::npos) << e.what();
    }
}

}  // namespace
