// program_scene_test.cpp: what a person sees of the running program: the label at the top
// left, thousands of tinted discs in a blob around (320, 240) that keeps moving, a picture
// that stays where it is and keeps its size when the window grows (to the largest size X11
// allows, and back), and a clean exit on close.
// Exact pixels are left to the renderer's and the scene's own tests: these read only what
// holds under any font, driver and frame rate.
//
// Index of this file:
// [SECTION] What the scene looks like
// [SECTION] Measures
// [SECTION] Fixture
// [SECTION] Tests
#include "tests/window/window_test_support.hpp"

#include <array>
#include <cmath>
#include <functional>

using namespace std::chrono_literals;
using namespace zel::xtest;

#ifndef ZEL_PROGRAM
#error "ZEL_PROGRAM must name the program under test"
#endif

namespace {

// [SECTION] What the scene looks like ----------------------------------------------------

constexpr const char* kTitle = "ZelLumoLib";
constexpr int kStageWidth = 800, kStageHeight = 600;  // where the walls are, whatever the window
constexpr double kStartX = 320, kStartY = 240;       // where every particle starts
// The label "test tilesheet:" fits in here in any plain font of the usual size. The discs
// start 200 px below it and move at most a pixel and a half a frame, so for the first
// couple of seconds whatever is light in this corner is the label.
constexpr Rect kLabelArea{0, 0, 130, 20};

// What the program gets before it is looked at: a sanitized build drawing 40,000 tiles with
// a software rasteriser may manage only a few frames a second on a loaded machine, so the
// tests wait for what they look for, and these bounds only catch a program that never gets
// there.
constexpr auto kWindowTimeout = 20s;
constexpr auto kSceneTimeout = 30s;
constexpr auto kFrameTimeout = 10s;
constexpr auto kSettle = 1s;  // "after about a second", once the window is there
constexpr int kEnoughDiscPixels = 3000;
constexpr int kEnoughColours = 50;  // of 512 coarse colours
constexpr int kEnoughHues = 12;     // of 36 hue sectors

// [SECTION] Measures ---------------------------------------------------------------------

struct Rgb {
    int r, g, b;
};
Rgb rgb(uint32_t p) { return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)}; }

// Light as text on black is, and tinted discs seldom are: all three channels high.
bool isLight(uint32_t p) {
    Rgb c = rgb(p);
    return c.r >= 160 && c.g >= 160 && c.b >= 160;
}
bool isLit(uint32_t p) { return !isBlack(p); }

bool inside(int x, int y, Rect r) {
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

// The pixels of a region (less an excluded one) that pass a test: how many, where they lie.
struct Spot {
    int count = 0;
    int left = 0, top = 0, right = 0, bottom = 0;  // bounding box, right and bottom exclusive
    double cx = 0, cy = 0;                         // centroid
};

Spot spotOf(const Image& img, Rect region, const std::function<bool(uint32_t)>& keep,
            Rect exclude = {}) {
    Spot s;
    s.left = s.top = 1 << 30;
    double sx = 0, sy = 0;
    for (int y = std::max(region.y, 0); y < std::min(region.y + region.height, img.height); ++y)
        for (int x = std::max(region.x, 0); x < std::min(region.x + region.width, img.width); ++x) {
            if (inside(x, y, exclude) || !keep(img.at(x, y))) continue;
            ++s.count;
            sx += x;
            sy += y;
            s.left = std::min(s.left, x);
            s.top = std::min(s.top, y);
            s.right = std::max(s.right, x + 1);
            s.bottom = std::max(s.bottom, y + 1);
        }
    if (s.count == 0) return Spot{};
    s.cx = sx / s.count;
    s.cy = sy / s.count;
    return s;
}

Rect whole(const Image& img) { return {0, 0, img.width, img.height}; }

// The discs are everything lit outside the label's corner.
Spot discsOf(const Image& img) { return spotOf(img, whole(img), isLit, kLabelArea); }

// How many tints the discs show. Shading alone (a disc's outline and edges blended with
// black) gives many coarse colours of one hue, so hues are counted too, among the pixels
// saturated enough to have one. A bin counts from a few pixels on, so that the stray
// blends along edges do not add up to a palette.
struct Palette {
    int colours = 0;  // of 512: three bits a channel
    int hues = 0;     // of 36 sectors of 10 degrees
};

Palette paletteOf(const Image& img) {
    std::array<int, 512> colours{};
    std::array<int, 36> hues{};
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            uint32_t p = img.at(x, y);
            if (inside(x, y, kLabelArea) || isBlack(p)) continue;
            Rgb c = rgb(p);
            ++colours[size_t((c.r >> 5) << 6 | (c.g >> 5) << 3 | (c.b >> 5))];
            int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
            if (hi < 48 || hi - lo < hi * 35 / 100) continue;
            double d = hi - lo, h;
            if (hi == c.r)
                h = std::fmod((c.g - c.b) / d + 6.0, 6.0);
            else if (hi == c.g)
                h = (c.b - c.r) / d + 2.0;
            else
                h = (c.r - c.g) / d + 4.0;
            ++hues[size_t(std::min(35, int(h * 6.0)))];
        }
    Palette out;
    for (int n : colours) out.colours += n >= 3;
    for (int n : hues) out.hues += n >= 3;
    return out;
}

