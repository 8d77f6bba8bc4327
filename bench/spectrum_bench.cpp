// The cross-spectrum measurement's inner loop and its publication on the
// measurement thread's budget. One capture's bins of the default plan's
// stages (8 bytes per bin) interpolated onto a grid and added to the two
// double accumulators, for the 721-point grid, the FFT-bin grid of that
// plan and an 82,000-point grid; each pass is timed beside a plain copy of
// the same bytes (the bins read, the accumulators read and written), which
// stands for this machine's memory bandwidth at that size: within 3x of
// it is expected. Then one publication of 721 points. The spectrum mode's
// chunk: the magnitudes of its two captures of 4,096 bins, timed beside a
// plain copy of the same bytes (within 3x expected), and the fold of the
// chunk's 1,954 bins into the output points (the whole chunk under 0.2 ms
// expected). Every benchmark reports its heap calls and pool bytes (0
// expected). Last, a client's view of one default spectrum run on the
// simulated analyser: tolvmain on a fresh root (made and started, *RST and
// the mode outside the timing), INIT and the wait for the whole run until
// the error queue's answer, its label (0 is a run that ended well).
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_stage_bins.h"
#include "bench/scpi_bench_heap.h"
#include "bench/whole_program.h"
#include "core/zrmem.h"
#include "device/device_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/pn_crosscorr.h"
#include "measure/spec_measure.h"
#include "measure/staging.h"

namespace {

// The default plan's stage buffers (bench_stage_bins.h).
void engineOnce()
{
    static bool done = [] {
        initMeasurementConfiguration(nullptr);
        // No restaging by the grid: the plan is the one built here.
        measurement_mode.store(int(MeasurementMode::BN));
        staging_planNineStages(&meas_data.stagePlan, 10.0, 100);
        benchStageBins_fill(meas_data.stagePlan);
        configPN.frequency = 1e9;
        configPN.kphiA = configPN.kphiB = 12288.0;
        configPN.gain = 40.0;
        return true;
    }();
    (void)done;
}

// The grid of the argument: 0 the FFT bins, else that many log points.
void makeGrid(int points)
{
    PnConfig& p = configPN;
    p.offsetMin = 10.0;
    p.offsetMax = 1e8;
    if (points == 0) {
        p.pointsPerDecade = 0;
        prepareOutputArrays(nullptr, &meas_data.stagePlan);
        return;
    }
    p.pointsPerDecade = 120;
    prepareOutputArrays(nullptr, &meas_data.stagePlan);
    meas_data.pointCount = points;
    for (int i = 0; i < points; i++)
        meas_data.offsetGrid[i] = float(10.0 * std::pow(1e7, i / double(points - 1)));
}

// Argument: grid points (0: the FFT bins of the plan).
void BM_AccumulateCapture(benchmark::State& state)
{
    engineOnce();
    makeGrid(int(state.range(0)));
    const int n = meas_data.pointCount;
    BenchPlainCopy copy(benchStageBins, meas_data.stagePlan.stageCount, n);
    using Clock = std::chrono::steady_clock;
    Clock::duration accumulating{}, copying{};
    scpi_bench::countingHeapAndPool(state, [&] {
        const auto a = Clock::now();
        pn_crosscorr_accumulateCapture(nullptr, &meas_data.stagePlan);
        const auto b = Clock::now();
        copy.run(meas_data.accumulators[0], meas_data.accumulators[1]);
        const auto c = Clock::now();
        accumulating += b - a;
        copying += c - b;
    });
    state.counters["points"] = n;
    state.counters["over_copy"] = double(accumulating.count()) / double(copying.count() ? copying.count() : 1);
}
BENCHMARK(BM_AccumulateCapture)->Arg(721)->Arg(0)->Arg(int(MEAS_MAX_POINTS))->Unit(benchmark::kMicrosecond);

void BM_Publication721(benchmark::State& state)
{
    engineOnce();
    makeGrid(721);
    pn_crosscorr_accumulateCapture(nullptr, &meas_data.stagePlan);
    scpi_bench::countingHeapAndPool(state, [&] {
        std::lock_guard<std::mutex> results(meas_data.resultsMutex);
        pn_crosscorr_publish(nullptr, 29.54, 1, 100, 10);
        benchmark::DoNotOptimize(meas_data.pnTrace);
    });
}
BENCHMARK(BM_Publication721)->Unit(benchmark::kMicrosecond);

// One chunk of the default spectrum run (950-1050 MHz, 1,000 points).
void BM_SpectrumChunk(benchmark::State& state)
{
    engineOnce();
    const SpecPlan plan = spec_measure_plan(950e6, 1050e6, 200e3);
    const int points = 1000;
    MeasData& m = meas_data;
    for (int k = 0; k < points; k++) {
        m.specFrequencies[k] = float(k * 100e3);
        m.specSum[k] = 0.0f;
    }
    for (int k = 0; k < plan.bins; k++)
        m.specBinOffsets[k] = k * plan.binWidth;
    std::vector<float> captures[2];
    for (std::vector<float>& bins : captures) {
        bins.resize(2 * size_t(plan.bins));
        for (size_t j = 0; j < bins.size(); j++)
            bins[j] = float(1e-3 / (1.0 + double(j % 97)));
    }
    const size_t bytes = captures[0].size() * sizeof(float);
    std::vector<char> copies[2] = {std::vector<char>(bytes), std::vector<char>(bytes)};
    SpecFold fold = spec_measure_foldOf(plan, 950e6, 1050e6, points);
    using Clock = std::chrono::steady_clock;
    Clock::duration magnitudes{}, copying{}, folding{};
    scpi_bench::countingHeapAndPool(state, [&] {
        const auto a = Clock::now();
        spec_measure_magnitudes(captures[0].data(), plan.bins, plan.bins, m.specMagnitude1);
        spec_measure_magnitudes(captures[1].data(), plan.bins, plan.bins, m.specMagnitude2);
        const auto b = Clock::now();
        memcpy(copies[0].data(), captures[0].data(), bytes);
        memcpy(copies[1].data(), captures[1].data(), bytes);
        const auto c = Clock::now();
        fold.point = 0;
        spec_measure_fold(fold, 950e6, plan.chunkBins, m.specMagnitude1, 11, m.specMagnitude2, 21, false);
        const auto d = Clock::now();
        benchmark::DoNotOptimize(copies[0].data());
        benchmark::DoNotOptimize(copies[1].data());
        benchmark::DoNotOptimize(m.specSum);
        magnitudes += b - a;
        copying += c - b;
        folding += d - c;
    });
    const double iterations = double(state.iterations() ? state.iterations() : 1);
    state.counters["bins"] = plan.bins;
    state.counters["folded"] = plan.chunkBins;
    state.counters["over_copy"] = double(magnitudes.count()) / double(copying.count() ? copying.count() : 1);
    state.counters["chunk_us"] =
        std::chrono::duration<double, std::micro>(magnitudes + folding).count() / iterations;
}
BENCHMARK(BM_SpectrumChunk)->Unit(benchmark::kMicrosecond);

void BM_DefaultSpectrumRun(benchmark::State& state)
{
    wholeProgram_clientRun(state, "*RST;:SENS:MODE SPEC;*OPC?\n", "INIT\nCALC:SPEC:WAIT ALL\nSYST:ERR?\n", 660000);
}
BENCHMARK(BM_DefaultSpectrumRun)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
