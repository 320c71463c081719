// renderer_agreement_test.cpp: the software backend against the GL one, picture by picture
// read back from both; the software frame against itself at other thread counts and with
// its scalar kernels; and bad tile data, which must draw nothing wrong and touch no memory
// outside the frame (the sanitizers watch). Skips itself when DISPLAY is unset.
//
// Index of this file
// [SECTION] Scenes
// [SECTION] Drawing a scene with a backend
// [SECTION] Agreement
// [SECTION] Threads and kernels
// [SECTION] Bad input
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <hwy/targets.h>

#include "tests/native/native_test_support.hpp"

namespace zel::native_test {
namespace {

constexpr int kW = 256, kH = 192;

// [SECTION] Scenes -------------------------------------------------------------------

// The textures a scene may draw with, made anew in each window.
struct Textures {
    NmeTexture tile = 0;     // the demo's disc, 32 x 32
    // Four opaque colour blocks with hard edges, 32 x 32 each in a 34 x 34 cell of their own
    // colour, as tile sheets pad their tiles: a sample that rounds a hair outside a block
    // on one backend and not on the other still finds the block's colour.
    NmeTexture sheet = 0;
    NmeTexture bitmap = 0;   // an opaque gradient with a frame, 40 x 24
    NmeTexture label = 0;    // rendered text
    int labelW = 0, labelH = 0;
    // 32 x 32 texels of alpha 0 and full red: legal premultiplied input to GL's blend,
    // which adds them to what lies beneath.
    NmeTexture additive = 0;
};

constexpr int kSheet = 68;

// A tile of the opaque sheet: block k of four.
NmeTileInstance block(float x, float y, float a, float b, float c, float d, int k) {
    return NmeTileInstance{x, y, a, b, c, d, 1, 1, 1, 1, 1 + float(k % 2) * 34, 1 + float(k / 2) * 34, 32, 32, 16, 16};
}

struct Scene {
    const char* name;
    std::function<void(const Textures&)> draw;
    int viewW = kW, viewH = kH;  // the stage's view inside the kW x kH drawable
};

void tiles(NmeTexture t, const std::vector<NmeTileInstance>& v, int smooth, int texW = 32, int texH = 32) {
    api().drawTiles(t, texW, texH, v.data(), uint32_t(v.size()), smooth);
}

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> s = {
        {"angles 0, a quarter and odd, nearest",
         [](const Textures& t) {
             tiles(t.tile, {tile(40.3f, 50.7f, 1, 0), tile(110.6f, 50.2f, 1, float(M_PI / 2)),
                            tile(190.1f, 60.9f, 1.5f, 0.7f)},
                   0);
         }},
        {"angles 0, a quarter and odd, smooth",
         [](const Textures& t) {
             tiles(t.tile, {tile(40.3f, 50.7f, 1, 0), tile(110.6f, 50.2f, 1, float(M_PI / 2)),
                            tile(190.1f, 60.9f, 1.5f, 0.7f)},
                   1);
         }},
        {"scales 0.1, 1 and 2",
         [](const Textures& t) {
             tiles(t.tile, {tile(20.4f, 20.4f, 0.1f, 0), tile(60.2f, 90.3f, 1, 0), tile(160.7f, 100.1f, 2, 0.2f)},
                   1);
         }},
        {"a 2x2 transform with shear and a mirror",
         [](const Textures& t) {
             tiles(t.sheet, {block(70.3f, 70.6f, 1.5f, 0.3f, -0.4f, 0.8f, 0), block(170.2f, 90.4f, -1, 0.2f, 0.1f, 1.2f, 3)},
                   0, kSheet, kSheet);
         }},
        {"alpha 0, 0.5 and 1 over each other",
         [](const Textures& t) {
             tiles(t.sheet, {block(128.3f, 96.2f, 3, 0, 0, 3, 1)}, 0, kSheet, kSheet);
             tiles(t.tile, {tile(100.4f, 90.1f, 2, 0, 1, 1, 1, 0), tile(130.2f, 100.3f, 2, 0, 1, 1, 1, 0.5f),
                            tile(150.6f, 80.7f, 2, 0, 1, 1, 1, 1)},
                   1);
         }},
        {"tints",
         [](const Textures& t) {
             tiles(t.tile, {tile(40.2f, 40.6f, 2, 0.1f, 1, 0, 0), tile(120.5f, 60.3f, 2, 0.3f, 0.2f, 0.6f, 1),
                            tile(200.1f, 120.8f, 2, 2.0f, 0, 0.9f, 0.3f, 0.7f)},
                   1);
         }},
        {"blocks and tiles partly off every side",
         [](const Textures& t) {
             tiles(t.sheet, {block(-3.3f, 60.2f, 1, 0, 0, 1, 0), block(250.4f, 100.6f, 1, 0.3f, -0.3f, 1, 1),
                            block(128.2f, -10.7f, 1.2f, 0, 0, 1.2f, 2), block(100.6f, 190.1f, 1, 0, 0, 1, 3)},
                   0, kSheet, kSheet);
             tiles(t.tile, {tile(0.3f, 0.2f, 2, 0.5f), tile(255.7f, 191.6f, 2, 1.1f)}, 1);
         }},
        {"hard block edges on pixel centres and corners",
         // Edges that fall exactly on pixel centres decide the fill convention: a pixel
         // there belongs to one side only, the same on both backends.
         [](const Textures& t) {
             tiles(t.sheet, {block(40.5f, 40.5f, 1, 0, 0, 1, 0), block(100, 40, 1, 0, 0, 1, 1),
                            block(160.5f, 40, 0.5f, 0, 0, 0.5f, 2), block(60.5f, 130.5f, 0, 1, -1, 0, 3),
                            block(150, 130, 0.75f, 0.75f, -0.75f, 0.75f, 0)},
                   0, kSheet, kSheet);
         }},
        {"a deep stack of faint tiles, and tints above one among them",
         // The software backend takes a tile's translucent layers from the top down and
         // stops where those beneath could no longer show; a tint above one saturates,
         // which only bottom-up blending does, so its screen tiles are blended that way.
         [](const Textures& t) {
             std::vector<NmeTileInstance> v;
             for (int i = 0; i < 300; ++i)
                 v.push_back(tile(60.3f + float(i % 7), 90.6f + float(i % 5), 2, 0.05f * float(i), float(i % 3) * 0.5f,
                                  1 - float(i % 4) * 0.25f, 0.8f, 0.05f + 0.01f * float(i % 20)));
             tiles(t.tile, v, 1);
             tiles(t.tile, {tile(190.2f, 90.7f, 2, 0.3f, 1, 1, 1, 0.5f), tile(200.6f, 100.3f, 2, 1.3f, 2.5f, 0.5f, 1.8f, 0.6f)},
                   1);
         }},
        {"additive texels under a half-transparent tile",
         // Nothing beneath a texel of alpha 0 is hidden, yet its colour adds: a stack of
         // them saturates, which only blending from the bottom up reproduces.
         [](const Textures& t) {
             tiles(t.additive, {tile(64.2f, 96.3f, 2, 0), tile(64.2f, 96.3f, 2, 0)}, 0);
             NmeTileInstance shade = block(64.2f, 96.3f, 2, 0, 0, 2, 3);
             shade.tintR = shade.tintG = shade.tintB = 0, shade.alpha = 0.5f;
             tiles(t.sheet, {shade}, 0, kSheet, kSheet);
         }},
        {"a view smaller than the drawable sits at its top left",
         // A frame in the middle of a resize: the stage's origin is the drawable's top-left
         // corner, whatever the view's size.
         [](const Textures& t) {
             tiles(t.sheet, {block(24, 24, 0.25f, 0, 0, 0.25f, 0), block(120.5f, 90.5f, 0.5f, 0, 0, 0.5f, 1)}, 0,
                   kSheet, kSheet);
         },
         kW / 2, kH / 2},
        {"a view larger than the drawable starts at its top left",
         // A window shrunk before the stage has heard of it: what lies past the drawable is cut.
         [](const Textures& t) {
             tiles(t.sheet, {block(24, 24, 0.25f, 0, 0, 0.25f, 2), block(250.5f, 186.5f, 0.5f, 0, 0, 0.5f, 3)}, 0,
                   kSheet, kSheet);
         },
         kW * 2, kH * 3 / 2},
        {"the label",
         [](const Textures& t) {
             const NmeMatrix m{1, 0, 0, 1, 0, 0};
             api().drawQuad(t.label, &m, float(t.labelW), float(t.labelH), 1, 0);
         }},
        {"a rotated, scaled bitmap, nearest and smooth, faded",
         [](const Textures& t) {
             const float c = std::cos(0.4f), s = std::sin(0.4f);
             const NmeMatrix a{2 * c, 2 * s, -2 * s, 2 * c, 60.3f, 20.6f};
             api().drawQuad(t.bitmap, &a, 40, 24, 1, 0);
             const NmeMatrix b{1.5f * c, -1.5f * s, 1.5f * s, 1.5f * c, 140.2f, 110.4f};
             api().drawQuad(t.bitmap, &b, 40, 24, 0.6f, 1);
         }},
    };
    return s;
}

// [SECTION] Drawing a scene with a backend -----------------------------------------

bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

struct Window {
    explicit Window(NmeRendererConfig cfg) {
        api().rendererConfigure(&cfg);
        const NmeWindowDesc desc{kW, kH, 0, "renderer agreement", nullptr, 0, 0};
        ok = api().windowOpen(&desc) == 0;
        if (!ok) return;
        t.tile = api().textureCreate(32, 32, tilePixels().data());
        std::vector<uint32_t> sheet(kSheet * kSheet);
        const uint32_t colours[4] = {0xFFE02020u, 0xFF20C040u, 0xFF2040E0u, 0xFFF0F0F0u};
        for (int y = 0; y < kSheet; ++y)
            for (int x = 0; x < kSheet; ++x) sheet[size_t(y * kSheet + x)] = colours[(y / 34) * 2 + x / 34];
        t.sheet = api().textureCreate(kSheet, kSheet, sheet.data());
        std::vector<uint32_t> bmp(40 * 24);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool frame = x == 0 || y == 0 || x == 39 || y == 23;
                bmp[size_t(y * 40 + x)] = frame ? 0xFFFFFF00u
                                                : 0xFF000000u | uint32_t(x * 6) << 16 | uint32_t(y * 10) << 8 | 0x80u;
            }
        t.bitmap = api().textureCreate(40, 24, bmp.data());
        NmeImage img{};
        if (api().textRender("test tilesheet:", 15, nullptr, 12, 0xFFFFFF, &img) == 0) {
            std::vector<uint32_t> pre(size_t(img.width) * size_t(img.height));
            for (size_t i = 0; i < pre.size(); ++i) {
                const uint32_t a = alphaOf(img.pixels[i]);
                pre[i] = (a << 24) | (a << 16) | (a << 8) | a;  // white ink, premultiplied
            }
            t.label = api().textureCreate(img.width, img.height, pre.data());
            t.labelW = img.width, t.labelH = img.height;
            api().imageFree(&img);
        }
        t.additive = api().textureCreate(32, 32, std::vector<uint32_t>(32 * 32, 0x00FF0000u).data());
    }
    ~Window() {
        if (ok) api().windowClose();
        const NmeRendererConfig none{};
        api().rendererConfigure(&none);
    }

