// tilesheet.hpp: Tilesheet, one bitmap with tile rectangles cut from it, which draws whole
// batches of tiles into a Graphics in one call, and TilesheetStage3D, a plain subclass of it.
// Packing the batch is Graphics' (graphics.cpp); drawing it is the renderer's.
#pragma once

#include <cstdint>
#include <vector>

#include "nme/bitmap.hpp"
#include "nme/geom.hpp"
#include "nme/graphics.hpp"
#include "runtime/array.hpp"
#include "runtime/object.hpp"

namespace nme {

// One tile: its source rectangle in the bitmap and its centre (the pivot that lands on a
// group's x, y), relative to the rectangle's top-left. Floats: what the instances carry.
struct TileRect {
    float sx, sy, w, h, cx, cy;
};

// A sheet's tile rectangles, in the order they were added: what its nmeHandle field holds.
class TileRectList : public rt::Object {
    RT_CLASS(TileRectList)
public:
    TileRectList() = default;
    explicit TileRectList(rt::BlankTag) {}
    std::vector<TileRect> rects;
};

class Tilesheet : public rt::Object {
    RT_CLASS(Tilesheet)
public:
    static constexpr int32_t TILE_SCALE = Graphics::TILE_SCALE;
    static constexpr int32_t TILE_ROTATION = Graphics::TILE_ROTATION;
    static constexpr int32_t TILE_RGB = Graphics::TILE_RGB;
    static constexpr int32_t TILE_ALPHA = Graphics::TILE_ALPHA;
    static constexpr int32_t TILE_TRANS_2x2 = Graphics::TILE_TRANS_2x2;

    // A null bitmap makes a sheet that draws nothing (its tiles have no source).
    explicit Tilesheet(const rt::Ref<BitmapData>& bitmap);
    explicit Tilesheet(rt::BlankTag) {}
    ~Tilesheet() override;
    void references(rt::RefVisitor& visit) override {
        rt::Object::references(visit);
        visit(nmeHandle);
        visit(nmeBitmap);
    }

    // Adds a tile; the first is tile 0. centre absent (null): the rectangle's top-left.
    // A null rectangle adds nothing. Non-finite numbers are taken as 0.
    virtual void addTileRect(const rt::Ref<Rectangle>& rect, const rt::Ref<Point>& centre = nullptr);
    // Hands the list itself to graphics.drawTiles, neither copied nor changed. A null
    // graphics draws nothing.
    virtual void drawTiles(const rt::Ref<Graphics>& graphics, const rt::Ref<rt::FloatArray>& data,
                           bool smooth = false, int32_t flags = 0);

    size_t tileCount() const { return nmeHandle ? nmeHandle->rects.size() : 0; }
    const TileRect* tiles() const { return nmeHandle ? nmeHandle->rects.data() : nullptr; }

    rt::Ref<TileRectList> nmeHandle;
    rt::Ref<BitmapData> nmeBitmap;
};

// Adds nothing to Tilesheet: its constructor hands the bitmap on.
class TilesheetStage3D : public Tilesheet {
    RT_CLASS(TilesheetStage3D)
public:
    explicit TilesheetStage3D(const rt::Ref<BitmapData>& bitmap) : Tilesheet(bitmap) {}
    explicit TilesheetStage3D(rt::BlankTag b) : Tilesheet(b) {}
};

// Registers this file's classes (registerDrawingClasses in module.hpp calls it).
void registerTilesheetClasses();

}  // namespace nme
