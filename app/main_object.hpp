// main_object.hpp: Main, the root display object. It waits on itself for "addedToStage",
// then sets the stage to no scaling and top-left alignment and adds the content (start).
// The content itself, the tile scene, is scene/'s.
#pragma once

#include "nme/display.hpp"

namespace app {

class Main : public nme::Sprite {
    RT_CLASS(Main)
public:
    Main();                                                 // listens for "addedToStage"
    explicit Main(rt::BlankTag b) : nme::Sprite(b) {}       // no listener, for reflection

    // Adds a new Main to the root clip; nothing guards against a second call.
    static void main();
    // Adds the tile scene as this object's child.
    virtual void start();
    // The "addedToStage" listener: configures the stage of the root clip, then start().
    // Its argument is never read.
    virtual void init(const rt::Value& event);

    static void registerClass();
};

}  // namespace app