    std::vector<uint32_t> draw(const std::function<void(const Textures&)>& scene, uint32_t clear = 0x000000,
                               int viewW = kW, int viewH = kH) {
        api().frameBegin(viewW, viewH, clear);
        scene(t);
        api().frameEnd();
        std::vector<uint32_t> px(size_t(kW) * kH);
        EXPECT_EQ(api().readPixels(0, 0, kW, kH, px.data()), 0) << api().lastError();
        api().windowPresent();
        return px;
    }

    bool ok = false;
    Textures t;
};

struct Difference {
    double mean = 0;  // per channel, 0..255
    int max = 0;
    int atX = -1, atY = -1;
};

Difference compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    Difference d;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int sh = 0; sh < 32; sh += 8) {
            const int e = std::abs(int((a[i] >> sh) & 0xFF) - int((b[i] >> sh) & 0xFF));
            sum += e;
            if (e > d.max) d.max = e, d.atX = int(i % kW), d.atY = int(i / kW);
        }
    d.mean = sum / double(a.size() * 4);
    return d;
}

std::string describe(const Difference& d, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (d.atX < 0) return "identical";
    const size_t i = size_t(d.atY) * kW + size_t(d.atX);
    return "mean " + std::to_string(d.mean) + ", max " + std::to_string(d.max) + " at " + std::to_string(d.atX) + "," +
           std::to_string(d.atY) + " (" + hex(a[i]) + " vs " + hex(b[i]) + ")";
}

