// program_window_test.cpp: the real program, started as a user would, seen only from outside
// through the display: its window, its first picture, and its end when the window is closed.
// What is drawn inside (label, tiles) is checked by the layers' own tests.
#include "tests/window/window_test_support.hpp"

using namespace std::chrono_literals;
using namespace zel::xtest;

#ifndef ZEL_PROGRAM
#error "ZEL_PROGRAM must name the program under test"
#endif

namespace {

constexpr const char* kTitle = "ZelLumoLib";

// The particles start at (320, 240) and move less than a pixel a frame, and the label sits at
// the top left, so for the first seconds these corner patches can only show background.
const Rect kBackgroundPatches[] = {
    {800 - 16, 0, 16, 16},        // top right
    {0, 600 - 16, 16, 16},        // bottom left
    {800 - 16, 600 - 16, 16, 16}, // bottom right
};

}  // namespace

TEST(ProgramWindow, OpensBlack800x600AndExitsZeroOnClose) {
    ZEL_REQUIRE_DISPLAY();
    Launched w;
    ASSERT_NO_FATAL_FAILURE(launch(w, ZEL_PROGRAM, {}, kTitle, 10s));

    auto g = w.display->geometry(w.window);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 800);
    EXPECT_EQ(g->height, 600);

    // Let a few frames be presented before looking.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(w.process->running()) << "the program ended on its own\n" << w.output();
    auto shot = w.display->screenshot(w.window);
    ASSERT_TRUE(shot) << "cannot read the window";
    keepScreenshot(*shot, "first");
    for (const Rect& r : kBackgroundPatches)
        EXPECT_EQ(nonBlackFraction(*shot, r), 0.0)
            << "background not black in the patch at " << r.x << "," << r.y;
    std::printf("non-black fraction of the whole window: %.4f\n", nonBlackFraction(*shot));

    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero(w, 5s));
}

// Built with the sanitizers, the program checks for leaks as it exits, and a report makes
// its exit code 1. Window tests run with that check off (see tests/CMakeLists.txt); the
// program's own close must pass it, the system libraries it loads included.
TEST(ProgramWindow, ClosedItExitsZeroWithTheLeakCheckOn) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "not a sanitized build: there is no leak check at exit";
#endif
    ZEL_REQUIRE_DISPLAY();
    Launched w;
    ASSERT_NO_FATAL_FAILURE(launch(w, ZEL_PROGRAM, {}, kTitle, 10s, {"ASAN_OPTIONS=detect_leaks=1"}));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(w.process->running()) << "the program ended on its own\n" << w.output();
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero(w, 20s));
    EXPECT_EQ(w.output().find("LeakSanitizer"), std::string::npos) << w.output();
}
