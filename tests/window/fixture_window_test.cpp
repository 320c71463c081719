// fixture_window_test.cpp: the toolkit checked against a window whose content is known, the
// one window_fixture_app draws. If these fail, a failing program test says nothing about
// the program.
#include "tests/window/window_test_support.hpp"

#include <unistd.h>

using namespace std::chrono_literals;
using namespace zel::xtest;

#ifndef ZEL_FIXTURE_APP
#error "ZEL_FIXTURE_APP must name the fixture program"
#endif

namespace {

// Each test process gets titles of its own, so a window left by another test (or one run in
// parallel by ctest -j) is never mistaken for this one's.
std::string uniqueTitle() {
    return "zel-fixture-" + std::to_string(getpid()) + "-" + testStem();
}

constexpr uint32_t kFill = 0xFF2040C0;   // the fixture's default colour
constexpr uint32_t kMarker = 0xFFFFFFFF; // its 40x20 block at the top left

class FixtureWindow : public ::testing::Test {
protected:
    void SetUp() override { ZEL_REQUIRE_DISPLAY(); }

    void start(std::vector<std::string> extra = {}) {
        title_ = uniqueTitle();
        std::vector<std::string> args = {"--title", title_, "--size", "320x240"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_NO_FATAL_FAILURE(launch(w_, ZEL_FIXTURE_APP, args, title_, 10s));
    }

    // The fixture paints right after mapping; wait until the screen shows it rather than
    // sleeping a guessed time.
    Image shotWhen(const std::function<bool(const Image&)>& ready) {
        Image last;
        waitUntil(
            [&] {
                auto img = w_.display->screenshot(w_.window);
                if (!img) return false;
                last = std::move(*img);
                return ready(last);
            },
            3s, 50ms);
        return last;
    }

    std::string title_;
    Launched w_;
};

}  // namespace

TEST_F(FixtureWindow, FoundByTitleWithItsRequestedSize) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(w_.display->title(w_.window), title_);
    auto g = w_.display->geometry(w_.window);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 320);
    EXPECT_EQ(g->height, 240);
    // A title that is only a prefix of the real one must not match.
    EXPECT_TRUE(w_.display->findWindows(title_.substr(0, title_.size() - 1)).empty());
}

TEST_F(FixtureWindow, ScreenshotIsUprightAndInTrueColour) {
    ASSERT_NO_FATAL_FAILURE(start());
    Image img = shotWhen([](const Image& i) { return i.at(300, 200) == kFill; });
    keepScreenshot(img, "content");
    ASSERT_EQ(img.width, 320);
    ASSERT_EQ(img.height, 240);
    // The marker sits at the top left only: a flipped or mirrored read would move it.
    EXPECT_EQ(img.at(2, 2), kMarker);
    EXPECT_EQ(img.at(39, 19), kMarker);
    EXPECT_EQ(img.at(40, 19), kFill);
    EXPECT_EQ(img.at(39, 20), kFill);
    for (auto [x, y] : {std::pair{319, 0}, {0, 239}, {319, 239}, {160, 120}})
        EXPECT_EQ(img.at(x, y), kFill) << "at " << x << "," << y;
    EXPECT_NEAR(nonBlackFraction(img), 1.0, 1e-9);
}

TEST_F(FixtureWindow, ScreenshotOfAWindowPartlyOffScreenKeepsItsSize) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Hanging off the right edge of the screen makes reading the window itself fail; the
    // fallback reads the visible part from the screen and leaves the rest black.
    shotWhen([](const Image& i) { return i.at(300, 200) == kFill; });
    const int wide = w_.display->screen().width + 200;
    ASSERT_TRUE(w_.display->resize(w_.window, wide, 240));
    auto g = w_.display->geometry(w_.window);
    ASSERT_TRUE(g);
    const int lastVisible = w_.display->screen().width - 1 - g->x;  // in window coordinates
    ASSERT_GT(lastVisible, 40) << "window placed too far right to test";
    Image img = shotWhen([&](const Image& i) { return i.at(lastVisible, 100) == kFill; });
    keepScreenshot(img, "offscreen");
    ASSERT_EQ(img.width, wide);
    EXPECT_EQ(img.at(2, 2), kMarker);
    EXPECT_EQ(img.at(lastVisible, 100), kFill);
    EXPECT_EQ(img.at(lastVisible + 1, 100), 0xFF000000u) << "the off-screen part is black";
    EXPECT_EQ(img.at(wide - 1, 239), 0xFF000000u);
}

TEST_F(FixtureWindow, ResizeIsSeenByTheServerAndThenByTheProgram) {
    ASSERT_NO_FATAL_FAILURE(start());
    shotWhen([](const Image& i) { return i.at(300, 200) == kFill; });
    ASSERT_TRUE(w_.display->resize(w_.window, 500, 400));
    auto g = w_.display->geometry(w_.window);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 500);
    EXPECT_EQ(g->height, 400);
    // The grown area shows the fill only once the program has repainted at the new size.
    Image img = shotWhen([](const Image& i) { return i.at(480, 380) == kFill; });
    keepScreenshot(img, "resized");
    EXPECT_EQ(img.at(480, 380), kFill);
    EXPECT_EQ(img.at(2, 2), kMarker);

    EXPECT_FALSE(w_.display->resize(w_.window, 0, 100)) << "zero size is refused";
}

TEST_F(FixtureWindow, CloseRequestEndsTheProgramWithItsExitCode) {
    for (int code : {0, 7}) {
        SCOPED_TRACE("exit code " + std::to_string(code));
        ASSERT_NO_FATAL_FAILURE(start({"--exit-code", std::to_string(code)}));
        std::string error;
        ASSERT_TRUE(w_.display->requestClose(w_.window, &error)) << error;
        bool timedOut = false;
        ExitStatus s = w_.process->waitOrKill(2s, &timedOut);
        EXPECT_FALSE(timedOut) << "the close request was not honoured";
        EXPECT_TRUE(s.exited) << s.describe();
        EXPECT_EQ(s.code, code);
        EXPECT_TRUE(waitUntil([&] { return w_.display->findWindows(title_).empty(); }, 2s))
            << "window still there after exit";
        w_ = Launched{};
    }
}

TEST_F(FixtureWindow, VanishedWindowsGiveNullAnswersNotXErrors) {
    ASSERT_NO_FATAL_FAILURE(start());
    WindowId gone = w_.window;
    w_.process->waitOrKill(0ms);
    ASSERT_TRUE(waitUntil([&] { return !w_.display->geometry(gone); }, 2s));
    // Each of these would end the test process under Xlib's default error handler.
    EXPECT_FALSE(w_.display->screenshot(gone));
    EXPECT_FALSE(w_.display->title(gone));
    EXPECT_FALSE(w_.display->isViewable(gone));
    EXPECT_FALSE(w_.display->requestClose(gone));
    EXPECT_FALSE(w_.display->resize(gone, 10, 10, 100ms));
    std::string error;
    EXPECT_FALSE(w_.display->pressKey(gone, "Return", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(w_.display->pressKey(gone, "NoSuchKeyName", &error));
    EXPECT_NE(error.find("NoSuchKeyName"), std::string::npos) << error;
    w_.display->takeLastError();
}

TEST(XDisplay, MissingWindowTimesOutAndMissingServerIsNull) {
    ZEL_REQUIRE_DISPLAY();
    auto display = Display::open();
    ASSERT_TRUE(display);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(display->waitForWindow("zel-no-such-window-" + std::to_string(getpid()), 300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    // A display number nothing listens on.
    EXPECT_EQ(Display::open(":64999"), nullptr);
}