// [SECTION] Agreement ------------------------------------------------------------------

TEST(RendererAgreement, SoftwareAndGlDrawTheSamePictures) {
    if (!haveDisplay()) GTEST_SKIP() << "DISPLAY is unset: no X server to open a window on";
    std::vector<std::vector<uint32_t>> gl, soft;
    {
        Window w({NME_RENDERER_GL, 0, 0, 0, 0});
        ASSERT_TRUE(w.ok) << api().lastError();
        for (const Scene& s : scenes()) gl.push_back(w.draw(s.draw, 0x000000, s.viewW, s.viewH));
    }
    {
        Window w({NME_RENDERER_SOFT, 0, 0, 0, 0});
        ASSERT_TRUE(w.ok) << api().lastError();
        for (const Scene& s : scenes()) soft.push_back(w.draw(s.draw, 0x000000, s.viewW, s.viewH));
    }
    for (size_t i = 0; i < scenes().size(); ++i) {
        const Difference d = compare(gl[i], soft[i]);
        EXPECT_LE(d.mean, 1.0) << scenes()[i].name << ": " << describe(d, gl[i], soft[i]);
        EXPECT_LE(d.max, 8) << scenes()[i].name << ": " << describe(d, gl[i], soft[i]);
        // Something was drawn at all, or agreement would be empty.
        EXPECT_NE(std::count(soft[i].begin(), soft[i].end(), 0xFF000000u), long(soft[i].size())) << scenes()[i].name;
    }
}

