// The amplitude- and frequency-noise captures' inner loop and their
// publication on the measurement thread's budget. One capture of the
// six-stage plan (10 Hz minimum, 8 bytes per bin) subsampled onto the AN
// grid of 1,201 points and added to two double accumulators, AN's nearest
// bins and FN's bins times their stage's correction; each pass is timed
// beside a plain copy of the same bytes (the bins read, the accumulators
// read and written), which stands for this machine's memory bandwidth at
// that size: within 3x of it is expected, and well under 1 ms. Then one
// publication of each mode without the spur detector. Every benchmark
// reports its heap calls and pool bytes (0 expected).
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_stage_bins.h"
#include "bench/scpi_bench_heap.h"
#include "core/zrmem.h"
#include "device/device_table.h"
#include "measure/an_measure.h"
#include "measure/fn_measure.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/pn_crosscorr.h"
#include "measure/staging.h"

namespace {

double fdCorrection(DeviceRecord*, int stage)
{
    return 1.0 + 0.125 * stage;
}

// The AN record's grid on the plan built here (no restaging in AN mode).
void engineOnce()
{
    static bool done = [] {
        initMeasurementConfiguration(nullptr);
        measurement_mode.store(int(MeasurementMode::AN));
        configPNPtr = &configAN.configPN;
        staging_planNineStages(&meas_data.stagePlan, 10.0, 100);
        benchStageBins_fill(meas_data.stagePlan);
        Device_getFdStageScalingCorrection = fdCorrection;
        PnConfig& p = configAN.configPN;
        p.offsetMin = 10.0;
        p.offsetMax = 4e7;
        p.pointsPerDecade = 200;
        p.spurOmission = 0;
        p.smoothing = 0;
        p.frequency = 1e9;
        prepareOutputArrays(nullptr, &meas_data.stagePlan);
        return true;
    }();
    (void)done;
}

// Argument: 0 AN, 1 FN.
void BM_SubsampleCapture(benchmark::State& state)
{
    engineOnce();
    const bool fn = state.range(0) != 0;
    const int n = meas_data.pointCount;
    BenchPlainCopy copy(benchStageBins, meas_data.stagePlan.stageCount, n);
    using Clock = std::chrono::steady_clock;
    Clock::duration subsampling{}, copying{};
    scpi_bench::countingHeapAndPool(state, [&] {
        const auto a = Clock::now();
        if (fn) {
            int error = 0;
            fn_subsampleFdBuffer(nullptr, meas_data.accumulators[0], meas_data.accumulators[1], n, &error);
        } else {
            subsampleFdBuffer(nullptr, meas_data.accumulators[0], meas_data.accumulators[1], n);
        }
        const auto b = Clock::now();
        copy.run(meas_data.accumulators[0], meas_data.accumulators[1]);
        const auto c = Clock::now();
        subsampling += b - a;
        copying += c - b;
    });
    state.counters["points"] = n;
    state.counters["over_copy"] = double(subsampling.count()) / double(copying.count() ? copying.count() : 1);
}
BENCHMARK(BM_SubsampleCapture)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Argument: 0 AN (dithering on: both settings), 1 FN.
void BM_Publication(benchmark::State& state)
{
    engineOnce();
    const int n = meas_data.pointCount;
    for (double* accumulator : meas_data.accumulators)
        for (int i = 0; i < n; i++)
            accumulator[i] = 1e-9 * (1.0 + 1e-3 * i);
    CaptureLoopSettings s;
    s.mode = state.range(0) != 0 ? NoiseMode::FN : NoiseMode::AN;
    s.ditherMode = AN_IF_DITHER_RANDOM;
    s.scaling1Db = -10.0;
    s.scaling2Db = -11.0;
    s.fs0 = 250e6;
    int iteration = 0;
    scpi_bench::countingHeapAndPool(state, [&] {
        std::lock_guard<std::mutex> results(meas_data.resultsMutex);
        noise_publish(nullptr, s, ++iteration, 100);
        benchmark::DoNotOptimize(meas_data.pnTrace);
    });
    state.counters["points"] = n;
}
BENCHMARK(BM_Publication)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
