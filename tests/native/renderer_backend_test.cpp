// renderer_backend_test.cpp: both real backends under a display (Xvfb in CI), GL and software,
// each through the table: tiles, quads and text drawn and read back, handles, the drawable
// cap and window events. Skips itself when DISPLAY is unset. That the two draw the same
// picture is renderer_agreement_test.cpp's; the framework's frame loop is tested on its side.
//
// Index of this file
// [SECTION] Fixture
// [SECTION] Tiles
// [SECTION] Quads and text
// [SECTION] Handles
// [SECTION] Window events
#include <SDL.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/native/native_test_support.hpp"

namespace zel::native_test {
namespace {

// [SECTION] Fixture ---------------------------------------------------------------

constexpr int kW = 256, kH = 256;

class BackendTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d) GTEST_SKIP() << "DISPLAY is unset: no X server to open a window on";
        const NmeRendererConfig cfg{GetParam(), 0, 0, 0, 0};
        api().rendererConfigure(&cfg);
        const NmeWindowDesc desc{kW, kH,
                                 NME_WINDOW_HARDWARE | NME_WINDOW_RESIZABLE | NME_WINDOW_VSYNC,
                                 "native renderer test", nullptr, 0, 0};
        ASSERT_EQ(api().windowOpen(&desc), 0) << api().lastError();
        open_ = true;
        api().windowSize(&w_, &h_);
        ASSERT_EQ(w_, kW);
        ASSERT_EQ(h_, kH);
        tile_ = texture(32, 32, tilePixels());
    }
    void TearDown() override {
        if (open_) api().windowClose();
        const NmeRendererConfig cfg{};
        api().rendererConfigure(&cfg);
    }

    NmeTexture texture(int w, int h, const std::vector<uint32_t>& premultiplied) {
        const NmeTexture t = api().textureCreate(w, h, premultiplied.data());
        EXPECT_NE(t, 0u) << api().lastError();
        return t;
    }

    void begin() { api().frameBegin(w_, h_, 0x000000); }

    // Ends the frame and reads the whole drawable, top-left origin.
    void end() {
        api().frameEnd();
        frame_.assign(size_t(w_) * size_t(h_), 0u);
        ASSERT_EQ(api().readPixels(0, 0, w_, h_, frame_.data()), 0) << api().lastError();
        api().windowPresent();
    }
    uint32_t px(int x, int y) const { return frame_[size_t(y) * size_t(w_) + size_t(x)]; }

    void drawTiles(const std::vector<NmeTileInstance>& t, int smooth = 0) {
        api().drawTiles(tile_, 32, 32, t.data(), uint32_t(t.size()), smooth);
    }

    bool open_ = false;
    int32_t w_ = 0, h_ = 0;
    NmeTexture tile_ = 0;
    std::vector<uint32_t> frame_;
};

bool dark(uint32_t p) { return redOf(p) < 60 && greenOf(p) < 60 && blueOf(p) < 60; }
bool white(uint32_t p) { return redOf(p) > 230 && greenOf(p) > 230 && blueOf(p) > 230; }

// [SECTION] Tiles -----------------------------------------------------------------

TEST_P(BackendTest, TileLandsCentredOnItsPositionAtItsScale) {
    begin();
    drawTiles({tile(100, 100, 2, 0)});
    end();
    EXPECT_TRUE(white(px(100, 92))) << hex(px(100, 92));   // disc above the centre
    EXPECT_TRUE(white(px(100, 116))) << hex(px(100, 116)); // and below it
    EXPECT_TRUE(dark(px(116, 100))) << hex(px(116, 100));  // the radius points right
    EXPECT_TRUE(white(px(84, 100))) << hex(px(84, 100));   // and not left
    // Scale 2: the disc's radius is 28 px, so 24 px out is still inside and 36 px is not.
    EXPECT_TRUE(white(px(100, 76))) << hex(px(100, 76));
    EXPECT_EQ(px(100, 64) & 0xFFFFFF, 0u) << hex(px(100, 64));
    EXPECT_EQ(px(140, 140) & 0xFFFFFF, 0u);
}

