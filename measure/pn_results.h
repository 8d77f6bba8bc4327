// What is computed from, or handed out of, the published phase-noise
// trace: smoothing, the integrated statistics (integrated noise, jitter,
// residual PM and FM), the Allan deviation, the ATE test set, the result
// getters and the waits of the measurement table, and the debug plots and
// bars.
//
// The executor calls the getters, waits and statistics while the
// measurement thread publishes under resultsMutex. A getter holds the lock
// only to read the array's address and length: the caller sends the array
// after the lock is released, so a later publication may change it under
// the send (a mixed trace during a run, accepted).
#pragma once

#include <cstdint>

struct DeviceRecord;

// ---- smoothing (each publication, on the measurement thread)
// The moving mean over an odd window of aperture percent of the n points,
// shrinking symmetrically towards both ends; running sums in double.
// scratch holds n floats (the unsmoothed values). A window of one point
// leaves the trace as it is.
void pn_smoothTrace(float* trace, float* scratch, int n, double aperturePercent);
// The active record's smoothing of pnTrace / imagTrace (nothing when off).
void applySmoothing(void);
void applySmoothingImag(void);

// ---- statistics of the published trace over the active record's range
// (statisticsStart .. statisticsStop), -1.0 for fewer than two points:
// 0 jitter (s), 1 integrated noise (dBc), 2 residual PM (degrees x 1000),
// 3 rms phase (radians x 1000), 4 residual FM (Hz).
enum PnStatistic : int {
    PN_STAT_JITTER = 0,
    PN_STAT_INTEGRAL = 1,
    PN_STAT_RESIDUAL_PM = 2,
    PN_STAT_RMS_PHASE = 3,
    PN_STAT_RESIDUAL_FM = 4,
};
double calculateStatistics(DeviceRecord* device, int statistic);
// Allan deviation over the same range into allanSigma/allanTau; 0, or
// -327880 without a usable trace or range.
int pn_measure_calculateAVariance(DeviceRecord* device);

// ---- test set (configPN's items and results; under testSetMutex)
void clearTestSet(void);
void insertTestSetPowerFreq(int withFrequency, double frequency, int withPower, double power);
// Evaluates the spot (code 0) and statistics (codes 3..7) items from the
// published trace; the caller holds resultsMutex (the publication).
void insertTestSetOffsets(DeviceRecord* device);

// ---- getters: bytes (points x 4) and the array
int pn_measure_getSpectrumData(DeviceRecord* device, float** data);
int pn_measure_getSpectrumImagData(DeviceRecord* device, float** data);
int pn_measure_getSpectrumPowerData(DeviceRecord* device, float** data);
int pn_measure_getSpectrumFreq(DeviceRecord* device, float** data);
int pn_measure_getSpurData(DeviceRecord* device, float** data);
int pn_measure_getSpurFreq(DeviceRecord* device, float** data);
int pn_measure_getFunctionAVarianceSigma(DeviceRecord* device, float** data);
int pn_measure_getFunctionAVarianceTau(DeviceRecord* device, float** data);
// An array and its count, read under resultsMutex: bytes and the array.
int meas_handOut(float* const& array, const int& count, float** data);
// Under resultsMutex.
double pn_measure_getSpotSpectrumData(DeviceRecord* device);
double pn_measure_getFunctionIntegral(DeviceRecord* device);
double pn_measure_getFunctionJitter(DeviceRecord* device);
int pn_measure_getPreliminaryAverageCount(DeviceRecord* device);
int pn_measure_getPreliminaryCorrelationCount(DeviceRecord* device);
// Asks the running measurement for a preliminary result at its next
// publication. 0.
int pn_measure_triggerPreliminaryResult(DeviceRecord* device);

// ---- waits: the status of the last measurement, cleared by the read.
// Idle: at once. final set: until the measurement ends; clear: until the
// next publication (a preliminary result from the given average on is
// asked for) or the end. A publication after the call is never missed, and
// a spurious wake-up ends nothing.
int pn_measure_waitForMeasurement(DeviceRecord* device, int final, int averages);
// The same with a deadline of timeoutMs on the platform clock; -393416
// ("Timeout") when it passes.
int pn_measure_timedWaitForMeasurement(DeviceRecord* device, int final, int averages, int timeoutMs);

// ---- debug output
// A time capture of 1024 samples (divider 512, both channels), plotted. 0.
int pn_measure_plotTimeData(DeviceRecord* device);
// One channel (channels 1) or two over 0..0xFFFF as -1..1.
void plotADCData(const uint16_t* samplesA, const uint16_t* samplesB, int n, int channels, int rows);
// "%5d%s [" lo, a bar of width cells with "|" at lo's and hi's cell on the
// scale min..max and filled squares between, "] %5d%s" hi. The one bar
// printer of the pipeline: other steps add their names as thin entries.
void printBar_range_int(int lo, int hi, int min, int max, int width, const char* unit);
// "[", one "|" at the value's cell on lo..hi, "] % 2.1f%s".
void printBar_value_double(double value, double lo, double hi, int width, const char* unit);

// Restarts the step timer (the measurement thread at each start, the modes).
void resetTime(void);

// ---- no caller in this build
double getPower(DeviceRecord* device);  // dBm, 0.0 without a reading
// Internal reference tune voltages of channel B, then A; A's.
double getTune(DeviceRecord* device, double* tuneA, double* tuneB);
int getFFTSize(void);
void resetOutputArraysForCorrelationStage(void);
int checkPhaseAfterLocking(void);
double getFreq(void);
