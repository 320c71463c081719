// program_backend_test.cpp: the renderer the real program picks, seen from outside. On this
// display the only GL is a software rasteriser, so the program must draw with its own
// software backend (its workers show by name) and 5 s in (or soon after, on a machine too
// busy for many frames) the discs have left the clump they start in; with GL held to
// version 2.1 (no 3.3 context at all) it must still run, presenting through the window
// surface, and show the same scene. Exact pixels are the renderer tests' business.
#include "tests/window/window_test_support.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace std::chrono_literals;
using namespace zel::xtest;

#ifndef ZEL_PROGRAM
#error "ZEL_PROGRAM must name the program under test"
#endif

namespace {

constexpr const char* kTitle = "ZelLumoLib";
constexpr int kStartX = 320, kStartY = 240;  // where every particle starts
constexpr int kLabelBottom = 20;             // the label lives above this
// At the start every disc lies within 30 px of (320, 240), and each moves up to a pixel a
// frame in x and in y: 5 s at even a few frames a second carry the fastest ones past 40 px.
// (How many frames a second is the benchmark's business: this machine may be shared.)
constexpr int kSpread = 40;

struct Box {
    int count = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

// Lit pixels below the label: the discs.
Box discs(const Image& img) {
    Box b;
    for (int y = kLabelBottom; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            if ((img.at(x, y) & 0xFFFFFF) == 0) continue;
            ++b.count;
            b.left = std::min(b.left, x), b.right = std::max(b.right, x + 1);
            b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y + 1);
        }
    return b;
}

// The software renderer's workers by their thread name, read from /proc.
int rasterThreads(pid_t pid) {
    int n = 0;
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream comm(t.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name == "soft-raster";
    }
    return n;
}

struct Case {
    const char* what;
    std::vector<std::string> env;
};

class ProgramBackend : public ::testing::TestWithParam<Case> {};

TEST_P(ProgramBackend, DrawsWithItsOwnRendererAndAfterFiveSecondsTheDiscsHaveLeftTheClump) {
    ZEL_REQUIRE_DISPLAY();
    Launched w;
    ASSERT_NO_FATAL_FAILURE(launch(w, ZEL_PROGRAM, {}, kTitle, 20s, GetParam().env));
    std::this_thread::sleep_for(5s);
    // Without GL 3.3 the program drops the window its GL attempt made (never shown) for one
    // without GL; looking at windows while that one went leaves an X error to forget.
    w.display->takeLastError();
    // How far the discs get in 5 s is the frame rate's business: a sanitized build on a busy
    // machine may draw only a few frames a second. So wait for the spread itself, and take
    // long enough that only a program whose discs do not move fails.
    const auto spread = [](const Box& b) {
        return b.left <= kStartX - kSpread && b.right >= kStartX + kSpread && b.top <= kStartY - kSpread &&
               b.bottom >= kStartY + kSpread;
    };
    std::optional<Image> img;
    waitUntil([&] { return (img = w.display->screenshot(w.window)) && spread(discs(*img)); }, 60s, 250ms);
    ASSERT_TRUE(img) << "cannot read the window";
    keepScreenshot(*img, "five-seconds");
    ASSERT_TRUE(w.process->running()) << "the program ended on its own\n" << w.output();
    // The software renderer draws, on one worker per CPU (the calling thread is one of
    // them, so a single CPU has none to show).
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GE(rasterThreads(w.process->pid()), 1) << "no software renderer's worker in the program";
    }
    const Box b = discs(*img);
    std::printf("%s: %d lit pixels in [%d,%d)x[%d,%d)\n", GetParam().what, b.count, b.left, b.right, b.top,
                b.bottom);
    EXPECT_GE(b.count, 3000);
    EXPECT_LE(b.left, kStartX - kSpread) << "the discs have not spread left";
    EXPECT_GE(b.right, kStartX + kSpread) << "the discs have not spread right";
    EXPECT_LE(b.top, kStartY - kSpread) << "the discs have not spread up";
    EXPECT_GE(b.bottom, kStartY + kSpread) << "the discs have not spread down";

    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero(w, 10s));
}

INSTANTIATE_TEST_SUITE_P(Display, ProgramBackend,
                         ::testing::Values(Case{"the display's own GL", {}},
                                           Case{"GL held to 2.1", {"MESA_GL_VERSION_OVERRIDE=2.1"}}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(i.index == 0 ? "OwnGl" : "GlHeldTo21");
                         });

}  // namespace