TEST_P(BackendTest, QuarterTurnPointsTheRadiusDown) {
    begin();
    drawTiles({tile(100, 100, 2, float(M_PI / 2))});
    end();
    // The radius is texel row 16, local v in [0, 1); turned a quarter at scale 2 it lands
    // on screen x in (98, 100], the columns 98 and 99, running down from the centre.
    EXPECT_TRUE(dark(px(99, 116))) << hex(px(99, 116));
    EXPECT_TRUE(dark(px(98, 124))) << hex(px(98, 124));
    EXPECT_TRUE(white(px(116, 100))) << hex(px(116, 100));
    EXPECT_TRUE(white(px(99, 84))) << hex(px(99, 84));
}

TEST_P(BackendTest, TintMultipliesAndAlphaFadesOverTheBackground) {
    begin();
    drawTiles({tile(60, 60, 2, 0, 1, 0, 0, 1),        // red
               tile(160, 60, 2, 0, 1, 1, 1, 0.5f),    // half-faded white
               tile(60, 160, 2, 0, 0.2f, 0.6f, 1, 1)}); // an arbitrary tint
    end();
    const uint32_t red = px(60, 52);
    EXPECT_GT(redOf(red), 240u) << hex(red);
    EXPECT_LT(greenOf(red), 10u) << hex(red);
    EXPECT_LT(blueOf(red), 10u) << hex(red);
    const uint32_t half = px(160, 52);
    for (uint32_t c : {redOf(half), greenOf(half), blueOf(half)}) EXPECT_NEAR(double(c), 128, 4) << hex(half);
    const uint32_t tinted = px(60, 152);
    EXPECT_NEAR(double(redOf(tinted)), 51, 4) << hex(tinted);
    EXPECT_NEAR(double(greenOf(tinted)), 153, 4) << hex(tinted);
    EXPECT_NEAR(double(blueOf(tinted)), 255, 4) << hex(tinted);
}

TEST_P(BackendTest, LaterTilesBlendOverEarlierOnes) {
    // Premultiplied "over": a half-transparent red tile over an opaque white one gives
    // (1, 0.5, 0.5), not a replacement and not an additive glow.
    begin();
    drawTiles({tile(100, 100, 2, 0), tile(100, 100, 2, 0, 1, 0, 0, 0.5f)});
    end();
    const uint32_t p = px(100, 92);
    EXPECT_GT(redOf(p), 245u) << hex(p);
    EXPECT_NEAR(double(greenOf(p)), 128, 4) << hex(p);
    EXPECT_NEAR(double(blueOf(p)), 128, 4) << hex(p);
}

TEST_P(BackendTest, SmoothingBlendsTexelsAndNearestKeepsThem) {
    // A 2x2 checker blown up 32 times: nearest sampling shows only black and white,
    // bilinear shows the grey ramp between the texel centres.
    const NmeTexture checker = texture(2, 2, {0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu});
    for (int smooth : {0, 1}) {
        NmeTileInstance t{128, 128, 32, 0, 0, 32, 1, 1, 1, 1, 0, 0, 2, 2, 1, 1};
        begin();
        api().drawTiles(checker, 2, 2, &t, 1, smooth);
        end();
        int grey = 0;
        for (int x = 100; x < 156; ++x) {
            const uint32_t r = redOf(px(x, 100));
            if (r > 20 && r < 235) ++grey;
        }
        if (smooth)
            EXPECT_GT(grey, 10);
        else
            EXPECT_EQ(grey, 0);
    }
}

