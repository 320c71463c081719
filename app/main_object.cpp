// main_object.cpp: the root display object's operations and reflective face.
#include "app/main_object.hpp"

#include "nme/lib.hpp"
#include "scene/tile_scene.hpp"

namespace app {

Main::Main() { addEventListener(nme::Event::ADDED_TO_STAGE, getField("init")); }

void Main::main() {
    rt::Ref<nme::MovieClip> current = nme::Lib::current();
    current->addChild(rt::make<Main>());
}

void Main::start() { addChild(rt::make<scene::TestTilesheet>()); }

void Main::init(const rt::Value&) {
    // The stage is the root clip's: in this program both readings give the same one.
    nme::Stage* stage = nme::Lib::current()->stage();
    if (!stage) throw rt::Error("Main.init: the root clip is not on a stage");
    stage->setScaleMode(nme::StageScaleMode::NO_SCALE);
    stage->setAlign(nme::StageAlign::TOP_LEFT);
    start();
}

void Main::registerClass() {
    rt::ClassBuilder<Main>("app.Main", "Main", &nme::Sprite::staticClass())
        .staticMethod("main", [](rt::Args) { main(); })
        .method("start", [](Main& m, rt::Args) { m.start(); })
        .method("init", [](Main& m, const rt::Args& a) { m.init(a[0]); })
        .defaultCreation()
        .done();
}

}  // namespace app
