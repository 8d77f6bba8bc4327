// The whole state pushed to an in-process panel with every slot it reads
// bound: lines per second and heap calls (expected 0: the pushes build
// every line on the stack).
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "bench/scpi_bench_heap.h"
#include "device/device_table.h"
#include "platform/device_port.h"
#include "remote/panel/hcupdate_table.h"
#include "remote/panel/zrhc.h"
#include "remote/panel/zrhcupdate.h"

namespace {

// A panel that takes every write and counts the lines; its descriptors are
// the two ends of a pipe nobody writes to.
long lines = 0;
int pipeEnds[2] = {-1, -1};
int opened = 0;

int panelOpen(const char*, int)
{
    return pipeEnds[opened++ % 2];
}
ssize_t panelRead(int, void*, size_t)
{
    errno = EAGAIN;
    return -1;
}
ssize_t panelWrite(int, const void* data, size_t count)
{
    const char* bytes = static_cast<const char*>(data);
    for (size_t i = 0; i < count; i++)
        lines += bytes[i] == '\n';
    return ssize_t(count);
}
int panelIoctl(int, unsigned long, void*)
{
    return 0;
}
int panelFcntl(int, int, int)
{
    return 0;
}
int panelClose(int)
{
    return 0;
}
const DevportOps benchPanel = {panelOpen, panelRead, panelWrite, panelIoctl, panelFcntl, panelClose};

ZrFrequency frequency{1000000000, 0};
ZrPower power = -10.5f;
ZrTime seconds = 1e-3;
double radians = 0.5;
ZrFrequency* benchFreq(DeviceRecord*) { return &frequency; }
ZrPower* benchPow(DeviceRecord*) { return &power; }
ZrTime* benchTime(DeviceRecord*) { return &seconds; }
double benchReal(DeviceRecord*) { return 12.5; }
double* benchAngle(DeviceRecord*) { return &radians; }
uint32_t benchCount(DeviceRecord*) { return 1000; }
int benchState(DeviceRecord*) { return 1; }
int benchText(DeviceRecord*, char* text, int* length)
{
    *length = snprintf(text, 1024, "IDENT");
    return 0;
}
int benchSelect(DeviceRecord*, int) { return 0; }

// Every slot of the table's rows bound: one true member per enumeration.
void bindEverySlot()
{
    for (const HcPushRow& row : hcupdate_pushRows) {
        switch (row.kind) {
        case HcKind::Freq: *row.slot.freq = benchFreq; break;
        case HcKind::Pow: *row.slot.pow = benchPow; break;
        case HcKind::Time: *row.slot.time = benchTime; break;
        case HcKind::Double: *row.slot.real = benchReal; break;
        case HcKind::Angle: *row.slot.angle = benchAngle; break;
        case HcKind::Uint32: *row.slot.count = benchCount; break;
        case HcKind::State: *row.slot.state = benchState; break;
        case HcKind::String: *row.slot.text = benchText; break;
        default: break;
        }
        for (size_t i = 0; i < row.members.size(); i++)
            *row.members[i].predicate = i == 0 ? benchState : [](DeviceRecord*) { return 0; };
        if (row.select)
            *row.select = benchSelect;
    }
    Device_isReferenceSourceExternal = benchState;
}

void BM_PanelSettings(benchmark::State& state)
{
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    devport_setOps(&benchPanel);
    Zrhc_init(&zrhc);
    Zrhc_openDevice(&zrhc, "zrhc");  // the bench port takes any path
    Zrhcupdate_init(&zrhc);
    bindEverySlot();
    char device[8];
    lines = 0;
    scpi_bench::countingHeap(state, [&] { hcupdate_settings(reinterpret_cast<DeviceRecord*>(device)); });
    state.counters["lines"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
    state.counters["lines_per_state"] = double(lines) / double(state.iterations());
    device_table_reset();
    Zrhc_close(&zrhc);
    devport_setOps(nullptr);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}
BENCHMARK(BM_PanelSettings);

}  // namespace
