// module.cpp: registration and static initialisation of the scene's classes.
#include "scene/module.hpp"

#include "scene/particle.hpp"
#include "scene/tile_scene.hpp"
#include "scene/tilesheet_wrapper.hpp"

namespace scene {

namespace {
void registerClasses() {
    Particle::registerClass();
    ZelTilesheetWrapper::registerClass();
    TestTilesheet::registerClass();
}
void initStatics() { ZelTilesheetWrapper::initStatics(); }
}  // namespace

const rt::Module& module() {
    static const rt::Module m{"scene", registerClasses, initStatics};
    return m;
}

}  // namespace scene
