// text.cpp: UTF-8 text to a straight-alpha image through FreeType, with the default sans
// face found through fontconfig. Fonts, sizes and when to re-render are the framework's;
// this side lays out one run of text (with line breaks) and rasterises it.
//
// Index of this file
// [SECTION] Faces
// [SECTION] UTF-8
// [SECTION] Layout and rendering
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "nme/native/native_p.hpp"

namespace nme::native::detail {

namespace {

// [SECTION] Faces ---------------------------------------------------------------

// FreeType faces are not thread-safe; one lock over the library and the face cache
// keeps a stray call from another thread harmless. Text is rendered when it changes,
// not every frame, so the lock costs nothing that matters.
std::mutex gFontMutex;
FT_Library gFt = nullptr;
struct CachedFace {
    std::string path;
    FT_Face face;
};
// The framework asks for one face, but a caller of the table may name a new font file for
// every label, and each open face keeps its whole file mapped: only the last few faces
// stay open, the one used longest ago closed first. Least recently used first.
constexpr size_t kMaxFaces = 4;
std::vector<CachedFace> gFaces;
std::string gDefaultPath;

const char* defaultFacePath() {
    if (!gDefaultPath.empty()) return gDefaultPath.c_str();
    // Released however this ends, a failed copy of the name included.
    struct Fc {
        FcConfig* cfg = FcInitLoadConfigAndFonts();
        FcPattern* pat = nullptr;
        FcPattern* match = nullptr;
        ~Fc() {
            if (match) FcPatternDestroy(match);
            if (pat) FcPatternDestroy(pat);
            if (cfg) FcConfigDestroy(cfg);
        }
    } fc;
    if (!fc.cfg) return nullptr;
    fc.pat = FcNameParse(reinterpret_cast<const FcChar8*>("sans"));
    if (!fc.pat) return nullptr;
    FcConfigSubstitute(fc.cfg, fc.pat, FcMatchPattern);
    FcDefaultSubstitute(fc.pat);
    FcResult res = FcResultNoMatch;
    fc.match = FcFontMatch(fc.cfg, fc.pat, &res);
    FcChar8* file = nullptr;
    if (fc.match && FcPatternGetString(fc.match, FC_FILE, 0, &file) == FcResultMatch && file)
        gDefaultPath = reinterpret_cast<const char*>(file);
    return gDefaultPath.empty() ? nullptr : gDefaultPath.c_str();
}

FT_Face faceFor(const char* fontFile) {
    if (!gFt && FT_Init_FreeType(&gFt) != 0) {
        gFt = nullptr;
        setError("textRender: FreeType does not start");
        return nullptr;
    }
    const char* path = fontFile ? fontFile : defaultFacePath();
    if (!path) {
        setError("textRender: fontconfig finds no \"sans\" face");
        return nullptr;
    }
    for (auto it = gFaces.begin(); it != gFaces.end(); ++it) {
        if (it->path != path) continue;
        std::rotate(it, it + 1, gFaces.end());
        return gFaces.back().face;
    }
    // Whatever can fail to allocate does so before a face is open, so none is left behind.
    gFaces.reserve(kMaxFaces);
    std::string key(path);
    FT_Face face = nullptr;
    if (FT_New_Face(gFt, path, 0, &face) != 0) {
        setError("textRender: cannot load the font \"%s\"", path);
        return nullptr;
    }
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        setError("textRender: the font \"%s\" is not scalable", path);
        return nullptr;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (gFaces.size() == kMaxFaces) {
        FT_Done_Face(gFaces.front().face);
        gFaces.erase(gFaces.begin());
    }
    gFaces.push_back({std::move(key), face});
    return face;
}

// [SECTION] UTF-8 ---------------------------------------------------------------

// Decodes one code point; malformed or truncated sequences give U+FFFD and advance one
// byte, so bad input shows as replacement glyphs rather than failing the whole label.
uint32_t nextCodePoint(const unsigned char* s, size_t len, size_t& i) {
    const unsigned char c = s[i];
    if (c < 0x80) {
        ++i;
        return c;
    }
    const int n = (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (n < 0 || len - i <= size_t(n)) {  // a stray byte, or a sequence cut by the end
        ++i;
        return 0xFFFD;
    }
    uint32_t cp = c & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += size_t(n) + 1;
    return cp;
}

// [SECTION] Layout and rendering ------------------------------------------------

struct Placed {
    FT_UInt glyph;
    long x26, line;  // pen position in 26.6 and line number
};

constexpr int kGutter = 2;

int render(const char* utf8, size_t len, const char* fontFile, double sizePx, uint32_t rgb, NmeImage* out) {
    if (!out) {
        setError("textRender: out is NULL");
        return -1;
    }
    *out = NmeImage{0, 0, nullptr};
    if (!utf8 && len) {
        setError("textRender: utf8 is NULL");
        return -1;
    }
    if (!std::isfinite(sizePx) || sizePx < 1 || sizePx > 2048) {
        setError("textRender: invalid size %g px", sizePx);
        return -1;
    }
    if (len > (size_t(1) << 20)) {
        setError("textRender: text of %zu bytes is too long", len);
        return -1;
    }
    std::lock_guard<std::mutex> lock(gFontMutex);
    FT_Face face = faceFor(fontFile);
    if (!face) return -1;
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(sizePx * 64)), 72, 72) != 0) {
        setError("textRender: the font takes no size %g px", sizePx);
        return -1;
    }
    const FT_Size_Metrics& m = face->size->metrics;
    const long ascent = (m.ascender + 63) >> 6;
    const long descent = (-m.descender + 63) >> 6;
    const long lineHeight = std::max<long>((m.height + 63) >> 6, ascent + descent);

