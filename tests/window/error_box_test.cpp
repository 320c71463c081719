// error_box_test.cpp: a start-up that fails, met as a user meets it: a copy of the program
// alone in a directory, without the native library it loads from beside itself (or with a
// broken one), must say why (in the "Error" box on a display, on stderr without one) and
// still exit with code 0. The box fits on the screen and goes when the program is killed.
// Losing the display while running ends the same way: a window destroyed from outside
// ends in the box, a server that goes away in a message on stderr, both with exit code 0.
// How the error is raised and caught is left to the runtime's and platform's own tests.
//
// Index of this file:
// [SECTION] The lone program
// [SECTION] Reading the box
// [SECTION] Tests
// [SECTION] A lost display
#include "tests/window/window_test_support.hpp"

#include <elf.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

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
        fs::remove_all(root_.empty() ? dir_ : root_, ec);
    }

    // Moves the copy into a subdirectory `sub` of its directory (for long paths).
    void moveInto(const fs::path& sub) {
        if (root_.empty()) root_ = dir_;
        fs::create_directories(dir_ / sub);
        fs::rename(program_, dir_ / sub / "zellumolib");
        dir_ /= sub;
        program_ = dir_ / "zellumolib";
    }

    // Puts `bytes` beside the copy as its native library.
    void placeLibrary(const std::vector<char>& bytes) {
        std::ofstream(dir_ / kLibrary, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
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

    fs::path root_, dir_, program_;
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
    const std::string path = (dir_ / kLibrary).string();
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_EQ(message.find(path, message.find(path) + 1), std::string::npos) << "the path twice: " << message;
}

// A cut-short copy used to kill the program with SIGBUS inside the loader, and one built
// for another machine was reported as missing.
TEST_F(LoneProgram, ABrokenLibraryIsNamedWithWhatIsWrongAndExitsZero) {
    const fs::path real = fs::path(ZEL_PROGRAM).parent_path() / kLibrary;
    std::ifstream in(real, std::ios::binary);
    const std::vector<char> whole{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(whole.size(), 65536u) << real;
    auto firstBytes = [&](size_t n) { return std::vector<char>(whole.begin(), whole.begin() + std::ptrdiff_t(n)); };
    std::vector<char> foreign = whole;
    const uint16_t aarch64 = EM_AARCH64;
    std::memcpy(foreign.data() + offsetof(Elf64_Ehdr, e_machine), &aarch64, sizeof aarch64);
    const struct {
        const char* name;
        std::vector<char> bytes;
        const char* says;
    } cases[] = {
        {"first 1000 bytes", firstBytes(1000), "cut short: 1000 bytes"},
        {"first 4096 bytes", firstBytes(4096), "cut short: 4096 bytes"},
        {"another machine", foreign, "built for AArch64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        placeLibrary(c.bytes);
        const std::string message = consoleError();  // checks the exit code too
        EXPECT_NE(message.find(c.says), std::string::npos) << message << "\n" << stderrText_;
        EXPECT_NE(message.find((dir_ / kLibrary).string()), std::string::npos) << message;
    }
}

// A long program directory made the box 1,486 px wide, off a 1,280 px screen at both ends.
TEST_F(LoneProgram, WithALongDirectoryTheBoxStaysOnTheScreen) {
    ZEL_REQUIRE_DISPLAY();
    moveInto(fs::path(std::string(60, 'a')) / std::string(60, 'b') / std::string(60, 'c') / std::string(60, 'd'));
    Launched w;
    SpawnOptions options;
    options.ownProcessGroup = true;
    ASSERT_NO_FATAL_FAILURE(launchWith(w, program_.string(), options, kCaption, kStartTimeout));
    std::optional<Geometry> g;
    waitUntil([&] { return bool(g = w.display->geometry(w.window)) && g->width > 1; }, 5s, 50ms);
    ASSERT_TRUE(g);
    const Geometry screen = w.display->screen();
    EXPECT_LE(g->width, screen.width);
    EXPECT_GE(g->x, 0) << "left edge off the screen";
    EXPECT_LE(g->x + g->width, screen.width) << "right edge off the screen";
    if (auto shot = w.display->screenshot(w.window)) keepScreenshot(*shot, "long-dir");
    std::string error;
    ASSERT_TRUE(w.display->pressKey(w.window, "Return", &error)) << error;
    bool timedOut = false;
    EXPECT_TRUE(w.process->waitOrKill(kExitTimeout, &timedOut).success());
}

// SDL shows the box from a child process of its own; killed, the program took the box
// with it only in appearance: the child stayed, and so did the box.
TEST_F(LoneProgram, KillingTheProgramTakesTheBoxAway) {
    ZEL_REQUIRE_DISPLAY();
    Launched w;
    SpawnOptions options;
    options.ownProcessGroup = true;  // the group is cleaned up after the test either way
    ASSERT_NO_FATAL_FAILURE(launchWith(w, program_.string(), options, kCaption, kStartTimeout));
    // The program alone, not its group; and not reaped until the box is looked for, since
    // reaping it would kill what is left of the group and hide the fault.
    ASSERT_EQ(::kill(w.process->pid(), SIGKILL), 0);
    EXPECT_TRUE(waitUntil([&] { return w.display->findWindows(kCaption).empty(); }, 3s))
        << "the box outlived the program";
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

// [SECTION] A lost display ---------------------------------------------------------------

namespace {

constexpr const char* kProgramTitle = "ZelLumoLib";

// Xlib's default handlers ended the program with exit code 1 and a line of Xlib's own.
TEST(LostDisplay, AWindowDestroyedFromOutsideEndsInTheBoxAndExitsZero) {
    ZEL_REQUIRE_DISPLAY();
    Launched w;
    SpawnOptions options;
    options.ownProcessGroup = true;  // the box that follows lives in a child of the program
    ASSERT_NO_FATAL_FAILURE(launchWith(w, ZEL_PROGRAM, options, kProgramTitle, kStartTimeout));
    std::this_thread::sleep_for(500ms);  // a few frames, so the loss meets a running loop
    ASSERT_TRUE(w.display->destroyWindow(w.window));
    auto box = w.display->waitForWindow(kCaption, kStartTimeout);
    ASSERT_TRUE(box) << "no \"Error\" box after the window went\n" << w.output();
    if (auto shot = w.display->screenshot(*box)) keepScreenshot(*shot, "window-lost");
    std::string error;
    ASSERT_TRUE(w.display->pressKey(*box, "Return", &error)) << error;
    bool timedOut = false;
    const ExitStatus s = w.process->waitOrKill(kExitTimeout, &timedOut);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(s.success()) << s.describe() << "\n" << w.output();
}

// A display server of the test's own, so that it can be taken away.
struct OwnServer {
    std::optional<Process> process;
    std::string name;

    // Ended as a server ends, so it removes its lock file and socket.
    ~OwnServer() {
        if (process) {
            process->sendSignal(SIGTERM);
            process->waitOrKill(5s);
        }
    }

    static std::string findOnPath(const std::string& program) {
        const char* path = std::getenv("PATH");
        std::istringstream dirs(path ? path : "");
        for (std::string dir; std::getline(dirs, dir, ':');)
            if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return dir + "/" + program;
        return {};
    }
    bool start(std::string* why) {
        const std::string xvfb = findOnPath("Xvfb");
        if (xvfb.empty()) {
            *why = "no Xvfb on PATH";
            return false;
        }
        for (int n = 150 + int(::getpid() % 40); n < 250; ++n) {
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            SpawnOptions o;
            // Without -noreset the server resets when its last client leaves, as the check
            // below does, and refuses the program that connects during the reset.
            o.args = {":" + std::to_string(n), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"};
            o.outputPath = testStem() + "-xvfb.log";
            process = Process::spawn(xvfb, o, why);
            if (!process) return false;
            name = ":" + std::to_string(n);
            if (waitUntil([&] { return Display::open(name.c_str()) != nullptr; }, 5s, 50ms)) return true;
            process.reset();
        }
        *why = "no free display number";
        return false;
    }
};

// Both end the program's connection, and Xlib sees the same end of the stream; the
// message used to blame the server for both.
TEST(LostDisplay, ALostConnectionSaysWhyAndExitsZero) {
    const struct {
        const char* how;
        // Given the test's own connection, which must not outlive the server.
        std::function<void(OwnServer&, std::unique_ptr<Display>&, WindowId)> lose;
        const char* says;
    } cases[] = {
        {"client killed from outside (xkill)",
         [](OwnServer&, std::unique_ptr<Display>& d, WindowId w) { ASSERT_TRUE(d->killClient(w)); },
         "still answers others, so this program was disconnected from outside"},
        {"server ended",
         [](OwnServer& server, std::unique_ptr<Display>& d, WindowId) {
             d.reset();
             server.process->sendSignal(SIGTERM);  // as a server ends, cleaning up its lock file
             server.process->wait(kExitTimeout);
         },
         "the X server no longer answers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        OwnServer server;
        std::string why;
        if (!server.start(&why)) GTEST_SKIP() << why;
        SpawnOptions options;
        options.env = {"DISPLAY=" + server.name};
        options.outputPath = testStem() + ".log";
        options.errorPath = testStem() + ".err";
        auto program = Process::spawn(ZEL_PROGRAM, options, &why);
        ASSERT_TRUE(program) << why;
        auto display = Display::open(server.name.c_str());
        ASSERT_TRUE(display);
        auto window = display->waitForWindow(kProgramTitle, kStartTimeout);
        ASSERT_TRUE(window) << readTextFile(options.errorPath);
        std::this_thread::sleep_for(500ms);  // a few frames, so the loss meets a running loop
        ASSERT_NO_FATAL_FAILURE(c.lose(server, display, *window));
        bool timedOut = false;
        const ExitStatus s = program->waitOrKill(kExitTimeout, &timedOut);
        const std::string err = readTextFile(options.errorPath);
        EXPECT_FALSE(timedOut);
        EXPECT_TRUE(s.success()) << s.describe() << "\n" << err;
        EXPECT_NE(err.find("Error: lost the connection to the display"), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

}  // namespace
