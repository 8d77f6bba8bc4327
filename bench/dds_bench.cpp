// DDS and synthesiser arithmetic and files: the fast tuning word, the
// AD9164's 95-bit word (its sends replaced by a no-op, so only the
// arithmetic and the frame building count), and loading and saving a
// 1,131-row LMX2820 VCO table (the save's 500 ms wait on the fake clock).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "hw/chips/ad9164.h"
#include "hw/chips/ftw.h"
#include "hw/chips/lmx2820.h"
#include "hw/spi/zrspi.h"
#include "platform/clock.h"
#include "platform/instrument_paths.h"
#include "platform/shell.h"

namespace {
// Drops the frame and reports 0 to the caller.
int noSend(uint32_t, int, uint32_t, const uint8_t*)
{
    return 0;
}

// A root of its own with the table folder, and a full VCO table in it.
struct TableRoot {
    std::string path;
    TableRoot()
    {
        char tmpl[] = "/tmp/tolv-dds-bench-XXXXXX";
        path = mkdtemp(tmpl);
        // The root is set and the paths reset before tolv_formatPath is called, so that the table
        // lands under the new folder.
        setenv("TOLV_ROOT", path.c_str(), 1);
        tolv_paths_reset();
        char table[512];
        tolv_formatPath(table, sizeof table, TOLV_PATH_DEV_LUT_PATTERN, "LMX2820", 0);
        // fopen creates the file but not the folders above it.
        std::filesystem::create_directories(std::filesystem::path(table).parent_path());
        FILE* f = fopen(table, "w");
        fprintf(f, "1;0;0;0\r\n");
        // 1,131 rows from 5,650,000,000 to 11,300,000,000 in steps of 5,000,000. The line written
        // before them is not among the 1,131 that the load benchmark expects.
        for (int i = 0; i <= 1130; ++i)
            fprintf(f, "%llu;%d;%d;%d\r\n", 5'650'000'000ull + 5'000'000ull * i, i % 7, i % 256, i % 512);
        fclose(f);
    }
    ~TableRoot()
    {
        std::string cmd = "rm -rf " + path;
        if (system(cmd.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", path.c_str());
        // The variable goes first and the reset follows, so later benchmarks do not resolve paths
        // under the removed folder.
        unsetenv("TOLV_ROOT");
        tolv_paths_reset();
    }
};
}  // namespace

static void BM_FtwCalcFtwFast(benchmark::State& state)
{
    FTW rec{};
    FTW_init(&rec, 48);
    uint64_t out = 100'000'000;
    for (auto _ : state) {
        FTW_set(&rec, ZrFrequency{3'000'000'000, 0x123456789ABCDEF0}, ZrFrequency{int64_t(out), 0x55});
        benchmark::DoNotOptimize(rec.word);
        // Gives each pass a new output frequency that stays below the 3,000,000,000 input:
        // 700,000,000 * 7 = 4,900,000,000 leaves 1,900,000,001.
        out = out * 7 % 2'999'999'999;
    }
}
BENCHMARK(BM_FtwCalcFtwFast);

static void BM_Ad9164ApplyPreset95Bit(benchmark::State& state)
{
    // Registered before the chip is initialised, so that anything sent during its setup is dropped
    // as well.
    zrspiRegisterSendFunction(noSend);
    Ad9164Chip chip{};
    AD9164_init(&chip, 0x66);
    AD9164_setMode95Bits(&chip);
    ZrFrequency f = {123'456'789, 0x8000000000000000};
    for (auto _ : state) {
        AD9164_presetFrequencyOut(&chip, &f);
        benchmark::DoNotOptimize(AD9164_applyPreset(&chip));
        // Moves the frequency on so that successive passes do not work on the same value; the
        // fraction stays at one half.
        f.integer += 1'000;
    }
    // Takes noSend out again, so it does not stay registered for later benchmarks.
    zrspiRegisterSendFunction(nullptr);
}
BENCHMARK(BM_Ad9164ApplyPreset95Bit)->Unit(benchmark::kMicrosecond);

static void BM_Lmx2820LoadVcoTable(benchmark::State& state)
{
    TableRoot root;
    auto chip = std::make_unique<Lmx2820Chip>();
    LMX2820_configure(chip.get(), 0x6A, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(LMX2820_LUT_loadCsvLut(&chip->vcoLut));
    // Every iteration loads into the same chip, so a count of 1131 at the end also shows that a
    // repeated load does not append to the previous rows.
    if (chip->vcoLut.count != 1131)
        state.SkipWithError("the table did not load whole");
}
BENCHMARK(BM_Lmx2820LoadVcoTable)->Unit(benchmark::kMillisecond);

static void BM_Lmx2820SaveVcoTable(benchmark::State& state)
{
    TableRoot root;
    auto chip = std::make_unique<Lmx2820Chip>();
    LMX2820_configure(chip.get(), 0x6A, 0);
    // Remembered so that the shell can be put back at the end into whatever mode it had.
    ShellMode mode = platform_shell_mode();
    platform_shell_setMode(ShellMode::Recording);
    platform_clock_setFake(true, 1'000'000'000);
    for (auto _ : state) {
        if (LMX2820_LUT_saveLut2Csv(&chip->vcoLut) != 0)
            state.SkipWithError("the save failed");
        // Clears the shell's record after each save, so it does not carry over from one iteration
        // to the next.
        platform_shell_recordReset();
    }
    platform_clock_setFake(false);
    platform_shell_setMode(mode);
}
BENCHMARK(BM_Lmx2820SaveVcoTable)->Unit(benchmark::kMillisecond);
