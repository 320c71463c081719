// lib.cpp: nme.Lib: the identity, the one-time creation of the window and its stage, the root
// clip, and the frame loop with its pacing. What a frame paints is render.cpp's; the window
// is reached through the native table only.
//
// Index: [SECTION] State, [SECTION] Frames, [SECTION] Creation, [SECTION] Lib,
//        [SECTION] Testing, [SECTION] Registration
#include "nme/lib.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "nme/bitmap.hpp"
#include "nme/native_loader.hpp"
#include "nme/render.hpp"
#include "runtime/collector.hpp"
#include "runtime/convert.hpp"
#include "runtime/error.hpp"

namespace nme {

static_assert(Lib::FULLSCREEN == NME_WINDOW_FULLSCREEN && Lib::BORDERLESS == NME_WINDOW_BORDERLESS &&
                  Lib::RESIZABLE == NME_WINDOW_RESIZABLE && Lib::HARDWARE == NME_WINDOW_HARDWARE &&
                  Lib::VSYNC == NME_WINDOW_VSYNC && Lib::HW_AA == NME_WINDOW_HW_AA &&
                  Lib::HW_AA_HIRES == NME_WINDOW_HW_AA_HIRES && Lib::ALLOW_SHADERS == NME_WINDOW_ALLOW_SHADERS,
              "Lib's window flags are handed to the native half as they are");

// [SECTION] State -------------------------------------------------------------------
namespace {

struct LibState {
    bool created = false;
    bool windowOpen = false;
    Lib::Package package;
    std::string title;
    int32_t flags = 0;
    rt::Ref<Stage> stage;
    rt::Ref<MovieClip> current;
    testing::LibOptions options;
    int64_t frames = 0;
    std::unique_ptr<RenderBackend> backend;  // GL while the window is open, null when headless
    const NmeNativeApi* window = nullptr;    // the table the open window belongs to
};

LibState& state() {
    static LibState s;
    return s;
}

double clampRate(std::optional<double> rate) {
    return Stage::validFrameRate(rate.value_or(Lib::DEFAULT_FRAME_RATE), Lib::DEFAULT_FRAME_RATE);
}

// Closes the window however create leaves, the GL backend first: its textures belong to
// the context that closing destroys.
struct WindowGuard {
    ~WindowGuard() {
        LibState& s = state();
        s.backend.reset();
        if (s.windowOpen) {
            s.windowOpen = false;
            s.window->windowClose();
        }
    }
};

}  // namespace

// [SECTION] Frames ------------------------------------------------------------------
namespace {

// The renderer frames paint with: a test's stand-in, or the library's own.
RenderBackend* activeBackend() noexcept {
    LibState& s = state();
    return s.options.backend ? s.options.backend : s.backend.get();
}

// One frame: the enter-frame event, then the stage painted.
void stepFrame() {
    LibState& s = state();
    if (!s.stage) return;
    rt::Ref<Stage> stage = s.stage;  // a listener may reset the library under us
    ++s.frames;
    stage->dispatchEnterFrame();
    if (RenderBackend* b = activeBackend()) renderStage(*stage, *b);
}

void finishFrame() {
    LibState& s = state();
    if (s.options.frameHook) s.options.frameHook(s.frames - 1);
    // Between frames nothing is half done: a safe point to reclaim dropped cycles.
    rt::collectCyclesIfDue();
}

void runWindowLoop(const NmeNativeApi& api) {
    using clock = std::chrono::steady_clock;
    LibState& s = state();
    // A steady schedule: each tick is one period after the one before, so sleeping a little
    // late once does not push every later frame back.
    clock::time_point next = clock::now();
    for (;;) {
        bool quit = false;
        NmeEvent ev{};
        int polled;
        while ((polled = api.windowPoll(&ev)) > 0) {
            if (ev.type == NME_EVENT_QUIT) quit = true;
            else if (ev.type == NME_EVENT_RESIZE && s.stage) s.stage->windowResized(ev.width, ev.height);
        }
        if (polled < 0) throw rt::Error(std::string("the frame loop stopped on a display error: ") + api.lastError());
        if (quit) break;
        if (s.options.maxFrames >= 0 && s.frames >= s.options.maxFrames) break;

        stepFrame();
        api.windowPresent();
        finishFrame();

        // With vsync the present above has already waited for the display, for part of the
        // period at a refresh rate above the stage's (the sleep makes up the rest) or for more
        // than it below (the schedule then starts afresh below): either way the display's
        // rate never adds frames.
        if (s.options.unpaced) continue;
        const double rate = s.stage ? Stage::validFrameRate(s.stage->frameRate, Lib::DEFAULT_FRAME_RATE) : Lib::DEFAULT_FRAME_RATE;
        const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / rate));
        next += period;
        const auto now = clock::now();
        // More than a frame behind (a stall, a debugger): start afresh instead of rushing
        // through the missed ticks.
        if (next + period < now) next = now;
        std::this_thread::sleep_until(next);
    }
}

}  // namespace


