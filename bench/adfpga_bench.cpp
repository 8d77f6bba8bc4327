// The digitiser's two paths: bulk samples through the sample device, and a
// short command with its reply over SPI.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "hw/analyser/tolv_adfpga.h"
#include "hw/spi/zrspi.h"
#include "platform/clock.h"
#include "sim/adfpga_core.h"
#include "sim/instrument.h"
#include "sim/ssc_device.h"

namespace {
constexpr uint32_t kTransfer = 8 * 1024 * 1024;
constexpr uint32_t kRead = 4096;

struct Board {
    DigitizerBoard board{};
    Board()
    {
        TOLV_ADFPGA_initTransferTask(&board);
        board.version = 3;
        adfpga_core_reset();
        ssc_device_install();
    }
};
}  // namespace

static void BM_SampleTransfer8MiBIn4KiBReads(benchmark::State& state)
{
    Board b;
    std::vector<uint8_t> samples(kTransfer, 0x5A);
    std::vector<uint8_t> destination(kTransfer);
    for (auto _ : state) {
        TOLV_ADFPGA_listenSsc_nonrt(&b.board, kTransfer, 2000000);
        ssc_device_push(samples.data(), samples.size());
        uint32_t total = 0, got = 0;
        do {
            TOLV_ADFPGA_enterPrimaryMode();
            int rc = TOLV_ADFPGA_receiveSsc_rt(&b.board, destination.data() + total, kRead, &got);
            TOLV_ADFPGA_leavePrimaryMode();
            if (rc < 0)
                state.SkipWithError("read failed");
            total += got;
        } while (got > 0);
        TOLV_ADFPGA_closeSsc(&b.board);
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTransfer);
}
BENCHMARK(BM_SampleTransfer8MiBIn4KiBReads)->Unit(benchmark::kMillisecond);

// The whole path: client, kernel driver, SoC model, board bus, soft core.
// On the fake clock, so the figure is the software's cost alone (the real
// clock adds about 0.4 us of modelled waits).
static void BM_PingWithOneUnpolledReply(benchmark::State& state)
{
    // One instrument root for the program: the driver's node stays where
    // it was first made.
    static char root[] = "/tmp/tolv-adfpga-bench-XXXXXX";
    static bool made = [] {
        if (!mkdtemp(root))
            return false;
        setenv("TOLV_ROOT", root, 1);
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
        return true;
    }();
    if (!made) {
        state.SkipWithError("no temporary root");
        return;
    }
    platform_clock_setFake(true, 1000000000);
    // A digitiser in the code: the instrument's rows attach the soft core.
    SimInstrumentOptions options;
    options.code = "000-000006000-0000";
    sim_instrument_powerUp(options);
    if (zrspiOpen() == 0) {
        Board b;
        uint8_t reply[64];
        for (auto _ : state) {
            TOLV_ADFPGA_sendFpga(&b.board, "ping");
            TOLV_ADFPGA_receiveFpga(&b.board, reply, sizeof reply, 0);
            if (strcmp(reinterpret_cast<char*>(reply), "*pong") != 0) {
                state.SkipWithError("no *pong");
                break;
            }
        }
    } else {
        state.SkipWithError("zrspiOpen failed");
    }
    zrspiClose();
    sim_instrument_powerDown();
    platform_clock_setFake(false);
}
BENCHMARK(BM_PingWithOneUnpolledReply)->Unit(benchmark::kMicrosecond);
