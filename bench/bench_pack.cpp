// bench_pack.cpp: the tile batch packer at the program's load: 40,000 groups of 9 values
// (flags 15, smoothing on) packed by one Tilesheet.drawTiles after a Graphics.clear, as the
// frame step does every frame. Target: at most 0.5 ms per frame on one core.
// The frame as a whole (moving the particles, rendering) is measured elsewhere.
#include <benchmark/benchmark.h>

#include <random>

#include "nme/bitmap.hpp"
#include "nme/geom.hpp"
#include "nme/graphics.hpp"
#include "nme/tilesheet.hpp"
#include "runtime/array.hpp"

namespace {

// Groups as the particles write them: positions in the window, scale, a rotation that has
// been accumulating for a while, tint and alpha in 0..1.
rt::Ref<rt::FloatArray> programData(size_t groups) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    auto data = rt::make<rt::FloatArray>();
    data->items.reserve(groups * 9);
    for (size_t i = 0; i < groups; ++i)
        data->items.insert(data->items.end(), {u(rng) * 800, u(rng) * 600, 0, 0.5 + u(rng), u(rng) * 200 - 100,
                                               u(rng), u(rng), u(rng), u(rng)});
    return data;
}

void BM_PackProgramBatch(benchmark::State& state) {
    const size_t groups = static_cast<size_t>(state.range(0));
    auto sheet = rt::make<nme::Tilesheet>(rt::make<nme::BitmapData>(32, 32, true, 0u));
    sheet->addTileRect(rt::make<nme::Rectangle>(0, 0, 32, 32), rt::make<nme::Point>(16, 16));
    auto g = rt::make<nme::Graphics>();
    auto data = programData(groups);
    for (auto _ : state) {
        g->clear();
        sheet->drawTiles(g, data, true, 15);
        benchmark::DoNotOptimize(g->batch(g->commands()[0]).tiles().data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(groups));
    state.counters["target_ms"] = 0.5;
}
BENCHMARK(BM_PackProgramBatch)->Arg(40000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
