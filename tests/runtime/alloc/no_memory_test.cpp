// no_memory_test.cpp: what the object model declares noexcept holds when memory runs out:
// dropping a reference (which may make the object a cycle candidate) and reading a number
// from text allocate nothing, so neither can end the process through std::terminate.
// Replaces the global operator new to refuse on demand, so it is an executable of its own.
//
// Index: [SECTION] Refusing allocator, [SECTION] Tests
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string_view>
#include <vector>

#include "runtime/runtime.hpp"

// [SECTION] Refusing allocator ------------------------------------------------------------
namespace {

bool g_refusing = false;

void* allocate(std::size_t n) {
    if (!g_refusing)
        if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t n, std::align_val_t al) {
    const std::size_t a = static_cast<std::size_t>(al);
    const std::size_t rounded = (n + a - 1) / a * a;
    if (!g_refusing)
        if (void* p = std::aligned_alloc(a, rounded ? rounded : a)) return p;
    throw std::bad_alloc();
}

// Refuses every operator new for as long as it lives. Nothing that reports a failure runs
// inside it: the checks come after.
class NoMemory {
public:
    NoMemory() { g_refusing = true; }
    ~NoMemory() { g_refusing = false; }
    NoMemory(const NoMemory&) = delete;
    NoMemory& operator=(const NoMemory&) = delete;
};

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t al) { return allocateAligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return allocateAligned(n, al); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return g_refusing ? nullptr : std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return g_refusing ? nullptr : std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

// [SECTION] Tests -------------------------------------------------------------------------
namespace {

using rt::Value;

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
