// Reference locking: each channel's internal reference phase-locked to the
// DUT. The loop is designed (pn_loop), opened with fast values, steered into
// its tune window with the lock helper, confirmed by the phase-detector
// samples of both channels and restored to the designed values; the result
// is meas_data.locked. Runs on the measurement thread; board A is selected
// on return.
#pragma once

#include <cstdint>

struct DeviceRecord;

constexpr uint32_t PN_MEASURE_LOCK_SEC = 1000000;  // microseconds per second

// The sequence's entry: 0 at once in pulse mode (nothing touched), else
// ateMode set and lock_stable.
int pn_measure_lock(DeviceRecord* device);
// 0 with locked 1 when both channels lock; -1 with locked 0 otherwise, and
// at once when a stop is requested.
int lock_stable(DeviceRecord* device);
// The same with the pass limit fixed at entry and the wide start tolerance.
int lock_speed(DeviceRecord* device);
int lock_speed_pulse(void);

// Tune voltages of both references (B read first, A selected after);
// returns A's.
double pn_measure_lock_getTune(DeviceRecord* device, double* tuneA, double* tuneB);
// The quadrature lock check: both channels' phase-detector samples within
// 16001..49999 and their spans in a ratio strictly between 0.3 and 3.0. A
// capture of fewer than two samples locks neither channel.
void pn_measure_lock_checkLockQUAD(DeviceRecord* device, char* lockedA, char* lockedB, int prec, double tuneA,
                                   double tuneB, int samples);

// The locking step's names of the shared routines.
int pn_measure_lock_getTimeSamples(DeviceRecord* device, uint16_t** samplesA, uint16_t** samplesB, int samples,
                                   int divider, int channels);
// With the capture settings in force (samples and divider ignored).
int pn_measure_lock_getTimeSamplesPREC(DeviceRecord* device, uint16_t** samplesA, uint16_t** samplesB, int samples,
                                       int divider, int channels);
void pn_measure_lock_lowPass10Percent(uint16_t* values, int count);
void pn_measure_lock_plotADCData(const uint16_t* samplesA, const uint16_t* samplesB, int n, int channels, int rows);
void pn_measure_lock_printBar_range_int(int lo, int hi, int min, int max, int width, const char* unit);
void pn_measure_lock_printBar_value_double(double value, double lo, double hi, int width, const char* unit);
