// lib.hpp: nme::Lib, the application facade: the identity, the one window with its stage and
// root clip, and the frame loop that drives them. The window itself is the native half's;
// painting the display list is render.hpp's.
//
// The frame loop, once per frame:
//   1. poll the window's events: a close ends the loop, a resize resizes the stage;
//   2. "enterFrame" to the stage's own listeners;
//   3. paint the stage, then present;
//   4. pace: sleep until the next tick of a steady schedule at the stage's frame rate. The
//      schedule holds with vsync too: a present that waits for the display only uses up
//      part of the period, so a 144 Hz display still gets the stage's 60 frames a second.
// Nothing in it allocates once the first frame is done.
//
// Running without a window, without pacing or for a set number of frames is for tests and
// benchmarks only, through nme::testing below; the program reads no switch of its own.
//
// Index: [SECTION] Lib, [SECTION] Testing, [SECTION] Registration
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "nme/display.hpp"
#include "runtime/object.hpp"

struct NmeNativeApi;

namespace nme {

class RenderBackend;

// [SECTION] Lib ---------------------------------------------------------------------
class Lib : public rt::Object {
    RT_CLASS(Lib)
public:
    Lib() = default;
    explicit Lib(rt::BlankTag) {}

    // Window flags, the same bits as the native half's NME_WINDOW_*.
    static constexpr int32_t FULLSCREEN = 1;
    static constexpr int32_t BORDERLESS = 2;
    static constexpr int32_t RESIZABLE = 4;
    static constexpr int32_t HARDWARE = 8;
    static constexpr int32_t VSYNC = 16;
    static constexpr int32_t HW_AA = 32;
    static constexpr int32_t HW_AA_HIRES = 96;
    static constexpr int32_t ALLOW_SHADERS = 128;

    // What create takes when the caller leaves a value out.
    static constexpr double DEFAULT_FRAME_RATE = 60;
    static constexpr int32_t DEFAULT_COLOR = 0xFFFFFF;
    static constexpr int32_t DEFAULT_FLAGS = 15;

    static constexpr const char* CREATE_TWICE =
        "nme.Lib.create called multiple times. This function is automatically called by the project code.";

    struct Package {
        std::string company, file, packageId, version;
    };
    // Stores the identity; may be called any number of times, the last call wins.
    static void setPackage(std::string company, std::string file, std::string packageId, std::string version);
    static const Package& package();

    // Opens the window, builds the stage, puts the root clip on it if it exists already,
    // calls onLoaded once with no arguments, runs the frame loop until the window closes,
    // closes the window and returns. A second call, at any time, raises CREATE_TWICE before
    // doing anything else. A window that cannot open raises the native half's reason.
    // icon: null or a BitmapData (anything else is no icon). An error out of onLoaded or a
    // listener closes the window and travels on to the caller.
    static void create(const rt::Value& onLoaded, int32_t width, int32_t height,
                       std::optional<double> frameRate = std::nullopt, std::optional<int32_t> color = std::nullopt,
                       std::optional<int32_t> flags = std::nullopt, std::string title = "",
                       const rt::Value& icon = nullptr);
    // The root clip: made on first read and put on the stage at once when there is one.
    static rt::Ref<MovieClip> current();
    // The stage, null before create.
    static Stage* stage() noexcept;
    // True once create has been called.
    static bool created() noexcept;
    // The window's title and flags as create was given them.
    static const std::string& title();
    static int32_t flags() noexcept;

    // At the end of the program: lets go of the stage and the root clip, so the display
    // list (and the cycles its listeners make) can be freed.
    static void releaseStatics();
};

// [SECTION] Testing -----------------------------------------------------------------
// For tests and benchmarks, set in-process before Lib::create; nothing here is part of the
// program's behaviour.
namespace testing {

struct LibOptions {
    // create makes no window: the stage gets the asked size, paints go to a null backend, and
    // it runs maxFrames frames (none when negative) and returns.
    bool headless = false;
    // No pacing sleep: frames run as fast as they can.
    bool unpaced = false;
    // >= 0: the loop ends after this many frames as if the window had been closed. A frame
    // hook may lower it while the loop runs.
    int64_t maxFrames = -1;
    // Called after every frame (after present, before the pacing sleep) with its index.
    std::function<void(int64_t frameIndex)> frameHook;
    // The native table the window loop uses instead of the loaded one (a stand-in that fakes
    // a display); not owned, and it must outlive the call to create.
    const NmeNativeApi* window = nullptr;
    // Frames paint here instead when set (not owned; null restores the usual backend).
    RenderBackend* backend = nullptr;
};
LibOptions& libOptions();

// One frame without the window's events: "enterFrame", then paint to the current backend.
// Does nothing before create.
void stepFrame();
// Frames run so far.
int64_t frameCount() noexcept;
// The backend the frames paint to: the options' one when set, else the GL one while the
// window is open and the null one when headless; null before create.
RenderBackend* backend() noexcept;
// Forgets the stage, the root clip, the created flag and the options (closing a window a
// test left open).
void resetLib();

}  // namespace testing

// [SECTION] Registration ------------------------------------------------------------
// Registers nme.Lib (module.cpp calls it).
void registerLibClasses();

}  // namespace nme