// [SECTION] Threads and kernels --------------------------------------------------------

// Thousands of tiles, half of them in one clump (so busy screen tiles are split into bands)
// and half spread, turning and tinted: the demo's load in small, from the disc at the top
// left of a sheet of `side` texels.
void crowdOf(NmeTexture disc, int side) {
    std::vector<NmeTileInstance> v;
    uint32_t seed = 12345;
    auto rnd = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    for (int i = 0; i < 6000; ++i) {
        const bool clump = i % 2 == 0;
        const float x = clump ? 128 + 6 * rnd() : 256 * rnd(), y = clump ? 96 + 6 * rnd() : 192 * rnd();
        v.push_back(tile(x, y, 0.3f + rnd(), 6.283f * rnd(), rnd(), rnd(), rnd(), 0.3f + 0.7f * rnd()));
    }
    tiles(disc, v, 1, side, side);
    tiles(disc, std::vector<NmeTileInstance>(v.begin(), v.begin() + 500), 0, side, side);
}

void crowd(const Textures& t) { crowdOf(t.tile, 32); }

TEST(RendererThreads, TheFrameIsTheSameForAnyNumberOfWorkersAndCloseToTheScalarKernels) {
    if (!haveDisplay()) GTEST_SKIP() << "DISPLAY is unset: no X server to open a window on";
    struct Run {
        const char* what;
        NmeRendererConfig cfg;
        std::vector<uint32_t> px;
    };
    std::vector<Run> runs = {
        {"1 worker", {NME_RENDERER_SOFT, 1, 0, 0, 0}, {}},
        {"2 workers", {NME_RENDERER_SOFT, 2, 0, 0, 0}, {}},
        {"8 workers", {NME_RENDERER_SOFT, 8, 0, 0, 0}, {}},
        {"scalar kernels, 3 workers", {NME_RENDERER_SOFT, 3, 1, 0, 0}, {}},
        {"bottom up, 8 workers", {NME_RENDERER_SOFT, 8, 0, 0, 1}, {}},
        {"bottom up, scalar kernels, 3 workers", {NME_RENDERER_SOFT, 3, 1, 0, 1}, {}},
    };
    {
        Window w(runs[0].cfg);
        ASSERT_TRUE(w.ok) << api().lastError();
        for (Run& r : runs) {
            api().rendererConfigure(&r.cfg);
            r.px = w.draw(crowd);
            NmeRendererInfo info{};
            api().rendererInfo(&info);
            EXPECT_EQ(info.threads, r.cfg.threads) << r.what;
            if (r.cfg.scalar) {
                EXPECT_STREQ(info.simd, "scalar");
            }
        }
    }
    for (size_t i = 1; i < 3; ++i)
        EXPECT_TRUE(runs[i].px == runs[0].px) << runs[i].what << ": " << describe(compare(runs[0].px, runs[i].px), runs[0].px, runs[i].px);
    const Difference d = compare(runs[0].px, runs[3].px);
    EXPECT_LE(d.max, 1) << "SIMD against scalar: " << describe(d, runs[0].px, runs[3].px);
    const Difference over = compare(runs[4].px, runs[5].px);
    EXPECT_LE(over.max, 1) << "SIMD against scalar, bottom up: " << describe(over, runs[4].px, runs[5].px);
    // Top down with its early stop against every layer bottom up: the same picture but for
    // rounding, a step here and there where the stacks are deepest.
    const Difference order = compare(runs[0].px, runs[4].px);
    EXPECT_LE(order.max, 2) << "top down against bottom up: " << describe(order, runs[0].px, runs[4].px);
    EXPECT_LE(order.mean, 0.5) << "top down against bottom up: " << describe(order, runs[0].px, runs[4].px);
}

