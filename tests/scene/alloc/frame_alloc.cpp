// frame_alloc.cpp: a frame of the real program allocates nothing once the first frame is
// done. Replaces the global operator new (and, in the sanitizer build, watches malloc too),
// so it is an executable of its own. How fast a frame runs is the benchmark's business.
//
// Index: [SECTION] Counting allocator, [SECTION] Test
#include <gtest/gtest.h>

#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/main_object.hpp"
#include "app/module.hpp"
#include "nme/lib.hpp"
#include "tests/support/headless.hpp"
#include "runtime/entry.hpp"
#include "scene/tile_scene.hpp"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's allocator interface (not every compiler ships its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

// [SECTION] Counting allocator ------------------------------------------------------------
// Counting is armed only around the frames under test, so gtest and start-up are free to
// allocate. The first few allocations seen while armed keep their call stacks, so a failure
// says where the allocation came from. Nothing here allocates: the stacks go into static
// arrays and are printed with backtrace_symbols_fd.
namespace {

bool g_armed = false;
bool g_inHook = false;
unsigned long g_news = 0, g_mallocs = 0;

constexpr int kStacks = 4, kDepth = 24;
void* g_stack[kStacks][kDepth];
int g_stackDepth[kStacks];
int g_stacksKept = 0;
int* volatile g_sink = nullptr;

void noteAllocation(unsigned long& counter) {
    if (!g_armed || g_inHook) return;
    ++counter;
    if (g_stacksKept < kStacks) {
        g_inHook = true;
        g_stackDepth[g_stacksKept] = backtrace(g_stack[g_stacksKept], kDepth);
        ++g_stacksKept;
        g_inHook = false;
    }
}

void* allocate(std::size_t n) {
    noteAllocation(g_news);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t n, std::align_val_t al) {
    noteAllocation(g_news);
    const std::size_t a = static_cast<std::size_t>(al);
    const std::size_t rounded = (n + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded ? rounded : a)) return p;
    throw std::bad_alloc();
}

#if defined(__SANITIZE_ADDRESS__)
// Sees every heap allocation, C code (the native half) included. operator new above lands
// here too, so this count is at least the other.
void mallocHook(const volatile void*, std::size_t) { noteAllocation(g_mallocs); }
void freeHook(const volatile void*) {}
#endif

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(n, a);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept {
    return operator new(n, a, t);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

// [SECTION] Test --------------------------------------------------------------------------
namespace {

constexpr int kFrames = 100;

TEST(FrameAlloc, FramesAfterTheFirstAllocateNothing) {
    rt::registerModules(app::programModules());
    rt::initModules(app::programModules());
    nme::testing::resetLib();
    ASSERT_EQ(scene::TestTilesheet::particleCount, 40000);

    // The program's own start-up: Main.main inside the start-up callback, then frames.
    testsupport::createHeadless(rt::Value(rt::function([](rt::Args) {
                                 app::Main::main();
                                 return rt::Value();
                             })),
                             800, 600, 60.0, 0, 28, "ZelLumoLib", nullptr, 0);
    ASSERT_EQ(nme::Lib::stage()->listenerCount(nme::Event::ENTER_FRAME), 1u);

    void* warm[1];
    backtrace(warm, 1);  // loads the unwinder now, not while armed
#if defined(__SANITIZE_ADDRESS__)
    ASSERT_EQ(__sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook), 1);
#endif

    // The counter itself: a count that never moves would pass every frame.
    {
        const unsigned long n0 = g_news;
        g_armed = true;
        g_sink = new int(1);  // through a volatile pointer, so the pair cannot be elided
        g_armed = false;
        delete g_sink;
        ASSERT_EQ(g_news - n0, 1u) << "the replaced operator new is not in effect";
        g_stacksKept = 0;
    }

    unsigned long news[kFrames + 1] = {}, mallocs[kFrames + 1] = {};
    for (int f = 1; f <= kFrames; ++f) {
        if (f == 2) g_stacksKept = 0;  // only stacks from the frames that must not allocate
        const unsigned long n0 = g_news, m0 = g_mallocs;
        g_armed = true;
        nme::testing::stepFrame();
        g_armed = false;
        news[f] = g_news - n0;
        mallocs[f] = g_mallocs - m0;
    }

    unsigned long laterNews = 0, laterMallocs = 0;
    for (int f = 2; f <= kFrames; ++f) laterNews += news[f], laterMallocs += mallocs[f];
    std::printf("frame 1: %lu operator new, %lu malloc; frames 2..%d: %lu operator new, %lu malloc\n", news[1],
                mallocs[1], kFrames, laterNews, laterMallocs);
    for (int f = 2; f <= kFrames; ++f) {
        EXPECT_EQ(news[f], 0u) << "operator new in frame " << f;
        EXPECT_EQ(mallocs[f], 0u) << "malloc in frame " << f;
    }
    if (laterNews + laterMallocs > 0) {
        for (int i = 0; i < g_stacksKept; ++i) {
            std::fprintf(stderr, "allocation %d in a later frame:\n", i + 1);
            std::fflush(stderr);
            backtrace_symbols_fd(g_stack[i], g_stackDepth[i], STDERR_FILENO);
        }
    }
    EXPECT_EQ(nme::testing::frameCount(), kFrames);
}

}  // namespace