int differingPixels(const Image& a, const Image& b, Rect region) {
    int n = 0;
    for (int y = region.y; y < region.y + region.height; ++y)
        for (int x = region.x; x < region.x + region.width; ++x) n += a.at(x, y) != b.at(x, y);
    return n;
}

// The program's resident memory in KiB, from /proc; 0 when it cannot be read.
long residentKiB(pid_t pid) {
    const std::string status = readTextFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

std::string describe(const Spot& s) {
    char text[160];
    std::snprintf(text, sizeof text, "%d px in [%d,%d)x[%d,%d), centre (%.1f, %.1f)", s.count,
                  s.left, s.right, s.top, s.bottom, s.cx, s.cy);
    return text;
}

// [SECTION] Fixture ----------------------------------------------------------------------

class ProgramScene : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;

    void SetUp() override {
        ZEL_REQUIRE_DISPLAY();
        ASSERT_NO_FATAL_FAILURE(launch(w_, ZEL_PROGRAM, {}, kTitle, kWindowTimeout));
        shown_ = Clock::now();
    }

    // The first screenshot, taken at least `settle` after the window appeared, that
    // `ready` accepts; the last one taken when none does before the deadline (or an empty
    // image when the window cannot be read at all).
    Image shotWhen(const std::function<bool(const Image&)>& ready,
                   Clock::duration settle = Clock::duration::zero(),
                   std::chrono::milliseconds timeout = kSceneTimeout) {
        std::this_thread::sleep_until(shown_ + settle);
        Image last;
        waitUntil(
            [&] {
                auto img = w_.display->screenshot(w_.window);
                if (!img) return false;
                last = std::move(*img);
                return ready(last);
            },
            timeout, 50ms);
        return last;
    }

    // A settled scene: a second in, and the blob big enough to measure.
    Image settledScene() {
        Image img = shotWhen([](const Image& i) { return discsOf(i).count >= kEnoughDiscPixels; },
                             kSettle);
        EXPECT_TRUE(w_.process->running()) << "the program ended on its own\n" << w_.output();
        return img;
    }

    // The next picture that differs from `seen`: a new frame, however long frames take.
    Image nextFrame(const Image& seen) {
        return shotWhen([&](const Image& i) { return i.pixels != seen.pixels; },
                        Clock::duration::zero(), kFrameTimeout);
    }

    // The time from one new picture to the next, as well as polling can tell it.
    Clock::duration frameInterval() {
        auto img = w_.display->screenshot(w_.window);
        if (!img) return Clock::duration::zero();
        Image first = nextFrame(*img);
        Clock::time_point t0 = Clock::now();
        nextFrame(first);
        return Clock::now() - t0;
    }

    // A person expects the window to go within 2 s. The close request is only seen between
    // frames, so a machine that takes a second a frame gets two of its frames more.
    void expectExitZeroOnClose() {
        const Clock::duration frame = frameInterval();
        const auto allowed =
            2s + 2 * std::chrono::duration_cast<std::chrono::milliseconds>(frame);
        std::printf("one frame took about %lld ms; allowing %lld ms for the close\n",
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(frame).count(),
                    (long long)allowed.count());
        ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero(w_, allowed));
    }

    Launched w_;
    Clock::time_point shown_;
};

}  // namespace

// [SECTION] Tests ------------------------------------------------------------------------