// Each SIMD target this CPU runs cuts spans into vectors of its own width: every one of
// them must draw what the scalar kernels draw, within a step, in both orders.
TEST(RendererThreads, EverySimdTargetTheCpuRunsDrawsWhatTheScalarKernelsDraw) {
    if (!haveDisplay()) GTEST_SKIP() << "DISPLAY is unset: no X server to open a window on";
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    Window w({NME_RENDERER_SOFT, 3, 1, 0, 0});
    ASSERT_TRUE(w.ok) << api().lastError();
    for (int32_t order : {0, 1}) {
        SCOPED_TRACE(order ? "bottom up" : "top down");
        const NmeRendererConfig scalar{NME_RENDERER_SOFT, 3, 1, 0, order};
        api().rendererConfigure(&scalar);
        const std::vector<uint32_t> want = w.draw(crowd);
        for (int64_t target : targets) {
            hwy::SetSupportedTargetsForTest(target);
            const NmeRendererConfig simd{NME_RENDERER_SOFT, 3, 0, 0, order};
            api().rendererConfigure(&simd);
            const std::vector<uint32_t> got = w.draw(crowd);
            NmeRendererInfo info{};
            api().rendererInfo(&info);
            EXPECT_STREQ(info.simd, hwy::TargetName(target));
            const Difference d = compare(want, got);
            EXPECT_LE(d.max, 1) << hwy::TargetName(target) << " against scalar: " << describe(d, want, got);
        }
        hwy::SetSupportedTargetsForTest(0);
    }
}

