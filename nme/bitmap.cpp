// bitmap.cpp: BitmapData's pixels, its drawing of vector content through the native
// rasteriser, its PNG loader and its reflective face.
#include "nme/bitmap.hpp"

#include <algorithm>

#include "nme/display.hpp"
#include "nme/graphics.hpp"
#include "nme/io.hpp"
#include "nme/native/pixel.hpp"
#include "nme/native_loader.hpp"
#include "runtime/convert.hpp"
#include "runtime/error.hpp"

namespace nme {

// Scales each colour channel by alpha/255 with round-to-nearest, returning early for alpha 255 and
// 0 so that both are exact; e.g. 0x80FF0000 has a=128, red (255*128+127)/255 = 128, giving
// 0x80800000.
uint32_t premultiply(uint32_t p) noexcept {
    const uint32_t a = p >> 24;
    if (a == 255) return p;
    if (a == 0) return 0;
    auto m = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (m((p >> 16) & 255) << 16) | (m((p >> 8) & 255) << 8) | m(p & 255);
}

BitmapData::BitmapData(int32_t width, int32_t height, bool transparent, std::optional<uint32_t> fillColour)
    : w_(width), h_(height), transparent_(transparent) {
    // Sizes are checked before anything is allocated, and the product is taken in size_t, so the
    // largest accepted 16384x16384 (268435456 words) cannot overflow int32.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        throw rt::Error("Invalid BitmapData size " + std::to_string(width) + "x" + std::to_string(height));
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    // fill applies the opaque rule to the fill colour and bumps revision_, so a fresh bitmap
    // starts at revision 1 rather than 0.
    fill(fillColour.value_or(0xFFFFFFFFu));
}

BitmapData::~BitmapData() = default;

rt::Ref<BitmapData> BitmapData::fromPixels(int32_t w, int32_t h, std::vector<uint32_t> pixels) {
    auto b = rt::make<BitmapData>(rt::blank);
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || pixels.size() != size_t(w) * size_t(h))
        throw rt::Error("Invalid BitmapData size " + std::to_string(w) + "x" + std::to_string(h));
    b->w_ = w, b->h_ = h;
    // Decoded pixels are always treated as transparent, and their alpha bytes are kept exactly as
    // given, with no forcing to 0xFF.
    b->transparent_ = true;
    b->pixels_ = std::move(pixels);
    return b;
}

rt::Ref<Rectangle> BitmapData::rect() const { return rt::make<Rectangle>(0, 0, w_, h_); }

uint32_t BitmapData::getPixel32(int32_t x, int32_t y) const {
    // Out-of-range coordinates, negatives included, return 0 before indexing; storage is
    // row-major, so with w_=4 the pixel (1,2) is index 2*4+1 = 9.
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
    return pixels_[static_cast<size_t>(y) * size_t(w_) + size_t(x)];
}

void BitmapData::setPixel32(int32_t x, int32_t y, uint32_t argb) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    // An opaque bitmap ORs in 0xFF alpha on every write; the revision bump tells the renderer to
    // re-upload.
    pixels_[static_cast<size_t>(y) * size_t(w_) + size_t(x)] = transparent_ ? argb : (argb | 0xFF000000u);
    ++revision_;
}

void BitmapData::fill(uint32_t argb) {
    std::fill(pixels_.begin(), pixels_.end(), transparent_ ? argb : (argb | 0xFF000000u));
    ++revision_;
}

void BitmapData::copyPremultiplied(std::vector<uint32_t>& out) const {
    // Resizing to the pixel count keeps out's capacity, so a caller that reuses the same vector
    // allocates only once.
    out.resize(pixels_.size());
    std::transform(pixels_.begin(), pixels_.end(), out.begin(), premultiply);
}

