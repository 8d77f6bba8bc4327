// The top of the phase-noise pipeline: the whole measurement of the PN and
// INTN modes (frequency search, DUT power, Kphi, locking, IF gain
// levelling, the cross-spectrum measurement), the step times it keeps, and
// the status, time and information answers of the measurement table.
//
// Runs on the measurement thread (32,768-byte stack); the answers run on
// the executor. Every end of pnMeasureFull stores its status in waitResult.
#pragma once

#include <cstdint>

struct DeviceRecord;

// Durations of the last measurement's steps in seconds: search, Kphi,
// locking, levelling, measurement.
extern double tFsearch;
extern double tKphi;
extern double tLock;
extern double tGain;
extern double tMeas;
// Microseconds per second, the scale of the sequence's sleeps.
extern const uint32_t SEC;

// The whole measurement: 0, or the code of the step that failed
// (-131272 no signal, -196808 no valid beat, -262344 lock failed,
// -327880 levelling failed). A stop request ends it with 0.
int pnMeasureFull(DeviceRecord* device);

// With measureFullPnWithEverything set: 0 when locked, else -1; otherwise
// what the device answers.
int pn_measure_getMeasStatus(DeviceRecord* device, void* data);
// lastTime and lockTime in milliseconds, truncated.
int pn_measure_getLastTimeMs(DeviceRecord* device);
int pn_measure_getLockTimeMs(DeviceRecord* device);
// "%.1f,%.1f,%.1f,%.1f,%.1f": the five step times in milliseconds. Returns
// the characters written.
int pn_measure_printPnTimes(DeviceRecord* device, char* text);
// The eight lines of the measurement's settings and results (carrier,
// offsets, gain, Kphi, lock bytes, both loops, step times). Returns the
// characters written.
int pn_measure_printPnMeasInfo(DeviceRecord* device, char* text);
