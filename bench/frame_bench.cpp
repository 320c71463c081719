// frame_bench.cpp: the real program's scene, built as the program builds it, in a real window,
// run unpaced for a set number of frames (or seconds). Per frame it times the frame step
// (move and add of every particle), Graphics.drawTiles, rendering with the swap, and the
// whole frame, and for the software backend each stage of the render (the native table's
// NmeFrameStages); it reports the median and 95th percentile of each, frames per second,
// peak memory, and the frames after the first that allocated. kUsage below is its --help.
//
// [SECTION] Allocation counting
// [SECTION] One run
// [SECTION] Options
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <png.h>

#include <random>

#include "app/application_main.hpp"
#include "app/module.hpp"
#include "nme/lib.hpp"
#include "nme/native/pixel.hpp"
#include "nme/native_loader.hpp"
#include "nme/render.hpp"
#include "runtime/entry.hpp"
#include "scene/random.hpp"
#include "scene/tile_scene.hpp"

// [SECTION] Allocation counting ------------------------------------------------------
// Every C++ allocation of the program's own code goes through here (the native library's
// too, where it is resolved to this executable's operator new).
namespace {
// Counts each operator new call. Relaxed order suffices because only the running total is read, by
// the frame hook, on the same thread.
std::atomic<uint64_t> g_allocations{0};
}
// A zero-byte request asks malloc for one byte, so each success returns a distinct non-null
// pointer. A malloc failure throws std::bad_alloc, as the standard operator new does.
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The array form forwards to the single form, so each array allocation is counted exactly once.
void* operator new[](std::size_t n) { return operator new(n); }
// Every replaced new obtains its memory from malloc, so every delete form, sized or not, hands it
// to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Printed unchanged for --help or -h. The option parser in main has to accept exactly what this
// text lists.
constexpr const char* kUsage = R"(usage: frame_bench [OPTIONS]
The real scene in a real window, unpaced, timed frame by frame.

  (no --particles)         10,000, 40,000 and 100,000 particles, each in a process of its own
  --particles N            N particles only
  --frames F               F frames after a warm-up frame (default 300)
  --seconds S              run S seconds instead; reports peak memory at 5 s and at the end
  --renderer soft|gl       force a backend (default: the program's own choice)
  --present surface|gl     the software frame's way to the window: the window surface, as the
                           program shows it (default), or a GL texture, blit and swap
  --threads N              software workers (default: one per CPU this process may run on)
  --order under|over       software blend order: top down with its early stop (default), or
                           every layer bottom up as a GPU blends
  --seed S                 the same particles from run to run
  --advance N              move the particles N frames on first (the spread steady state)
  --shot FILE.png          keep the last frame
  --help                   this text; runs nothing

Per frame: the frame step, Graphics.drawTiles, render with the swap, the whole frame and the
main thread's CPU time; for the software backend also its stages: set-up, binning,
rasterising, what of it the workers spend on starting and resolving tiles and on jobs in all
(busy, with the pool's share of the rasterising time), the main thread waiting for the
others, and presentation. Read the figures against another run in the same minute (A B A B),
with the load average beside them: the machine is shared.
)";

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The calling thread's CPU time in ms: on a loaded machine it counts the work and not the
// waits for a core, so that a single-threaded render can be compared run to run.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds and nanoseconds are joined into milliseconds: 1 s and 500,000,000 ns give 1,500 ms.
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // ru_maxrss is the process's resident high-water mark, in KiB on Linux. It never falls, so the
    // figure at 5 s and at the end can be subtracted to give growth.
    return u.ru_maxrss;
}

struct Stats {
    double median, p95;
};
// Takes the samples by value so that sorting leaves the caller's order untouched. Percentiles are
// nearest-rank with rounding: for 300 samples the median index is 0.5 * 299 + 0.5 = 150, and the
// p95 index is 284.55, truncated to 284. With no samples the result is all zeros.
Stats stats(std::vector<double> v) {
    if (v.empty()) return {0, 0};
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.95)};
}

// [SECTION] One run ----------------------------------------------------------------

struct Run {
    int particles = 40000;
    // The number of timed frames. libOptions().maxFrames is set one higher, to leave room for the
    // warm-up frame.
    long frames = 300;
    // Above zero this switches to a timed run: maxFrames is left open, and the frame hook closes
    // it once the elapsed time reaches this value.
    double seconds = 0;
    std::string renderer;  // "", "soft" or "gl"
    std::string present;   // "", "surface" or "gl": the software frame's way to the window
    std::string order;     // "", "under" or "over": the software blend order
    int threads = 0;
    long long seed = -1;   // < 0: the program's own seeding
    // Extra moves applied to every particle once, after the warm-up frame has built the scene.
    long advance = 0;
    std::string shot;
};

