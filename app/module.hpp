// module.hpp: the application's classes as one module, and the full module list of the
// program in the order the entry registers and initialises them.
#pragma once

#include <span>

#include "runtime/entry.hpp"

namespace app {

// ApplicationMain, Main and Assets; the manifest's empty tables are its statics.
const rt::Module& module();
// The framework, the scene, then the application: each registers after what it builds on.
std::span<const rt::Module> programModules();

}  // namespace app
