// bitmap.hpp: BitmapData, a block of 32-bit ARGB pixels with straight alpha (alpha in the
// high byte), its drawing of vector content, and its PNG loader. Rasterisation and decoding
// are the native half's; the texture a bitmap becomes is the renderer's, which knows the
// bitmap by its pixels, their revision and its identity.
//
// Loader outcome, one for every failure: BitmapData::load throws rt::Error whose message
// names the file it tried (beside the executable): "cannot read <path>: <reason>" when it cannot be
// read (missing, a directory, a FIFO, too large, ...), "cannot decode <name>: <reason>"
// when its bytes are not an image (empty, truncated, garbage).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "nme/geom.hpp"
#include "nme/model_id.hpp"
#include "runtime/object.hpp"

namespace nme {

class DisplayObject;

class BitmapData : public rt::Object {
    RT_CLASS(BitmapData)
public:
    // Largest side accepted; a larger or non-positive size is refused with rt::Error
    // "Invalid BitmapData size <w>x<h>".
    static constexpr int32_t kMaxSide = 16384;

    // fill absent: opaque white 0xFFFFFFFF. Without transparency every pixel is opaque:
    // the alpha byte of the fill and of later writes is taken as 0xFF.
    BitmapData(int32_t width, int32_t height, bool transparent = true, std::optional<uint32_t> fill = {});
    explicit BitmapData(rt::BlankTag) {}
    ~BitmapData() override;

    int32_t width() const { return w_; }
    int32_t height() const { return h_; }
    bool transparent() const { return transparent_; }
    // A new Rectangle (0, 0, width, height) on every call.
    rt::Ref<Rectangle> rect() const;

    // Outside the bitmap: 0 on read, nothing on write.
    uint32_t getPixel32(int32_t x, int32_t y) const;
    void setPixel32(int32_t x, int32_t y, uint32_t argb);
    void fill(uint32_t argb);

    // Renders the source's vector drawing into the bitmap at the source's own coordinates:
    // no transform, colour change, blending mode or clipping, anti-aliased edges. A source
    // without graphics (or null) changes nothing. Needs the native library (rt::Error if absent).
    void draw(const rt::Ref<DisplayObject>& source);

    // Decodes a PNG; a relative name resolves beside the executable. See the file comment.
    static rt::Ref<BitmapData> load(std::string_view name);
    // Takes over decoded pixels (straight ARGB, w*h words).
    static rt::Ref<BitmapData> fromPixels(int32_t w, int32_t h, std::vector<uint32_t> pixels);

    const std::vector<uint32_t>& pixels() const { return pixels_; }
    // Bumped whenever pixels change, so the renderer re-uploads only then.
    uint64_t revision() const { return revision_; }
    // Writes the pixels premultiplied into out (resized to w*h; keeps its storage).
    void copyPremultiplied(std::vector<uint32_t>& out) const;
    const ModelId& modelId() const noexcept { return id_; }

private:
    int32_t w_ = 0, h_ = 0;
    bool transparent_ = false;
    std::vector<uint32_t> pixels_;
    uint64_t revision_ = 0;
    ModelId id_;
};

// Straight to premultiplied ARGB, exact for alpha 0 and 255 (the way back is
// nme/native/pixel.hpp's, shared with the native half).
uint32_t premultiply(uint32_t argb) noexcept;

// Registers this file's classes (registerDrawingClasses in module.hpp calls it).
void registerBitmapClasses();

}  // namespace nme