// The scene object under the stage, found by its class.
scene::TestTilesheet* findScene(nme::DisplayObject& o) {
    // Depth-first: the object itself first, then each non-null child in order. The first
    // TestTilesheet found is returned.
    if (auto* s = dynamic_cast<scene::TestTilesheet*>(&o)) return s;
    if (auto* c = dynamic_cast<nme::DisplayObjectContainer*>(&o))
        for (const auto& child : c->children())
            if (child)
                if (scene::TestTilesheet* s = findScene(*child)) return s;
    return nullptr;
}

bool writePng(const std::string& path, int w, int h, const std::vector<uint32_t>& px) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row(size_t(w) * 4);
    // libpng reports errors by long-jumping back here. The structures are freed, the file is
    // closed, and the write counts as failed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, uint32_t(w), uint32_t(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
            // Each pixel is read as 0xAARRGGBB and written as the bytes R, G, B, A: 0x80FF0000
            // becomes FF 00 00 80.
            row[size_t(x) * 4 + 0] = uint8_t(p >> 16), row[size_t(x) * 4 + 1] = uint8_t(p >> 8);
            row[size_t(x) * 4 + 2] = uint8_t(p), row[size_t(x) * 4 + 3] = uint8_t(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may first fail to write at fclose, so its result decides success.
    return std::fclose(f) == 0;
}

// The frame the stage shows now, drawn once more and read back (after a swap the back
// buffer holds nothing to read).
void shoot(const std::string& path) {
    const NmeNativeApi& api = nme::native();
    int32_t w = 0, h = 0;
    api.windowSize(&w, &h);
    nme::RenderBackend* b = nme::testing::backend();
    // With no backend, no stage or an empty window there is nothing to capture, and the call
    // returns without a message.
    if (!b || !nme::Lib::stage() || w <= 0 || h <= 0) return;
    // The stage is rendered again into the back buffer and read back, then presented, so the
    // window goes on showing the same frame.
    nme::renderStage(*nme::Lib::stage(), *b);
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    if (api.readPixels(0, 0, w, h, px.data()) != 0) {
        std::fprintf(stderr, "frame_bench: cannot read the frame: %s\n", api.lastError());
        return;
    }
    api.windowPresent();
    if (!writePng(path, w, h, px)) std::fprintf(stderr, "frame_bench: cannot write %s\n", path.c_str());
}

// The software backend's stages, one sample a frame each.
struct StageSamples {
    std::vector<double> setup, binning, raster, resolve, busy, share, mainWait, present;

    void reserve(size_t n) {
        for (auto* v : {&setup, &binning, &raster, &resolve, &busy, &share, &mainWait, &present}) v->reserve(n);
    }
    // share is the pool's busy time over the rasterising time of all threads: busy 12 ms, raster 4
    // ms and 4 threads give 0.75. A zero raster time or thread count records 0 instead of dividing
    // by it.
    void add(const NmeFrameStages& s, int threads) {
        setup.push_back(s.setup), binning.push_back(s.binning), raster.push_back(s.raster);
        resolve.push_back(s.resolve), busy.push_back(s.busy), mainWait.push_back(s.mainWait);
        share.push_back(s.raster > 0 && threads > 0 ? s.busy / (s.raster * threads) : 0);
        present.push_back(s.present);
    }
};

void printStats(const char* what, const std::vector<double>& v, const char* unit = "ms") {
    const Stats s = stats(v);
    std::printf("  %-34s median %8.3f %s   p95 %8.3f %s\n", what, s.median, unit, s.p95, unit);
}