// A small grey texture is also kept as a table of its 2 x 2 blocks, which the bilinear
// kernels fetch two texels a load: what they draw from it must be what they draw from its
// pixels, to the bit. The disc sits at the top left of a larger sheet, once all grey and
// once with a coloured texel in the far corner, where no tile samples: that one keeps the
// sheet off the table.
TEST(RendererThreads, AGreyTextureDrawsTheSameThroughItsBlockTableOnEverySimdTarget) {
    if (!haveDisplay()) GTEST_SKIP() << "DISPLAY is unset: no X server to open a window on";
    Window w({NME_RENDERER_SOFT, 3, 0, 0, 0});
    ASSERT_TRUE(w.ok) << api().lastError();
    constexpr int kSide = 64;
    std::vector<uint32_t> grey(kSide * kSide, 0u);
    const std::vector<uint32_t> disc = tilePixels();
    for (int y = 0; y < 32; ++y)
        std::copy_n(disc.begin() + y * 32, 32, grey.begin() + y * kSide);
    std::vector<uint32_t> coloured = grey;
    coloured.back() = 0xFF00FF00u;
    const NmeTexture table = api().textureCreate(kSide, kSide, grey.data());
    const NmeTexture pixels = api().textureCreate(kSide, kSide, coloured.data());
    ASSERT_TRUE(table && pixels) << api().lastError();
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        for (int32_t order : {0, 1}) {
            const NmeRendererConfig cfg{NME_RENDERER_SOFT, 3, 0, 0, order};
            api().rendererConfigure(&cfg);
            const std::vector<uint32_t> want = w.draw([&](const Textures&) { crowdOf(pixels, kSide); });
            const std::vector<uint32_t> got = w.draw([&](const Textures&) { crowdOf(table, kSide); });
            EXPECT_TRUE(got == want) << hwy::TargetName(target) << (order ? ", bottom up: " : ", top down: ")
                                     << describe(compare(want, got), want, got);
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

// [SECTION] Bad input ------------------------------------------------------------------

TEST(RendererBadInput, TileDataThatCannotBeDrawnDrawsNothingWrong) {
    if (!haveDisplay()) GTEST_SKIP() << "DISPLAY is unset: no X server to open a window on";
    const float nan = std::nanf(""), inf = INFINITY;
    enum Expect {
        kAnything,  // whatever the backend makes of it, without fault
        // Software only: Mesa's rasteriser drops half of a tile scaled past 1e17, a GPU's
        // guard band may do the same.
        kNothing,   // nothing of it, the whole frame the clear colour
        kCovers,    // no pixel of the frame left the clear colour
    };
    struct Case {
        const char* what;
        NmeTileInstance t;
        Expect expect;
        int texSide = 32;      // the sheet size the batch names: 1 scales texel steps by 32
        bool opaque = false;   // drawn from the opaque colour sheet instead of the disc
    };
    const NmeTileInstance ok = tile(100, 100, 1, 0);
    auto with = [&](auto set) {
        NmeTileInstance t = ok;
        set(t);
        return t;
    };
    // An opaque block turned a little, centred on the frame and scaled by s.
    auto around = [](float s) {
        return block(kW / 2, kH / 2, s * std::cos(0.3f), s * std::sin(0.3f), -s * std::sin(0.3f), s * std::cos(0.3f), 0);
    };
    const Case cases[] = {
        {"NaN position", with([&](NmeTileInstance& t) { t.x = nan; }), kNothing},
        {"infinite position", with([&](NmeTileInstance& t) { t.y = -inf; }), kNothing},
        {"NaN matrix", with([&](NmeTileInstance& t) { t.b = nan; }), kNothing},
        {"infinite scale", with([&](NmeTileInstance& t) { t.a = t.d = inf; }), kNothing},
        {"NaN alpha", with([&](NmeTileInstance& t) { t.alpha = nan; }), kNothing},
        {"infinite tint", with([&](NmeTileInstance& t) { t.tintG = inf; }), kNothing},
        {"NaN source", with([&](NmeTileInstance& t) { t.sx = nan; }), kNothing},
        {"zero size", with([&](NmeTileInstance& t) { t.w = 0; }), kNothing},
        {"huge size", with([&](NmeTileInstance& t) { t.w = t.h = 3e38f; t.cx = t.cy = 1.5e38f; }), kAnything},
        {"huge scale, centred", with([&](NmeTileInstance& t) { t.a = t.d = 1e7f; t.x = t.y = 0; }), kAnything},
        {"huge scale, an edge through the frame", with([&](NmeTileInstance& t) { t.a = t.d = 3e6f; t.x = -4.8e7f + 90; }), kAnything},
        // Clipped to the frame from corners this far out, the polygon must still be the frame.
        {"turned and scaled 1e18 around the centre", around(1e18f), kCovers, kSheet, true},
        {"turned and scaled 1e20 around the centre", around(1e20f), kCovers, kSheet, true},
        {"turned and scaled 1e36 around the centre", around(1e36f), kCovers, kSheet, true},
        {"far away", with([&](NmeTileInstance& t) { t.x = 3e9f; }), kNothing},
        {"source far outside the texture", with([&](NmeTileInstance& t) { t.sx = -1e9f; t.sy = 4e9f; }), kAnything},
        // Fifteen pixels wide over 1e40 texels: a texel step past what float holds, where
        // a pixel's 0 * infinity is NaN on its way to an integer texel index.
        {"a texel step past float's range",
         with([&](NmeTileInstance& t) { t.a = t.d = 5e-38f; t.w = t.h = 3e38f; t.cx = t.cy = 1.5e38f; }), kAnything, 1},
        {"singular matrix", with([&](NmeTileInstance& t) { t.a = t.b = t.c = t.d = 0; }), kNothing},
    };
    struct Run {
        const char* what;
        NmeRendererConfig cfg;
    };
    const Run runs[] = {
        {"software", {NME_RENDERER_SOFT, 0, 0, 0, 0}},
        {"software, scalar kernels", {NME_RENDERER_SOFT, 0, 1, 0, 0}},
        {"software, scalar kernels, bottom up", {NME_RENDERER_SOFT, 0, 1, 0, 1}},
        {"GL", {NME_RENDERER_GL, 0, 0, 0, 0}},
    };
    for (const Run& run : runs) {
        Window w(run.cfg);
        ASSERT_TRUE(w.ok) << api().lastError();
        const bool soft = run.cfg.backend == NME_RENDERER_SOFT;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " (" + run.what + ")");
            const std::vector<uint32_t> px = w.draw([&](const Textures& t) {
                api().drawTiles(c.opaque ? t.sheet : t.tile, c.texSide, c.texSide, &c.t, 1, 1);
                api().drawTiles(t.tile, 32, 32, &ok, 1, 1);  // a good tile after it still draws
            });
            if (soft && c.expect != kAnything) {
                // Away from the good tile: the clear colour everywhere, or nowhere.
                for (int y = 0; y < kH; y += 3)
                    for (int x = 0; x < kW; x += 3) {
                        if (std::abs(x - 100) <= 17 && std::abs(y - 100) <= 17) continue;
                        const uint32_t p = px[size_t(y) * kW + size_t(x)];
                        if (c.expect == kNothing)
                            ASSERT_EQ(p, 0xFF000000u) << x << "," << y;
                        else
                            ASSERT_NE(p, 0xFF000000u) << x << "," << y;
                    }
            }
            EXPECT_GT(redOf(px[size_t(92) * kW + 100]), 200u) << hex(px[size_t(92) * kW + 100]);
        }
        // A view of no size, and of a negative one, draws nothing and breaks nothing.
        for (auto [vw, vh] : {std::pair{0, 0}, {-5, 10}, {1 << 30, 1 << 30}}) {
            api().frameBegin(vw, vh, 0x102030);
            api().drawTiles(w.t.tile, 32, 32, &ok, 1, 1);
            EXPECT_EQ(api().frameEnd(), 0) << api().lastError();
        }
    }
}

}  // namespace
}  // namespace zel::native_test
