// text.hpp: TextField (a display object showing one run of text in one format),
// TextFieldAutoSize, and Font (a font named by its file). Laying out and rasterising the
// text is the native half's (FreeType); drawing the field's texture is the renderer's.
//
// The default format is the sans face fontconfig finds, at 14 px, in white: the field must
// read on the black stage of a program that sets no colour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nme/display.hpp"
#include "nme/model_id.hpp"
#include "runtime/object.hpp"

namespace nme {

// The auto-size names, as statics (an object only for the registry's sake).
class TextFieldAutoSize : public rt::Object {
    RT_CLASS(TextFieldAutoSize)
public:
    TextFieldAutoSize() = default;
    explicit TextFieldAutoSize(rt::BlankTag) {}
    static constexpr const char* NONE = "none";
    static constexpr const char* LEFT = "left";
    static constexpr const char* CENTER = "center";
    static constexpr const char* RIGHT = "right";
};

class TextField : public InteractiveObject {
    RT_CLASS(TextField)
public:
    static constexpr double kDefaultSize = 14;
    static constexpr uint32_t kDefaultColour = 0xFFFFFF;
    static constexpr double kDefaultWidth = 100, kDefaultHeight = 100;
    // The largest width or height a field takes: a side no texture here can exceed, and far
    // inside what the pixel arithmetic can hold. Larger sizes are taken as this.
    static constexpr double kMaxSide = 16384;

    TextField();
    explicit TextField(rt::BlankTag);
    ~TextField() override;

    const std::string& text() const { return text_; }
    void setText(std::string_view t);
    void appendText(std::string_view t);

    // One of TextFieldAutoSize's names; anything else is refused with rt::Error
    // "Invalid autoSize:<value>". Other than "none", the field fits its size to its text:
    // "left" keeps its left edge, "right" its right edge, "center" its middle.
    const std::string& autoSize() const { return autoSize_; }
    void setAutoSize(std::string_view mode);

    uint32_t textColor() const { return colour_; }
    void setTextColor(uint32_t rgb);
    double size() const { return size_; }
    void setSize(double px);  // non-finite or below 1: ignored

    // Under auto-size these answer the fitted size, rendering the text first if it changed.
    double width();
    double height();
    // Non-finite: ignored; clamped to 0..kMaxSide.
    void setWidth(double w);
    void setHeight(double h);

    // Renders the text when it or its format changed since the last time (never more
    // often); false when there is nothing to show (no native library, or it failed).
    bool ensureRendered();
    // The rendered image, premultiplied, cut to the field's size: what the renderer uploads.
    const std::vector<uint32_t>& image() const { return image_; }
    int32_t imageWidth() const { return imageW_; }
    int32_t imageHeight() const { return imageH_; }
    uint64_t imageRevision() const { return imageRevision_; }
    const ModelId& modelId() const noexcept { return id_; }

private:
    void changed() { dirty_ = true; }

    std::string text_;
    std::string autoSize_ = TextFieldAutoSize::NONE;
    uint32_t colour_ = kDefaultColour;
    double size_ = kDefaultSize;
    double width_ = kDefaultWidth, height_ = kDefaultHeight;
    bool dirty_ = true;
    std::vector<uint32_t> image_;
    int32_t imageW_ = 0, imageH_ = 0;
    uint64_t imageRevision_ = 0;
    ModelId id_;
};

// A font known by its file; nothing is read until text is drawn with it.
class Font : public rt::Object {
    RT_CLASS(Font)
public:
    Font() = default;
    explicit Font(rt::BlankTag) {}
    explicit Font(std::string fileName) : fontName(std::move(fileName)) {}
    std::string fontName;
};

// Registers this file's classes (registerDrawingClasses in module.hpp calls it).
void registerTextClasses();

}  // namespace nme
