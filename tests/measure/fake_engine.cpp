#include "tests/measure/fake_engine.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>

#include "core/zrdebug.h"
#include "device/device_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"

namespace {
int deviceStandIn;
}
DeviceRecord* const testDevice = reinterpret_cast<DeviceRecord*>(&deviceStandIn);

FakeDevice fakeDevice;

void FakeDevice::record(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(line);
}

std::vector<std::string> FakeDevice::take()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    out.swap(calls);
    return out;
}

namespace {
std::string withNumber(const char* name, double value)
{
    char text[64];
    snprintf(text, sizeof text, "%s %g", name, value);
    return text;
}

int recConfigPulse(DeviceRecord*)
{
    fakeDevice.record("configPulse");
    return 0;
}
int recSetPath(DeviceRecord*, int path)
{
    fakeDevice.record(withNumber("setPath", path));
    return 0;
}
int recSetLnaGain(DeviceRecord*, unsigned gain)
{
    fakeDevice.record(withNumber("setLnaGain", gain));
    return 0;
}
int recSetCounterTimeout(DeviceRecord*, const double* seconds)
{
    fakeDevice.record(withNumber("setCounterTimeout", *seconds));
    return 0;
}
int recDisableRf(DeviceRecord*)
{
    fakeDevice.record("disableRf");
    return 0;
}
int recAmSupported(DeviceRecord*)
{
    return fakeDevice.amSupported;
}
int recFmSupported(DeviceRecord*)
{
    return fakeDevice.fmSupported;
}
int recEnableRfOneChannel(DeviceRecord*, int channel)
{
    fakeDevice.record(withNumber("enableRfOneChannel", channel));
    return 0;
}
int recDisableRfOneChannel(DeviceRecord*, int channel)
{
    fakeDevice.record(withNumber("disableRfOneChannel", channel));
    return 0;
}
int recSelectA(DeviceRecord*)
{
    fakeDevice.record("selectBoardA");
    return 0;
}
int recSelectB(DeviceRecord*)
{
    fakeDevice.record("selectBoardB");
    return 0;
}
int recSelectPnLoopMode(DeviceRecord*, int mode)
{
    fakeDevice.record(withNumber("selectPnLoopMode", mode));
    return 0;
}
}  // namespace

void fakeDevice_bind(void)
{
    static constexpr OpBinding rows[] = {
        OP_BIND(Device_configPulse, recConfigPulse),
        OP_BIND(Device_setPath, recSetPath),
        OP_BIND(Device_setLnaGain, recSetLnaGain),
        OP_BIND(Device_setCounterTimeout, recSetCounterTimeout),
        OP_BIND(Device_disableRf, recDisableRf),
        OP_BIND(Device_isAMNoiseModeSupported, recAmSupported),
        OP_BIND(Device_isFMNoiseModeSupported, recFmSupported),
        OP_BIND(Device_enableRfOneChannel, recEnableRfOneChannel),
        OP_BIND(Device_disableRfOneChannel, recDisableRfOneChannel),
        OP_BIND(Device_selectPhaseNoiseAlgBoardA, recSelectA),
        OP_BIND(Device_selectPhaseNoiseAlgBoardB, recSelectB),
        OP_BIND(Device_selectPnLoopMode, recSelectPnLoopMode),
    };
    op_bindAll(rows);
}

FakeRun fakeRun;

void FakeRun::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    started = finished = 0;
    release = false;
    result = 0;
    sawStopAtStart = false;
    modes.clear();
    events.clear();
    during = nullptr;
}

void FakeRun::waitStarted(int n)
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return started >= n; });
}

void FakeRun::releaseRun()
{
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
}

void FakeRun::note(const std::string& event)
{
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
}

std::vector<std::string> FakeRun::eventList()
{
    std::lock_guard<std::mutex> lock(mutex);
    return events;
}

int fakeMeasureFull(DeviceRecord*)
{
    FakeRun& f = fakeRun;
    std::unique_lock<std::mutex> lock(f.mutex);
    f.started++;
    f.modes.push_back(measurement_mode.load());
    f.sawStopAtStart = meas_data.stopRequested.load() != 0;
    f.events.push_back("start");
    f.changed.notify_all();
    if (f.during) {
        lock.unlock();
        f.during();
        lock.lock();
    }
    // A pipeline polls the stop flag between its steps; the latch stands in
    // for the steps.
    while (!f.release && meas_data.stopRequested.load() == 0)
        f.changed.wait_for(lock, std::chrono::milliseconds(1));
    f.release = false;
    f.finished++;
    f.events.push_back("end");
    f.changed.notify_all();
    return f.result;
}

void fakeRun_install(void)
{
    for (MeasureFullFunction& entry : measure_fullMeasurement)
        if (entry != nullptr)
            entry = fakeMeasureFull;
}

DebugCapture::DebugCapture()
{
    debugEnabled = 1;
    debugTarget = 0;
    testing::internal::CaptureStdout();
}

DebugCapture::~DebugCapture()
{
    if (!done)
        text();
}

std::string DebugCapture::text()
{
    fflush(stdout);
    done = true;
    std::string out = testing::internal::GetCapturedStdout();
    debugEnabled = 0;
    return out;
}
