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

// The start-up self test: up to six runs with the ready LED blinking.
int16_t initialSelftest(DeviceRecord* device);

// A client's time-out in seconds as whole microseconds of the board's join:
// 0 for a negative or NaN time, the largest wait beyond its range.
uint64_t device_timeoutMicroseconds(double seconds);

// Built without binding or caller: the current analog board's counter divider.
int getMuxDivider(DeviceRecord* device);
