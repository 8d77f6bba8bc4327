// What the cross-spectrum benchmarks share: one capture's stage bins of a
// plan, filled with a slowly varying spectrum, behind the digitiser's
// spectrum operations; and their yardstick, a plain copy of the bytes an
// inner loop touches (the stage bins read, both accumulators read and
// written), which stands for this machine's memory bandwidth at that size.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "device/device_table.h"
#include "measure/meas_records.h"

inline std::vector<float> benchStageBins[MEAS_MAX_STAGES];

// The plan's stages filled (its FFT sizes in bins) and the spectrum
// operations bound to them.
inline void benchStageBins_fill(const StagePlan& plan)
{
    for (int k = 0; k < plan.stageCount; k++) {
        benchStageBins[k].resize(size_t(2 * plan.stageFftSize[k]));
        for (size_t j = 0; j < benchStageBins[k].size(); j++)
            benchStageBins[k][j] = float(1e-10 / (1.0 + double(j)));
    }
    Device_getPhaseNoiseFdBuffer = [](DeviceRecord*, int stage, void** buffer, int* result) {
        if (result)
            *result = 0;
        *buffer = benchStageBins[stage].data();
        return int32_t(benchStageBins[stage].size() * sizeof(float));
    };
    Device_getFdSamplesCount = [](DeviceRecord*, int stage) { return uint32_t(benchStageBins[stage].size() / 2); };
    Device_getFdSamplingFreq = [](DeviceRecord*, int stage) { return meas_data.stagePlan.stageSampleRate[stage]; };
}

class BenchPlainCopy {
public:
    // stages buffers of bins, accumulators of n points each.
    BenchPlainCopy(const std::vector<float>* bins, int stages, int n) : bins_(bins), stages_(stages), n_(n)
    {
        size_t bytes = 0;
        for (int k = 0; k < stages; k++)
            bytes += bins[k].size() * sizeof(float);
        binCopy_.resize(bytes);
        accumulatorCopy_.resize(size_t(2 * n));
    }
    void run(double* re, double* im)
    {
        size_t at = 0;
        for (int k = 0; k < stages_; k++) {
            const size_t size = bins_[k].size() * sizeof(float);
            memcpy(binCopy_.data() + at, bins_[k].data(), size);
            at += size;
        }
        const size_t n = size_t(n_);
        memcpy(accumulatorCopy_.data(), re, sizeof(double) * n);
        memcpy(accumulatorCopy_.data() + n, im, sizeof(double) * n);
        memcpy(re, accumulatorCopy_.data(), sizeof(double) * n);
        memcpy(im, accumulatorCopy_.data() + n, sizeof(double) * n);
        benchmark::DoNotOptimize(binCopy_.data());
        benchmark::DoNotOptimize(re);
    }

private:
    const std::vector<float>* bins_;
    int stages_;
    int n_;
    std::vector<char> binCopy_;
    std::vector<double> accumulatorCopy_;
};