    // Pass 1: place the glyphs and find the ink box, which may stick out of the advance
    // box (italic overhangs, a 'j' left of its origin).
    std::vector<Placed> placed;
    placed.reserve(len);
    const bool kern = FT_HAS_KERNING(face);
    long pen = 0, line = 0, maxAdvance = 0;
    long inkLeft = 0, inkRight = 0, inkTop = 0, inkBottom = 0;
    FT_UInt prev = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    for (size_t i = 0; i < len;) {
        const uint32_t cp = nextCodePoint(s, len, i);
        if (cp == '\n') {
            maxAdvance = std::max(maxAdvance, pen);
            pen = 0;
            ++line;
            prev = 0;
            continue;
        }
        if (cp == '\r') continue;
        const FT_UInt g = FT_Get_Char_Index(face, cp);
        if (kern && prev && g) {
            FT_Vector k;
            if (FT_Get_Kerning(face, prev, g, FT_KERNING_DEFAULT, &k) == 0) pen += k.x;
        }
        if (FT_Load_Glyph(face, g, FT_LOAD_DEFAULT) != 0) continue;
        const FT_Glyph_Metrics& gm = face->glyph->metrics;
        const long x0 = (pen + gm.horiBearingX) >> 6;
        const long x1 = (pen + gm.horiBearingX + gm.width + 63) >> 6;
        const long y0 = line * lineHeight + ascent - ((gm.horiBearingY + 63) >> 6);
        const long y1 = y0 + ((gm.height + 63) >> 6) + 1;
        inkLeft = std::min(inkLeft, x0);
        inkRight = std::max(inkRight, x1);
        inkTop = std::min(inkTop, y0);
        inkBottom = std::max(inkBottom, y1);
        placed.push_back({g, pen, line});
        pen += face->glyph->advance.x;
        prev = g;
    }
    maxAdvance = std::max(maxAdvance, pen);
    const long boxRight = std::max((maxAdvance + 63) >> 6, inkRight);
    const long boxBottom = std::max((line + 1) * lineHeight, inkBottom);
    const long originX = kGutter - inkLeft;  // image x of pen position 0
    const long originY = kGutter - inkTop;   // image y of the first line's top
    const long width = boxRight - inkLeft + 2 * kGutter;
    const long height = boxBottom - inkTop + 2 * kGutter;
    if (width > kMaxImageSide || height > kMaxImageSide ||
        size_t(width) * size_t(height) * 4 > kMaxImageBytes) {
        setError("textRender: the text needs a %ldx%ld image, too large", width, height);
        return -1;
    }
    auto* px = static_cast<uint32_t*>(std::malloc(size_t(width) * size_t(height) * 4));
    if (!px) {
        setError("textRender: out of memory for a %ldx%ld image", width, height);
        return -1;
    }
    // Transparent pixels keep the text's colour, so filtering the straight-alpha image
    // never pulls in a dark fringe.
    const uint32_t colour = rgb & 0xFFFFFF;
    std::fill(px, px + size_t(width) * size_t(height), colour);

    // Pass 2: render and blend each glyph's coverage into the alpha channel.
    for (const Placed& p : placed) {
        if (FT_Load_Glyph(face, p.glyph, FT_LOAD_DEFAULT) != 0) continue;
        FT_GlyphSlot slot = face->glyph;
        // Render at the pen's sub-pixel phase so advances stay fractional.
        FT_Outline_Translate(&slot->outline, p.x26 & 63, 0);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
        const long gx = originX + (p.x26 >> 6) + slot->bitmap_left;
        const long gy = originY + p.line * lineHeight + ascent - slot->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r) {
            const long y = gy + long(r);
            if (y < 0 || y >= height) continue;
            const unsigned char* src = bm.buffer + long(r) * bm.pitch;
            for (unsigned c = 0; c < bm.width; ++c) {
                const long x = gx + long(c);
                if (x < 0 || x >= width || !src[c]) continue;
                uint32_t& d = px[size_t(y) * size_t(width) + size_t(x)];
                const uint32_t a = std::max<uint32_t>(d >> 24, src[c]);
                d = (a << 24) | colour;
            }
        }
    }
    *out = NmeImage{int32_t(width), int32_t(height), px};
    return 0;
}

}  // namespace

// The table is C: what fails to allocate (the glyph list of a long text, a face's name)
// comes back as -1 with a message. Nothing is left half done: the image is allocated last
// and handed out only when complete, and a face is opened only once its name is stored.
int textRender(const char* utf8, size_t len, const char* fontFile, double sizePx, uint32_t rgb,
               NmeImage* out) {
    try {
        return render(utf8, len, fontFile, sizePx, rgb, out);
    } catch (const std::bad_alloc&) {
        setError("textRender: out of memory");
    } catch (...) {
        setError("textRender: failed");
    }
    return -1;
}

}  // namespace nme::native::detail
