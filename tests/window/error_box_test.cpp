// error_box_test.cpp: a start-up that fails, met as a user meets it: a copy of the program
// alone in a directory, without the native library it loads from beside itself, must say
// why (in the "Error" box on a display, on stderr without one) and still exit with code 0.
// How the error is raised and caught is left to the runtime's and platform's own tests.
//
// Index of this file:
// [SECTION] The lone program
// [SECTION] Reading the box
// [SECTION] Tests
#include "tests/window/window_test_support.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

using namespace std::chrono_literals;
using namespace zel::xtest;
namespace fs = std::filesystem;

#ifndef ZEL_PROGRAM
#error "ZEL_PROGRAM must name the program under test"
#endif

namespace {

constexpr const char* kLibrary = "libnme_native.so";
constexpr const char* kCaption = "Error";
// A sanitized start-up on a loaded machine is slow; only a hang should reach these.
constexpr auto kStartTimeout = 20s;
constexpr auto kExitTimeout = 10s;

// [SECTION] The lone program -------------------------------------------------------------

class LoneProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "zel-lone-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr) << "cannot make a directory from " << dir;
        dir_ = fs::canonical(dir);  // as the program sees itself, with no symlink on the way
        program_ = dir_ / "zellumolib";
        std::error_code ec;
        fs::copy_file(ZEL_PROGRAM, program_, ec);
        ASSERT_FALSE(ec) << "cannot copy " << ZEL_PROGRAM << ": " << ec.message();
        ASSERT_FALSE(fs::exists(dir_ / kLibrary));
    }

    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs the copy with no display at all and answers the first line of its stderr that
    // starts with "Error: ", without that prefix; empty when there is none.
    std::string consoleError() {
        const std::string out = testStem() + "-console.out", err = testStem() + "-console.err";
        SpawnOptions options;
        options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
        options.outputPath = out;
        options.errorPath = err;
        options.ownProcessGroup = true;
        std::string error;
        auto p = Process::spawn(program_.string(), options, &error);
        EXPECT_TRUE(p) << error;
        if (!p) return {};
        bool timedOut = false;
        ExitStatus s = p->waitOrKill(kExitTimeout, &timedOut);
        stderrText_ = readTextFile(err);
        EXPECT_FALSE(timedOut) << "still running without a display\n" << stderrText_;
        EXPECT_TRUE(s.success()) << s.describe() << "\n--- stderr ---\n" << stderrText_;
        std::istringstream lines(stderrText_);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Error: ", 0) == 0) return line.substr(7);
        return {};
    }

    fs::path dir_, program_;
    std::string stderrText_;
};

// [SECTION] Reading the box --------------------------------------------------------------

// The box is read only as far as its layout goes: a line of text as long as the message
// above a single narrow button, centred. Its font and colours are SDL's.
struct Band {
    int top = 0, bottom = 0;  // rows, bottom exclusive
    int left = 0, right = 0;  // columns of the outermost ink, right exclusive
};

uint32_t mostCommonColour(const Image& img) {
    std::vector<std::pair<uint32_t, int>> counts;
    for (uint32_t p : img.pixels) {
        auto it = std::find_if(counts.begin(), counts.end(), [&](auto& c) { return c.first == p; });
        if (it != counts.end())
            ++it->second;
        else if (counts.size() < 4096)
            counts.push_back({p, 1});
    }
    auto best = std::max_element(counts.begin(), counts.end(),
                                 [](auto& a, auto& b) { return a.second < b.second; });
    return best == counts.end() ? 0 : best->first;
}

bool differs(uint32_t a, uint32_t b, int by) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > by) return true;
    return false;
}

// Runs of rows that hold anything but the background, each with its horizontal extent.
std::vector<Band> inkBands(const Image& img) {
    const uint32_t background = mostCommonColour(img);
    std::vector<Band> bands;
    bool open = false;
    for (int y = 0; y < img.height; ++y) {
        int left = img.width, right = -1;
        for (int x = 0; x < img.width; ++x)
            if (differs(img.at(x, y), background, 32)) {
                left = std::min(left, x);
                right = x;
            }
        if (right < 0) {
            open = false;
            continue;
        }
        if (!open) bands.push_back({y, y, left, right + 1});
        open = true;
        Band& b = bands.back();
        b.bottom = y + 1;
        b.left = std::min(b.left, left);
        b.right = std::max(b.right, right + 1);
    }
    return bands;
}

}  // namespace

