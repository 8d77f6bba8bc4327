// The synthesiser boards' planners through the whole path: board 3's
// integer-N plan (3 GHz, band 2: R 1, N 2, D 3 with the NCO as LO2) and
// fractional plan (3 GHz, band 2: D 6 with the NCO clocking the loop);
// board 4's dual-IF plan (3 GHz, band 2: R 2, N 3, divider 4, the NCO as
// LO2, with the LMX2820's calibration) and a whole VCO calibration run
// (1131 points in each of its two sweeps, both tables saved; its printout
// goes to /dev/null). Each with its frames to the simulated synthesiser
// board, its IO updates and its waits on the fake clock (they advance it
// without sleeping). The board records are static: a plan allocates
// nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "device/device_config.h"
#include "hw/analyser/tolv_is.h"
#include "hw/spi/zrspi.h"
#include "platform/clock.h"
#include "platform/instrument_paths.h"
#include "sim/instrument.h"

namespace {
// A root of its own whose code names the synthesisers of a generation.
struct CodeRoot {
    std::string path;
    explicit CodeRoot(const char* code)
    {
        char tmpl[] = "/tmp/tolv-synth-bench-XXXXXX";
        path = mkdtemp(tmpl);
        setenv("TOLV_ROOT", path.c_str(), 1);
        tolv_paths_reset();
        const char* sn = tolv_path(TOLV_PATH_DEV_SN);
        std::filesystem::create_directories(std::filesystem::path(sn).parent_path());
        if (FILE* f = fopen(sn, "w")) {
            fputs(code, f);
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

constexpr const char* BOARD3_CODE = "200-000000E00-0000\n";
constexpr const char* BOARD4_CODE = "200-00A000G00-0000\n";

// The board powered up on its code, RF on; body runs once per iteration
// and answers 0.
template <typename Body>
void onBoard(benchmark::State& state, const char* code, uint32_t version, Body body)
{
    CodeRoot root(code);
    platform_clock_setFake(true, 1'000'000'000);
    SimInstrumentOptions options;
    sim_instrument_powerUp(options);
    if (zrspiOpen() != 0) {
        state.SkipWithError("zrspiOpen failed");
    } else {
        TOLV_IS_init(&board, 0, version);
        TOLV_IS_2A_enableRf(&board);
        for (auto _ : state) {
            if (body() != 0) {
                state.SkipWithError("the plan failed");
                break;
            }
        }
    }
    zrspiClose();
    sim_instrument_powerDown();
    platform_clock_setFake(false);
}

const ZrFrequency THREE_GHZ{3'000'000'000, 0};

void BM_IntegerPlan3GHz(benchmark::State& state)
{
    onBoard(state, BOARD3_CODE, 7, [] { return TOLV_IS_setFrequency(&board, &THREE_GHZ, 2); });
}
BENCHMARK(BM_IntegerPlan3GHz)->Unit(benchmark::kMicrosecond);

void BM_FractionalPlan3GHz(benchmark::State& state)
{
    onBoard(state, BOARD3_CODE, 7, [] { return TOLV_IS_setFRACFrequency(&board, &THREE_GHZ, 2); });
}
BENCHMARK(BM_FractionalPlan3GHz)->Unit(benchmark::kMicrosecond);

void BM_Board4DualIfPlan3GHz(benchmark::State& state)
{
    onBoard(state, BOARD4_CODE, 9, [] { return TOLV_IS_setFrequency(&board, &THREE_GHZ, 2); });
}
BENCHMARK(BM_Board4DualIfPlan3GHz)->Unit(benchmark::kMicrosecond);

VcoCalibrationStatus status{};

void BM_Board4VcoCalibrationRun(benchmark::State& state)
{
    onBoard(state, BOARD4_CODE, 9, [] {
        fflush(stdout);
        const int saved = dup(1), null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
        status.running = 1;
        const int rc = TOLV_IS_createVcoCalibration(&board, &status);
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
        return rc != 0 || status.successful != 1 ? -1 : 0;
    });
}
BENCHMARK(BM_Board4VcoCalibrationRun)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace
