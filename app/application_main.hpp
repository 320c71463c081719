// application_main.hpp: the entry class. ApplicationMain::main hands the application's
// identity and window settings to the framework; the start-up callback then puts the root
// display object in place. The asset lookups it forwards to are assets.hpp's.
#pragma once

#include "runtime/runtime.hpp"

namespace app {

class ApplicationMain final : public rt::Object {
    RT_CLASS(ApplicationMain)
public:
    ApplicationMain() = default;
    explicit ApplicationMain(rt::BlankTag) {}

    // Identity, icon request, then nme::Lib::create, which returns when the window closes.
    static void main();
    // Knows only the two manifest identifiers; anything else (null included) is null,
    // without touching the manifest.
    static rt::Value getAsset(const rt::Value& id);

    // The start-up callback's logic against a given root class: the static "main" when the
    // class has one, else a new instance from an empty argument list added to the root clip
    // ("Invalid Cast" when it is not a display object).
    static void launch(const rt::Class& root);
    // The callback value main() hands to the framework: takes no arguments (any given are
    // ignored) and runs launch() on the root class.
    static rt::Value makeLaunchMain(const rt::Class& root);

    static void registerClass();
};

}  // namespace app
