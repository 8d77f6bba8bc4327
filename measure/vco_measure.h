// The VCO characterisation mode: the tune-voltage sweep that measures, at
// every tuning point, the DUT frequency and, as enabled, its power, the
// supply current, the tuning sensitivity Kvco, the frequency pushing Kpush
// and the phase noise at up to eight offsets (a whole frequency-noise or
// phase-noise run per point); the per-point result getters and the waits.
//
// The sweep runs on the measurement thread; the executor reads the arrays
// through the getters while it runs. Each point's values are written under
// resultsMutex; the point count the getters report only grows for a waiter
// (from the third point) or at the last point.
#pragma once

struct DeviceRecord;

// The index of each result in meas_data.vcoArrays; the phase noise at
// offset k (1..8) is VCO_PN + k - 1.
enum VcoArray : int {
    VCO_VOLTAGE = 0,  // V
    VCO_FREQUENCY = 1,  // Hz
    VCO_ISUPPLY = 2,  // A
    VCO_KPUSH = 3,  // Hz/V
    VCO_KVCO = 4,  // Hz/V
    VCO_POWER = 5,  // dBm
    VCO_PN = 6,  // dBc/Hz
};
// What a value not measured holds (power and phase noise).
constexpr float VCO_NOT_MEASURED = -1000.0f;

// The whole sweep of configVCO: 0, or -131272 ("No signal detected") when
// the DUT frequency cannot be found (also in waitResult; the hardware then
// stays as it was). A stop request ends the sweep at the next point with 0.
int vcoMeasureFull(DeviceRecord* device);
// The start values of points 0 .. points - 1 (voltage -10, frequency,
// supply current, Kpush and Kvco 0, power and phase noise -1000; at most
// MEAS_VCO_POINTS), and waitResult cleared.
void prepareVCOOutputArrays(int points);
// The pushing at supply voltage volts and the DUT frequency f0 (Hz): supply
// output 1 briefly at 95 %, |f0 - f1| in whole hertz over 0.05 volts
// (Hz/V). 0, without touching the supply, when volts is not above 0.
double testKPush(DeviceRecord* device, double volts, double f0);

// The arrays under resultsMutex: the address, and max(1, point count) x 4
// bytes.
int vco_measure_getVoltage(DeviceRecord* device, float** data);
int vco_measure_getVCOFrequency(DeviceRecord* device, float** data);
int vco_measure_getVCOPower(DeviceRecord* device, float** data);
int vco_measure_getKVCO(DeviceRecord* device, float** data);
int vco_measure_getKPush(DeviceRecord* device, float** data);
int vco_measure_getISupply(DeviceRecord* device, float** data);
// The phase noise at offset number 1..8; another number stores a null
// pointer and returns 0.
int vco_measure_getPNOffset(DeviceRecord* device, float** data, int offset);
// The point count the getters report.
int vco_measure_getIteration(DeviceRecord* device);

// The status of the last run, cleared by the read. Idle: at once. which
// not 0: until the sweep ends; 0: until the next points are published or
// the end. The timed form ends with -393416 ("Timeout") after timeoutMs.
int vco_measure_waitForMeasurement(DeviceRecord* device, int which);
int vco_measure_timedWaitForMeasurement(DeviceRecord* device, int which, int timeoutMs);
