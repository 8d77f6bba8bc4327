// The TOLV3500 family's transforms: the beat check (a 4096-point plan made,
// executed and destroyed per call, its two FFTW buffers of about 64 KB held
// only for the call), fft2 of 256 points over 64 segments, and a whole
// phase-noise measurement of 3 stages (524,288 samples, 64 averages) on
// prepared buffers. Expected on the CI host: well under 1 ms, 1 ms, 50 ms.
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "device/device_table.h"
#include "measure/fftw_plan.h"
#include "measure/pn_fsearch_3500.h"
#include "measure/pn_measure_tolv3500.h"

namespace {

// The board's buffers per stage: white noise common to both channels, or
// a beat in stage 0 for the beat check.
std::vector<uint16_t> buffers[2][3];
ZrFrequency rate = {4'166'666, 0};
unsigned asked = 0;

void fill(bool beat)
{
    std::mt19937 random(1);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int s = 0; s < 3; s++) {
        const size_t n = beat ? 4096 : size_t(524288 >> (3 * s));
        buffers[0][s].resize(n);
        for (size_t i = 0; i < n; i++)
            buffers[0][s][i] = beat ? uint16_t(0x8000 + 8000 * std::sin(2 * M_PI * 0.0244 * double(i)))
                                    : uint16_t(0x8000 + 400 * gauss(random));
        buffers[1][s] = buffers[0][s];
    }
}

int setSamples(DeviceRecord*, unsigned n)
{
    asked = n;
    return 0;
}
int getValid(DeviceRecord*)
{
    return int(asked);
}
int32_t getFbuffer(DeviceRecord*, int channel, int stage, uint16_t** samples)
{
    std::vector<uint16_t>& b = buffers[channel ? 1 : 0][stage < 3 ? stage : 2];
    *samples = b.data();
    return int32_t(b.size() * 2);
}
ZrFrequency* getRate(DeviceRecord*)
{
    return &rate;
}
int selected(DeviceRecord*)
{
    return 1;
}

void bindDevice(bool beat)
{
    fill(beat);
    Device_setPhaseNoiseSamples = setSamples;
    Device_getPhaseNoiseValidSamplesCount = getValid;
    Device_getPhaseNoiseFbuffer = getFbuffer;
    Device_getPhaseNoiseSamplingFrequency = getRate;
    Device_isPhaseNoiseAlgBoardASelected = selected;
}

void BM_CheckBeat(benchmark::State& state)
{
    bindDevice(true);
    ZrFrequency beat;
    for (auto _ : state)
        benchmark::DoNotOptimize(pn_measure_checkBeat(nullptr, 0, &beat));
    device_table_reset();
}
BENCHMARK(BM_CheckBeat)->Unit(benchmark::kMicrosecond);

void BM_CrossSpectrum256x64(benchmark::State& state)
{
    bindDevice(false);
    meas3500_config.averages = 64;
    const int total = 255 + 64 * 85;  // exactly 64 segments
    for (auto _ : state) {
        fftw_complex* cross = nullptr;
        benchmark::DoNotOptimize(
            pn_measure_tolv3500_fft2(nullptr, buffers[0][0].data(), buffers[1][0].data(), total, 256, 3, &cross));
        fftw_free(cross);
    }
    device_table_reset();
}
BENCHMARK(BM_CrossSpectrum256x64)->Unit(benchmark::kMicrosecond);

void BM_PhaseNoise3Stages(benchmark::State& state)
{
    bindDevice(false);
    meas3500_config = {.frequency = 100e6, .averages = 64, .pointsPerDecade = 10, .offsetMin = 1000.0,
                       .offsetMax = 1e6, .spotFrequency = 10e3, .loopBandwidth = 0.0, .autoLoopBandwidth = 1};
    meas3500_data.kphiA = meas3500_data.kphiB = 0.1;
    for (auto _ : state)
        benchmark::DoNotOptimize(pn_measure_tolv3500_measurePhaseNoise(nullptr));
    device_table_reset();
}
BENCHMARK(BM_PhaseNoise3Stages)->Unit(benchmark::kMillisecond);

}  // namespace
