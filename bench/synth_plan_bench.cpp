// The board-3 synthesiser's planners through the whole path: one integer-N
// plan (3 GHz, band 2: R 1, N 2, D 3 with the NCO as LO2) and one
// fractional plan (3 GHz, band 2: D 6 with the NCO clocking the loop), each
// with its frames to the simulated synthesiser board, its IO updates and
// its lock wait, on the fake clock (the waits of the lock and the dividers
// advance it without sleeping). The board records are static: a plan
// allocates nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "device/device_config.h"
#include "hw/analyser/tolv_is.h"
#include "hw/spi/zrspi.h"
#include "platform/clock.h"
#include "platform/instrument_paths.h"
#include "sim/instrument.h"

namespace {
// A root of its own whose code names board-3 synthesisers.
struct CodeRoot {
    std::string path;
    CodeRoot()
    {
        char tmpl[] = "/tmp/tolv-synth-bench-XXXXXX";
        path = mkdtemp(tmpl);
        setenv("TOLV_ROOT", path.c_str(), 1);
        tolv_paths_reset();
        const char* sn = tolv_path(TOLV_PATH_DEV_SN);
        std::filesystem::create_directories(std::filesystem::path(sn).parent_path());
        if (FILE* f = fopen(sn, "w")) {
            fputs("200-000000E00-0000\n", f);
            fclose(f);
        }
        device_config_readSN();
    }
    ~CodeRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        unsetenv("TOLV_ROOT");
        tolv_paths_reset();
    }
};

SynthBoard board;

void planLoop(benchmark::State& state, bool integer)
{
    CodeRoot root;
    platform_clock_setFake(true, 1'000'000'000);
    SimInstrumentOptions options;
    sim_instrument_powerUp(options);
    if (zrspiOpen() != 0) {
        state.SkipWithError("zrspiOpen failed");
    } else {
        TOLV_IS_init(&board, 0, 7);
        TOLV_IS_2A_enableRf(&board);
        const ZrFrequency f{3'000'000'000, 0};
        for (auto _ : state) {
            const int rc = integer ? TOLV_IS_setFrequency(&board, &f, 2) : TOLV_IS_setFRACFrequency(&board, &f, 2);
            if (rc != 0) {
                state.SkipWithError("the plan failed");
                break;
            }
        }
    }
    zrspiClose();
    sim_instrument_powerDown();
    platform_clock_setFake(false);
}

void BM_IntegerPlan3GHz(benchmark::State& state)
{
    planLoop(state, true);
}
BENCHMARK(BM_IntegerPlan3GHz)->Unit(benchmark::kMicrosecond);

void BM_FractionalPlan3GHz(benchmark::State& state)
{
    planLoop(state, false);
}
BENCHMARK(BM_FractionalPlan3GHz)->Unit(benchmark::kMicrosecond);
}  // namespace
