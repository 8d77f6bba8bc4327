// The phase-noise post-processing on the measurement thread's budget: the
// spur detector (about n x w float operations), smoothing by running sums
// (its cost must not grow with the aperture; each pass is compared with a
// plain copy of the same trace bytes, which stands for this machine's
// memory bandwidth at that size) and the statistics of a 721-point trace.
// Every benchmark reports its heap calls and pool bytes (0 expected).
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/scpi_bench_heap.h"
#include "core/zrmem.h"
#include "measure/meas_records.h"
#include "measure/pn_results.h"
#include "measure/spur_detector.h"

namespace {

// The engine's buffers and table, once (no device: its slots answer their
// defaults, and the prescaler 0 counts as 1).
void engineOnce()
{
    static bool done = [] {
        initMeasurementConfiguration(nullptr);
        configPN.frequency = 1e9;
        return true;
    }();
    (void)done;
}

// A noise trace of n points on a log grid from 10 Hz to 100 MHz with a
// spur every 97 points.
struct Trace {
    std::vector<float> grid, levels;
    explicit Trace(int n) : grid(size_t(n)), levels(size_t(n))
    {
        srand(1);
        for (int i = 0; i < n; i++) {
            grid[size_t(i)] = float(10.0 * std::pow(1e7, i / double(n - 1)));
            levels[size_t(i)] = -100.0f - 20.0f * float(i) / float(n) + float(rand() % 100) * 0.01f;
            if (i % 97 == 50)
                levels[size_t(i)] += 15.0f;
        }
    }
};

void BM_SpurDetector(benchmark::State& state)
{
    engineOnce();
    const int n = int(state.range(0));
    const Trace t(n);
    std::vector<float> work(static_cast<size_t>(n));
    scpi_bench::countingHeapAndPool(state, [&] {
        memcpy(work.data(), t.levels.data(), sizeof(float) * size_t(n));
        spur_detector_detectSpurs(nullptr, work.data(), t.grid.data(), n);
        benchmark::DoNotOptimize(meas_data.spurCount);
    });
    state.counters["spurs"] = meas_data.spurCount;
}
BENCHMARK(BM_SpurDetector)->Arg(721)->Arg(82000)->Unit(benchmark::kMicrosecond);

// Arguments: points, aperture in hundredths of a percent.
void BM_Smoothing(benchmark::State& state)
{
    engineOnce();
    const int n = int(state.range(0));
    const double aperture = double(state.range(1)) / 100.0;
    const Trace t(n);
    std::vector<float> trace = t.levels;
    std::vector<float> copy(static_cast<size_t>(n));
    using Clock = std::chrono::steady_clock;
    Clock::duration smoothing{}, copying{};
    scpi_bench::countingHeapAndPool(state, [&] {
        const auto a = Clock::now();
        pn_smoothTrace(trace.data(), SMOOTHED, n, aperture);
        const auto b = Clock::now();
        memcpy(copy.data(), trace.data(), sizeof(float) * size_t(n));
        const auto c = Clock::now();
        benchmark::DoNotOptimize(copy.data());
        smoothing += b - a;
        copying += c - b;
    });
    state.counters["over_copy"] = double(smoothing.count()) / double(copying.count() ? copying.count() : 1);
}
BENCHMARK(BM_Smoothing)
    ->Args({721, 10})
    ->Args({721, 100})
    ->Args({721, 2000})
    ->Args({82000, 10})
    ->Args({82000, 100})
    ->Args({82000, 2000})
    ->Unit(benchmark::kMicrosecond);

void BM_Statistics721(benchmark::State& state)
{
    engineOnce();
    const Trace t(721);
    memcpy(meas_data.offsetGrid, t.grid.data(), sizeof(float) * 721);
    memcpy(meas_data.pnTrace, t.levels.data(), sizeof(float) * 721);
    meas_data.pointCount = 721;
    configPN.statisticsStart = 1000.0;
    configPN.statisticsStop = 1e6;
    scpi_bench::countingHeapAndPool(state, [&] {
        for (int statistic = PN_STAT_JITTER; statistic <= PN_STAT_RESIDUAL_FM; statistic++)
            benchmark::DoNotOptimize(calculateStatistics(nullptr, statistic));
    });
}
BENCHMARK(BM_Statistics721)->Unit(benchmark::kMicrosecond);

}  // namespace
