// xclient.hpp: a small X11 client for window tests: find a top-level window by its title,
// read its geometry, take a screenshot of it, ask it to close the way a window manager does,
// send it a key, and resize it. Starting the program under test is process.hpp's; the
// display itself (Xvfb) is started by ./dev test. Xlib stays out of this header.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel::xtest {

using WindowId = unsigned long;  // an X window id (XID); 0 is never a window

struct Geometry {
    int x = 0, y = 0;           // top-left corner, in root coordinates
    int width = 0, height = 0;  // inside size, without any frame
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// A picture of a window: straight-alpha ARGB words 0xAARRGGBB, rows top first. What
// comes off the screen is opaque, so alpha is always 0xFF there.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;

    bool empty() const { return width <= 0 || height <= 0; }
    // Out-of-range coordinates answer 0 (transparent black) rather than reading past the end.
    uint32_t at(int x, int y) const;
};

// True when red, green and blue are each at most `tolerance`.
bool isBlack(uint32_t argb, int tolerance = 8);

// The fraction in [0, 1] of pixels inside `region` (clipped to the image) that are not black
// by isBlack(). An empty region, or one entirely outside the image, answers 0.
double nonBlackFraction(const Image& image, Rect region, int tolerance = 8);
double nonBlackFraction(const Image& image, int tolerance = 8);

// Writes an 8-bit RGBA PNG. False, with a reason in `error` when given, on an empty image or
// a file that cannot be written.
bool savePng(const Image& image, const std::string& path, std::string* error = nullptr);

// Reads back a PNG that savePng wrote (or any 8-bit RGB/RGBA PNG); an empty image on failure.
Image loadPng(const std::string& path, std::string* error = nullptr);

// Polls `done` every `interval` until it answers true or `timeout` has passed; answers the
// last result. For conditions that the display reaches on its own time (a repaint, a resize).
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(20));

// One connection to an X server. All operations are safe on windows that vanish under them:
// the X errors that would normally end the process are caught and turned into null answers.
class Display {
public:
    // Connects to `name`, or to $DISPLAY when null. Null when no server answers.
    static std::unique_ptr<Display> open(const char* name = nullptr);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // All windows in the tree whose _NET_WM_NAME (or, failing that, WM_NAME) equals `title`
    // exactly. The whole tree is searched: under a bare Xvfb there is no window manager, so
    // top-level windows are the root's children, while under one they sit inside frames.
    std::vector<WindowId> findWindows(const std::string& title);

    // The first viewable (mapped) window with that title, waiting up to `timeout` for it.
    std::optional<WindowId> waitForWindow(const std::string& title,
                                          std::chrono::milliseconds timeout);

    std::optional<Geometry> geometry(WindowId window);
    Geometry screen();  // the default screen, at (0, 0)
    bool isViewable(WindowId window);
    std::optional<std::string> title(WindowId window);

    // The window's content as it is on the screen now. Reads the window itself and falls
    // back to the root window at its position (clipped to the screen) when that fails.
    std::optional<Image> screenshot(WindowId window);

    // Sends WM_PROTOCOLS / WM_DELETE_WINDOW as a window manager does when the user clicks
    // the close button. False when the window does not take part in that protocol (a
    // window manager would kill such a client instead) or the message cannot be sent.
    bool requestClose(WindowId window, std::string* error = nullptr);

    // Sends a press and a release of the key named by the X keysym name `key` ("Return",
    // "Escape", "a") straight to the window, as XSendEvent does: no focus or pointer is
    // needed, but a program that ignores synthetic events will not see it. False, with a
    // reason, for an unknown key name, a key the keyboard map lacks, or a send that failed.
    bool pressKey(WindowId window, const std::string& key, std::string* error = nullptr);

    // Destroys the window from this connection, as another client (or a window manager
    // killing it) may: its owner learns of it only through errors on its next requests.
    bool destroyWindow(WindowId window);

    // Has the server close the connection of the client that made the window, as xkill and
    // a window manager's kill do; the server, and every other client, runs on.
    bool killClient(WindowId window);

    // Resizes the window and waits up to `timeout` until the server reports the new size.
    bool resize(WindowId window, int width, int height,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

    // The X error code of the last failed request, 0 when none since the last call.
    int takeLastError();

private:
    struct Impl;
    explicit Display(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zel::xtest