TEST_P(BackendTest, LargeBatchesAndSeveralBatchesAFrameAllDraw) {
    // 40,000 tiles, the demo's count, in one batch: the first and the last must both show,
    // so the whole stream reached the GPU. A second, small batch in the same frame must
    // not disturb the first one's data.
    std::vector<NmeTileInstance> many(40000, tile(-200, -200, 1, 0));
    many.front() = tile(40, 40, 1, 0, 1, 0, 0, 1);
    many.back() = tile(200, 200, 1, 0, 0, 0, 1, 1);
    for (int frame = 0; frame < 3; ++frame) {
        begin();
        drawTiles(many);
        drawTiles({tile(40, 200, 1, 0, 0, 1, 0, 1)});
        end();
        EXPECT_GT(redOf(px(40, 36)), 240u) << "frame " << frame << " " << hex(px(40, 36));
        EXPECT_GT(blueOf(px(200, 196)), 240u) << "frame " << frame << " " << hex(px(200, 196));
        EXPECT_GT(greenOf(px(40, 196)), 240u) << "frame " << frame << " " << hex(px(40, 196));
    }
}

TEST_P(BackendTest, TileScenePicture) {
    // A picture for people: a ring of tinted, turning tiles, left as tiles_gl.png or
    // tiles_soft.png in the temporary directory.
    std::vector<NmeTileInstance> t;
    for (int i = 0; i < 24; ++i) {
        const float a = float(i) * float(2 * M_PI / 24);
        t.push_back(tile(128 + 90 * std::cos(a), 128 + 90 * std::sin(a), 0.5f + float(i % 4) * 0.25f, a,
                         0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a), 1, 0.4f + 0.025f * float(i)));
    }
    begin();
    drawTiles(t, 1);
    end();
    std::vector<uint32_t> opaque(frame_);
    for (uint32_t& p : opaque) p |= 0xFF000000u;
    const auto png = encodePng(w_, h_, opaque);
    const std::string path =
        ::testing::TempDir() + (GetParam() == NME_RENDERER_GL ? "tiles_gl.png" : "tiles_soft.png");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    // The tile at angle 0 sits at (218, 128), its radius pointing right.
    EXPECT_TRUE(dark(px(226, 128))) << hex(px(226, 128));
}

// [SECTION] Quads and text ----------------------------------------------------------

TEST_P(BackendTest, QuadLandsAtItsMatrix) {
    const NmeTexture green = texture(8, 4, std::vector<uint32_t>(32, 0xFF00FF00u));
    const NmeMatrix m{2, 0, 0, 2, 50, 60};  // 16 x 8 pixels from (50, 60)
    begin();
    api().drawQuad(green, &m, 8, 4, 1, 0);
    end();
    EXPECT_EQ(px(50, 60) & 0xFFFFFF, 0x00FF00u) << hex(px(50, 60));
    EXPECT_EQ(px(65, 67) & 0xFFFFFF, 0x00FF00u) << hex(px(65, 67));
    for (auto [x, y] : {std::pair{49, 60}, {66, 60}, {50, 59}, {50, 68}})
        EXPECT_EQ(px(x, y) & 0xFFFFFF, 0u) << x << "," << y << " " << hex(px(x, y));
}

TEST_P(BackendTest, QuadAlphaFades) {
    const NmeTexture white4 = texture(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu));
    const NmeMatrix m{1, 0, 0, 1, 10, 10};
    begin();
    api().drawQuad(white4, &m, 4, 4, 0.25f, 1);
    end();
    EXPECT_NEAR(double(redOf(px(11, 11))), 64, 4) << hex(px(11, 11));
}

