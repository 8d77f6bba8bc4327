// The digitiser's captures of the simulated DUT through the whole path
// (board driver, SPI client, driver, board bus, soft core streams, sample
// device) on the fake clock: one default nine-stage spectrum capture
// (expected at most 10 ms on the CI host), the stage generator alone
// (expected at least 2 M bins/s) and a time-domain capture of 2,097,152
// samples per channel (expected at most 0.5 s).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_digitiser.h"
#include "sim/dut_model.h"
#include "sim/flash_model.h"

namespace {

// Flash A with images to boot from.
void bootImages()
{
    if (SimFlash* flash = simFlash_create(SimFlashFamily::S25FL, tolv_path(TOLV_PATH_SIM_ADFPGA_FLASH_A))) {
        simFlash_program(flash, 0, {'F', '0'});
        simFlash_program(flash, TOLV_ADFPGA_2_SOFTCORE_ADDRESS, {'S', '0'});
        simFlash_destroy(flash);
    }
}

// The board with both channels locked on the DUT at 40 dB IF gain.
struct Digitiser : BenchDigitiser {
    Digitiser() : BenchDigitiser("tolv-capture-bench", bootImages)
    {
        const double fd = dutModel_settings().frequencyHz;
        for (int x = 0; x < DUT_CHANNELS; x++) {
            dutModel_editChannel(x, [fd](DutChannelState& c) {
                c.mixerHarmonic = 1;
                c.lo1Hz = fd;
                c.tuneVoltage = DUT_TUNE_CENTRE_V;
                c.ifGainDb = 40;
            });
            dutModel_editChannel(x, [](DutChannelState& c) { c.loopClosed = true; });
        }
    }
};

void BM_DefaultNineStageCapture(benchmark::State& state)
{
    Digitiser d;
    for (auto _ : state) {
        if (TOLV_ADFPGA_captureFdSamples(&d.board) != 0)
            state.SkipWithError("the capture did not start");
        int bytes = 0;
        for (int stage = 0; stage < TOLV_ADFPGA_STAGES; stage++) {
            void* buffer = nullptr;
            int result = 0;
            bytes += TOLV_ADFPGA_getFdBuffer(&d.board, stage, &buffer, &result);
            if (result != 0)
                state.SkipWithError("a stage failed");
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_DefaultNineStageCapture)->Unit(benchmark::kMillisecond);

void BM_StageGenerator(benchmark::State& state)
{
    Digitiser d;
    const int bins = 4096;
    std::vector<float> out(2 * bins);
    for (auto _ : state) {
        dutModel_stageSpectrum(DutSpectrumMode::Cross, bins, 20833, 250e6, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bins/s"] = benchmark::Counter(double(state.iterations()) * bins, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StageGenerator)->Unit(benchmark::kMicrosecond);

void BM_TimeDomainCapture2M(benchmark::State& state)
{
    Digitiser d;
    TOLV_ADFPGA_setTdSamplesCount(&d.board, 2'097'152);
    TOLV_ADFPGA_setTdDivider(&d.board, 8);
    dutModel_editChannel(0, [](DutChannelState& c) { c.lo1Hz -= 500e3; });  // a beat on A
    for (auto _ : state) {
        if (TOLV_ADFPGA_captureTdSamples(&d.board) != 0 || TOLV_ADFPGA_getTdBufferSize(&d.board, 0) != 2'097'152)
            state.SkipWithError("the capture failed");
    }
}
BENCHMARK(BM_TimeDomainCapture2M)->Unit(benchmark::kMillisecond);

}  // namespace
