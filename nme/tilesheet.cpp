// tilesheet.cpp: Tilesheet's tiles and its hand-over to Graphics, TilesheetStage3D, and
// their reflective faces. The packing itself is graphics.cpp's.
#include "nme/tilesheet.hpp"

#include <cmath>

#include "runtime/convert.hpp"

namespace nme {

// Tilesheet holds a bitmap and a list of tile rectangles within it. addTileRect appends rectangles
// with optional centres, and drawTiles hands the sheet and a float array to a Graphics, which does
// the packing. The rectangle list lives in its own runtime object, made with the sheet and
// reachable through the reflective nmeHandle field. registerTilesheetClasses exposes TileRectList,
// Tilesheet and TilesheetStage3D to the runtime.
Tilesheet::Tilesheet(const rt::Ref<BitmapData>& bitmap) : nmeHandle(rt::make<TileRectList>()), nmeBitmap(bitmap) {}
Tilesheet::~Tilesheet() = default;

void Tilesheet::addTileRect(const rt::Ref<Rectangle>& rect, const rt::Ref<Point>& centre) {
    if (!rect) return;
    // The reflective setter can leave nmeHandle null, so the list is made anew on first use.
    if (!nmeHandle) nmeHandle = rt::make<TileRectList>();
    // Non-finite values become 0, and the next line floors sizes at 0, so a rect of width NaN and
    // height -5 is stored as 0 by 0.
    auto f = [](double v) { return std::isfinite(v) ? static_cast<float>(v) : 0.0f; };
    TileRect t{f(rect->x), f(rect->y), std::max(0.0f, f(rect->width)), std::max(0.0f, f(rect->height)), 0, 0};
    // Without a centre, the tile's centre stays at 0, 0.
    if (centre) t.cx = f(centre->x), t.cy = f(centre->y);
    nmeHandle->rects.push_back(t);
}

void Tilesheet::drawTiles(const rt::Ref<Graphics>& graphics, const rt::Ref<rt::FloatArray>& data, bool smooth,
                          int32_t flags) {
    // A null graphics is ignored; otherwise the sheet passes itself along, held by a new
    // reference.
    if (graphics) graphics->drawTiles(rt::Ref<Tilesheet>(this), data, smooth, flags);
}

void registerTilesheetClasses() {
    rt::ClassBuilder<TileRectList>("nme.display.TileRectList", "TileRectList", nullptr)
        .field("length", [](TileRectList& h) { return static_cast<int32_t>(h.rects.size()); })
        .defaultCreation()
        .done();

    using T = Tilesheet;
    rt::ClassBuilder<T>("nme.display.Tilesheet", "Tilesheet", nullptr)
        .staticVar("TILE_SCALE", [] { return T::TILE_SCALE; })
        .staticVar("TILE_ROTATION", [] { return T::TILE_ROTATION; })
        .staticVar("TILE_RGB", [] { return T::TILE_RGB; })
        .staticVar("TILE_ALPHA", [] { return T::TILE_ALPHA; })
        .staticVar("TILE_TRANS_2x2", [] { return T::TILE_TRANS_2x2; })
        .field("nmeHandle", [](T& t) { return t.nmeHandle; },
               [](T& t, const rt::Value& v) { t.nmeHandle = rt::cast<TileRectList>(v); })
        .field("nmeBitmap", [](T& t) { return t.nmeBitmap; },
               [](T& t, const rt::Value& v) { t.nmeBitmap = rt::cast<BitmapData>(v); })
        .method("drawTiles",
                [](T& t, const rt::Args& a) {
                    t.drawTiles(rt::cast<Graphics>(a[0]), rt::toFloatArray(a[1]), rt::toBool(a[2]), rt::toInt(a[3]));
                })
        .method("addTileRect",
                [](T& t, const rt::Args& a) { t.addTileRect(rt::cast<Rectangle>(a[0]), rt::cast<Point>(a[1])); })
        .create([](const rt::Args& a) { return rt::make<T>(rt::cast<BitmapData>(a[0])); })
        .createEmpty([] { return rt::make<T>(rt::blank); })
        .done();

    // Registered with Tilesheet as its base, so it adds only its own constructors and inherits the
    // rest.
    rt::ClassBuilder<TilesheetStage3D>("nme.display.TilesheetStage3D", "TilesheetStage3D", &T::staticClass())
        .create([](const rt::Args& a) { return rt::make<TilesheetStage3D>(rt::cast<BitmapData>(a[0])); })
        .createEmpty([] { return rt::make<TilesheetStage3D>(rt::blank); })
        .done();
}

}  // namespace nme
