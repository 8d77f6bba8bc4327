// The measurement engine core: creation, the measurement thread with its
// idle/running cycle, start, stop and wait, and the mode switch.
#pragma once

#include <cstddef>
#include <pthread.h>

#include "measure/meas_records.h"

struct DeviceRecord;

// SENSe:MODE values; there is no mode 4.
enum class MeasurementMode : int {
    PN = 0,
    APN = 1,
    BN = 2,
    AN = 3,
    TRAN = 5,
    VCO = 6,
    FN = 7,
    SPEC = 8,
    INTN = 9,
};
constexpr int MEAS_MODE_COUNT = 10;

// The selected mode is one of these (a setter of a mode that is not
// active only stores its value).
template <typename... Modes>
bool measure_modeIs(Modes... modes)
{
    const int mode = measurement_mode.load();
    return ((mode == int(modes)) || ...);
}

// The target's stack of the measurement thread: the pipelines' budget.
constexpr size_t MEAS_THREAD_STACK = 32768;

// Creates the engine once (records, buffers, operation table, thread).
// Returns 0 whatever the thread creation gave.
int measure_init(DeviceRecord* device);
int startMeasurementThread(DeviceRecord* device);
void* measure_handler(void* device);

// Starts a measurement of the current mode; waits while one still runs.
// -200 when the measurement thread does not exist.
int measure_startMeasurement(DeviceRecord* device);
// Asks the running measurement to stop; does not wait.
int measure_stopMeasurement(DeviceRecord* device);
// Returns once no measurement runs.
int measure_WaitUntilMeasurementEnded(DeviceRecord* device);
// 1 once the measurement thread was created.
bool measure_threadExists(void);

int config_setMeasurementMode(DeviceRecord* device, int mode);

int measurement_setFrequency(void);
int measurement_adjustPowerLevels(void);
int measurement_frequencySearch(void);

// What the thread runs per mode (NULL: nothing). Tests put fakes here.
typedef int (*MeasureFullFunction)(DeviceRecord* device);
extern MeasureFullFunction measure_fullMeasurement[MEAS_MODE_COUNT];

// How the thread is created (zrstuffPthreadCreate); tests make it fail.
typedef int (*MeasureThreadCreator)(pthread_t* thread, void* (*body)(void*), void* argument, size_t stackSize);
extern MeasureThreadCreator measure_threadCreator;
