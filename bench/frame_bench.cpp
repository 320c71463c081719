// frame_bench.cpp: the real program's scene, built as the program builds it, in a real window,
// run unpaced for a set number of frames (or seconds). Per frame it times the frame step
// (move and add of every particle), Graphics.drawTiles, rendering with the swap, and the
// whole frame; it reports the median and 95th percentile of each, frames per second, peak
// memory, and the frames after the first that allocated.
//
//   frame_bench                      10,000, 40,000 and 100,000 particles, 300 frames each
//   frame_bench --particles N [--frames F] [--seconds S]
//
// With --seconds it runs that long instead and also reports peak memory at 5 s and at the
// end, for the flat-memory check. Each particle count runs in a process of its own, so peak
// memory is that count's alone.
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/application_main.hpp"
#include "app/module.hpp"
#include "nme/lib.hpp"
#include "runtime/entry.hpp"
#include "scene/tile_scene.hpp"

// [SECTION] Allocation counting ------------------------------------------------------
// Every C++ allocation of the program's own code goes through here (the native library's
// too, where it is resolved to this executable's operator new).
namespace {
std::atomic<uint64_t> g_allocations{0};
}
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Stats {
    double median, p95;
};
Stats stats(std::vector<double> v) {
    if (v.empty()) return {0, 0};
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.95)};
}

struct Run {
    int particles = 40000;
    long frames = 300;
    double seconds = 0;
};

int runOne(const Run& run) {
    std::vector<double> step, draw, render, whole;
    step.reserve(1 << 16), draw.reserve(1 << 16), render.reserve(1 << 16), whole.reserve(1 << 16);
    std::vector<uint64_t> allocFrames;
    allocFrames.reserve(1 << 16);

    scene::TestTilesheet::FrameProbe probe;
    scene::TestTilesheet::probe = &probe;
    scene::TestTilesheet::particleCount = run.particles;
    nme::testing::libOptions().unpaced = true;
    nme::testing::libOptions().maxFrames = run.seconds > 0 ? -1 : run.frames + 1;  // frame 0 is the warm-up

    Clock::time_point begin{}, last{};
    uint64_t allocsBefore = 0;
    long peakAt5 = 0;
    nme::testing::libOptions().frameHook = [&](int64_t i) {
        const Clock::time_point now = Clock::now();
        const uint64_t allocs = g_allocations.load(std::memory_order_relaxed);
        if (i == 0) {
            begin = now;
        } else {
            step.push_back(ms(probe.stepped - probe.start));
            draw.push_back(ms(probe.drawn - probe.stepped));
            render.push_back(ms(now - probe.emptied));
            whole.push_back(ms(now - last));
            // The sample vectors above were reserved, so only the program's own work counts.
            if (allocs != allocsBefore) allocFrames.push_back(static_cast<uint64_t>(i));
        }
        last = now;
        allocsBefore = g_allocations.load(std::memory_order_relaxed);
        const double elapsed = std::chrono::duration<double>(now - begin).count();
        if (run.seconds > 0) {
            if (peakAt5 == 0 && elapsed >= 5) peakAt5 = peakKiB();
            if (elapsed >= run.seconds) nme::testing::libOptions().maxFrames = i + 1;
        }
    };

    rt::registerModules(app::programModules());
    rt::initModules(app::programModules());
    try {
        app::ApplicationMain::main();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "frame_bench: %s\n", e.what());
        return 1;
    }
    const double total = std::chrono::duration<double>(last - begin).count();
    const Stats s = stats(step), d = stats(draw), r = stats(render), w = stats(whole);
    std::printf("particles %d, frames %zu after a warm-up frame, %.1f s\n", run.particles, whole.size(), total);
    std::printf("  %-26s median %8.3f ms   p95 %8.3f ms\n", "frame step (move + add)", s.median, s.p95);
    std::printf("  %-26s median %8.3f ms   p95 %8.3f ms\n", "Graphics.drawTiles", d.median, d.p95);
    std::printf("  %-26s median %8.3f ms   p95 %8.3f ms\n", "render + swap", r.median, r.p95);
    std::printf("  %-26s median %8.3f ms   p95 %8.3f ms\n", "whole frame", w.median, w.p95);
    std::printf("  frames per second %.1f\n", total > 0 ? static_cast<double>(whole.size()) / total : 0.0);
    std::printf("  peak memory %.1f MiB", peakKiB() / 1024.0);
    if (run.seconds > 0) std::printf(" (at 5 s %.1f MiB, growth %.0f KiB)", peakAt5 / 1024.0, double(peakKiB() - peakAt5));
    std::printf("\n  frames after the first that allocated: %zu", allocFrames.size());
    if (!allocFrames.empty()) std::printf(" (first: frame %llu)", static_cast<unsigned long long>(allocFrames.front()));
    std::printf("\n");
    std::fflush(stdout);
    return 0;
}

int respawn(const char* self, int particles, long frames, double seconds) {
    std::string p = std::to_string(particles), f = std::to_string(frames), sec = std::to_string(seconds);
    char* argv[] = {const_cast<char*>(self), const_cast<char*>("--particles"), p.data(), const_cast<char*>("--frames"),
                    f.data(), const_cast<char*>("--seconds"), sec.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Run run;
    bool single = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--particles")) run.particles = std::atoi(argv[i + 1]), single = true;
        else if (!std::strcmp(argv[i], "--frames")) run.frames = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds")) run.seconds = std::atof(argv[i + 1]);
    }
    if (single) return runOne(run);
    int rc = 0;
    for (int n : {10000, 40000, 100000}) rc |= respawn(argv[0], n, run.frames, run.seconds);
    return rc;
}
