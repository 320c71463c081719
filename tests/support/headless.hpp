// headless.hpp: Lib::create as the program calls it, but without a window, for the suites
// that build a stage: the framework's own testing options do the work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "nme/lib.hpp"

namespace testsupport {

// Builds the stage at the asked size, runs onLoaded, then `frames` frames on the null backend
// and returns; the stage stays for frames stepped afterwards (nme::testing::stepFrame).
inline void createHeadless(const rt::Value& onLoaded, int32_t width, int32_t height,
                           std::optional<double> frameRate = std::nullopt,
                           std::optional<int32_t> color = std::nullopt, std::optional<int32_t> flags = std::nullopt,
                           std::string title = "", const rt::Value& icon = nullptr, int64_t frames = 0) {
    nme::testing::LibOptions& o = nme::testing::libOptions();
    o.headless = true;
    o.maxFrames = frames;
    nme::Lib::create(onLoaded, width, height, frameRate, color, flags, std::move(title), icon);
}

}  // namespace testsupport
