// Test doubles of the engine tests: the device slots the engine calls, as
// the generated recording fakes (tests/support/op_fakes.h), and a
// full-measurement function that blocks on a latch and polls the stop flag.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct DeviceRecord;

extern DeviceRecord* const testDevice;

// Binds the generated fakes into the device slots (not Device_initImmediate,
// Device_abort, Device_getStatusRegisters); both noise modes are supported
// and the digitiser has nine stages (these questions stay out of the log).
void fakeDevice_bind(void);

// ---- blocking measurement
struct FakeRun {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;  // runs begun
    int finished = 0;
    bool release = false;  // the running measurement may end
    int result = 0;  // what a run returns
    bool sawStopAtStart = false;
    std::vector<int> modes;  // measurement_mode at each start
    std::vector<std::string> events;  // "start", "end", and what tests add
    // Called inside the run, on the measurement thread.
    void (*during)() = nullptr;

    void reset();
    void waitStarted(int n);
    void releaseRun();
    void note(const std::string& event);
    std::vector<std::string> eventList();
};
extern FakeRun fakeRun;
int fakeMeasureFull(DeviceRecord* device);
// Every mode's full measurement becomes the fake.
void fakeRun_install(void);

// The debug output that body writes.
std::string debugOutputOf(const std::function<void()>& body);

// Debug output of the engine while the guard lives.
struct DebugCapture {
    DebugCapture();
    ~DebugCapture();
    std::string text();  // ends the capture
    bool done = false;
};