// [SECTION] Creation ----------------------------------------------------------------
namespace {

// What both ways of running share: the record of the call, the stage, the root clip on it.
void buildStage(int32_t width, int32_t height, std::optional<double> frameRate, std::optional<int32_t> color,
                std::optional<int32_t> flags, std::string title) {
    LibState& s = state();
    s.title = std::move(title);
    s.flags = flags.value_or(Lib::DEFAULT_FLAGS);
    s.stage = rt::make<Stage>(width, height, static_cast<uint32_t>(color.value_or(Lib::DEFAULT_COLOR)),
                              clampRate(frameRate));
    if (s.current) s.stage->addChild(s.current);
}

void startUp(const rt::Value& onLoaded) { rt::call(onLoaded, {}); }

// Without a window (tests): the stage at the asked size, a null backend, a set number of
// frames.
void runHeadless(const rt::Value& onLoaded) {
    LibState& s = state();
    s.backend = std::make_unique<NullBackend>();
    startUp(onLoaded);
    for (int64_t i = 0; i < s.options.maxFrames; ++i) {
        stepFrame();
        finishFrame();
    }
}

}  // namespace

void Lib::create(const rt::Value& onLoaded, int32_t width, int32_t height, std::optional<double> frameRate,
                 std::optional<int32_t> color, std::optional<int32_t> flags, std::string title,
                 const rt::Value& icon) {
    LibState& s = state();
    if (s.created) throw rt::Error(CREATE_TWICE);
    s.created = true;
    if (s.options.headless) {
        buildStage(width, height, frameRate, color, flags, std::move(title));
        runHeadless(onLoaded);
        return;
    }
    const NmeNativeApi& api = s.options.window ? *s.options.window : native();

    NmeWindowDesc desc{};
    desc.width = width;
    desc.height = height;
    desc.flags = flags.value_or(DEFAULT_FLAGS);
    desc.title = title.c_str();
    if (auto bmp = rt::cast<BitmapData>(icon); bmp && bmp->width() > 0 && bmp->height() > 0) {
        desc.icon = bmp->pixels().data();
        desc.iconWidth = bmp->width();
        desc.iconHeight = bmp->height();
    }
    if (api.windowOpen(&desc) != 0) throw rt::Error(std::string("cannot open the window: ") + api.lastError());
    s.windowOpen = true;
    s.window = &api;
    WindowGuard guard;

    buildStage(width, height, frameRate, color, flags, std::move(title));
    int32_t dw = 0, dh = 0;
    api.windowSize(&dw, &dh);
    if (dw > 0 && dh > 0) s.stage->windowResized(dw, dh);
    s.backend = makeGLBackend(api);

    startUp(onLoaded);
    runWindowLoop(api);
}

// [SECTION] Lib ---------------------------------------------------------------------
void Lib::setPackage(std::string company, std::string file, std::string packageId, std::string version) {
    state().package = Package{std::move(company), std::move(file), std::move(packageId), std::move(version)};
}

const Lib::Package& Lib::package() { return state().package; }

rt::Ref<MovieClip> Lib::current() {
    LibState& s = state();
    if (!s.current) {
        s.current = rt::make<MovieClip>();
        if (s.stage) s.stage->addChild(s.current);
    }
    return s.current;
}

Stage* Lib::stage() noexcept { return state().stage.get(); }
bool Lib::created() noexcept { return state().created; }
const std::string& Lib::title() { return state().title; }
int32_t Lib::flags() noexcept { return state().flags; }

// [SECTION] Testing -----------------------------------------------------------------
testing::LibOptions& testing::libOptions() { return state().options; }
int64_t testing::frameCount() noexcept { return state().frames; }

RenderBackend* testing::backend() noexcept { return activeBackend(); }
void testing::stepFrame() { nme::stepFrame(); }

void Lib::releaseStatics() {
    LibState& s = state();
    s.current = nullptr;
    s.stage = nullptr;
}

void testing::resetLib() {
    LibState& s = state();
    {
        WindowGuard close;  // only does anything if a test left a window open
    }
    s = LibState{};
}

// [SECTION] Registration ------------------------------------------------------------
void registerLibClasses() {
    rt::ClassBuilder<Lib>("nme.Lib", "Lib", nullptr)
        .staticVar("FULLSCREEN", [] { return Lib::FULLSCREEN; })
        .staticVar("BORDERLESS", [] { return Lib::BORDERLESS; })
        .staticVar("RESIZABLE", [] { return Lib::RESIZABLE; })
        .staticVar("HARDWARE", [] { return Lib::HARDWARE; })
        .staticVar("VSYNC", [] { return Lib::VSYNC; })
        .staticVar("HW_AA", [] { return Lib::HW_AA; })
        .staticVar("HW_AA_HIRES", [] { return Lib::HW_AA_HIRES; })
        .staticVar("ALLOW_SHADERS", [] { return Lib::ALLOW_SHADERS; })
        .staticVar("current", [] { return rt::Value(Lib::current()); })
        .staticVar("stage", [] { return rt::Value(static_cast<rt::Object*>(Lib::stage())); })
        .staticMethod("setPackage",
                      [](const rt::Args& a) { Lib::setPackage(rt::toTextOrEmpty(a[0]), rt::toTextOrEmpty(a[1]), rt::toTextOrEmpty(a[2]), rt::toTextOrEmpty(a[3])); })
        .staticMethod("create",
                      [](const rt::Args& a) {
                          Lib::create(a[0], rt::toInt(a[1]), rt::toInt(a[2]), rt::toOptFloat(a[3]), rt::toOptInt(a[4]),
                                      rt::toOptInt(a[5]), rt::toTextOrEmpty(a[6]), a[7]);
                      })
        .createEmpty([] { return rt::make<Lib>(rt::blank); })
        .done();
}

}  // namespace nme