int runOne(const Run& run) {
    std::vector<double> step, draw, render, whole, cpu;
    // The 65,536 slots reserved in each vector keep the hook's own pushes from allocating, for up
    // to that many frames, so allocFrames reflects the program's work.
    step.reserve(1 << 16), draw.reserve(1 << 16), render.reserve(1 << 16), whole.reserve(1 << 16);
    cpu.reserve(1 << 16);
    StageSamples stages;
    stages.reserve(1 << 16);
    bool soft = false;
    int threads = 0;
    std::vector<uint64_t> allocFrames;
    allocFrames.reserve(1 << 16);

    // The scene writes its per-frame timestamps (start, stepped, drawn, emptied) into this probe
    // through a static pointer. The probe lives until ApplicationMain::main returns below.
    scene::TestTilesheet::FrameProbe probe;
    scene::TestTilesheet::probe = &probe;
    scene::TestTilesheet::particleCount = run.particles;
    nme::testing::libOptions().unpaced = true;
    // With --frames 300, maxFrames is 301. In seconds mode -1 is stored here, and the hook later
    // sets the real count.
    nme::testing::libOptions().maxFrames = run.seconds > 0 ? -1 : run.frames + 1;  // frame 0 is the warm-up
    // The generator exists in every run, but it replaces the scene's random source only when a
    // non-negative seed was given.
    std::mt19937_64 rng(static_cast<uint64_t>(run.seed));
    if (run.seed >= 0)
        scene::setRandomSource([&rng] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); });
    bool advanced = false;

    Clock::time_point begin{}, last{};
    double lastCpu = 0;
    uint64_t allocsBefore = 0;
    long peakAt5 = 0;
    // Called once per frame with the frame's index. Frame 0 is the warm-up: it reports the
    // renderer and starts the clock, and every later frame adds one sample to each series.
    nme::testing::libOptions().frameHook = [&](int64_t i) {
        const Clock::time_point now = Clock::now();
        const uint64_t allocs = g_allocations.load(std::memory_order_relaxed);
        if (i == 0) {
            // The particles advance once only, after frame 0 has created the scene, so the timed
            // frames start from the moved state.
            if (!advanced && run.advance > 0) {
                // The particles move on as the frame step would move them, with no drawing.
                if (scene::TestTilesheet* sc = nme::Lib::stage() ? findScene(*nme::Lib::stage()) : nullptr)
                    for (const auto& p : sc->_particles->items)
                        for (long k = 0; k < run.advance; ++k) p->move();
                advanced = true;
            }
            NmeRendererInfo info{};
            nme::native().rendererInfo(&info);
            std::printf("renderer %s (presented through %s), SIMD %s, %d threads; GL: %s\n", info.backend,
                        info.present, *info.simd ? info.simd : "-", int(info.threads),
                        *info.glRenderer ? info.glRenderer : "none");
            // Only the software backend reports stages worth printing. The thread count read here
            // divides the busy time in every later frame.
            soft = std::strcmp(info.backend, "soft") == 0;
            threads = info.threads;
            // The clock starts after the renderer line has been printed, so that output is left
            // out of the total time.
            begin = Clock::now();
        } else {
            step.push_back(ms(probe.stepped - probe.start));
            draw.push_back(ms(probe.drawn - probe.stepped));
            // Rendering with the swap is timed from the moment the scene's frame step ended
            // (emptied) to this call.
            render.push_back(ms(now - probe.emptied));
            whole.push_back(ms(now - last));
            cpu.push_back(threadCpuMs() - lastCpu);
            NmeRendererInfo info{};
            nme::native().rendererInfo(&info);
            stages.add(info.last, threads);
            // The sample vectors above were reserved, so only the program's own work counts.
            if (allocs != allocsBefore) allocFrames.push_back(static_cast<uint64_t>(i));
        }
        last = now;
        allocsBefore = g_allocations.load(std::memory_order_relaxed);
        const double elapsed = std::chrono::duration<double>(now - begin).count();
        if (run.seconds > 0) {
            if (peakAt5 == 0 && elapsed >= 5) peakAt5 = peakKiB();
            // With --seconds 10, a frame that ends at 10.02 s as index 620 sets maxFrames to 621,
            // which makes it the last frame.
            if (elapsed >= run.seconds) nme::testing::libOptions().maxFrames = i + 1;
        }
        // The shot is taken inside the last frame's hook: with --frames 300 that is index 300.
        if (!run.shot.empty() && i + 1 == nme::testing::libOptions().maxFrames) shoot(run.shot);
        // These are taken again after the shot and the bookkeeping above, so the hook's own time
        // and allocations do not count towards the next frame.
        allocsBefore = g_allocations.load(std::memory_order_relaxed);
        last = Clock::now();
        lastCpu = threadCpuMs();
    };

    rt::registerModules(app::programModules());
    // Every module is registered before any is initialised, in programModules order: the
    // framework, then the scene, then the application.
    rt::initModules(app::programModules());
    try {
        NmeRendererConfig cfg{};
        // A soft backend that presents through GL selects NME_RENDERER_SOFT, and any other soft
        // run selects the surface variant. "gl" selects GL, and no option leaves the choice to
        // AUTO.
        cfg.backend = run.renderer == "soft" ? (run.present == "gl" ? NME_RENDERER_SOFT : NME_RENDERER_SOFT_SURFACE)
                      : run.renderer == "gl" ? NME_RENDERER_GL
                                             : NME_RENDERER_AUTO;
        cfg.threads = run.threads;
        // Only "over" selects the bottom-up order. "under" and no option keep the default.
        cfg.backToFront = run.order == "over";
        nme::native().rendererConfigure(&cfg);
        // Returns once the framework stops after maxFrames frames. The hook above has collected
        // every sample by then.
        app::ApplicationMain::main();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "frame_bench: %s\n", e.what());
        return 1;
    }
    // The total runs from the end of the warm-up frame to the end of the last hook call.
    const double total = std::chrono::duration<double>(last - begin).count();
    std::printf("particles %d, frames %zu after a warm-up frame, %.1f s\n", run.particles, whole.size(), total);
    printStats("frame step (move + add)", step);
    printStats("Graphics.drawTiles", draw);
    printStats("render + swap", render);
    printStats("whole frame", whole);
    printStats("whole frame, main CPU", cpu);
    if (soft) {
        std::printf("  software stages\n");
        printStats("  set-up", stages.setup);
        printStats("  binning", stages.binning);
        printStats("  rasterising", stages.raster);
        printStats("    start + resolve, all workers", stages.resolve);
        printStats("    jobs, all workers", stages.busy);
        // The share has no unit, so blanks take the place of "ms".
        printStats("    pool busy, share", stages.share, "  ");
        printStats("    main thread waiting", stages.mainWait);
        printStats("  presentation", stages.present);
    } else {
        printStats("presentation (swap)", stages.present);
    }
    std::printf("  frames per second %.1f\n", total > 0 ? static_cast<double>(whole.size()) / total : 0.0);
    std::printf("  peak memory %.1f MiB", peakKiB() / 1024.0);
    // In a run shorter than 5 s, peakAt5 stays 0 and the growth printed equals the whole peak.
    if (run.seconds > 0) std::printf(" (at 5 s %.1f MiB, growth %.0f KiB)", peakAt5 / 1024.0, double(peakKiB() - peakAt5));
    std::printf("\n  frames after the first that allocated: %zu", allocFrames.size());
    if (!allocFrames.empty()) std::printf(" (first: frame %llu)", static_cast<unsigned long long>(allocFrames.front()));
    std::printf("\n");
    std::fflush(stdout);
    return 0;
}

