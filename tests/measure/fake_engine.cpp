#include "tests/measure/fake_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <gtest/gtest.h>

#include "core/zrdebug.h"
#include "device/device_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "tests/support/deadline.h"
#include "tests/support/op_fakes.h"

namespace {
int deviceStandIn;
}
DeviceRecord* const testDevice = reinterpret_cast<DeviceRecord*>(&deviceStandIn);

void fakeDevice_bind(void)
{
    // Every device slot records its calls, but those the engine binds or a
    // test binds itself: INIT, the ABORt path (config_reset's way to end a
    // run), and the status block.
    const void* const own[] = {&Device_initImmediate, &Device_abort, &Device_getStatusRegisters};
    for (const FakeOp& op : fakeOps) {
        if (strncmp(op.name, "Device_", 7) != 0)
            continue;
        if (std::find(std::begin(own), std::end(own), op.slot) == std::end(own))
            op.bind();
    }
    // The questions a mode switch and the staging ask stay out of the log.
    static constexpr FakeRow rows[] = {
        {&Device_isAMNoiseModeSupported, {.integer = 1}, false},
        {&Device_isFMNoiseModeSupported, {.integer = 1}, false},
        {&Device_getFdStagesMax, {.integer = 9}, false},
    };
    fake_bindRows(rows);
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
    ASSERT_TRUE(changed.wait_for(lock, TEST_WAIT_LIMIT, [&] { return started >= n; }))
        << "the measurement thread did not start run " << n;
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
    // for the steps. A test that never releases it fails, and the run ends.
    const auto until = std::chrono::steady_clock::now() + TEST_WAIT_LIMIT;
    while (!f.release && meas_data.stopRequested.load() == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            ADD_FAILURE() << "the run was never released";
            break;
        }
        f.changed.wait_for(lock, std::chrono::milliseconds(1));  // the poll of the stop flag
    }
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

std::string debugOutputOf(const std::function<void()>& body)
{
    DebugCapture capture;
    body();
    return capture.text();
}