TEST_P(BackendTest, TextDrawnAsAQuadShowsLightPixelsNearItsTopLeft) {
    NmeImage img{};
    ASSERT_EQ(api().textRender("test tilesheet:", 15, nullptr, 12, 0xFFFFFF, &img), 0) << api().lastError();
    std::vector<uint32_t> pre(size_t(img.width) * size_t(img.height));
    for (size_t i = 0; i < pre.size(); ++i) {  // the framework premultiplies before upload
        const uint32_t a = alphaOf(img.pixels[i]);
        const uint32_t c = (255 * a + 127) / 255;  // white ink: every channel becomes a
        pre[i] = (a << 24) | (c << 16) | (c << 8) | c;
    }
    const int tw = img.width, th = img.height;
    api().imageFree(&img);
    const NmeTexture t = texture(tw, th, pre);
    const NmeMatrix m{1, 0, 0, 1, 0, 0};
    begin();
    api().drawQuad(t, &m, float(tw), float(th), 1, 0);
    end();
    uint32_t brightest = 0;
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw / 4; ++x) brightest = std::max(brightest, redOf(px(x, y)));
    EXPECT_GT(brightest, 200u);
    EXPECT_EQ(px(tw + 5, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(px(5, th + 5) & 0xFFFFFF, 0u);
}

// [SECTION] Handles -----------------------------------------------------------------

TEST_P(BackendTest, StaleAndGarbageHandlesAreIgnored) {
    const NmeTexture old = texture(4, 4, std::vector<uint32_t>(16, 0xFFFF0000u));
    api().textureDestroy(old);
    // The freed slot is reused at once; the old handle must not reach the new texture.
    const NmeTexture fresh = texture(4, 4, std::vector<uint32_t>(16, 0xFF0000FFu));
    EXPECT_NE(fresh, old);
    const NmeMatrix m{4, 0, 0, 4, 20, 20};
    begin();
    api().drawQuad(old, &m, 4, 4, 1, 0);
    EXPECT_NE(std::string(api().lastError()).find("stale"), std::string::npos) << api().lastError();
    const NmeTileInstance t = tile(100, 100, 1, 0);
    api().drawTiles(0xDEADBEEFu, 32, 32, &t, 1, 0);
    EXPECT_NE(std::string(api().lastError()).find("invalid"), std::string::npos) << api().lastError();
    api().drawTiles(0, 32, 32, &t, 1, 0);
    end();
    EXPECT_EQ(px(25, 25) & 0xFFFFFF, 0u) << hex(px(25, 25));
    EXPECT_EQ(px(100, 92) & 0xFFFFFF, 0u) << hex(px(100, 92));
    EXPECT_EQ(api().textureUpdate(old, 4, 4, std::vector<uint32_t>(16, 0).data()), -1);
    api().textureDestroy(old);  // a second destroy is a no-op, not a double free
    begin();
    api().drawQuad(fresh, &m, 4, 4, 1, 0);
    end();
    EXPECT_EQ(px(25, 25) & 0xFFFFFF, 0x0000FFu) << hex(px(25, 25));
}

TEST_P(BackendTest, UpdateReplacesPixelsAtTheSameOrANewSize) {
    const NmeTexture t = texture(2, 2, std::vector<uint32_t>(4, 0xFFFF0000u));
    const NmeMatrix m{1, 0, 0, 1, 10, 10};
    ASSERT_EQ(api().textureUpdate(t, 2, 2, std::vector<uint32_t>(4, 0xFF00FF00u).data()), 0);
    begin();
    api().drawQuad(t, &m, 8, 8, 1, 0);
    end();
    EXPECT_EQ(px(12, 12) & 0xFFFFFF, 0x00FF00u) << hex(px(12, 12));
    std::vector<uint32_t> two(8 * 8, 0xFF0000FFu);
    for (int x = 0; x < 8; ++x) two[x] = 0xFFFFFFFFu;  // a white top row
    ASSERT_EQ(api().textureUpdate(t, 8, 8, two.data()), 0);
    begin();
    api().drawQuad(t, &m, 8, 8, 1, 0);
    end();
    EXPECT_EQ(px(12, 10) & 0xFFFFFF, 0xFFFFFFu) << hex(px(12, 10));
    EXPECT_EQ(px(12, 12) & 0xFFFFFF, 0x0000FFu) << hex(px(12, 12));
    EXPECT_EQ(api().textureUpdate(t, 0, 8, two.data()), -1);
    EXPECT_EQ(api().textureCreate(-1, 8, nullptr), 0u);
}

TEST_P(BackendTest, ReadPixelsRefusesRegionsOutsideTheDrawable) {
    uint32_t out[4];
    begin();
    EXPECT_EQ(api().readPixels(kW - 1, 0, 2, 2, out), -1);
    EXPECT_EQ(api().readPixels(-1, 0, 2, 2, out), -1);
    EXPECT_EQ(api().readPixels(0, 0, 0, 2, out), -1);
    EXPECT_EQ(api().readPixels(0, 0, 2, 2, nullptr), -1);
    EXPECT_EQ(api().readPixels(kW - 2, kH - 2, 2, 2, out), 0) << api().lastError();
    EXPECT_EQ(out[3], 0xFF000000u);
}

TEST_P(BackendTest, AStaleHandleStaysStaleHoweverOftenItsSlotIsReused) {
    // A slot's generation has 12 bits: a handle that wrapped round would match again after
    // 4,095 reuses and draw whatever texture then held the slot.
    const std::vector<uint32_t> px(4, 0xFFFFFFFFu);
    const NmeTexture first = texture(2, 2, px);
    api().textureDestroy(first);
    for (int i = 0; i < 4200; ++i) {
        const NmeTexture t = api().textureCreate(2, 2, px.data());
        ASSERT_NE(t, 0u) << "reuse " << i << ": " << api().lastError();
        ASSERT_NE(t, first) << "reuse " << i;
        ASSERT_EQ(api().textureUpdate(first, 2, 2, px.data()), -1) << "reuse " << i;
        api().textureDestroy(t);
    }
}

TEST_P(BackendTest, TexturesMadeOrUpdatedWithoutPixelsAreTransparent) {
    const NmeTexture white = texture(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu));
    struct Case {
        const char* what;
        int w, h;
        bool update;
    };
    const Case cases[] = {
        {"made empty", 64, 64, false},
        {"made empty, large", 4096, 2048, false},
        {"updated empty at its size", 4, 4, true},
        {"updated empty at a new size", 16, 8, true},
    };
    for (const Case& c : cases) {
        NmeTexture t = 0;
        if (c.update) {
            t = texture(4, 4, std::vector<uint32_t>(16, 0xFFFF0000u));
            ASSERT_EQ(api().textureUpdate(t, c.w, c.h, nullptr), 0) << c.what << ": " << api().lastError();
        } else {
            t = api().textureCreate(c.w, c.h, nullptr);
            ASSERT_NE(t, 0u) << c.what << ": " << api().lastError();
        }
        const NmeMatrix under{16, 0, 0, 16, 0, 0}, over{1, 0, 0, 1, 0, 0};
        begin();
        api().drawQuad(white, &under, 4, 4, 1, 0);
        api().drawQuad(t, &over, 64, 64, 1, 0);
        end();
        EXPECT_EQ(px(10, 10), 0xFFFFFFFFu) << c.what << " " << hex(px(10, 10));
        EXPECT_EQ(px(60, 60), 0xFFFFFFFFu) << c.what << " " << hex(px(60, 60));
        api().textureDestroy(t);
    }
}