void BitmapData::draw(const rt::Ref<DisplayObject>& source) {
    Graphics* g = source ? source->graphicsIfAny() : nullptr;
    // A null source, a source without vector graphics, or a blank bitmap with no pixels leaves the
    // bitmap and its revision untouched.
    if (!g || !g->hasVector() || pixels_.empty()) return;
    if (!nativeLoaded()) throw rt::Error("BitmapData.draw: the framework's native library is not loaded");
    std::vector<NmeVecCmd> cmds;
    g->vectorCommands(cmds);
    std::vector<uint32_t> premul;
    // The premultiplied copy serves as the canvas, so the vector content is composed over the
    // existing pixels, not over an empty image.
    copyPremultiplied(premul);
    // Cairo works premultiplied; the bitmap keeps straight alpha, so convert both ways.
    if (native().rasterVector(cmds.data(), static_cast<uint32_t>(cmds.size()), premul.data(), w_, h_, 0, 0, 1) != 0)
        throw rt::Error(std::string("BitmapData.draw: ") + native().lastError());
    // Each pixel is converted back to straight alpha and the opaque rule is reapplied, since the
    // rasteriser may have written partial alpha.
    for (size_t i = 0; i < premul.size(); ++i) {
        const uint32_t p = pixel::unpremultiply(premul[i]);
        pixels_[i] = transparent_ ? p : (p | 0xFF000000u);
    }
    ++revision_;
}

rt::Ref<BitmapData> BitmapData::load(std::string_view name) {
    std::vector<uint8_t> bytes;
    std::string why;
    const std::string shown = pathTried(name);
    if (!readWholeFile(name, bytes, why)) throw rt::Error("cannot read " + shown + ": " + why);
    if (bytes.empty()) throw rt::Error("cannot decode " + shown + ": empty file");
    if (!nativeLoaded()) throw rt::Error("cannot decode " + shown + ": the framework's native library is not loaded");
    // The decoder writes straight into the bitmap's storage, so a large image exists once.
    std::vector<uint32_t> px;
    // The decoder asks for storage once it knows the size; returning nullptr refuses sizes outside
    // 1..kMaxSide or an allocation failure, which must be caught here because the lambda is
    // noexcept.
    const NmeImageSink sink{[](void* to, int32_t w, int32_t h) noexcept -> uint32_t* {
                                if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return nullptr;
                                try {
                                    static_cast<std::vector<uint32_t>*>(to)->resize(size_t(w) * size_t(h));
                                } catch (const std::bad_alloc&) {
                                    return nullptr;
                                }
                                return static_cast<std::vector<uint32_t>*>(to)->data();
                            },
                            &px};
    NmeImage img{};
    if (native().imageDecode(bytes.data(), bytes.size(), &sink, &img) != 0)
        throw rt::Error("cannot decode " + shown + ": " + native().lastError());
    const int32_t w = img.width, h = img.height;
    // This confirms that the decoder filled px itself and that the sizes agree, so the pixels can
    // be moved into the bitmap without a copy; fromPixels checks the size limits again.
    if (!img.pixels || img.pixels != px.data() || px.size() != size_t(w) * size_t(h))
        throw rt::Error("cannot decode " + shown + ": the decoder gave no pixels");
    return fromPixels(w, h, std::move(px));
}

void registerBitmapClasses() {
    using B = BitmapData;
    rt::ClassBuilder<B>("nme.display.BitmapData", "BitmapData", nullptr)
        .staticMethod("load", [](const rt::Args& a) { return B::load(a[0].isNull() ? "" : rt::toText(a[0])); })
        .field("width", [](B& b) { return b.width(); })
        .field("height", [](B& b) { return b.height(); })
        .field("transparent", [](B& b) { return b.transparent(); })
        .field("rect", [](B& b) { return b.rect(); })
        .method("getPixel32", [](B& b, const rt::Args& a) {
            // The cast makes the value arrive on the reflective side as a signed int, so
            // 0xFF000000 reads as -16777216.
            return static_cast<int32_t>(b.getPixel32(rt::toInt(a[0]), rt::toInt(a[1])));
        })
        .method("setPixel32", [](B& b, const rt::Args& a) {
            b.setPixel32(rt::toInt(a[0]), rt::toInt(a[1]), rt::toColour(a[2]));
        })
        .method("draw", [](B& b, const rt::Args& a) { b.draw(rt::cast<DisplayObject>(a[0])); })
        .create([](const rt::Args& a) {
            std::optional<uint32_t> fill;
            if (!a[3].isNull()) fill = rt::toColour(a[3]);
            // A null transparency argument means true, and a null fill leaves the colour absent,
            // which gives opaque white.
            return rt::make<B>(rt::toInt(a[0]), rt::toInt(a[1]), a[2].isNull() ? true : rt::toBool(a[2]), fill);
        })
        .createEmpty([] { return rt::make<B>(rt::blank); })
        .done();
}

}  // namespace nme
