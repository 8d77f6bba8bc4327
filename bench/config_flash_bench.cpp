// The digitiser's configuration flash update through the whole path: the
// board's update (chip erase, both images written with read-back, both
// compared), the S25FL driver, the SPI client, the RTDM stand-in, the
// driver, the SoC model, the board's decoder and the flash model with its
// file, on the fake clock. A 1 MiB FPGA image and a small soft core.
// Expected under 5 s per update on the CI host.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "bench/bench_digitiser.h"


namespace {
constexpr size_t kFpgaImage = 1024 * 1024;
constexpr size_t kSoftcoreImage = 64 * 1024;

std::string writeImage(const std::filesystem::path& dir, const char* name, size_t n, unsigned seed)
{
    const std::string path = (dir / name).string();
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; i++)
        bytes[i] = (unsigned char)(i * 31 + seed + i / 509);
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path;
}

// The board on a root of its own, with the two images there.
struct Updater {
    BenchDigitiser digitiser{"tolv-flash-bench"};
    DigitizerBoard& board = digitiser.board;
    std::string fpga = writeImage(digitiser.root, "fpga_config.bin", kFpgaImage, 1);
    std::string softcore = writeImage(digitiser.root, "adfpga.srec", kSoftcoreImage, 2);
};

// The update, its progress lines on standard output kept out of the figures.
int quietUpdate(Updater& u)
{
    fflush(stdout);
    const int saved = dup(1), null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    int rc = TOLV_ADFPGA_updateFpgaConfig(&u.board, u.fpga.c_str(), u.softcore.c_str());
    fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
    return rc;
}
}  // namespace

static void BM_UpdateWith1MiBImage(benchmark::State& state)
{
    Updater u;
    if (u.digitiser.root.empty())
        state.SkipWithError("no temporary folder");
    for (auto _ : state) {
        if (quietUpdate(u) != 0) {
            state.SkipWithError("the update failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFpgaImage + kSoftcoreImage));
}
BENCHMARK(BM_UpdateWith1MiBImage)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_Check1MiBImage(benchmark::State& state)
{
    Updater u;
    if (quietUpdate(u) != 0)
        state.SkipWithError("the update failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(TOLV_ADFPGA_checkFpgaConfig(&u.board, u.fpga.c_str(), u.softcore.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFpgaImage + kSoftcoreImage));
}
BENCHMARK(BM_Check1MiBImage)->Unit(benchmark::kMillisecond);
