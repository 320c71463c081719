// window.cpp: the one SDL2 window, its OpenGL 3.3 core context where there is one, the
// choice of renderer backend, its events and the presentation of each frame (the swap; for
// the software backend, its frame copied into the window surface, or where a test asks for
// it, through one streaming texture).
// What is drawn is the renderer's; pacing when vsync is absent is the framework's, told
// through windowHasVsync.
//
// Index of this file
// [SECTION] State
// [SECTION] Context and backend choice
// [SECTION] Presentation
// [SECTION] Entry points
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "nme/native/native_p.hpp"
#include "nme/native/renderer_p.hpp"
#include "nme/native/x11_errors.hpp"

namespace nme::native::detail {

namespace {

// [SECTION] State ---------------------------------------------------------------

enum class Present { None, Gl, Surface };

struct Window {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool vsync = false;
    Present present = Present::None;
    int32_t maxSide = 0;       // the drawable never grows past this a side
    char glRenderer[128] = {};
    // The software frame's way to the screen through GL: one texture, re-specified only
    // when the frame's size changes, read through a framebuffer by a flipping blit.
    GLuint frameTexture = 0, frameFbo = 0;
    int32_t frameTexW = 0, frameTexH = 0;
    double presentMs = 0;  // the last windowPresent, for rendererInfo
};
Window gWin;

// The software frame costs 4 bytes a pixel on the CPU side: past 8192 a side a frame
// would be a quarter of a gigabyte, more than any screen this program runs on needs.
constexpr int32_t kMaxSoftSide = 8192;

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
    if (gWin.context) SDL_GL_MakeCurrent(gWin.window, gWin.context);
    rendererStop();
    if (gWin.context) {
        if (gWin.frameFbo) glDeleteFramebuffers(1, &gWin.frameFbo);
        if (gWin.frameTexture) glDeleteTextures(1, &gWin.frameTexture);
        SDL_GL_DeleteContext(gWin.context);
    }
    if (gWin.window) SDL_DestroyWindow(gWin.window);
    gWin = Window{};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// [SECTION] Context and backend choice ------------------------------------------

// Starts SDL's video on a driver that shows windows; false with the error set. A busy X
// server refuses a connection now and then while its queue of new ones is full (connect
// fails with EAGAIN, and SDL moves on to its offscreen driver), so a refusal is tried again
// a few times, a little later each time, before it counts as no display.
bool startVideo() {
    for (int attempt = 0;; ++attempt) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            setError("no display: %s", SDL_GetError());
        } else {
            // With no display SDL still starts its offscreen or dummy driver, whose windows
            // nobody sees: that is no display either.
            const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
            if (!driver.empty() && driver != "offscreen" && driver != "dummy") return true;
            setError("no display: SDL found no video driver that shows a window (only \"%.*s\")",
                     int(driver.size()), driver.data());
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        if (attempt == 4) return false;
        SDL_Delay(Uint32(10) << attempt);
    }
}

// Hidden until the renderer is up: a window whose GL context fails is replaced by one
// without GL, and only that one is ever seen.
Uint32 sdlWindowFlags(const NmeWindowDesc* desc, bool gl) {
    Uint32 f = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI | (gl ? SDL_WINDOW_OPENGL : 0);
    if (desc->flags & NME_WINDOW_RESIZABLE) f |= SDL_WINDOW_RESIZABLE;
    if (desc->flags & NME_WINDOW_BORDERLESS) f |= SDL_WINDOW_BORDERLESS;
    if (desc->flags & NME_WINDOW_FULLSCREEN) f |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    return f;
}

SDL_Window* createWindow(const NmeWindowDesc* desc, Uint32 flags) {
    return SDL_CreateWindow(desc->title ? desc->title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            desc->width, desc->height, flags);
}

// A window with an OpenGL 3.3 core context, or false with the reason in the error text
// and nothing left open.
bool openGlWindow(const NmeWindowDesc* desc) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    const int aa = desc->flags & NME_WINDOW_HW_AA_HIRES;
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, aa ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, aa == NME_WINDOW_HW_AA_HIRES ? 4 : aa ? 2 : 0);

    const Uint32 flags = sdlWindowFlags(desc, true);
    gWin.window = createWindow(desc, flags);
    if (!gWin.window && aa) {
        // A visual without multisampling is better than no window.
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
        gWin.window = createWindow(desc, flags);
    }
    if (!gWin.window) {
        setError("windowOpen: cannot create the window: %s", SDL_GetError());
        return false;
    }
    gWin.context = SDL_GL_CreateContext(gWin.window);
    if (!gWin.context) {
        setError("windowOpen: no OpenGL 3.3 core context: %s", SDL_GetError());
    } else if (epoxy_gl_version() < 33) {
        setError("windowOpen: OpenGL %d.%d found, 3.3 needed", epoxy_gl_version() / 10, epoxy_gl_version() % 10);
    } else {
        return true;
    }
    if (gWin.context) SDL_GL_DeleteContext(gWin.context);
    SDL_DestroyWindow(gWin.window);
    gWin.context = nullptr;
    gWin.window = nullptr;
    return false;
}

