// What the files of the analyser's device model share: the board selection,
// the binder table each file contributes to registerDeviceFunctions, and
// the functions one file calls in another.
#pragma once

#include <cstdint>
#include <span>

#include "device/device.h"
#include "device/device_table.h"

// Result of an operation that reaches hardware the device lacks.
constexpr int DEVICE_HARDWARE_MISSING = -241;
constexpr int DEVICE_ILLEGAL_VALUE = -224;
constexpr int DEVICE_UNDEFINED_HEADER = -113;
constexpr int DEVICE_SETTINGS_CONFLICT = -221;

// Board A or B as a whole: analog board, its synthesiser and the selector.
int selectAlgBoardA(DeviceRecord* device);
int selectAlgBoardB(DeviceRecord* device);

// Whether the analog boards were initialised (the only way to reach them).
inline bool algReady(const DeviceRecord* device)
{
    return device->algInitialised != 0;
}
inline bool bothSynths(const DeviceRecord* device)
{
    return device->synthA != nullptr && device->synthB != nullptr;
}

// The binder table of each file of the device model; registerDeviceFunctions
// applies them all.
extern const std::span<const OpBinding> device_recordBindings;      // device.cpp
extern const std::span<const OpBinding> device_pathBindings;        // device_paths.cpp
extern const std::span<const OpBinding> device_forwarderBindings;   // device_forwarders.cpp
extern const std::span<const OpBinding> device_frequencyBindings;   // device_frequency.cpp
extern const std::span<const OpBinding> device_acquisitionBindings;  // device_acquisition.cpp
extern const std::span<const OpBinding> device_calibrationBindings;  // device_calibration.cpp

// The start-up self test: up to six runs with the ready LED blinking.
int16_t initialSelftest(DeviceRecord* device);

// ---- device_frequency.cpp
// No synthesiser frequency is planned while the VCO calibration runs:
// -221 then, else 0. Operations that plan one ask it before any board call.
int device_refuseWhileVcoCalibrates(DeviceRecord* device);
// The frequency the current analog board's mixer needs for f (the whole
// hertz of f without analog boards), and a board's DUT path as the
// synthesisers' band type (DUT_LOW without analog boards).
ZrFrequency device_mixerFrequency(DeviceRecord* device, const ZrFrequency* f);
int device_dutPath(DeviceRecord* device, AnalogBoard* board);
// RF on (Device_enableRf; the VCO calibration thread calls it directly).
int device_enableRf(DeviceRecord* device);

// ---- device_acquisition.cpp, its internal steps (called by its operations)
// Both channels to one LO, channel B offsetHz above; with RF off only the
// analog boards follow. 0 (-221 while the VCO calibration runs).
int setFRACFrequency(DeviceRecord* device, const ZrFrequency* lo, int offsetHz);
// One two-channel count: 1 when valid, both channel frequencies written.
int readOutFrequencyCounter(DeviceRecord* device, double estimateHz, double* f1, double* f2, double loHz, int divider,
                            int offsetHz);
// The pulsed DUT's frequency from triggered captures; 0 when none was found.
double detectFrequencyPulsed(DeviceRecord* device, double loHz, int divider, unsigned offsetHz, double* duty,
                             double* pulseRate);
// One triggered capture and its pulse analysis (see the file).
double getFreqfromADC(DeviceRecord* device, double* freqA, double* freqB, unsigned samples, uint16_t divider,
                      double threshold, double* duty, double* pulseRate);
// The capture buffers' room, in samples per channel.
constexpr unsigned DEVICE_CAPTURE_SAMPLES_MAX = 96'000;

// A client's time-out in seconds as whole microseconds of the board's join:
// 0 for a negative or NaN time, the largest wait beyond its range.
uint64_t device_timeoutMicroseconds(double seconds);

// Built without binding or caller: the current analog board's counter divider.
int getMuxDivider(DeviceRecord* device);
