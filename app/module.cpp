// module.cpp: registration and static initialisation of the application's classes.
#include "app/module.hpp"

#include "app/application_main.hpp"
#include "app/assets.hpp"
#include "app/main_object.hpp"
#include "nme/module.hpp"
#include "scene/module.hpp"

namespace app {

namespace {
// The classes register in this order. The module's static initialisation only resets the Assets
// tables and flag.
void registerClasses() {
    ApplicationMain::registerClass();
    Main::registerClass();
    Assets::registerClass();
}
void initStatics() { Assets::initStatics(); }
}  // namespace

const rt::Module& module() {
    // A function-local static: built on the first call, and every call returns the same module
    // object.
    static const rt::Module m{"app", registerClasses, initStatics};
    return m;
}

std::span<const rt::Module> programModules() {
    static const rt::Module modules[] = {nme::module(), scene::module(), module()};
    return modules;
}

}  // namespace app
