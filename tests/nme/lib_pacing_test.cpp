// lib_pacing_test.cpp: the frame loop's pacing against displays of other refresh rates, and
// its indifference to the environment, through a stand-in native table whose present waits for a fake display as a vsynced swap
// does. No real window: the stand-in draws nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "lib_fixture.hpp"
#include "nme/display.hpp"
#include "nme/lib.hpp"
#include "nme/native/nme_native.h"

namespace {

using Clock = std::chrono::steady_clock;
using nme::Event;
using nme::Lib;

// The fake display: its refresh rate, whether swaps wait for it, and how long it stays open.
struct FakeDisplay {
    double hz = 60;
    bool vsync = true;
    Clock::duration openFor = std::chrono::milliseconds(750);
    Clock::time_point opened;
    bool quitSent = false;
};
FakeDisplay gDisplay;

NmeNativeApi fakeTable() {
    NmeNativeApi api{};
    api.abi = NME_NATIVE_ABI;
    api.size = sizeof(NmeNativeApi);
    api.lastError = [] { return ""; };
    api.windowOpen = [](const NmeWindowDesc*) {
        gDisplay.opened = Clock::now();
        return 0;
    };
    // Closed "by the user" once the display has been open long enough.
    api.windowPoll = [](NmeEvent* ev) {
        if (gDisplay.quitSent || Clock::now() - gDisplay.opened < gDisplay.openFor) return 0;
        gDisplay.quitSent = true;
        *ev = NmeEvent{};
        ev->type = NME_EVENT_QUIT;
        return 1;
    };
    api.windowSize = [](int32_t* w, int32_t* h) { *w = 64, *h = 64; };
    api.windowHasVsync = [] { return gDisplay.vsync ? 1 : 0; };
    // A vsynced swap returns at the display's next refresh.
    api.windowPresent = [] {
        if (!gDisplay.vsync) return;
        const auto period = std::chrono::duration<double>(1.0 / gDisplay.hz);
        const auto since = std::chrono::duration<double>(Clock::now() - gDisplay.opened);
        const double refreshes = std::floor(since / period) + 1;
        std::this_thread::sleep_until(gDisplay.opened +
                                      std::chrono::duration_cast<Clock::duration>(period * refreshes));
    };
    api.windowClose = [] {};
    api.textureCreate = [](int32_t, int32_t, const uint32_t*) -> NmeTexture { return 1; };
    api.textureUpdate = [](NmeTexture, int32_t, int32_t, const uint32_t*) { return 0; };
    api.textureDestroy = [](NmeTexture) {};
    api.frameBegin = [](int32_t, int32_t, uint32_t) {};
    api.drawTiles = [](NmeTexture, int32_t, int32_t, const NmeTileInstance*, uint32_t, int) {};
    api.drawQuad = [](NmeTexture, const NmeMatrix*, float, float, float, int) {};
    api.frameEnd = [] { return 0; };
    return api;
}

using PacingTest = libtest::LibFixture;

// enterFrame runs at the stage's rate whatever the display, and never faster than a display
// that swaps slower: a swap that waits must not add frames, nor make the loop rush to catch
// up afterwards. The bounds are loose (a busy machine sleeps late); the fault they catch is a
// loop that runs at the display's rate instead (144 against 60, 30 against 20).
TEST_F(PacingTest, EnterFrameKeepsTheStagesRateOnAnyDisplay) {
    struct Case {
        const char* name;
        double hz;
        bool vsync;
        double stageRate;
        double expected;  // frames per second
    };
    const Case cases[] = {
        {"144 Hz display, vsync", 144, true, 60, 60},
        {"120 Hz display, vsync", 120, true, 60, 60},
        {"30 Hz display, vsync, stage at 60", 30, true, 60, 30},
        {"30 Hz display, vsync, stage at 20", 30, true, 20, 20},
        {"no vsync", 60, false, 60, 60},
    };
    const NmeNativeApi api = fakeTable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nme::testing::resetLib();
        gDisplay = FakeDisplay{};
        gDisplay.hz = c.hz;
        gDisplay.vsync = c.vsync;
        nme::testing::libOptions().window = &api;
        int enters = 0;
        Clock::time_point first{}, last{};
        Lib::create(fn([&](rt::Args) {
                        Lib::stage()->addEventListener(Event::ENTER_FRAME, fn([&](rt::Args) {
                                                           last = Clock::now();
                                                           if (enters++ == 0) first = last;
                                                       }));
                    }),
                    64, 64, c.stageRate, 0, Lib::DEFAULT_FLAGS | Lib::VSYNC, "pacing");
        ASSERT_GT(enters, 2);
        const double seconds = std::chrono::duration<double>(last - first).count();
        const double rate = (enters - 1) / seconds;
        EXPECT_LE(rate, c.expected * 1.15) << enters << " frames in " << seconds << " s";
        EXPECT_GE(rate, c.expected * 0.5) << enters << " frames in " << seconds << " s";
    }
}

// The program reads no configuration: variables that once ended the loop or dropped the
// pacing change nothing now.
TEST_F(PacingTest, TheEnvironmentChangesNeitherTheFrameCountNorThePacing) {
    const NmeNativeApi api = fakeTable();
    gDisplay = FakeDisplay{};
    gDisplay.vsync = false;
    gDisplay.openFor = std::chrono::milliseconds(400);
    ASSERT_EQ(setenv("ZEL_MAX_FRAMES", "0", 1), 0);
    ASSERT_EQ(setenv("ZEL_UNPACED", "1", 1), 0);
    nme::testing::libOptions().window = &api;
    int enters = 0;
    Lib::create(fn([&](rt::Args) { Lib::stage()->addEventListener(Event::ENTER_FRAME, fn([&](rt::Args) { ++enters; })); }),
                64, 64, 60.0, 0, Lib::DEFAULT_FLAGS, "environment");
    unsetenv("ZEL_MAX_FRAMES");
    unsetenv("ZEL_UNPACED");
    EXPECT_GT(enters, 5) << "the loop ran until the window closed";
    EXPECT_LE(enters, 60 * 0.4 * 1.15 + 2) << "and at the stage's rate";
}

}  // namespace