TEST_F(ProgramScene, AfterASecondShowsTheLabelAndThousandsOfTintedDiscs) {
    // Many tints take a few frames: at the very first one every disc sits on the same
    // spot and only the rims of the largest show.
    Image img = shotWhen(
        [](const Image& i) {
            Palette p = paletteOf(i);
            return discsOf(i).count >= kEnoughDiscPixels && p.colours >= kEnoughColours &&
                   p.hues >= kEnoughHues;
        },
        kSettle);
    keepScreenshot(img, "scene");
    ASSERT_EQ(img.width, kStageWidth);
    ASSERT_EQ(img.height, kStageHeight);

    // Looked for in a larger corner than it should need, so that a label drawn too big or
    // too far in is seen as such rather than cut to size.
    Spot label = spotOf(img, {0, 0, 2 * kLabelArea.width, 3 * kLabelArea.height}, isLight);
    std::printf("label: %s\n", describe(label).c_str());
    EXPECT_GE(label.count, 40) << "no light text at the top left";
    EXPECT_LE(label.left, 10);
    EXPECT_LE(label.top, 10);
    EXPECT_GE(label.right - label.left, 50) << "too narrow for \"test tilesheet:\"";
    EXPECT_LE(label.right, kLabelArea.width);
    EXPECT_LE(label.bottom, kLabelArea.height);

    Spot discs = discsOf(img);
    Palette palette = paletteOf(img);
    std::printf("discs: %s; %d coarse colours, %d hues\n", describe(discs).c_str(),
                palette.colours, palette.hues);
    EXPECT_GE(discs.count, kEnoughDiscPixels);
    // 40,000 discs leave at random speeds in all directions: their picture stays centred on
    // the start within a few pixels, and a stage that is shifted or scaled moves it far.
    EXPECT_NEAR(discs.cx, kStartX, 24);
    EXPECT_NEAR(discs.cy, kStartY, 24);
    EXPECT_GE(palette.colours, kEnoughColours) << "the discs are not tinted apart";
    EXPECT_GE(palette.hues, kEnoughHues) << "the tints do not cover the colour wheel";

    ASSERT_NO_FATAL_FAILURE(expectExitZeroOnClose());
}

TEST_F(ProgramScene, DiscsMoveFromFrameToFrameWhileTheLabelStays) {
    Image first = settledScene();
    ASSERT_FALSE(first.empty()) << "cannot read the window";
    Image second = nextFrame(first);
    keepScreenshot(first, "first");
    keepScreenshot(second, "second");
    ASSERT_EQ(second.width, first.width);
    ASSERT_EQ(second.height, first.height);
    const int moved = differingPixels(first, second, whole(first));
    std::printf("pixels changed between the two frames: %d\n", moved);
    EXPECT_GE(moved, 100) << "no new frame within " << kFrameTimeout.count() << " s";
    EXPECT_EQ(differingPixels(first, second, kLabelArea), 0) << "the label flickers";

    ASSERT_NO_FATAL_FAILURE(expectExitZeroOnClose());
}

