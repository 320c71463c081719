// no_memory.cpp: the replaced global operator new and delete behind testsupport::NoMemory.
// Memory comes from malloc, so the sanitizers see every block as they would otherwise.
#include "tests/support/no_memory.hpp"

#include <cstdlib>
#include <new>

namespace {

// Set only by NoMemory's constructor and cleared by its destructor, so with two nested NoMemory
// objects, refusing stops as soon as the inner one is destroyed.
bool g_refusing = false;

void* allocate(std::size_t n) {
    // A zero-byte request asks malloc for one byte, since malloc(0) may return null; a null from
    // malloc falls through to bad_alloc just as refusing does.
    if (!g_refusing)
        if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t n, std::align_val_t al) {
    const std::size_t a = static_cast<std::size_t>(al);
    // aligned_alloc needs a size that is a multiple of the alignment: n=10, a=16 gives
    // (10+15)/16*16 = 16; n=0 rounds to 0, so a is asked for instead.
    const std::size_t rounded = (n + a - 1) / a * a;
    if (!g_refusing)
        if (void* p = std::aligned_alloc(a, rounded ? rounded : a)) return p;
    throw std::bad_alloc();
}

}  // namespace

testsupport::NoMemory::NoMemory() { g_refusing = true; }
testsupport::NoMemory::~NoMemory() { g_refusing = false; }

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t al) { return allocateAligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return allocateAligned(n, al); }
// The nothrow forms answer null rather than throwing, both while refusing and when malloc fails.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return g_refusing ? nullptr : std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return g_refusing ? nullptr : std::malloc(n ? n : 1);
}
// Every form frees, whatever size or alignment it is given, because all blocks come from malloc or
// aligned_alloc; freeing still works inside a NoMemory.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
