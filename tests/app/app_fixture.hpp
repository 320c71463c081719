// app_fixture.hpp: every module of the program registered and initialised once, and a fresh
// framework (no stage, no root clip, not created) around each test.
#pragma once

#include <gtest/gtest.h>

#include "app/module.hpp"
#include "nme/lib.hpp"
#include "tests/support/headless.hpp"
#include "runtime/entry.hpp"
#include "scene/random.hpp"

namespace apptest {

class AppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rt::registerModules(app::programModules());
        rt::initModules(app::programModules());
    }
    void SetUp() override { nme::testing::resetLib(); }
    void TearDown() override {
        nme::testing::resetLib();
        scene::setRandomSource({});
    }

    // Builds the headless stage and runs fn as the start-up callback, inside create.
    template <class F>
    static void startUp(F fn, int64_t frames = 0) {
        testsupport::createHeadless(rt::Value(rt::function([fn](rt::Args) {
                                     fn();
                                     return rt::Value();
                                 })),
                                 800, 600, 60.0, 0, 28, "ZelLumoLib", nullptr, frames);
    }
};

}  // namespace apptest
