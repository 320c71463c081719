// x11_errors.cpp: the X error and IO error handlers of x11_errors.hpp. Both are the whole
// process's: an X error may come from any request, ours, SDL's or the GL driver's, so it is
// recorded as the server worded it for the frame loop to report. A lost connection cannot
// be returned from, so it is said and the process ends there with exit code 0, as after any
// start-up error.
//
// Index of this file
// [SECTION] X errors
// [SECTION] A lost connection
// [SECTION] Entry points
#include "nme/native/x11_errors.hpp"

#include <X11/Xlib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace nme::native::detail {

namespace {

// [SECTION] X errors ------------------------------------------------------------

// Written by the handler, read between frames by the same thread that runs Xlib for the
// window; the flag orders the text for any other reader.
char gText[400];
std::atomic<bool> gHave{false};

// BadWindow, BadPixmap and BadDrawable name a resource the server no longer knows: for the
// program's window, one destroyed from outside; for anything else, one its owner freed.
bool namesAGoneResource(unsigned char code) {
    return code == BadWindow || code == BadPixmap || code == BadDrawable;
}

int onXError(::Display* dpy, XErrorEvent* e) {
    if (gHave.load(std::memory_order_relaxed)) return 0;  // the first says most
    char what[160] = "";
    XGetErrorText(dpy, e->error_code, what, sizeof what);
    // Core requests have names in Xlib's database; an extension's major code says only
    // which extension, so its numbers stand alone.
    char request[80] = "";
    if (e->request_code < 128) {
        char number[8];
        std::snprintf(number, sizeof number, "%u", unsigned(e->request_code));
        XGetErrorDatabaseText(dpy, "XRequest", number, "", request, sizeof request);
    }
    std::snprintf(gText, sizeof gText, "the X server %s: %s (request %s%s%u.%u, resource 0x%lx)",
                  namesAGoneResource(e->error_code) ? "no longer knows a resource the program used"
                                                     : "refused a request",
                  what, request, *request ? " " : "", unsigned(e->request_code),
                  unsigned(e->minor_code), e->resourceid);
    gHave.store(true, std::memory_order_release);
    return 0;
}

// [SECTION] A lost connection ---------------------------------------------------

// Xlib cannot tell a connection the server closed on a client (a window manager's kill,
// xkill, xdotool windowkill) from a server that ended: both are the end of the stream. A
// fresh connection can: a server that still runs answers it. The probe runs on a thread of
// its own so that a server which accepts and then never answers cannot hold the exit up.
enum class Probe : int { Pending, Answers, Silent, Unknown };

struct ProbeState {
    std::atomic<int> result{int(Probe::Pending)};
    char name[256] = "";
};

void* probeServer(void* arg) {
    auto* p = static_cast<ProbeState*>(arg);
    xcb_connection_t* c = xcb_connect(p->name[0] ? p->name : nullptr, nullptr);
    const bool answers = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    p->result.store(int(answers ? Probe::Answers : Probe::Silent), std::memory_order_release);
    return nullptr;
}

Probe serverStillAnswers(::Display* dpy) {
    // Static: a probe still waiting when the process ends must find its state alive.
    static ProbeState state;
    const char* name = dpy ? DisplayString(dpy) : nullptr;
    std::snprintf(state.name, sizeof state.name, "%s", name ? name : "");
    pthread_t thread;
    if (pthread_create(&thread, nullptr, probeServer, &state) != 0) return Probe::Unknown;
    pthread_detach(thread);
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(1500);
    while (steady_clock::now() < deadline) {
        const int r = state.result.load(std::memory_order_acquire);
        if (r != int(Probe::Pending)) return Probe(r);
        std::this_thread::sleep_for(milliseconds(5));
    }
    return Probe::Pending;
}

void writeAll(const char* text) {
    for (size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n, left -= size_t(n);
    }
}

// Xlib calls this when the connection is gone and ends the process if it returns. No box
// can show without a connection, so the message goes where the box's own fallback writes.
int onIoError(::Display* dpy) {
    const char* why = nullptr;
    switch (serverStillAnswers(dpy)) {
        case Probe::Answers:
            why = "the X server closed it and still answers others, so this program was "
                  "disconnected from outside";
            break;
        case Probe::Silent: why = "the X server no longer answers"; break;
        case Probe::Pending: why = "the X server does not answer a new connection in time"; break;
        case Probe::Unknown: why = "the X server closed it or ended"; break;
    }
    char text[300];
    std::snprintf(text, sizeof text, "Error: lost the connection to the display (%s)\n", why);
    // _exit skips the flush that exit would do; what the program printed last is often what
    // tells the story. A reader gone from the pipe must not turn exit code 0 into SIGPIPE.
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
    std::fflush(nullptr);
    writeAll(text);
    ::_exit(0);
}

}  // namespace

// [SECTION] Entry points --------------------------------------------------------

void installX11ErrorHandlers() {
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onIoError);
}

const char* x11Error() { return gHave.load(std::memory_order_acquire) ? gText : nullptr; }

void clearX11Error() { gHave.store(false, std::memory_order_release); }

}  // namespace nme::native::detail