TEST_P(BackendTest, InfoNamesTheBackendThatDraws) {
    NmeRendererInfo info{};
    api().rendererInfo(&info);
    EXPECT_STREQ(info.backend, GetParam() == NME_RENDERER_GL ? "gl" : "soft");
    EXPECT_STREQ(info.present, "gl");
    EXPECT_NE(std::string(info.glRenderer), "");
    if (GetParam() == NME_RENDERER_SOFT) {
        EXPECT_GE(info.threads, 1);
        EXPECT_NE(std::string(info.simd), "");
    }
    EXPECT_GT(info.maxDrawable, 0);
}

TEST_P(BackendTest, TheFirstGlErrorOfAFrameIsReportedAtItsEnd) {
    if (GetParam() != NME_RENDERER_GL) GTEST_SKIP() << "only the GL backend meets GL errors";
    begin();
    glEnable(0x7FFF);  // no such capability: GL_INVALID_ENUM, then its echo
    glEnable(0x7FFE);
    EXPECT_EQ(api().frameEnd(), -1);
    EXPECT_NE(std::string(api().lastError()).find("GL error 0x0500"), std::string::npos) << api().lastError();
    begin();
    EXPECT_EQ(api().frameEnd(), 0) << "the echo of the last frame's error must not reach this one";
}

