// api_test.cpp: the table itself and what its window and renderer entries do when there
// is no window: a refused ABI, the no-display error, and harmless renderer calls.
#include <cstdlib>
#include <string>

#include "tests/native/native_test_support.hpp"

namespace zel::native_test {
namespace {

// Asking with any other ABI returns null and leaves a message naming the ABI, which the last check
// reads straight after the refused call.
TEST(NativeApi, AnswersOnlyItsOwnAbi) {
    const NmeNativeApi* t = nme_native_api(NME_NATIVE_ABI);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->abi, uint32_t(NME_NATIVE_ABI));
    EXPECT_EQ(t->size, sizeof(NmeNativeApi));
    EXPECT_EQ(nme_native_api(NME_NATIVE_ABI + 1), nullptr);
    EXPECT_NE(std::string(t->lastError()).find("ABI"), std::string::npos) << t->lastError();
}

TEST(NativeApi, WindowOpenWithoutADisplaySaysSo) {
    // With these three variables cleared there is no display or video driver to fall back on, so
    // windowOpen must fail and its message must start with "no display" (rfind at 0 tests the
    // prefix).
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    const NmeWindowDesc desc{800, 600, NME_WINDOW_HARDWARE | NME_WINDOW_RESIZABLE, "t", nullptr, 0, 0};
    EXPECT_EQ(api().windowOpen(&desc), -1);
    EXPECT_EQ(std::string(api().lastError()).rfind("no display", 0), 0u) << api().lastError();
    EXPECT_EQ(api().windowHasVsync(), 0);
}

TEST(NativeApi, RendererWithoutAWindowRefusesHarmlessly) {
    const uint32_t px[4] = {};
    // With no window, textureCreate answers 0 for no texture and calls naming handle 1 fail with
    // -1 or do nothing; the draw and frame calls return nothing to check and must only not crash.
    EXPECT_EQ(api().textureCreate(2, 2, px), 0u);
    EXPECT_EQ(api().textureUpdate(1, 2, 2, px), -1);
    api().textureDestroy(1);
    api().frameBegin(100, 100, 0);
    NmeTileInstance tile{};
    api().drawTiles(1, 2, 2, &tile, 1, 1);
    const NmeMatrix m{1, 0, 0, 1, 0, 0};
    api().drawQuad(1, &m, 2, 2, 1, 0);
    api().frameEnd();
    uint32_t out[4];
    EXPECT_EQ(api().readPixels(0, 0, 2, 2, out), -1);
    NmeEvent e{};
    EXPECT_EQ(api().windowPoll(&e), 0);
    // Both start at -1 so the checks show that windowSize wrote 0 rather than leaving them
    // untouched.
    int32_t w = -1, h = -1;
    api().windowSize(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    api().windowPresent();
    api().windowClose();
}

TEST(NativeApi, WindowOpenRefusesBadDescriptions) {
    // A null description and one of zero width are both refused, and the second message names the
    // size.
    EXPECT_EQ(api().windowOpen(nullptr), -1);
    const NmeWindowDesc zero{0, 600, 0, "t", nullptr, 0, 0};
    EXPECT_EQ(api().windowOpen(&zero), -1);
    EXPECT_NE(std::string(api().lastError()).find("size"), std::string::npos) << api().lastError();
}

}  // namespace
}  // namespace zel::native_test
