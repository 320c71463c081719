// no_memory_test.cpp: the native table when memory runs out: an entry that fails to
// allocate answers -1 with a message, never an exception through the C table. Memory is
// refused through a replaced global operator new, so it is an executable of its own.
#include <gtest/gtest.h>

#include <string>

#include "nme/native/nme_native.h"
#include "tests/support/no_memory.hpp"

namespace {

const NmeNativeApi& api() {
    static const NmeNativeApi* t = nme_native_api(NME_NATIVE_ABI);
    return *t;
}

// The face is opened first, with memory, so what is refused is the layout of the text.
TEST(NoMemory, TextRenderAnswersMinusOneWithTheMessage) {
    NmeImage warm{};
    ASSERT_EQ(api().textRender("x", 1, nullptr, 12, 0xFFFFFF, &warm), 0) << api().lastError();
    api().imageFree(&warm);
    const std::string text = "a label long enough to need room for its glyphs";
    NmeImage img{};
    int rc = 0;
    bool threw = false;
    {
        const testsupport::NoMemory refused;
        try {
            rc = api().textRender(text.data(), text.size(), nullptr, 12, 0xFFFFFF, &img);
        } catch (...) {
            threw = true;
        }
    }
    EXPECT_FALSE(threw) << "an exception came through the C table";
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_NE(std::string(api().lastError()).find("out of memory"), std::string::npos) << api().lastError();
}

}  // namespace
