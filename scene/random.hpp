// random.hpp: the demo's source of uniform doubles in [0, 1). Seeded afresh at every start,
// so two runs differ; tests replace the source so that they know every draw.
#pragma once

#include <functional>

namespace scene {

double random();
// An empty function restores the seeded generator.
void setRandomSource(std::function<double()> source);

}  // namespace scene
