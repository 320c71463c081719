// module.hpp: the scene's classes as one module of the process entry.
#pragma once

#include "runtime/entry.hpp"

namespace scene {

// Particle, ZelTilesheetWrapper and TestTilesheet; the wrapper's flag copies are its statics.
const rt::Module& module();

}  // namespace scene
