// tilesheet_wrapper.hpp: the demo's tile sheet. It adds no state to the framework's tile
// sheet: clearing a Graphics, a start-up entry that runs its callback at once, two
// configuration hooks that do nothing here, and copies of the four tile flags.
#pragma once

#include "nme/display.hpp"
#include "nme/tilesheet.hpp"
#include "runtime/runtime.hpp"

namespace scene {

class ZelTilesheetWrapper : public nme::TilesheetStage3D {
    RT_CLASS(ZelTilesheetWrapper)
public:
    explicit ZelTilesheetWrapper(const rt::Ref<nme::BitmapData>& bitmap) : nme::TilesheetStage3D(bitmap) {}
    explicit ZelTilesheetWrapper(rt::BlankTag) : nme::TilesheetStage3D(rt::blank) {}

    // Removes every drawing command from g; the sheet and its tiles stay as they are.
    virtual void clearGraphics(const rt::Ref<nme::Graphics>& g);

    // Calls callback once, at once, with null ("Null Function Pointer" when it is null).
    // The stage is neither read nor kept.
    static void init(const rt::Ref<nme::Stage>& stage, const rt::Value& callback);
    static void fixTextureSize(const rt::Ref<nme::BitmapData>&, int32_t) {}
    static void setAntiAliasing(int32_t) {}

    // Copies of the framework's tile flags, set by the static initialiser; writing one by
    // name changes the copy alone. Nothing in the demo reads them.
    static inline int32_t TILE_SCALE = 0;
    static inline int32_t TILE_ROTATION = 0;
    static inline int32_t TILE_RGB = 0;
    static inline int32_t TILE_ALPHA = 0;

    static void registerClass();
    static void initStatics();
};

}  // namespace scene
