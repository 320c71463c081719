// module.cpp: the framework's module for the process entry: every class's registration in
// superclass order, then the static initialisation that loads the native half.
#include "nme/module.hpp"

#include "nme/bitmap.hpp"
#include "nme/display.hpp"
#include "nme/geom.hpp"
#include "nme/graphics.hpp"
#include "nme/io.hpp"
#include "nme/lib.hpp"
#include "nme/native_loader.hpp"
#include "nme/text.hpp"
#include "nme/tilesheet.hpp"

namespace nme {

// After the display classes: TextField's superclass is one of them.
void registerDrawingClasses() {
    registerGeomClasses();
    registerGraphicsClasses();
    registerBitmapClasses();
    registerTilesheetClasses();
    registerTextClasses();
    registerIoClasses();
}

void registerClasses() {
    registerDisplayClasses();
    registerLibClasses();
    registerDrawingClasses();
}

void initStatics() { loadNative(); }

const rt::Module& module() {
    static const rt::Module m{"nme", &registerClasses, &initStatics, &Lib::releaseStatics};
    return m;
}

}  // namespace nme
