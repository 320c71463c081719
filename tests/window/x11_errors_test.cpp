// x11_errors_test.cpp: the native library's X error handlers on a connection of the test's
// own, built from their one source file: how an X error is worded, and how a connection the
// server closed ends the process. The whole program meeting the same losses is
// error_box_test.cpp's.
#include "nme/native/x11_errors.hpp"

// Before Xlib, whose macros (None among them) would rename GoogleTest's own types.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace x11 = nme::native::detail;

namespace {

#define REQUIRE_DISPLAY()                                                             \
    do {                                                                              \
        const char* d = std::getenv("DISPLAY");                                       \
        if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set: run through ./dev test";   \
    } while (0)

class X11Errors : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        dpy_ = XOpenDisplay(nullptr);
        ASSERT_NE(dpy_, nullptr);
        x11::clearX11Error();
        x11::installX11ErrorHandlers();
    }
    void TearDown() override {
        if (dpy_) XCloseDisplay(dpy_);
        XSetErrorHandler(nullptr);
        XSetIOErrorHandler(nullptr);
        x11::clearX11Error();
    }
    Window makeWindow() {
        Window w = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 16, 16, 0, 0, 0);
        XSync(dpy_, False);
        return w;
    }
    ::Display* dpy_ = nullptr;
};

}  // namespace

// The handler is the whole process's: a refused request need not be about the window, and
// the text said "was it closed from outside?" whatever the server had said.
TEST_F(X11Errors, AnErrorIsWordedFromWhatTheServerSaid) {
    const struct {
        const char* what;
        std::function<void(::Display*, Window)> request;
        const char* says;
        const char* error;
    } cases[] = {
        {"a window that is gone", [](::Display* d, Window w) { XDestroyWindow(d, w); XMapWindow(d, w); },
         "no longer knows a resource", "BadWindow"},
        {"a bad value", [](::Display* d, Window w) { XResizeWindow(d, w, 0, 16); },
         "refused a request", "BadValue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Window w = makeWindow();
        c.request(dpy_, w);
        XSync(dpy_, False);
        const char* text = x11::x11Error();
        ASSERT_NE(text, nullptr);
        const std::string s = text;
        EXPECT_NE(s.find(c.says), std::string::npos) << s;
        EXPECT_NE(s.find(c.error), std::string::npos) << s;
        EXPECT_EQ(s.find("closed from outside"), std::string::npos) << s;
        // A core request is named, so the reader need not look its number up.
        EXPECT_NE(s.find("X_"), std::string::npos) << s;
        x11::clearX11Error();
        XDestroyWindow(dpy_, w);
        XSync(dpy_, False);
        x11::clearX11Error();
    }
}

// xkill, a window manager's kill or xdotool windowkill close the client's connection while
// the server runs on: the message said the server went away. And _exit dropped what the
// program had printed but not yet flushed.
TEST_F(X11Errors, AConnectionClosedFromOutsideSaysSoFlushesStdoutAndExitsZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string out = "X11Errors-killed.out";
    std::remove(out.c_str());
    EXPECT_EXIT(
        {
            // A file, not a terminal: stdout is fully buffered, as it is for a program whose
            // output is kept.
            std::fflush(stdout);  // what the test runner printed is not the program's
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) std::abort();
            std::printf("the line printed last\n");
            const Window w = makeWindow();
            ::Display* other = XOpenDisplay(nullptr);
            if (!other) std::abort();
            XKillClient(other, w);
            XSync(other, False);
            XSync(dpy_, False);  // the connection is gone here: the handler ends the process
            std::abort();
        },
        ::testing::ExitedWithCode(0),
        "Error: lost the connection to the display \\(.*still answers.*disconnected from outside\\)");
    std::ifstream in(out);
    const std::string printed{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(printed, "the line printed last\n");
}
