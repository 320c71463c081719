// render.hpp: the renderer seen from the framework: a small backend interface (with a null
// backend that records what it was asked, and the GL backend over the native table), and the
// display-list walk that paints a stage. What the walk derives from the model (textures,
// rasters) is kept per backend, by object identity, and never written back into the model.
// Window, context and present are the frame loop's; the GPU work is the native half's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nme/native/nme_native.h"

namespace nme {

class Stage;
class DisplayObject;

namespace detail {
class DerivedTable;
}

// [SECTION] Backend --------------------------------------------------------------------
// What the walk asks of a GPU. Textures hold premultiplied ARGB. Every backend keeps the
// textures the walk made in it in a table of its own, which goes with the backend: a new
// window (a new backend) starts empty and never receives another's stale handles.
class RenderBackend {
public:
    RenderBackend();
    virtual ~RenderBackend();
    RenderBackend(const RenderBackend&) = delete;
    RenderBackend& operator=(const RenderBackend&) = delete;

    virtual void begin(int32_t viewWidth, int32_t viewHeight, uint32_t clearRgb) = 0;
    virtual NmeTexture textureCreate(int32_t w, int32_t h, const uint32_t* premultiplied) = 0;
    virtual bool textureUpdate(NmeTexture t, int32_t w, int32_t h, const uint32_t* premultiplied) = 0;
    virtual void textureDestroy(NmeTexture t) = 0;
    // ONE call for the whole batch, whatever count is.
    virtual void drawTiles(NmeTexture t, int32_t texWidth, int32_t texHeight, const NmeTileInstance* tiles,
                           uint32_t count, bool smooth) = 0;
    // A w x h textured quad through m, at opacity alpha.
    virtual void drawQuad(NmeTexture t, const NmeMatrix& m, float w, float h, float alpha, bool smooth) = 0;
    virtual void end() = 0;

    // The walk's table of what it derived for this backend (render.cpp); promises nothing
    // to anyone else.
    detail::DerivedTable& _derived();

private:
    std::unique_ptr<detail::DerivedTable> derived_;
};

// Records what it was asked, for tests of the walk and the batching; draws nothing.
// The op list is per frame (begin empties it, keeping its storage).
class NullBackend final : public RenderBackend {
public:
    enum class OpKind : uint8_t { Tiles, Quad };
    struct Op {
        OpKind kind;
        NmeTexture texture;
        uint32_t count;       // Tiles: instances; Quad: 1
        bool smooth;
        NmeMatrix matrix;     // Quad: its matrix; Tiles: identity
        float w, h, alpha;    // Quad only
        const NmeTileInstance* tiles;  // Tiles: the array handed over (valid during the frame)
    };
    struct Texture {
        int32_t w = 0, h = 0;
        uint32_t uploads = 0;            // create + updates
        std::vector<uint32_t> pixels;    // last upload, premultiplied
        bool live = false;
    };

    NullBackend();
    ~NullBackend() override;

    void begin(int32_t viewWidth, int32_t viewHeight, uint32_t clearRgb) override;
    NmeTexture textureCreate(int32_t w, int32_t h, const uint32_t* premultiplied) override;
    bool textureUpdate(NmeTexture t, int32_t w, int32_t h, const uint32_t* premultiplied) override;
    void textureDestroy(NmeTexture t) override;
    void drawTiles(NmeTexture t, int32_t texWidth, int32_t texHeight, const NmeTileInstance* tiles, uint32_t count,
                   bool smooth) override;
    void drawQuad(NmeTexture t, const NmeMatrix& m, float w, float h, float alpha, bool smooth) override;
    void end() override;

    // Totals since the backend was made.
    uint32_t frames = 0, tileCalls = 0, quadCalls = 0;
    uint32_t texturesCreated = 0, textureUpdates = 0, texturesDestroyed = 0;
    // The last frame's state.
    int32_t viewWidth = 0, viewHeight = 0;
    uint32_t clearRgb = 0;
    uint32_t lastTileCount = 0;
    bool lastTileSmooth = false;
    std::vector<Op> ops;

    const Texture* texture(NmeTexture t) const;  // null for a handle this backend never made

private:
    std::vector<Texture> textures_;  // handle = index + 1
};

// The GPU backend over a native table (nme::native(), or a stand-in); valid while that
// table's window is open.
std::unique_ptr<RenderBackend> makeGLBackend(const NmeNativeApi& api);

// [SECTION] The walk ---------------------------------------------------------------------
// Clears to the stage colour and paints the display list: each object's own graphics (its
// vector drawing, then its tile commands in order), then its text, then its children in
// order. One stage pixel is one view pixel from the top-left, whatever the scale mode.
// What was not painted in a frame (and what belongs to an object that went) leaves the
// backend's table at the end of it, its texture destroyed.
void renderStage(Stage& stage, RenderBackend& backend);
// The same for any subtree, from a view of the given size and colour (tests, off-stage lists).
void renderTree(DisplayObject& root, int32_t viewWidth, int32_t viewHeight, uint32_t clearRgb,
                RenderBackend& backend);

}  // namespace nme
