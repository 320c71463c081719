// tile_scene.hpp: the tile scene. It draws one 32 x 32 tile into a bitmap, makes it tile
// 0 of a tile sheet, creates the particles, and on every frame moves them all and redraws
// them with ONE batched tile call into its own graphics. The label sits at its origin.
#pragma once

#include <chrono>

#include "nme/display.hpp"
#include "nme/text.hpp"
#include "runtime/runtime.hpp"
#include "scene/particle.hpp"
#include "scene/tilesheet_wrapper.hpp"

namespace scene {

class TestTilesheet : public nme::Sprite {
    RT_CLASS(TestTilesheet)
public:
    using ParticleList = rt::ObjectArray<Particle>;

    TestTilesheet();  // builds the label, then runs init() at once through the wrapper
    explicit TestTilesheet(rt::BlankTag b) : nme::Sprite(b) {}

    // The frame step: move and collect every particle, clear, draw once, empty the list.
    virtual void onEnter(const rt::Value& event);
    // Draws the tile, makes the sheet, the particles and the empty tile-data list, and
    // registers onEnter for the stage's "enterFrame". Its argument is never read.
    virtual void init(const rt::Value& text);
    // Empties any object with "length" and "splice" members, by name.
    static void clear(const rt::Value& list);

    // How many particles init() makes: 40,000 in the program; the benchmark varies it.
    static inline int32_t particleCount = 40000;

    // Where the frame step's time goes, for the benchmark: when a probe is set, onEnter
    // stamps the end of each of its phases. One pointer test a frame when it is not.
    struct FrameProbe {
        using Clock = std::chrono::steady_clock;
        Clock::time_point start, stepped, drawn, emptied;
    };
    static inline FrameProbe* probe = nullptr;

    static void registerClass();
    void references(rt::RefVisitor& visit) override {
        nme::Sprite::references(visit);
        visit(_data);
        visit(tilesheet);
        visit(_particles);
        visit(_output);
    }

    rt::Ref<rt::FloatArray> _data;
    rt::Ref<ZelTilesheetWrapper> tilesheet;
    rt::Ref<ParticleList> _particles;
    rt::Ref<nme::TextField> _output;
};

}  // namespace scene
