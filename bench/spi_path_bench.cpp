// One SPI transfer through the whole path: client, RTDM stand-in, driver,
// SoC register model and board bus, on the fake clock.
#include <benchmark/benchmark.h>

#include "hw/spi/zrspi.h"
#include "platform/clock.h"
#include "sim/bus.h"
#include "sim/scripted_chip.h"
#include "sim/instrument.h"

namespace {
// Powered up with the bus log off, as the simulated analyser runs.
struct Path {
    Path(bool busLog)
    {
        platform_clock_setFake(true, 0);
        SimInstrumentOptions options;
        options.boards = false;
        options.power.busLog = busLog;
        sim_instrument_powerUp(options);
        zrspiOpen();
    }
    ~Path()
    {
        zrspiClose();
        sim_instrument_powerDown();
        platform_clock_setFake(false);
    }
};

void BM_Send3Bytes(benchmark::State& state)
{
    Path path(state.range(0) != 0);
    const uint8_t data[3] = {0x01, 0x02, 0x03};
    if (zrspiSend(0x25, 3, 0, data) != 0)
        state.SkipWithError("the path is not up");
    for (auto _ : state) {
        benchmark::DoNotOptimize(zrspiSend(0x25, 3, 0, data));
        if (state.range(0))
            bus_logClear();
    }
}
BENCHMARK(BM_Send3Bytes)->Arg(0)->Arg(1)->ArgName("buslog");

void BM_Receive512Bytes(benchmark::State& state)
{
    Path path(state.range(0) != 0);
    ScriptedChip chip;  // answers 0x00 once its queue is empty
    scripted_attach(&chip, {0x31});
    static uint8_t buf[512];
    if (zrspiRecv(0x31, 0, 512, 0, buf) != 0)
        state.SkipWithError("the path is not up");
    for (auto _ : state) {
        benchmark::DoNotOptimize(zrspiRecv(0x31, 0, 512, 0, buf));
        if (state.range(0))
            bus_logClear();
        chip.frames.clear();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
BENCHMARK(BM_Receive512Bytes)->Arg(0)->Arg(1)->ArgName("buslog");
}  // namespace
