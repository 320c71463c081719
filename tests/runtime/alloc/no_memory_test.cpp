// no_memory_test.cpp: what the object model declares noexcept holds when memory runs out:
// dropping a reference (which may make the object a cycle candidate) and reading a number
// from text allocate nothing, so neither can end the process through std::terminate.
// Memory is refused through a replaced global operator new, so it is an executable of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string_view>
#include <vector>

#include "runtime/runtime.hpp"
#include "tests/support/no_memory.hpp"

namespace {

using testsupport::NoMemory;

// Each drop leaves a count behind, so each object becomes a candidate: many more than any
// list the collector could have kept room for since the process started.
TEST(NoMemory, DroppingReferencesMakesCandidatesWithoutAllocating) {
    rt::registerRuntimeClasses();
    constexpr size_t kObjects = 20000;
    std::vector<rt::Ref<rt::DynamicArray>> kept, dropped;
    for (size_t i = 0; i < kObjects; ++i) {
        kept.push_back(rt::make<rt::DynamicArray>());
        dropped.push_back(kept.back());
    }
    const size_t before = rt::cycleCandidates();
    {
        const NoMemory refused;
        for (auto& r : dropped) r = nullptr;
    }
    EXPECT_EQ(rt::cycleCandidates(), before + kObjects);
    {
        const NoMemory refused;
        kept.clear();  // candidates that go leave the list, which takes no memory either
    }
    EXPECT_EQ(rt::cycleCandidates(), before);
}

// Texts longer than a short string's inline room, in each form the scanner takes apart,
// the out-of-range ones included.
TEST(NoMemory, ReadingANumberFromTextAllocatesNothing) {
    struct Row {
        std::string_view text;
        double want;
    };
    const Row rows[] = {
        {"   123456789012345678.5e-10 and more", 123456789012345678.5e-10},
        {"-.000000000000000000000000000025", -.000000000000000000000000000025},
        {"+100000000000000000000000000000e400", HUGE_VAL},
        {"0.000000000000000000000000000001e-400", 0},
    };
    double got[std::size(rows)];
    {
        const NoMemory refused;
        for (size_t i = 0; i < std::size(rows); ++i) got[i] = rt::parseFloat(rows[i].text);
    }
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(got[i], rows[i].want) << rows[i].text;
}

}  // namespace