// [SECTION] Tests ------------------------------------------------------------------------

TEST_F(LoneProgram, WithoutADisplayNamesTheMissingLibraryOnStderrAndExitsZero) {
    std::string message = consoleError();
    ASSERT_FALSE(message.empty()) << "no line starting with \"Error: \" on stderr:\n"
                                  << stderrText_;
    EXPECT_NE(message.find(kLibrary), std::string::npos) << message;
    // Where it looked matters to the person reading it: beside the program, not elsewhere.
    EXPECT_NE(message.find((dir_ / kLibrary).string()), std::string::npos) << message;
}

TEST_F(LoneProgram, OnADisplayTheErrorBoxShowsTheMessageAndDismissingItExitsZero) {
    ZEL_REQUIRE_DISPLAY();
    // What the box must show is what the console fallback prints.
    const std::string message = consoleError();
    ASSERT_FALSE(message.empty()) << stderrText_;

    struct Case {
        const char* how;
        const char* tag;  // for the screenshot's name
        std::function<bool(Display&, WindowId, std::string*)> dismiss;
    };
    const Case cases[] = {
        {"close button", "box-close",
         [](Display& d, WindowId w, std::string* e) { return d.requestClose(w, e); }},
        {"Return key", "box-return",
         [](Display& d, WindowId w, std::string* e) { return d.pressKey(w, "Return", e); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        {
            auto display = Display::open();
            ASSERT_TRUE(display);
            ASSERT_TRUE(display->findWindows(kCaption).empty())
                << "an \"Error\" window is already on the display: ours could not be told apart";
        }
        Launched w;
        SpawnOptions options;
        options.ownProcessGroup = true;  // the box lives in a child that SDL forks
        options.outputPath = testStem() + "-" + c.tag + ".log";
        ASSERT_NO_FATAL_FAILURE(launchWith(w, program_.string(), options, kCaption, kStartTimeout));

        std::optional<Image> shot;
        // The box paints after it is mapped; wait for its button rather than a guessed time.
        waitUntil(
            [&] {
                shot = w.display->screenshot(w.window);
                return shot && inkBands(*shot).size() >= 2;
            },
            5s, 50ms);
        ASSERT_TRUE(shot) << "cannot read the box";
        keepScreenshot(*shot, c.tag);
        std::vector<Band> bands = inkBands(*shot);
        ASSERT_GE(bands.size(), 2u) << "expected a line of text above a button";
        const Band& text = bands.front();
        const Band& button = bands.back();
        // A few pixels a character in any font the box may pick: far more than a short or
        // empty text would cover, far less than the message needs.
        const int visible = std::min(shot->width, w.display->screen().width);
        EXPECT_GE(text.right - text.left, std::min(int(3 * message.size()), visible * 3 / 4))
            << "the text line is too short for \"" << message << "\"";
        EXPECT_LT(button.right - button.left, 200) << "one button, not a row of them";
        const int buttonCentre = (button.left + button.right) / 2;
        EXPECT_NEAR(buttonCentre, shot->width / 2, shot->width / 10) << "the button is centred";

        std::string error;
        ASSERT_TRUE(c.dismiss(*w.display, w.window, &error)) << error;
        bool timedOut = false;
        ExitStatus s = w.process->waitOrKill(kExitTimeout, &timedOut);
        EXPECT_FALSE(timedOut) << "the box did not go away\n" << w.output();
        EXPECT_TRUE(s.success()) << s.describe() << "\n--- program output ---\n" << w.output();
        EXPECT_TRUE(waitUntil([&] { return w.display->findWindows(kCaption).empty(); }, 2s))
            << "the box is still on the display after the program ended";
    }
}