// A GL that is itself a software rasteriser draws the tiles far slower than our own.
bool softwareGl(const char* renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (std::strstr(renderer, name)) return true;
    return false;
}

// The largest drawable side the context can draw and, for the software frame, show.
int32_t glDrawableCap(bool soft) {
    GLint viewport[2] = {0, 0}, renderbuffer = 0, texture = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    int32_t cap = std::min<int32_t>(std::min(viewport[0], viewport[1]), renderbuffer);
    if (soft) cap = std::min<int32_t>(cap, texture);
    return cap > 0 ? cap : 1;
}

// Keeps the window, and so the drawable, within what the renderer can draw: a driver
// asked for more than it can draw may crash rather than refuse.
void capWindow() {
    const int32_t cfg = rendererConfig().maxDrawable;
    if (cfg > 0) gWin.maxSide = std::min(gWin.maxSide, cfg);
    SDL_SetWindowMaximumSize(gWin.window, gWin.maxSide, gWin.maxSide);
    int w = 0, h = 0;
    SDL_GetWindowSize(gWin.window, &w, &h);
    if (w > gWin.maxSide || h > gWin.maxSide)
        SDL_SetWindowSize(gWin.window, std::min(w, gWin.maxSide), std::min(h, gWin.maxSide));
}

// A window without GL whose frame goes through the window surface; false with the error set.
bool openSurfaceWindow(const NmeWindowDesc* desc) {
    // SDL would otherwise back the surface with a renderer of its own, on whatever GL there
    // is, and re-create the window to do so.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    gWin.window = createWindow(desc, sdlWindowFlags(desc, false));
    if (!gWin.window) {
        setError("windowOpen: cannot create the window: %s", SDL_GetError());
        return false;
    }
    gWin.maxSide = kMaxSoftSide;
    gWin.present = Present::Surface;
    capWindow();
    return true;
}

// Opens the window and starts the backend the configuration and the context call for.
bool openWithBackend(const NmeWindowDesc* desc) {
    const int32_t want = rendererConfig().backend;
    if (want != NME_RENDERER_SOFT_SURFACE && openGlWindow(desc)) {
        const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        std::snprintf(gWin.glRenderer, sizeof gWin.glRenderer, "%s", r ? r : "");
        if (want == NME_RENDERER_AUTO && softwareGl(gWin.glRenderer)) {
            // A GL that is itself a software rasteriser would only add to our frame an
            // upload, a blit and a swap, on threads of its own that compete with our workers
            // for the same cores, and a drawable it may not survive at every size: the frame
            // goes to the window as a copy instead. The GL window was never shown.
            SDL_GL_DeleteContext(gWin.context);
            SDL_DestroyWindow(gWin.window);
            gWin.context = nullptr;
            gWin.window = nullptr;
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            if (!startVideo()) return false;
            installX11ErrorHandlers();
            return openSurfaceWindow(desc) && rendererStart(softBackend());
        }
        const bool soft = want == NME_RENDERER_SOFT;
        gWin.maxSide = glDrawableCap(soft);
        if (soft) gWin.maxSide = std::min(gWin.maxSide, kMaxSoftSide);
        gWin.present = Present::Gl;
        capWindow();
        if (soft) {
            glGenTextures(1, &gWin.frameTexture);
            glGenFramebuffers(1, &gWin.frameFbo);
        }
        return rendererStart(soft ? softBackend() : glBackend());
    }
    if (want == NME_RENDERER_GL) return false;  // openGlWindow has said why
    // No OpenGL 3.3 here at all: the software frame goes through the window surface, the
    // display's own framebuffer.
    return openSurfaceWindow(desc) && rendererStart(softBackend());
}

// [SECTION] Presentation --------------------------------------------------------

