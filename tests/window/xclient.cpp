// xclient.cpp: the X11 side of the window-test toolkit (Xlib) and the PNG round trip
// (libpng). It acts only as a window manager or a screenshot tool would; it never draws into
// the windows it looks at.
//
// Index of this file:
// [SECTION] Images and PNG
// [SECTION] Error trapping
// [SECTION] Display: connection and window lookup
// [SECTION] Display: screenshot
// [SECTION] Display: close, keys and resize
#include "tests/window/xclient.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/support/png.hpp"

namespace zel::xtest {

// [SECTION] Images and PNG ---------------------------------------------------------------

uint32_t Image::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    size_t index = size_t(y) * size_t(width) + size_t(x);
    return index < pixels.size() ? pixels[index] : 0;
}

bool isBlack(uint32_t argb, int tolerance) {
    int r = int((argb >> 16) & 0xFF), g = int((argb >> 8) & 0xFF), b = int(argb & 0xFF);
    return r <= tolerance && g <= tolerance && b <= tolerance;
}

double nonBlackFraction(const Image& image, Rect region, int tolerance) {
    int x0 = std::max(region.x, 0), y0 = std::max(region.y, 0);
    int x1 = std::min(region.x + std::max(region.width, 0), image.width);
    int y1 = std::min(region.y + std::max(region.height, 0), image.height);
    if (x1 <= x0 || y1 <= y0) return 0.0;
    size_t lit = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (!isBlack(image.at(x, y), tolerance)) ++lit;
    return double(lit) / (double(x1 - x0) * double(y1 - y0));
}

double nonBlackFraction(const Image& image, int tolerance) {
    return nonBlackFraction(image, Rect{0, 0, image.width, image.height}, tolerance);
}

namespace {

void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

}  // namespace

bool savePng(const Image& image, const std::string& path, std::string* error) {
    if (image.empty() || image.pixels.size() < size_t(image.width) * size_t(image.height)) {
        setError(error, "savePng: empty image for " + path);
        return false;
    }
    const std::string bytes = testsupport::encodePng(image.width, image.height, image.pixels);
    if (bytes.empty()) {
        setError(error, "savePng: libpng failed encoding " + path);
        return false;
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        setError(error, "savePng: cannot open " + path + ": " + std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) {
        setError(error, "savePng: cannot write " + path);
        return false;
    }
    return true;
}

Image loadPng(const std::string& path, std::string* error) {
    png_image reader;
    std::memset(&reader, 0, sizeof reader);
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&reader, path.c_str())) {
        setError(error, "loadPng: " + path + ": " + reader.message);
        return {};
    }
    // Byte order B, G, R, A, assembled into words below so the result is the same on any
    // host byte order.
    reader.format = PNG_FORMAT_BGRA;
    Image image;
    image.width = int(reader.width);
    image.height = int(reader.height);
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(reader));
    if (!png_image_finish_read(&reader, nullptr, bytes.data(), 0, nullptr)) {
        setError(error, "loadPng: " + path + ": " + reader.message);
        png_image_free(&reader);
        return {};
    }
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint8_t* p = bytes.data() + i * 4;
        image.pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    return image;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(interval);
    }
}

// [SECTION] Error trapping ---------------------------------------------------------------

namespace {

// Xlib's default handler prints and exits on any protocol error, which a window that closes
// between two requests would trigger. Xlib allows one handler per process, so the last
// error is process-wide too; the tests use one connection at a time.
int g_lastXError = 0;

int recordXError(::Display*, XErrorEvent* event) {
    g_lastXError = event->error_code;
    return 0;
}

}  // namespace

// [SECTION] Display: connection and window lookup ---------------------------------------

struct Display::Impl {
    ::Display* dpy = nullptr;
    Atom netWmName = None, utf8String = None, wmProtocols = None, wmDeleteWindow = None;

    ~Impl() {
        if (dpy) XCloseDisplay(dpy);
    }