// [SECTION] Window events -----------------------------------------------------------

TEST_P(BackendTest, OnlyOneWindowAtATime) {
    const NmeWindowDesc desc{64, 64, NME_WINDOW_HARDWARE, "second", nullptr, 0, 0};
    EXPECT_EQ(api().windowOpen(&desc), -1);
    EXPECT_NE(std::string(api().lastError()).find("already open"), std::string::npos);
}

TEST_P(BackendTest, QuitRequestBecomesAQuitEvent) {
    SDL_Event e{};
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    NmeEvent out{};
    ASSERT_EQ(api().windowPoll(&out), 1);
    EXPECT_EQ(out.type, NME_EVENT_QUIT);
}

TEST_P(BackendTest, ResizeReportsTheNewSizeAndStaysOneToOne) {
    SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 400, 300);
    NmeEvent out{};
    bool resized = false;
    for (int i = 0; i < 300 && !resized; ++i) {
        while (api().windowPoll(&out))
            if (out.type == NME_EVENT_RESIZE && out.width == 400 && out.height == 300) resized = true;
        if (!resized) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(resized) << "no resize event to 400x300";
    api().windowSize(&w_, &h_);
    ASSERT_EQ(w_, 400);
    ASSERT_EQ(h_, 300);
    // A tile near the new bottom-right corner shows there at its own size.
    begin();
    drawTiles({tile(370, 270, 1, 0)});
    end();
    EXPECT_TRUE(white(px(370, 266))) << hex(px(370, 266));
    EXPECT_TRUE(dark(px(378, 270))) << hex(px(378, 270));
    EXPECT_EQ(px(370, 250) & 0xFFFFFF, 0u) << hex(px(370, 250));
}

TEST_P(BackendTest, TheDrawableStopsAtWhatTheRendererCanDraw) {
    // A driver asked for a 32,767-pixel drawable may crash instead of refusing; the window
    // is held to the cap the renderer reports (lowered here so the test stays small).
    api().windowClose();
    open_ = false;
    const NmeRendererConfig cfg{GetParam(), 0, 0, 320, 0};
    api().rendererConfigure(&cfg);
    const NmeWindowDesc desc{kW, kH, NME_WINDOW_RESIZABLE, "capped", nullptr, 0, 0};
    ASSERT_EQ(api().windowOpen(&desc), 0) << api().lastError();
    open_ = true;
    tile_ = texture(32, 32, tilePixels());
    NmeRendererInfo info{};
    api().rendererInfo(&info);
    EXPECT_EQ(info.maxDrawable, 320);
    SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 32767, 32767);
    NmeEvent out{};
    for (int i = 0; i < 50; ++i) {
        while (api().windowPoll(&out))
            if (out.type == NME_EVENT_RESIZE) {
                EXPECT_LE(out.width, 320);
                EXPECT_LE(out.height, 320);
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    api().windowSize(&w_, &h_);
    EXPECT_GE(w_, kW);
    EXPECT_LE(w_, 320);
    EXPECT_LE(h_, 320);
    begin();
    drawTiles({tile(float(w_ - 20), float(h_ - 20), 1, 0)});
    end();
    EXPECT_TRUE(white(px(w_ - 20, h_ - 24))) << w_ << "x" << h_ << " " << hex(px(w_ - 20, h_ - 24));
}

INSTANTIATE_TEST_SUITE_P(Backend, BackendTest, ::testing::Values(int(NME_RENDERER_GL), int(NME_RENDERER_SOFT)),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param == NME_RENDERER_GL ? "Gl" : "Soft");
                         });

}  // namespace
}  // namespace zel::native_test
