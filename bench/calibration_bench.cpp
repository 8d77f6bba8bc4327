// The analyser's calibration: reading a file that fills every table to its
// capacity (about 1 MB), and the gain correction of a phase-noise trace of
// 82,000 points.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "device/calibration_tolv.h"
#include "device/csvtables_tolv20g.h"
#include "device/device.h"

namespace {
constexpr int GAIN_POINTS = 512;
constexpr double GAIN_STEP_HZ = 100'000.0;

void row(FILE* f, const char* label, int n, double first, double step)
{
    fputs(label, f);
    for (int i = 0; i < n; i++)
        fprintf(f, ";%.10g", first + i * step * 1.0000001);
    fputc('\n', f);
}

// Every region at its capacity: POWER and the four detectors 2,048 points,
// the spectrum 512, GAIN 22 lines and the three multi-gain sets 28 lines of
// 512 points.
std::string makeFullFile()
{
    char path[] = "/tmp/tolv-calibration-bench-XXXXXX";
    FILE* f = fdopen(mkstemp(path), "w");
    row(f, "33002", 2048, 1e8, 1e7);
    row(f, "x", 2048, 0.0, 0.001);
    row(f, "x", 2048, 1.0, 0.0001);
    fputs("33100;1\nx\n", f);
    for (int d = 1; d <= 4; d++) {
        row(f, std::to_string(33100 + 10 * d).c_str(), 2048, 1e8, 1e7);
        for (int c = 0; c < 4; c++)
            row(f, "x", 2048, 2000.0 + 2000 * (c % 2), 0.01);
    }
    row(f, "33301", 512, 1e8, 1e8);
    for (int r = 0; r < 5; r++)
        row(f, "x", 512, -20.0, 0.001);
    fputs("33000;22", f);
    row(f, "", GAIN_POINTS, 0.0, GAIN_STEP_HZ);
    for (int r = 0; r < 21; r++)
        row(f, ("x;" + std::to_string(10 * (r / 3))).c_str(), GAIN_POINTS, 0.1 * r, 0.001);
    for (int set = 1; set <= 3; set++) {
        fprintf(f, "3320%d;9;3;1", set);
        row(f, "", GAIN_POINTS, 0.0, GAIN_STEP_HZ);
        for (int r = 0; r < 27; r++)
            row(f, ("x;" + std::to_string(5 * (r / 3)) + ";a;b").c_str(), GAIN_POINTS, 0.1 * r, 0.001);
    }
    fputs("33004;1;0;0.5;1600;16;18190\n", f);
    fclose(f);
    return path;
}
}  // namespace

static void BM_CalibrationReadFullFile(benchmark::State& state)
{
    const std::string path = makeFullFile();
    struct stat st;
    stat(path.c_str(), &st);
    for (auto _ : state)
        benchmark::DoNotOptimize(Csvtables_TOLV20G_Csv2Cal(&device, &device.calibration, path.c_str()));
    state.counters["bytes"] = double(st.st_size);
    state.counters["gainPoints"] = device.calibration.gain.points;
    state.counters["powerPoints"] = device.calibration.power.count;
    remove(path.c_str());
}
BENCHMARK(BM_CalibrationReadFullFile)->Unit(benchmark::kMillisecond);

// A trace ascending over the table (the search moves forward only), on the
// older gain table (the code of no 3x or 4x board).
static void BM_CalibrationGainTrace82000(benchmark::State& state)
{
    const std::string path = makeFullFile();
    Csvtables_TOLV20G_Csv2Cal(&device, &device.calibration, path.c_str());
    remove(path.c_str());
    constexpr int N = 82'000;
    std::vector<float> frequencies(N), values(N);
    for (int i = 0; i < N; i++)
        frequencies[size_t(i)] = float(1.0 + i * (GAIN_POINTS * GAIN_STEP_HZ / N));
    for (auto _ : state) {
        calibration_tolv_calibrateGain(&device, 1e9, 0, 3, 2, 20, N, frequencies.data(), values.data());
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * N);
}
BENCHMARK(BM_CalibrationGainTrace82000)->Unit(benchmark::kMicrosecond);