    std::optional<std::string> readTitle(Window w) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, w, netWmName, 0, 4096, False, utf8String, &type, &format,
                               &count, &after, &data) == Success &&
            data) {
            std::optional<std::string> title;
            if (type == utf8String && format == 8) title = std::string((const char*)data, count);
            XFree(data);
            if (title) return title;
        }
        XTextProperty prop;
        if (!XGetWMName(dpy, w, &prop) || !prop.value) return std::nullopt;
        std::optional<std::string> title;
        if (prop.format == 8 && (prop.encoding == XA_STRING || prop.encoding == utf8String)) {
            title = std::string((const char*)prop.value, prop.nitems);
        } else {
            char** list = nullptr;
            int n = 0;
            if (Xutf8TextPropertyToTextList(dpy, &prop, &list, &n) >= Success && list) {
                if (n > 0 && list[0]) title = std::string(list[0]);
                XFreeStringList(list);
            }
        }
        XFree(prop.value);
        return title;
    }

    void collect(Window w, const std::string& title, std::vector<WindowId>& found, int depth) {
        // Real trees are a handful of levels deep; the bound only guards against a server
        // that answers a cycle.
        if (depth > 64) return;
        if (auto t = readTitle(w); t && *t == title) found.push_back(w);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return;
        std::vector<Window> kids(children, children + n);
        if (children) XFree(children);
        for (Window child : kids) collect(child, title, found, depth + 1);
    }
};

Display::Display(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Display::~Display() = default;

std::unique_ptr<Display> Display::open(const char* name) {
    ::Display* dpy = XOpenDisplay(name);
    if (!dpy) return nullptr;
    XSetErrorHandler(recordXError);
    auto impl = std::make_unique<Impl>();
    impl->dpy = dpy;
    impl->netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
    impl->utf8String = XInternAtom(dpy, "UTF8_STRING", False);
    impl->wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    impl->wmDeleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    return std::unique_ptr<Display>(new Display(std::move(impl)));
}

int Display::takeLastError() {
    XSync(impl_->dpy, False);
    int code = g_lastXError;
    g_lastXError = 0;
    return code;
}

std::vector<WindowId> Display::findWindows(const std::string& title) {
    std::vector<WindowId> found;
    impl_->collect(DefaultRootWindow(impl_->dpy), title, found, 0);
    XSync(impl_->dpy, False);
    g_lastXError = 0;  // windows that vanished during the walk are simply not found
    return found;
}

bool Display::isViewable(WindowId window) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(impl_->dpy, window, &attrs)) return false;
    return attrs.map_state == IsViewable;
}

std::optional<std::string> Display::title(WindowId window) {
    return impl_->readTitle(window);
}

std::optional<WindowId> Display::waitForWindow(const std::string& title,
                                               std::chrono::milliseconds timeout) {
    std::optional<WindowId> result;
    waitUntil(
        [&] {
            for (WindowId w : findWindows(title))
                if (isViewable(w)) {
                    result = w;
                    return true;
                }
            return false;
        },
        timeout, std::chrono::milliseconds(50));
    return result;
}

std::optional<Geometry> Display::geometry(WindowId window) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(impl_->dpy, window, &attrs)) return std::nullopt;
    Window child = 0;
    int rootX = 0, rootY = 0;
    if (!XTranslateCoordinates(impl_->dpy, window, attrs.root, 0, 0, &rootX, &rootY, &child))
        return std::nullopt;
    return Geometry{rootX, rootY, attrs.width, attrs.height};
}

Geometry Display::screen() {
    int n = DefaultScreen(impl_->dpy);
    return Geometry{0, 0, DisplayWidth(impl_->dpy, n), DisplayHeight(impl_->dpy, n)};
}

// [SECTION] Display: screenshot ----------------------------------------------------------

namespace {

// Scales one channel out of a pixel by its visual's mask, so 16-bit and 30-bit visuals give
// the same 8-bit answer as the usual 24-bit one.
uint32_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    unsigned long max = mask >> shift;
    unsigned long value = (pixel & mask) >> shift;
    return uint32_t((value * 255 + max / 2) / max);
}

// Copies `src` into `dst` at (dx, dy), converting to ARGB.
void blit(XImage* src, Image& dst, int dx, int dy) {
    for (int y = 0; y < src->height; ++y) {
        int ty = dy + y;
        if (ty < 0 || ty >= dst.height) continue;
        for (int x = 0; x < src->width; ++x) {
            int tx = dx + x;
            if (tx < 0 || tx >= dst.width) continue;
            unsigned long p = XGetPixel(src, x, y);
            dst.pixels[size_t(ty) * size_t(dst.width) + size_t(tx)] =
                0xFF000000u | channel(p, src->red_mask) << 16 |
                channel(p, src->green_mask) << 8 | channel(p, src->blue_mask);
        }
    }
}

}  // namespace

