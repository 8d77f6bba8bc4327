// Buffered 2-byte SPI writes through the FS FPGA's stream: composed into
// the double buffer, handed over by the consumer thread, played by the
// simulated FS FPGA over the FS link. One iteration is 1,000 writes and the
// wait until the consumer has handed them all over; the counter is the time
// per write.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "hw/source/fs_fpga.h"
#include "hw/spi/zrspi.h"
#include "platform/clock.h"
#include "sim/instrument.h"

namespace {
constexpr int kWrites = 1000;

void BM_FsBufferedSpiWrites(benchmark::State& state)
{
    platform_clock_setFake(true, 0);
    SimInstrumentOptions options;
    options.code = "000-0A0000000-0000";
    sim_instrument_powerUp(options);
    zrspiOpen();
    // The start-up's lines stay out of the report.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(quiet, STDOUT_FILENO);
    int rc = FS_FPGA_init(&fs_fpga_inst);
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(quiet);
    const uint8_t data[2] = {0x12, 0x34};
    if (rc != 0)
        state.SkipWithError("the FS FPGA did not start");
    for (auto _ : state) {
        for (int i = 0; i < kWrites; ++i)
            benchmark::DoNotOptimize(FS_FPGA_longSpiWrite(0, 0, 0x144800, 2, data));
        while (DOUBLE_BUFFER_pendingForRead(&fs_fpga_inst.stream) != 0) {
        }
    }
    state.counters["per_write"] =
        benchmark::Counter(double(state.iterations()) * kWrites, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    FS_FPGA_resetForTests();
    zrspiClose();
    sim_instrument_powerDown();
    platform_clock_setFake(false);
}
BENCHMARK(BM_FsBufferedSpiWrites)->Unit(benchmark::kMicrosecond)->UseRealTime();
}  // namespace
