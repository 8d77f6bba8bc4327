// The yardstick of the cross-spectrum inner loops: a plain copy of the
// bytes such a loop touches (the stage bins read, both accumulators read
// and written), which stands for this machine's memory bandwidth at that
// size.
#pragma once

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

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
