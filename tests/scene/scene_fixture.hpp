// scene_fixture.hpp: what the scene's tests share: the whole program's modules registered and
// initialised once, a fresh framework around each test (apptest::AppTest), a headless stage
// to build scenes on, and a random source whose every draw is known.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "nme/graphics.hpp"
#include "nme/lib.hpp"
#include "scene/random.hpp"
#include "scene/tile_scene.hpp"
#include "tests/app/app_fixture.hpp"

namespace scenetest {

class SceneTest : public apptest::AppTest {
protected:
    void TearDown() override {
        scene::TestTilesheet::particleCount = 40000;
        AppTest::TearDown();
    }

    // Draw n (from 0) gives n * 2^-20: every draw of a 40,000-particle scene is distinct,
    // exact, and below 1. Counts the draws in `draws`.
    static double drawValue(uint64_t n) { return static_cast<double>(n) * 0x1.0p-20; }
    void knownDraws() {
        draws = 0;
        scene::setRandomSource([this] { return drawValue(draws++); });
    }

    // A stage that exists while the scene is built, as on the running path: the scene is
    // made inside the start-up callback. The stage stays after createHeadless returns, so
    // the test can step frames afterwards.
    rt::Ref<scene::TestTilesheet> buildScene() {
        rt::Ref<scene::TestTilesheet> s;
        startUp([&] { s = rt::make<scene::TestTilesheet>(); });
        return s;
    }

    static nme::Graphics& graphicsOf(scene::TestTilesheet& s) { return *s.graphics(); }

    uint64_t draws = 0;
};

}  // namespace scenetest
