// tilesheet_wrapper.cpp: the wrapper's operations and its reflective face.
#include "scene/tilesheet_wrapper.hpp"

#include "nme/display.hpp"
#include "nme/graphics.hpp"

namespace scene {

// A null Graphics is passed over, so only a non-null one is cleared.
void ZelTilesheetWrapper::clearGraphics(const rt::Ref<nme::Graphics>& g) {
    if (g) g->clear();
}

void ZelTilesheetWrapper::init(const rt::Ref<nme::Stage>&, const rt::Value& callback) {
    // The null test comes before the call, so a null callback raises the runtime's null-function
    // error instead of being called.
    if (callback.isNull()) rt::throwNullFunction();
    rt::call(callback, {rt::Value()});
}

// Until this runs each copy holds 0; afterwards each holds the framework constant's value at the
// time of the call.
void ZelTilesheetWrapper::initStatics() {
    TILE_SCALE = nme::Tilesheet::TILE_SCALE;
    TILE_ROTATION = nme::Tilesheet::TILE_ROTATION;
    TILE_RGB = nme::Tilesheet::TILE_RGB;
    TILE_ALPHA = nme::Tilesheet::TILE_ALPHA;
}

namespace {
// The flag's address is a template argument, so each of the four flags gets its own instantiation
// and the getter and setter lambdas need no capture.
template <int32_t* Flag>
void flagRow(rt::ClassBuilder<ZelTilesheetWrapper>& b, const char* name) {
    // A write by name goes through rt::toInt, so the copy always holds an integer.
    b.staticVar(name, [] { return *Flag; }, [](const rt::Value& v) { *Flag = rt::toInt(v); });
}
}  // namespace

void ZelTilesheetWrapper::registerClass() {
    using W = ZelTilesheetWrapper;
    rt::ClassBuilder<W> b("pelto.zelLumoLib.ZelTilesheetWrapper", "ZelTilesheetWrapper",
                          &nme::TilesheetStage3D::staticClass());
    flagRow<&W::TILE_SCALE>(b, "TILE_SCALE");
    flagRow<&W::TILE_ROTATION>(b, "TILE_ROTATION");
    flagRow<&W::TILE_RGB>(b, "TILE_RGB");
    flagRow<&W::TILE_ALPHA>(b, "TILE_ALPHA");
    // By name the first argument is cast to a stage and the second is passed on untouched as the
    // callback.
    b.staticMethod("init", [](const rt::Args& a) { W::init(rt::cast<nme::Stage>(a[0]), a[1]); })
        .staticMethod("fixTextureSize", [](const rt::Args& a) {
            // The size is converted before the bitmap cast; fixTextureSize ignores both.
            const int32_t size = rt::toInt(a[1]);
            W::fixTextureSize(rt::cast<nme::BitmapData>(a[0]), size);
        })
        .staticMethod("setAntiAliasing", [](const rt::Args& a) { W::setAntiAliasing(rt::toInt(a[0])); })
        .method("clearGraphics", [](W& w, const rt::Args& a) { w.clearGraphics(rt::cast<nme::Graphics>(a[0])); })
        .create([](const rt::Args& a) { return rt::make<W>(rt::cast<nme::BitmapData>(a[0])); })
        .createEmpty([] { return rt::make<W>(rt::blank); })
        .done();
}

}  // namespace scene