// [SECTION] Options ------------------------------------------------------------------

int respawn(int particles, const std::vector<std::string>& rest) {
    // Each count runs in a process of its own, started from this same executable through
    // /proc/self/exe. Its heap, statics and peak memory therefore start fresh, and the remaining
    // options come after the count.
    std::vector<std::string> args = {"frame_bench", "--particles", std::to_string(particles)};
    args.insert(args.end(), rest.begin(), rest.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    // Failure to spawn, or a child that did not exit normally, gives 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Run run;
    bool single = false;
    std::vector<std::string> rest;  // every option but --particles, for the per-count runs
    // Options are read in pairs. Every option except --help takes a value, so a lone option at the
    // end is an error.
    for (int i = 1; i < argc; i += 2) {
        const std::string o = argv[i];
        if (o == "--help" || o == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (i + 1 == argc) {
            std::fprintf(stderr, "frame_bench: %s needs a value (see --help)\n", o.c_str());
            return 2;
        }
        const std::string v = argv[i + 1];
        if (o == "--particles") {
            // --particles is kept out of `rest`, so a respawned child receives only the count
            // respawn gives it.
            run.particles = std::atoi(v.c_str()), single = true;
            continue;
        }
        if (o == "--frames") run.frames = std::atol(v.c_str());
        else if (o == "--seconds") run.seconds = std::atof(v.c_str());
        else if (o == "--renderer") run.renderer = v;
        else if (o == "--present") run.present = v;
        else if (o == "--threads") run.threads = std::atoi(v.c_str());
        else if (o == "--order") run.order = v;
        else if (o == "--seed") run.seed = std::atoll(v.c_str());
        else if (o == "--advance") run.advance = std::atol(v.c_str());
        else if (o == "--shot") run.shot = v;
        else {
            std::fprintf(stderr, "frame_bench: unknown option %s (see --help)\n", o.c_str());
            return 2;
        }
        rest.push_back(o), rest.push_back(v);
    }
    if (!run.renderer.empty() && run.renderer != "soft" && run.renderer != "gl") {
        std::fprintf(stderr, "frame_bench: --renderer takes soft or gl\n");
        return 2;
    }
    if (!run.present.empty() && run.present != "surface" && run.present != "gl") {
        std::fprintf(stderr, "frame_bench: --present takes surface or gl\n");
        return 2;
    }
    // --present is accepted only with exactly --renderer soft.
    if (!run.present.empty() && run.renderer != "soft") {
        std::fprintf(stderr, "frame_bench: --present goes with --renderer soft\n");
        return 2;
    }
    if (!run.order.empty() && run.order != "under" && run.order != "over") {
        std::fprintf(stderr, "frame_bench: --order takes under or over\n");
        return 2;
    }
    if (single) return runOne(run);
    int rc = 0;
    // The exit codes are ORed together, so any failing count makes the result non-zero: 1 | 2
    // gives 3.
    for (int n : {10000, 40000, 100000}) rc |= respawn(n, rest);
    return rc;
}
