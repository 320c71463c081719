// application_main.cpp: the entry, the start-up callback and the entry's reflective face.
#include "app/application_main.hpp"

#include "app/assets.hpp"
#include "app/main_object.hpp"
#include "nme/bitmap.hpp"
#include "nme/display.hpp"
#include "nme/lib.hpp"

namespace app {

// getAsset knows only "img/tileset.png" and the font, so "icon.png" is answered with null and
// `icon` holds whatever rt::cast makes of a null value.
void ApplicationMain::main() {
    nme::Lib::setPackage("pelto", "ZelLumoLibTest", "net.pelto.zellumolibtest", "1.0.0");
    const int32_t flags = nme::Lib::VSYNC | nme::Lib::RESIZABLE | nme::Lib::HARDWARE;
    rt::Ref<nme::BitmapData> icon = rt::cast<nme::BitmapData>(getAsset(rt::Value("icon.png")));
    // The start-up callback wraps launch() on Main's class. Main registers a static "main", so
    // launch() takes the path that calls it rather than creating an instance itself.
    nme::Lib::create(makeLaunchMain(Main::staticClass()), 800, 600, 60.0, 0, flags, "ZelLumoLib", icon);
}

// Each identifier is compared as a whole string, then forwarded to the matching typed Assets
// lookup. That lookup's answer, null on failure, is wrapped and returned unchanged.
rt::Value ApplicationMain::getAsset(const rt::Value& id) {
    if (!id.isString()) return {};
    if (id.asString() == "img/tileset.png") return rt::Value(Assets::getBitmapData(id));
    if (id.asString() == "fonts/FreebooterUpdated.ttf") return rt::Value(Assets::getFont(id));
    return {};
}

void ApplicationMain::launch(const rt::Class& root) {
    // Only the exact four bytes "main" count: "Main", "main " and "mainly" do not.
    bool hasMain = false;
    // A linear scan over the class's static names that stops at the first exact match.
    for (const std::string& name : root.staticNames()) {
        if (name == "main") {
            hasMain = true;
            break;
        }
    }
    // The class object itself is the receiver: "main" is read as a field of the class and called
    // with the class as `this` and no arguments.
    rt::Value rootValue(const_cast<rt::Class*>(&root));
    if (hasMain) {
        rt::callWith(rootValue.asObject()->getField("main"), rootValue, {});
        return;
    }
    rt::Ref<nme::MovieClip> current = nme::Lib::current();
    // Nothing here makes a non-display instance a display object: the cast then yields null, and
    // the next line raises "Invalid Cast" before anything is added.
    rt::Ref<nme::DisplayObject> object = rt::cast<nme::DisplayObject>(rt::Value(root.createInstance({})));
    if (!object) rt::throwInvalidCast();
    current->addChild(object);
}

rt::Value ApplicationMain::makeLaunchMain(const rt::Class& root) {
    // The lambda keeps only this pointer, so the class passed in must outlive the returned
    // function.
    const rt::Class* r = &root;
    return rt::Value(rt::function([r](rt::Args) {
        launch(*r);
        return rt::Value();
    }));
}

void ApplicationMain::registerClass() {
    // The reflective getAsset first converts its argument with rt::toStringValue, so a non-string
    // argument reaches the identifier comparisons in that converted form.
    rt::ClassBuilder<ApplicationMain>("ApplicationMain", "ApplicationMain", nullptr)
        .staticMethod("main", [](rt::Args) { main(); })
        .staticMethod("getAsset", [](const rt::Args& a) { return getAsset(rt::toStringValue(a[0])); })
        .defaultCreation()
        .done();
}

}  // namespace app
