// window.cpp: the one SDL2 window with its OpenGL 3.3 core context, its events and the
// swap. What is drawn into it is renderer.cpp's; pacing when vsync is absent is the
// framework's, told through windowHasVsync.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>

#include "nme/native/native_p.hpp"
#include "nme/native/x11_errors.hpp"
#include "platform/platform.hpp"

namespace nme::native::detail {

namespace {

struct Window {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool vsync = false;
};
Window gWin;

void applyIcon(SDL_Window* w, const NmeWindowDesc* desc) {
    if (!desc->icon || desc->iconWidth <= 0 || desc->iconHeight <= 0 ||
        desc->iconWidth > 1024 || desc->iconHeight > 1024)
        return;
    // Straight-alpha 0xAARRGGBB words are exactly SDL's ARGB8888 layout.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(desc->icon), desc->iconWidth, desc->iconHeight, 32,
        desc->iconWidth * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return;
    SDL_SetWindowIcon(w, s);
    SDL_FreeSurface(s);
}

// A driver may accept a swap interval and still not wait (a virtual X server has no
// vertical blank), so ask the clock: a handful of swaps that return at once are no vsync.
bool swapsWait() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(gWin.window);
    const Uint64 freq = SDL_GetPerformanceFrequency();
    const Uint64 t0 = SDL_GetPerformanceCounter();
    constexpr int kSwaps = 5;
    for (int i = 0; i < kSwaps; ++i) {
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(gWin.window);
    }
    const double ms = double(SDL_GetPerformanceCounter() - t0) * 1000.0 / double(freq);
    // 5 ms a swap is a 200 Hz display: anything slower than that is surely waiting.
    return ms / kSwaps >= 5.0;
}

void teardown() {
    if (gWin.context) {
        SDL_GL_MakeCurrent(gWin.window, gWin.context);
        rendererShutdown();
        SDL_GL_DeleteContext(gWin.context);
    }
    if (gWin.window) SDL_DestroyWindow(gWin.window);
    gWin = Window{};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

int windowOpen(const NmeWindowDesc* desc) {
    if (!desc) {
        setError("windowOpen: desc is NULL");
        return -1;
    }
    if (gWin.window) {
        setError("windowOpen: a window is already open (one window per process)");
        return -1;
    }
    if (desc->width <= 0 || desc->height <= 0 || desc->width > kMaxImageSide ||
        desc->height > kMaxImageSide) {
        setError("windowOpen: invalid size %dx%d", int(desc->width), int(desc->height));
        return -1;
    }
    // Without a display SDL would try drivers that cannot show a window here and answer
    // with a vaguer message; saying it up front names the real cause.
    if (!platform::haveDisplay()) {
        setError("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
        return -1;
    }
    // Before the video subsystem starts, so that the handler SDL puts back when it stops
    // (and flushes the last requests of a lost window) is ours; and again after, over the
    // one SDL put in meanwhile.
    clearX11Error();
    installX11ErrorHandlers();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        setError("no display: %s", SDL_GetError());
        return -1;
    }
    installX11ErrorHandlers();

    // Every window gets the GL renderer: it is the only one this library has, so the
    // HARDWARE flag changes nothing here.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    const int aa = desc->flags & NME_WINDOW_HW_AA_HIRES;
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, aa ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES,
                        aa == NME_WINDOW_HW_AA_HIRES ? 4 : aa ? 2 : 0);

    Uint32 sdlFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (desc->flags & NME_WINDOW_RESIZABLE) sdlFlags |= SDL_WINDOW_RESIZABLE;
    if (desc->flags & NME_WINDOW_BORDERLESS) sdlFlags |= SDL_WINDOW_BORDERLESS;
    if (desc->flags & NME_WINDOW_FULLSCREEN) sdlFlags |= SDL_WINDOW_FULLSCREEN_DESKTOP;

    gWin.window = SDL_CreateWindow(desc->title ? desc->title : "", SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, desc->width, desc->height, sdlFlags);
    if (!gWin.window && aa) {
        // A visual without multisampling is better than no window.
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
        gWin.window = SDL_CreateWindow(desc->title ? desc->title : "", SDL_WINDOWPOS_CENTERED,
                                       SDL_WINDOWPOS_CENTERED, desc->width, desc->height,
                                       sdlFlags);
    }
    if (!gWin.window) {
        setError("windowOpen: cannot create the window: %s", SDL_GetError());
        teardown();
        return -1;
    }
    gWin.context = SDL_GL_CreateContext(gWin.window);
    if (!gWin.context) {
        setError("windowOpen: no OpenGL 3.3 core context: %s", SDL_GetError());
        teardown();
        return -1;
    }
    if (epoxy_gl_version() < 33) {
        setError("windowOpen: OpenGL %d.%d found, 3.3 needed", epoxy_gl_version() / 10,
                 epoxy_gl_version() % 10);
        teardown();
        return -1;
    }
    applyIcon(gWin.window, desc);

    if (!rendererInit()) {  // rendererInit has set the error
        teardown();
        return -1;
    }
    gWin.vsync = false;
    if (desc->flags & NME_WINDOW_VSYNC) {
        if (SDL_GL_SetSwapInterval(1) == 0) gWin.vsync = swapsWait();
        if (!gWin.vsync) SDL_GL_SetSwapInterval(0);  // the framework's timer paces instead
    } else {
        SDL_GL_SetSwapInterval(0);
    }
    return 0;
}

int windowPoll(NmeEvent* out) {
    if (!gWin.window || !out) return 0;
    if (const char* lost = x11Error()) {
        setError("%s", lost);
        return -1;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
            *out = NmeEvent{NME_EVENT_QUIT, 0, 0};
            return 1;
        }
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            // The event carries window units; the stage wants drawable pixels.
            int w = 0, h = 0;
            SDL_GL_GetDrawableSize(gWin.window, &w, &h);
            // Some drivers (Mesa's software one among them) notice a new drawable size
            // only at a swap; without one here the first frame at the new size would be
            // drawn into the old, smaller buffer and lost. The extra swap may show a stale
            // frame once, in the middle of a resize, where nobody can tell.
            SDL_GL_SwapWindow(gWin.window);
            *out = NmeEvent{NME_EVENT_RESIZE, w, h};
            return 1;
        }
    }
    return 0;
}

void windowSize(int32_t* w, int32_t* h) {
    int dw = 0, dh = 0;
    if (gWin.window) SDL_GL_GetDrawableSize(gWin.window, &dw, &dh);
    if (w) *w = dw;
    if (h) *h = dh;
}

int windowHasVsync() { return gWin.window && gWin.vsync ? 1 : 0; }

void windowPresent() {
    if (gWin.window) SDL_GL_SwapWindow(gWin.window);
}

void windowClose() {
    if (gWin.window) teardown();
}

}  // namespace nme::native::detail