std::optional<Image> Display::screenshot(WindowId window) {
    ::Display* dpy = impl_->dpy;
    auto geom = geometry(window);
    if (!geom || geom->width <= 0 || geom->height <= 0) return std::nullopt;
    Image image;
    image.width = geom->width;
    image.height = geom->height;
    image.pixels.assign(size_t(image.width) * size_t(image.height), 0xFF000000u);

    XImage* shot = XGetImage(dpy, window, 0, 0, unsigned(geom->width), unsigned(geom->height),
                             AllPlanes, ZPixmap);
    if (shot) {
        blit(shot, image, 0, 0);
        XDestroyImage(shot);
        return image;
    }
    // The window itself cannot be read when part of it lies off the screen; the screen can.
    g_lastXError = 0;
    Window root = DefaultRootWindow(dpy);
    int screenW = DisplayWidth(dpy, DefaultScreen(dpy));
    int screenH = DisplayHeight(dpy, DefaultScreen(dpy));
    int x0 = std::max(geom->x, 0), y0 = std::max(geom->y, 0);
    int x1 = std::min(geom->x + geom->width, screenW), y1 = std::min(geom->y + geom->height, screenH);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    shot = XGetImage(dpy, root, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
    if (!shot) return std::nullopt;
    blit(shot, image, x0 - geom->x, y0 - geom->y);
    XDestroyImage(shot);
    return image;
}

// [SECTION] Display: close, keys and resize ----------------------------------------------

bool Display::destroyWindow(WindowId window) {
    takeLastError();
    XDestroyWindow(impl_->dpy, window);
    XSync(impl_->dpy, False);
    return takeLastError() == 0;
}

bool Display::killClient(WindowId window) {
    takeLastError();
    XKillClient(impl_->dpy, window);
    XSync(impl_->dpy, False);
    return takeLastError() == 0;
}

bool Display::requestClose(WindowId window, std::string* error) {
    ::Display* dpy = impl_->dpy;
    Atom* protocols = nullptr;
    int count = 0;
    bool takesDelete = false;
    if (XGetWMProtocols(dpy, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i)
            if (protocols[i] == impl_->wmDeleteWindow) takesDelete = true;
        XFree(protocols);
    }
    if (!takesDelete) {
        setError(error, "window does not list WM_DELETE_WINDOW in WM_PROTOCOLS");
        return false;
    }
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = impl_->wmProtocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(impl_->wmDeleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(dpy, window, False, NoEventMask, &event)) {
        setError(error, "XSendEvent failed");
        return false;
    }
    if (int code = takeLastError()) {
        setError(error, "X error " + std::to_string(code) + " sending WM_DELETE_WINDOW");
        return false;
    }
    return true;
}

bool Display::pressKey(WindowId window, const std::string& key, std::string* error) {
    ::Display* dpy = impl_->dpy;
    KeySym sym = XStringToKeysym(key.c_str());
    if (sym == NoSymbol) {
        setError(error, "no key named \"" + key + "\"");
        return false;
    }
    KeyCode code = XKeysymToKeycode(dpy, sym);
    if (code == 0) {
        setError(error, "the keyboard map has no key for \"" + key + "\"");
        return false;
    }
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, window, &attrs)) {
        takeLastError();
        setError(error, "no such window");
        return false;
    }
    // Programs that pair presses with releases (SDL's message box acts on the release of
    // the key it saw go down) need both, in that order.
    for (int type : {KeyPress, KeyRelease}) {
        XEvent event;
        std::memset(&event, 0, sizeof event);
        XKeyEvent& k = event.xkey;
        k.type = type;
        k.display = dpy;
        k.window = window;
        k.root = attrs.root;
        k.subwindow = None;
        k.time = CurrentTime;
        k.x = k.y = 1;
        k.x_root = k.y_root = 1;
        k.state = 0;
        k.keycode = code;
        k.same_screen = True;
        long mask = type == KeyPress ? KeyPressMask : KeyReleaseMask;
        if (!XSendEvent(dpy, window, True, mask, &event)) {
            setError(error, "XSendEvent failed");
            return false;
        }
    }
    if (int failed = takeLastError()) {
        setError(error, "X error " + std::to_string(failed) + " sending the key " + key);
        return false;
    }
    return true;
}

bool Display::resize(WindowId window, int width, int height, std::chrono::milliseconds timeout) {
    if (width <= 0 || height <= 0) return false;
    XResizeWindow(impl_->dpy, window, unsigned(width), unsigned(height));
    if (takeLastError()) return false;
    // Without a window manager the server applies the size at once; with one it may take a
    // round through the manager, so poll instead of trusting the first answer.
    return waitUntil(
        [&] {
            auto g = geometry(window);
            return g && g->width == width && g->height == height;
        },
        timeout);
}

}  // namespace zel::xtest
