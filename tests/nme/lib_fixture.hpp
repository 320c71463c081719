// lib_fixture.hpp: what the suites of nme.Lib and of the display list share: every class
// registered, a fresh Lib (no stage, no root clip, not created, no options) around each
// test, and callbacks made from lambdas. The window suite adds a display and the native
// library on top.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "nme/lib.hpp"
#include "nme/module.hpp"
#include "runtime/runtime.hpp"

namespace libtest {

class LibFixture : public ::testing::Test {
protected:
    void SetUp() override {
        rt::registerRuntimeClasses();
        nme::registerClasses();
        nme::testing::resetLib();
    }
    void TearDown() override { nme::testing::resetLib(); }

    static rt::Value fn(std::function<void(rt::Args)> f) {
        return rt::Value(rt::function([f](rt::Args a) {
            f(a);
            return rt::Value();
        }));
    }
    static rt::Value nothing() {
        return fn([](rt::Args) {});
    }
};

}  // namespace libtest