TEST_F(ProgramScene, EnlargedWindowShowsTheSamePictureUnscaledAtTheTopLeft) {
    const Image before = settledScene();
    ASSERT_FALSE(before.empty()) << "cannot read the window";
    keepScreenshot(before, "before");
    const Spot labelBefore = spotOf(before, kLabelArea, isLight);
    const Spot discsBefore = discsOf(before);
    ASSERT_GE(labelBefore.count, 40) << "no label to compare with";

    constexpr int kWide = 1024, kTall = 768;
    ASSERT_TRUE(w_.display->resize(w_.window, kWide, kTall));
    // The stage follows the window on the program's own time: give it half a second, then
    // two new frames, so the picture looked at was surely drawn at the new size.
    std::this_thread::sleep_for(500ms);
    auto settledShot = w_.display->screenshot(w_.window);
    ASSERT_TRUE(settledShot) << "cannot read the window";
    Image drawn = nextFrame(*settledShot);
    ASSERT_NE(drawn.pixels, settledShot->pixels) << "no frame within " << kFrameTimeout.count()
                                                 << " s of the resize\n" << w_.output();
    Image after = nextFrame(drawn);
    keepScreenshot(after, "after");
    ASSERT_EQ(after.width, kWide);
    ASSERT_EQ(after.height, kTall);

    // The walls stay at 800 and 600, and nothing is stretched to fill the new room.
    EXPECT_EQ(nonBlackFraction(after, {kStageWidth, 0, kWide - kStageWidth, kTall}), 0.0)
        << "lit pixels right of x = " << kStageWidth;
    EXPECT_EQ(nonBlackFraction(after, {0, kStageHeight, kWide, kTall - kStageHeight}), 0.0)
        << "lit pixels below y = " << kStageHeight;

    // The label is static: the same pixels in the same place, or the stage moved or scaled.
    Spot labelAfter = spotOf(after, kLabelArea, isLight);
    std::printf("label before: %s\nlabel after:  %s\n", describe(labelBefore).c_str(),
                describe(labelAfter).c_str());
    EXPECT_EQ(labelAfter.left, labelBefore.left);
    EXPECT_EQ(labelAfter.top, labelBefore.top);
    EXPECT_EQ(labelAfter.right, labelBefore.right);
    EXPECT_EQ(labelAfter.bottom, labelBefore.bottom);
    EXPECT_NEAR(labelAfter.count, labelBefore.count, labelBefore.count / 20 + 1);

    // The blob keeps its centre: a stage scaled by 1.28 or centred in the window would move
    // it by some 90 px, a viewport left at the old size by 168 px down.
    Spot discsAfter = discsOf(after);
    std::printf("discs before: %s\ndiscs after:  %s\n", describe(discsBefore).c_str(),
                describe(discsAfter).c_str());
    EXPECT_GE(discsAfter.count, kEnoughDiscPixels);
    EXPECT_NEAR(discsAfter.cx, discsBefore.cx, 24);
    EXPECT_NEAR(discsAfter.cy, discsBefore.cy, 24);
    EXPECT_NEAR(discsAfter.cx, kStartX, 24);
    EXPECT_NEAR(discsAfter.cy, kStartY, 24);

    ASSERT_NO_FATAL_FAILURE(expectExitZeroOnClose());
}

// X11 lets a window grow to 32767 pixels a side whatever the program asks for (there is no
// window manager here to keep to its maximum size), which is 4 GiB of pixels. The program
// draws no more than its largest frame of it, and once the window is back to its own size it
// must draw on, with the memory of that frame given back.
TEST_F(ProgramScene, AWindowMadeAsLargeAsX11AllowsAndBackDrawsOnAndGivesItsMemoryBack) {
    const Image before = settledScene();
    ASSERT_FALSE(before.empty()) << "cannot read the window";
    const pid_t pid = w_.process->pid();
    const long startKiB = residentKiB(pid);
    ASSERT_GT(startKiB, 0) << "cannot read the program's memory";

    ASSERT_TRUE(w_.display->resize(w_.window, 32767, 32767));
    // Its largest frame is a quarter of a gigabyte, and drawing one at that size takes some
    // tens of MiB more: seeing the memory rise by more than the frame alone is seeing the
    // program draw at the new size.
    long bigKiB = 0;
    const bool grew = waitUntil(
        [&] { return (bigKiB = residentKiB(pid)) > startKiB + (272 << 10) || !w_.process->running(); },
        kSceneTimeout, 100ms);
    ASSERT_TRUE(w_.process->running()) << "the program ended at 32767 x 32767\n" << w_.output();
    EXPECT_TRUE(grew) << "no frame drawn at the larger size within " << kSceneTimeout.count() << " s";

    ASSERT_TRUE(w_.display->resize(w_.window, kStageWidth, kStageHeight));
    // Near where it started: what it drew at the larger size, and the tables that went
    // with it, are gone, bar what the allocator keeps of its own.
    long endKiB = 0;
    waitUntil([&] { return (endKiB = residentKiB(pid)) < startKiB + (24 << 10) || !w_.process->running(); },
              kSceneTimeout, 100ms);
    std::printf("resident memory: %ld KiB, at 32767 x 32767 %ld KiB, back at 800 x 600 %ld KiB\n", startKiB,
                bigKiB, endKiB);
    ASSERT_TRUE(w_.process->running() && endKiB > 0) << "the program ended on the way back\n" << w_.output();
    EXPECT_LT(endKiB, startKiB + (24 << 10));

    const auto shot = w_.display->screenshot(w_.window);
    ASSERT_TRUE(shot) << "cannot read the window";
    const Image drawn = nextFrame(*shot);
    keepScreenshot(drawn, "back");
    EXPECT_NE(drawn.pixels, shot->pixels) << "no new frame within " << kFrameTimeout.count() << " s of coming back";
    EXPECT_GE(discsOf(drawn).count, kEnoughDiscPixels);

    ASSERT_NO_FATAL_FAILURE(expectExitZeroOnClose());
}
