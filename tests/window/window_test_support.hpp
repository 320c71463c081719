// window_test_support.hpp: what every window test does first and last: start a program, find
// its window on the display, keep screenshots for people to look at, and show the
// program's own output when something fails. Header-only; GoogleTest assertions inside.
#pragma once

#include "tests/window/process.hpp"
#include "tests/window/xclient.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zel::xtest {

// Window tests need a display; ./dev test provides one (its own Xvfb when there is none).
// Run by hand without one, they skip instead of failing on the missing server.
#define ZEL_REQUIRE_DISPLAY()                                                       \
    do {                                                                            \
        const char* d = std::getenv("DISPLAY");                                     \
        if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set: run through ./dev test"; \
    } while (0)

// A started program and its window. The process is killed when this goes away, so a
// failing assertion never leaves a window behind for the next test to find.
struct Launched {
    std::unique_ptr<Display> display;
    std::optional<Process> process;
    WindowId window = 0;
    std::string logPath;

    std::string output() const { return readTextFile(logPath); }
};

// The current test's name as a file-name stem: "Suite_Case".
inline std::string testStem() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = info ? std::string(info->test_suite_name()) + "_" + info->name() : "test";
    for (char& c : stem)
        if (c == '/' || c == ' ') c = '_';
    return stem;
}

// Starts `program` with `options` and waits up to `timeout` for a viewable window titled
// `title`. The output goes to "<stem>.log" in the working directory unless `options` names
// a file. Use as ASSERT_NO_FATAL_FAILURE(launchWith(...)).
inline void launchWith(Launched& out, const std::string& program, SpawnOptions options,
                       const std::string& title, std::chrono::milliseconds timeout) {
    // A server busy tearing down the last test's program can refuse a connection for a
    // moment on a loaded machine; a missing one refuses for good.
    waitUntil([&] { return bool(out.display = Display::open()); }, std::chrono::seconds(5),
              std::chrono::milliseconds(100));
    ASSERT_TRUE(out.display) << "cannot connect to DISPLAY=" << std::getenv("DISPLAY");
    if (options.outputPath.empty()) options.outputPath = testStem() + ".log";
    out.logPath = options.outputPath;
    std::string error;
    out.process = Process::spawn(program, options, &error);
    ASSERT_TRUE(out.process) << error;
    auto window = out.display->waitForWindow(title, timeout);
    if (!window) {
        bool alive = out.process->running();
        FAIL() << "no window titled \"" << title << "\" within " << timeout.count() << " ms; "
               << (alive ? "the program is still running"
                         : "the program ended: " + out.process->wait({})->describe())
               << "\n--- program output ---\n"
               << out.output();
    }
    out.window = *window;
}

// The common case: arguments and added variables only. Use as
// ASSERT_NO_FATAL_FAILURE(launch(...)).
inline void launch(Launched& out, const std::string& program, const std::vector<std::string>& args,
                   const std::string& title, std::chrono::milliseconds timeout,
                   std::vector<std::string> env = {}) {
    SpawnOptions options;
    options.args = args;
    options.env = std::move(env);
    launchWith(out, program, std::move(options), title, timeout);
}

// Closes the window as a window manager does (WM_DELETE_WINDOW) and expects the program to
// end with exit code 0 within `timeout`. Use as
// ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero(...)).
inline void closeAndExpectExitZero(Launched& w, std::chrono::milliseconds timeout) {
    std::string error;
    ASSERT_TRUE(w.display->requestClose(w.window, &error)) << error;
    bool timedOut = false;
    const ExitStatus s = w.process->waitOrKill(timeout, &timedOut);
    EXPECT_FALSE(timedOut) << "still running " << timeout.count() << " ms after the close request\n"
                           << w.output();
    EXPECT_TRUE(s.success()) << s.describe() << "\n--- program output ---\n" << w.output();
}

// Saves a screenshot in the working directory as "<stem>-<tag>.png" and names it in the test
// log. A failure to save is reported but does not fail the test: the picture is for people.
inline void keepScreenshot(const Image& image, const std::string& tag) {
    std::string path = testStem() + "-" + tag + ".png", error;
    if (savePng(image, path, &error))
        std::printf("screenshot: %s (%dx%d)\n", path.c_str(), image.width, image.height);
    else
        std::fprintf(stderr, "warning: %s\n", error.c_str());
}

}  // namespace zel::xtest
