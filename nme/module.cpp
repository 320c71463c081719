// module.cpp: the framework's module for the process entry: every class's registration in
// superclass order, then the static initialisation that loads the native half.
#include "nme/module.hpp"

#include "nme/display.hpp"
#include "nme/lib.hpp"
#include "nme/native_loader.hpp"
#include "nme/render.hpp"

namespace nme {

void registerClasses() {
    registerDisplayClasses();
    registerLibClasses();
    registerDrawingClasses();
}

void initStatics() { loadNative(); }

const rt::Module& module() {
    static const rt::Module m{"nme", &registerClasses, &initStatics};
    return m;
}

}  // namespace nme
