// graphics.hpp: Graphics, the drawing command list every display object may carry: vector
// commands (fill, line style, moves, lines, circles, rectangles) and tile commands, each of
// which owns the packed instance buffer of one batch. Rasterising and drawing the commands
// is the renderer's, which knows a Graphics by its commands, their revisions and its
// identity; the tile rectangles are the tile sheet's (tilesheet.hpp).
//
// Index: [SECTION] Commands, [SECTION] Tile batches, [SECTION] Graphics
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "nme/model_id.hpp"
#include "nme/native/nme_native.h"
#include "runtime/array.hpp"
#include "runtime/object.hpp"

namespace nme {

class Tilesheet;

// [SECTION] Commands ---------------------------------------------------------------------
enum class GraphicsOp : uint8_t { BeginFill, EndFill, LineStyle, MoveTo, LineTo, Circle, Rect, Tiles };

// One command. Vector ops keep their arguments in the rasteriser's order (nme_native.h,
// NME_VEC_*, caps and joints as NME_CAPS_* / NME_JOINTS_*); a tile command keeps the flags it was given and the index of its batch.
struct GraphicsCommand {
    GraphicsOp op;
    int32_t flags = 0;   // Tiles: the flags, TILE_SMOOTH added when smoothing is on
    uint32_t batch = 0;  // Tiles: index into Graphics::batch()
    double args[7] = {};
};

// [SECTION] Tile batches -----------------------------------------------------------------
// The packed instances of one tile command. Storage is kept across Graphics::clear so that
// a frame that redraws the same batch allocates nothing; the buffer is left uninitialised
// past its size (a frame would otherwise zero megabytes it is about to overwrite).
class TileBatch {
public:
    TileBatch();
    ~TileBatch();
    TileBatch(const TileBatch&) = delete;
    TileBatch& operator=(const TileBatch&) = delete;

    std::span<const NmeTileInstance> tiles() const { return {data_.get(), size_}; }
    size_t capacity() const { return capacity_; }
    const rt::Ref<Tilesheet>& sheet() const { return sheet_; }
    bool smooth() const { return smooth_; }
    int32_t flags() const { return flags_; }
    // Groups dropped while packing (cut-off tail, unknown tile, NaN or infinite values).
    uint32_t skipped() const { return skipped_; }

    // Replaces the instances with the n values at data, read as groups laid out by flags
    // (see graphics.cpp). Reads the values only during the call.
    void pack(const Tilesheet& sheet, const double* data, size_t n, int32_t flags);

private:
    friend class Graphics;
    void reset();
    void reserve(size_t n);

    std::unique_ptr<NmeTileInstance[]> data_;
    size_t size_ = 0, capacity_ = 0;
    rt::Ref<Tilesheet> sheet_;
    bool smooth_ = false;
    int32_t flags_ = 0;
    uint32_t skipped_ = 0;
};

// [SECTION] Graphics ---------------------------------------------------------------------
class Graphics : public rt::Object {
    RT_CLASS(Graphics)
public:
    static constexpr int32_t TILE_SCALE = 0x0001;
    static constexpr int32_t TILE_ROTATION = 0x0002;
    static constexpr int32_t TILE_RGB = 0x0004;
    static constexpr int32_t TILE_ALPHA = 0x0008;
    static constexpr int32_t TILE_TRANS_2x2 = 0x0010;
    static constexpr int32_t TILE_SMOOTH = 0x1000;

    Graphics();
    explicit Graphics(rt::BlankTag);
    ~Graphics() override;
    void references(rt::RefVisitor& visit) override;  // the sheets its tile batches hold

    // Vector drawing. A command with a NaN or infinite coordinate is ignored. Absent values
    // take the defaults: fill alpha 1; line alpha 1, no pixel hinting, scale mode "normal",
    // caps "round", joints "round", miter limit 3. lineStyle without a thickness (or NaN)
    // turns lines off.
    void beginFill(uint32_t rgb, std::optional<double> alpha = {});
    void endFill();
    void lineStyle(std::optional<double> thickness = {}, uint32_t rgb = 0, std::optional<double> alpha = {},
                   std::optional<bool> pixelHinting = {}, std::optional<std::string_view> scaleMode = {},
                   std::optional<std::string_view> caps = {}, std::optional<std::string_view> joints = {},
                   std::optional<double> miterLimit = {});
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void drawCircle(double x, double y, double radius);
    void drawRect(double x, double y, double width, double height);

    // Packs the tile-data list during the call into a new tile command (see graphics.cpp);
    // keeps no reference to the list. A null sheet or list adds nothing.
    void drawTiles(const rt::Ref<Tilesheet>& sheet, const rt::Ref<rt::FloatArray>& data, bool smooth = false,
                   int32_t flags = 0);

    // Removes every command; tile buffers keep their storage for the next frame.
    void clear();

    const std::vector<GraphicsCommand>& commands() const { return commands_; }
    const TileBatch& batch(const GraphicsCommand& c) const { return *pool_[c.batch]; }
    size_t batchPoolSize() const { return pool_.size(); }
    size_t commandCapacity() const { return commands_.capacity(); }
    // Bumped by every change; vectorRevision only by changes to the vector drawing, which is
    // what the renderer's rasterised texture depends on.
    uint64_t revision() const { return revision_; }
    uint64_t vectorRevision() const { return vectorRevision_; }
    bool hasVector() const { return vectorCount_ != 0; }

    // The vector commands in order, as the rasteriser takes them (out is overwritten).
    void vectorCommands(std::vector<NmeVecCmd>& out) const;
    // Integer bounds of the vector drawing, line widths and one pixel for anti-aliasing
    // included; false when there is nothing to draw.
    bool vectorBounds(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const;

    // Who this drawing is to the renderer, which keeps its raster and texture.
    const ModelId& modelId() const noexcept { return id_; }

private:
    void addVector(GraphicsOp op, std::initializer_list<double> args);

    std::vector<GraphicsCommand> commands_;
    std::vector<std::unique_ptr<TileBatch>> pool_;
    size_t poolUsed_ = 0;
    size_t vectorCount_ = 0;
    uint64_t revision_ = 0, vectorRevision_ = 0;
    ModelId id_;
};

// Registers this file's classes (registerDrawingClasses in module.hpp calls it).
void registerGraphicsClasses();

}  // namespace nme