void presentThroughGl(const uint32_t* px, int32_t w, int32_t h) {
    glBindTexture(GL_TEXTURE_2D, gWin.frameTexture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (w != gWin.frameTexW || h != gWin.frameTexH) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, gWin.frameFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gWin.frameTexture, 0);
        gWin.frameTexW = w, gWin.frameTexH = h;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, gWin.frameFbo);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(gWin.window, &dw, &dh);
    // The frame's first row is the top of the picture, GL's is the bottom: the blit flips.
    glBlitFramebuffer(0, 0, w, h, 0, dh, w, dh - h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void presentThroughSurface(const uint32_t* px, int32_t w, int32_t h) {
    // SDL sizes a window's surface in int arithmetic (X11's: rows times pitch): past 2 GiB it
    // overflows and asks for a nonsense size. Such a window (made so from outside: ours stop
    // at kMaxSoftSide) shows nothing new until it is smaller again.
    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels(gWin.window, &ww, &wh);
    if (int64_t(ww) * 4 * wh > INT32_MAX) return;
    SDL_Surface* s = SDL_GetWindowSurface(gWin.window);
    if (!s) return;
    const int cw = std::min(w, s->w), ch = std::min(h, s->h);
    if (cw <= 0 || ch <= 0) return;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
    // The frame is opaque, premultiplied 0xAARRGGBB: on a 32-bit display with red, green and
    // blue where the frame has them (X11's TrueColor at depth 24 is) a row is a copy.
    const SDL_PixelFormat* f = s->format;
    if (f->BytesPerPixel == 4 && f->Rmask == 0xFF0000u && f->Gmask == 0xFF00u && f->Bmask == 0xFFu) {
        for (int y = 0; y < ch; ++y)
            std::memcpy(static_cast<char*>(s->pixels) + size_t(y) * size_t(s->pitch), px + size_t(y) * size_t(w),
                        size_t(cw) * 4);
    } else {
        SDL_ConvertPixels(cw, ch, SDL_PIXELFORMAT_ARGB8888, px, w * 4, f->format, s->pixels, s->pitch);
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    // Only what was drawn goes to the display: a window made far larger than the frame from
    // outside costs no more a frame than one the frame's size.
    const SDL_Rect drawn{0, 0, cw, ch};
    SDL_UpdateWindowSurfaceRects(gWin.window, &drawn, 1);
}

void presentSoftFrame() {
    int32_t w = 0, h = 0;
    const uint32_t* px = softFrame(&w, &h);
    if (!px) return;
    if (gWin.present == Present::Gl)
        presentThroughGl(px, w, h);
    else if (gWin.present == Present::Surface)
        presentThroughSurface(px, w, h);
}

}  // namespace

// [SECTION] Entry points --------------------------------------------------------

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
    // Before the video subsystem starts, so that the handler SDL puts back when it stops
    // (and flushes the last requests of a lost window) is ours; and again after, over the
    // one SDL put in meanwhile.
    clearX11Error();
    installX11ErrorHandlers();
    if (!startVideo()) return -1;  // the error is set
    installX11ErrorHandlers();

    if (!openWithBackend(desc)) {  // the error is set
        teardown();
        return -1;
    }
    applyIcon(gWin.window, desc);
    SDL_ShowWindow(gWin.window);

    gWin.vsync = false;
    if (!gWin.context) {
        // The surface is shown as it is updated: nothing to wait for, the timer paces.
    } else if (desc->flags & NME_WINDOW_VSYNC) {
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
            int32_t w = 0, h = 0;
            windowSize(&w, &h);
            // Some drivers (Mesa's software one among them) notice a new drawable size
            // only at a swap; without one here the first frame at the new size would be
            // drawn into the old, smaller buffer and lost. The extra swap may show a stale
            // frame once, in the middle of a resize, where nobody can tell.
            if (gWin.context) SDL_GL_SwapWindow(gWin.window);
            *out = NmeEvent{NME_EVENT_RESIZE, w, h};
            return 1;
        }
    }
    return 0;
}

void windowSize(int32_t* w, int32_t* h) {
    int dw = 0, dh = 0;
    if (gWin.context)
        SDL_GL_GetDrawableSize(gWin.window, &dw, &dh);
    else if (gWin.window)
        SDL_GetWindowSizeInPixels(gWin.window, &dw, &dh);
    // The window may be made larger from outside (a window manager); what is drawn stops
    // at the cap, the rest of the window shows the clear colour.
    if (w) *w = std::min<int32_t>(dw, gWin.maxSide);
    if (h) *h = std::min<int32_t>(dh, gWin.maxSide);
}

int windowHasVsync() { return gWin.window && gWin.vsync ? 1 : 0; }

void windowPresent() {
    if (!gWin.window) return;
    const Uint64 t0 = SDL_GetPerformanceCounter();
    if (rendererActive() == &softBackend()) presentSoftFrame();
    if (gWin.context) SDL_GL_SwapWindow(gWin.window);
    gWin.presentMs = double(SDL_GetPerformanceCounter() - t0) * 1000.0 / double(SDL_GetPerformanceFrequency());
}

void rendererInfo(NmeRendererInfo* out) {
    if (!out) return;
    const Backend* b = rendererActive();
    const bool soft = b == &softBackend();
    out->backend = b ? b->name : "none";
    out->present = gWin.present == Present::Gl ? "gl" : gWin.present == Present::Surface ? "surface" : "none";
    out->simd = soft ? softSimdTarget() : "";
    out->glRenderer = gWin.glRenderer;
    out->threads = soft ? softThreads() : 0;
    out->maxDrawable = gWin.maxSide;
    out->last = soft ? softStages() : NmeFrameStages{};
    out->last.present = gWin.presentMs;
}

void windowClose() {
    if (gWin.window) teardown();
}

}  // namespace nme::native::detail
