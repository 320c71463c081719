// module.hpp: the framework as one module of the process entry: the registration of every
// nme class, and the static initialisation that loads the native half. The entry's phase
// order (all registration, then all statics, then main) is runtime/entry.hpp's.
#pragma once

#include "runtime/entry.hpp"

namespace nme {

// Registers every class of the framework. Runs no code of the classes; calling it again
// registers nothing new.
void registerClasses();
// Loads the native library (native_loader.hpp); a missing or foreign library raises the
// error that names the file.
void initStatics();

// {"nme", registerClasses, initStatics}, for the entry's module list.
const rt::Module& module();

// Each part's registration, in the order registerClasses() calls them: the display
// classes first (the drawing classes derive from some), then nme.Lib, then
// registerDrawingClasses() for geometry, bitmaps, Graphics, tile sheets, text and loaders.
void registerDisplayClasses();
void registerLibClasses();
void registerDrawingClasses();

}  // namespace nme
