// x11_errors.cpp: the X error and IO error handlers of x11_errors.hpp. An X error (a window
// destroyed from outside makes every later request on it one) is recorded for the frame
// loop to report; a lost connection cannot be returned from, so it is said and the process
// ends there with exit code 0, as after any start-up error.
#include "nme/native/x11_errors.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace nme::native::detail {

namespace {

// Written by the handler, read between frames by the same thread that runs Xlib for the
// window; the flag orders the text for any other reader.
char gText[400];
std::atomic<bool> gHave{false};

int onXError(::Display* dpy, XErrorEvent* e) {
    if (gHave.load(std::memory_order_relaxed)) return 0;  // the first says most
    char what[160] = "";
    XGetErrorText(dpy, e->error_code, what, sizeof what);
    std::snprintf(gText, sizeof gText,
                  "the display refused a request on the window (was it closed from outside?): %s "
                  "(request %u.%u, resource 0x%lx)",
                  what, unsigned(e->request_code), unsigned(e->minor_code), e->resourceid);
    gHave.store(true, std::memory_order_release);
    return 0;
}

// Xlib calls this when the connection is gone and ends the process if it returns. No box
// can show without a server, so the message goes where the box's own fallback writes.
int onIoError(::Display*) {
    static const char kText[] = "Error: lost the connection to the display (the X server went away)\n";
    ssize_t ignored = ::write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)ignored;
    ::_exit(0);
}

}  // namespace

void installX11ErrorHandlers() {
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onIoError);
}

const char* x11Error() { return gHave.load(std::memory_order_acquire) ? gText : nullptr; }

void clearX11Error() { gHave.store(false, std::memory_order_release); }

}  // namespace nme::native::detail
