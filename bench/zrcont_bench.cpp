// The device's IO update through the whole path: Device_ioupdate, the
// controller board's request, the RTDM stand-in, the driver's pulse on the
// SoC model's PB25 and the board bus, on the fake clock (the driver's 1 us
// pulse advances it without waiting).
#include <benchmark/benchmark.h>

#include "device/device_ioupdate.h"
#include "hw/source/zrcont.h"
#include "hw/spi/zrspi.h"
#include "platform/clock.h"
#include "sim/bus.h"
#include "sim/instrument.h"

namespace {
void BM_DeviceIoupdate(benchmark::State& state)
{
    platform_clock_setFake(true, 0);
    SimInstrumentOptions options;
    options.power.busLog = state.range(0) != 0;
    sim_instrument_powerUp(options);
    zrspiOpen();
    static constexpr DeviceIoupdateOps board = {ZRCONT_ioupdate, ZRCONT_ioupdateTrigger};
    Device_setIoupdateOps(&board);
    if (Device_ioupdate() != 0)
        state.SkipWithError("the path is not up");
    for (auto _ : state) {
        benchmark::DoNotOptimize(Device_ioupdate());
        if (state.range(0))
            bus_logClear();
    }
    Device_setIoupdateOps(nullptr);
    zrspiClose();
    sim_instrument_powerDown();
    platform_clock_setFake(false);
}
BENCHMARK(BM_DeviceIoupdate)->Arg(0)->Arg(1)->ArgName("buslog");
}  // namespace
