// lib.cpp: nme.Lib: the identity, the one-time creation of the window and its stage, the root
// clip, and the frame loop with its pacing. What a frame paints is render.cpp's; the window
// is reached through the native table only.
//
// Index: [SECTION] State, [SECTION] Frames, [SECTION] Creation, [SECTION] Lib,
//        [SECTION] Registration
#include "nme/lib.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "nme/bitmap.hpp"
#include "nme/native_loader.hpp"
#include "nme/render.hpp"
#include "runtime/collector.hpp"
#include "runtime/convert.hpp"
#include "runtime/error.hpp"

namespace nme {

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
    Lib::Options options;
    Lib::FrameHook hook;
    int64_t frames = 0;
    std::unique_ptr<RenderBackend> backend;  // GL while the window is open, null when headless
    RenderBackend* testBackend = nullptr;
};

LibState& state() {
    static LibState s;
    return s;
}

double clampRate(std::optional<double> rate) {
    return Stage::validFrameRate(rate.value_or(Lib::DEFAULT_FRAME_RATE), Lib::DEFAULT_FRAME_RATE);
}

// The overrides a run of the real program may take from its environment.
void readEnvironment(Lib::Options& o) {
    if (const char* u = std::getenv("ZEL_UNPACED"); u && *u && *u != '0') o.unpaced = true;
    if (const char* m = std::getenv("ZEL_MAX_FRAMES"); m && *m && o.maxFrames < 0)
        o.maxFrames = std::max<int64_t>(0, rt::parseInt(m));
}

// Closes the window however create leaves, the GL backend first: its textures belong to
// the context that closing destroys.
struct WindowGuard {
    ~WindowGuard() {
        LibState& s = state();
        s.backend.reset();
        if (s.windowOpen) {
            s.windowOpen = false;
            native().windowClose();
        }
    }
};

}  // namespace

// [SECTION] Frames ------------------------------------------------------------------
namespace {

// What a frame paints, behind one function so the loop does not care which renderer it is.
void paint(Stage& stage) {
    if (RenderBackend* b = Lib::backend()) renderStage(stage, *b);
}

void finishFrame() {
    LibState& s = state();
    if (s.hook) s.hook(s.frames - 1);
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
        if (polled < 0) throw rt::Error(std::string("the window was lost: ") + api.lastError());
        if (quit) break;
        if (s.options.maxFrames >= 0 && s.frames >= s.options.maxFrames) break;

        Lib::stepFrame();
        api.windowPresent();
        finishFrame();

        if (s.options.unpaced || api.windowHasVsync()) continue;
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

void Lib::stepFrame() {
    LibState& s = state();
    if (!s.stage) return;
    rt::Ref<Stage> stage = s.stage;  // a listener may reset the library under us
    ++s.frames;
    stage->dispatchEnterFrame();
    paint(*stage);
}

// [SECTION] Creation ----------------------------------------------------------------
namespace {

// What create and createHeadless share: the record of the call, the stage, the root clip
// on it, and the callback.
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

}  // namespace

void Lib::create(const rt::Value& onLoaded, int32_t width, int32_t height, std::optional<double> frameRate,
                 std::optional<int32_t> color, std::optional<int32_t> flags, std::string title,
                 const rt::Value& icon) {
    LibState& s = state();
    if (s.created) throw rt::Error(CREATE_TWICE);
    readEnvironment(s.options);
    if (s.options.headless) {
        createHeadless(onLoaded, width, height, frameRate, color, flags, std::move(title), icon,
                       std::max<int64_t>(s.options.maxFrames, 0));
        return;
    }
    s.created = true;
    const NmeNativeApi& api = native();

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
    WindowGuard guard;

    buildStage(width, height, frameRate, color, flags, std::move(title));
    int32_t dw = 0, dh = 0;
    api.windowSize(&dw, &dh);
    if (dw > 0 && dh > 0) s.stage->windowResized(dw, dh);
    s.backend = makeGLBackend();

    startUp(onLoaded);
    runWindowLoop(api);
}

void Lib::createHeadless(const rt::Value& onLoaded, int32_t width, int32_t height, std::optional<double> frameRate,
                         std::optional<int32_t> color, std::optional<int32_t> flags, std::string title,
                         const rt::Value& /*icon: there is no window to show it*/, int64_t frames) {
    LibState& s = state();
    if (s.created) throw rt::Error(CREATE_TWICE);
    s.created = true;
    buildStage(width, height, frameRate, color, flags, std::move(title));
    s.backend = std::make_unique<NullBackend>();
    startUp(onLoaded);
    for (int64_t i = 0; i < frames; ++i) {
        stepFrame();
        finishFrame();
    }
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
Lib::Options& Lib::options() { return state().options; }
void Lib::setFrameHook(FrameHook hook) { state().hook = std::move(hook); }
int64_t Lib::frameCount() noexcept { return state().frames; }

RenderBackend* Lib::backend() noexcept {
    LibState& s = state();
    return s.testBackend ? s.testBackend : s.backend.get();
}

void Lib::setBackendForTests(RenderBackend* backend) noexcept { state().testBackend = backend; }

void Lib::releaseStatics() {
    LibState& s = state();
    s.current = nullptr;
    s.stage = nullptr;
}

void Lib::resetForTests() {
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
                      [](rt::Args a) { Lib::setPackage(rt::toTextOrEmpty(a[0]), rt::toTextOrEmpty(a[1]), rt::toTextOrEmpty(a[2]), rt::toTextOrEmpty(a[3])); })
        .staticMethod("create",
                      [](rt::Args a) {
                          Lib::create(a[0], rt::toInt(a[1]), rt::toInt(a[2]), rt::toOptFloat(a[3]), rt::toOptInt(a[4]),
                                      rt::toOptInt(a[5]), rt::toTextOrEmpty(a[6]), a[7]);
                      })
        .createEmpty([] { return rt::make<Lib>(rt::blank); })
        .done();
}

}  // namespace nme
