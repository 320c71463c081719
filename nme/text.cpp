// text.cpp: TextField's text, format, auto-sizing and cached image; Font; their faces.
#include "nme/text.hpp"

#include <algorithm>
#include <cmath>

#include "nme/bitmap.hpp"
#include "nme/native_loader.hpp"
#include "runtime/convert.hpp"
#include "runtime/error.hpp"

namespace nme {

// TextField keeps its text and format and turns them into a cached image only on demand. A setter
// that alters anything only sets the dirty flag. ensureRendered, called by the renderer or by
// width()/height() under auto-size, asks the native library to render the text, fits the field to
// it when auto-sizing, cuts the result to the field's size and premultiplies it into image_. It
// also bumps imageRevision_ so the renderer knows to upload again. registerTextClasses exposes
// TextField, the auto-size names and Font to the runtime.
TextField::TextField() = default;
TextField::TextField(rt::BlankTag b) : InteractiveObject(b) {}
TextField::~TextField() = default;

void TextField::setText(std::string_view t) {
    // The same text keeps the cached image valid, so nothing is marked for re-rendering.
    if (t == text_) return;
    text_.assign(t);
    changed();
}

void TextField::appendText(std::string_view t) {
    if (t.empty()) return;
    text_.append(t);
    changed();
}

void TextField::setAutoSize(std::string_view mode) {
    if (mode != TextFieldAutoSize::NONE && mode != TextFieldAutoSize::LEFT && mode != TextFieldAutoSize::CENTER &&
        mode != TextFieldAutoSize::RIGHT)
        throw rt::Error("Invalid autoSize:" + std::string(mode));
    if (mode == autoSize_) return;
    autoSize_.assign(mode);
    changed();
}

void TextField::setTextColor(uint32_t rgb) {
    // Only the low 24 bits count, so setting 0xFF00FF00 after 0x00FF00 is a no-op.
    rgb &= 0xFFFFFF;
    if (rgb == colour_) return;
    colour_ = rgb;
    changed();
}

void TextField::setSize(double px) {
    // Sizes above 1024 px are stored as 1024.
    if (!std::isfinite(px) || px < 1 || px == size_) return;
    size_ = std::min(px, 1024.0);
    changed();
}

double TextField::width() {
    // A fixed-size field answers its set width without rendering; an auto-sized one needs the
    // rendered text to know it.
    if (autoSize_ != TextFieldAutoSize::NONE) ensureRendered();
    return width_;
}

double TextField::height() {
    if (autoSize_ != TextFieldAutoSize::NONE) ensureRendered();
    return height_;
}

void TextField::setWidth(double w) {
    if (!std::isfinite(w)) return;
    // Marks the field dirty even when the value is unchanged, so the next ensureRendered renders
    // again.
    width_ = std::clamp(w, 0.0, kMaxSide);
    changed();
}

void TextField::setHeight(double h) {
    if (!std::isfinite(h)) return;
    height_ = std::clamp(h, 0.0, kMaxSide);
    changed();
}

bool TextField::ensureRendered() {
    // When clean, the last result is answered without touching the native library.
    if (!dirty_) return imageW_ > 0 && imageH_ > 0;
    // Without the native half nothing can be measured; try again once it is there.
    if (!nativeLoaded()) return false;
    // The flag is cleared before the native call, so a failed render is not retried until
    // something changes again. The revision moves even then, and the emptied image makes the
    // renderer skip the field.
    dirty_ = false;
    ++imageRevision_;
    image_.clear();
    imageW_ = imageH_ = 0;
    NmeImage img{};
    if (native().textRender(text_.data(), text_.size(), nullptr, size_, colour_, &img) != 0 || !img.pixels) {
        native().imageFree(&img);
        return false;
    }
    if (autoSize_ != TextFieldAutoSize::NONE) {
        // dw is how much wider the text is than the field. For a field of 100 and an image of 140,
        // dw is 40, so "right" moves x left by 40 and "center" by 20, keeping that edge or the
        // middle fixed.
        const double dw = img.width - width_;
        if (autoSize_ == TextFieldAutoSize::RIGHT) x -= dw;
        if (autoSize_ == TextFieldAutoSize::CENTER) x -= dw / 2;
        width_ = img.width;
        height_ = img.height;
    }
    // A fixed-size field shows the part of its text that fits.
    imageW_ = std::clamp(static_cast<int32_t>(std::ceil(width_)), 0, img.width);
    // Sizes round up, so 20.2 gives 21, but never past the rendered image.
    imageH_ = std::clamp(static_cast<int32_t>(std::ceil(height_)), 0, img.height);
    image_.resize(size_t(imageW_) * size_t(imageH_));
    // Rows are copied one by one because the source stride is img.width, which can be wider than
    // imageW_.
    for (int32_t row = 0; row < imageH_; ++row) {
        const uint32_t* src = img.pixels + size_t(row) * size_t(img.width);
        std::transform(src, src + imageW_, image_.begin() + ptrdiff_t(row) * imageW_, premultiply);
    }
    native().imageFree(&img);
    return imageW_ > 0 && imageH_ > 0;
}

void registerTextClasses() {
    rt::ClassBuilder<TextField>("nme.text.TextField", "TextField", &InteractiveObject::staticClass())
        .field("text", [](TextField& t) { return t.text(); },
               [](TextField& t, const rt::Value& v) { t.setText(rt::toTextOrEmpty(v)); })
        .field("autoSize", [](TextField& t) { return t.autoSize(); },
               [](TextField& t, const rt::Value& v) {
                   // A null autoSize is taken as "none" rather than as an empty, refused name.
                   t.setAutoSize(v.isNull() ? TextFieldAutoSize::NONE : rt::toTextOrEmpty(v));
               })
        .field("textColor", [](TextField& t) { return static_cast<int32_t>(t.textColor()); },
               [](TextField& t, const rt::Value& v) { t.setTextColor(static_cast<uint32_t>(rt::toInt(v))); })
        .field("width", [](TextField& t) { return t.width(); },
               [](TextField& t, const rt::Value& v) { t.setWidth(rt::toFloat(v)); })
        .field("height", [](TextField& t) { return t.height(); },
               [](TextField& t, const rt::Value& v) { t.setHeight(rt::toFloat(v)); })
        .method("appendText", [](TextField& t, const rt::Args& a) { t.appendText(rt::toTextOrEmpty(a[0])); })
        .defaultCreation()
        .done();

    rt::ClassBuilder<TextFieldAutoSize>("nme.text.TextFieldAutoSize", "TextFieldAutoSize", nullptr)
        .staticVar("NONE", [] { return TextFieldAutoSize::NONE; })
        .staticVar("LEFT", [] { return TextFieldAutoSize::LEFT; })
        .staticVar("CENTER", [] { return TextFieldAutoSize::CENTER; })
        .staticVar("RIGHT", [] { return TextFieldAutoSize::RIGHT; })
        .defaultCreation()
        .done();

    rt::ClassBuilder<Font>("nme.text.Font", "Font", nullptr)
        .field("fontName", [](Font& f) { return f.fontName; })
        .create([](const rt::Args& a) { return rt::make<Font>(rt::toTextOrEmpty(a[0])); })
        .createEmpty([] { return rt::make<Font>(rt::blank); })
        .done();
}

}  // namespace nme
