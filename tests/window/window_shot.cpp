// window_shot.cpp: a command-line face of the toolkit for people and for ./dev run --headless:
// wait for a window by title, save a screenshot of it as PNG, and optionally close it as a
// window manager would. Starting the program is the caller's.
//
//   window_shot --title T --out FILE.png [--wait-ms N] [--after-ms N] [--close]
//
// Exit codes: 0 done, 1 no such window in time, 2 bad arguments or no display, 3 no
// screenshot or close refused.
#include "tests/window/xclient.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace zel::xtest;

namespace {

bool parseMs(const char* text, long& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end || v < 0 || v > 3600 * 1000) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string title, out;
    long waitMs = 10000, afterMs = 0;
    bool close = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == "--close") {
            close = true;
        } else if (a == "--title" && hasValue) {
            title = argv[++i];
        } else if (a == "--out" && hasValue) {
            out = argv[++i];
        } else if (a == "--wait-ms" && hasValue && parseMs(argv[i + 1], waitMs)) {
            ++i;
        } else if (a == "--after-ms" && hasValue && parseMs(argv[i + 1], afterMs)) {
            ++i;
        } else {
            title.clear();
            break;
        }
    }
    if (title.empty() || (out.empty() && !close)) {
        std::fprintf(stderr,
                     "usage: %s --title T --out FILE.png [--wait-ms N] [--after-ms N] [--close]\n",
                     argv[0]);
        return 2;
    }
    auto display = Display::open();
    if (!display) {
        std::fprintf(stderr, "window_shot: cannot connect to the display\n");
        return 2;
    }
    auto window = display->waitForWindow(title, std::chrono::milliseconds(waitMs));
    if (!window) {
        std::fprintf(stderr, "window_shot: no window titled \"%s\" within %ld ms\n", title.c_str(),
                     waitMs);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    int rc = 0;
    if (!out.empty()) {
        std::string error;
        auto shot = display->screenshot(*window);
        if (!shot) {
            std::fprintf(stderr, "window_shot: cannot read the window\n");
            rc = 3;
        } else if (!savePng(*shot, out, &error)) {
            std::fprintf(stderr, "window_shot: %s\n", error.c_str());
            rc = 3;
        } else {
            std::printf("window_shot: %s (%dx%d, %.1f%% non-black)\n", out.c_str(), shot->width,
                        shot->height, 100.0 * nonBlackFraction(*shot));
        }
    }
    if (close) {
        std::string error;
        if (!display->requestClose(*window, &error)) {
            std::fprintf(stderr, "window_shot: %s\n", error.c_str());
            rc = 3;
        }
    }
    return rc;
}
