// Routines the phase-noise pipeline shares: the Kphi measurement, the beat
// capture (getTimeSamples), its conditioning (the 21-tap low-pass, DC
// removal), zero crossings with hysteresis, count/volt conversions, the
// peak-to-peak value, a growable index list, the spot-noise lookup on the
// published trace and the step timer.
//
// ADC samples are unsigned 16-bit counts in offset binary: 0x8000 is 0 V,
// one count 2.44140625e-5 V.
//
// For the measurement thread alone: the low-pass writes the one module
// buffer dataOut, and the step timer keeps the one start_time.
#pragma once

#include <cstdint>

struct DeviceRecord;

constexpr uint16_t ADC_ZERO = 0x8000;
constexpr double ADC_VOLTS_PER_COUNT = 2.44140625e-5;

// ---- growable index list (heap growth; a failed growth stops appending)
struct IntArray {
    int* data;
    unsigned count;
    int capacity;
};
void arrayInit(IntArray* list, int capacity);
// 0, or -1 when the list could not grow (the value is not kept).
int arrayInsert(IntArray* list, int value);
void arrayFree(IntArray* list);
int arrayContains(const IntArray* list, int value);

// ---- Kphi: the slope of both channels' unlocked beat at its zero
// crossings, in counts per radian, into the active record's kphiA/kphiB.
// Up to three passes until the values are valid (kphi_valid); the
// references are detuned before a repeat unless no internal reference is
// selected. Skipped when config_doKphi says so.
void measureKphi(DeviceRecord* device);
// kphiA > 0 and, for the cross-correlation method (2), kphiB > 0 with
// neither ratio above 1.5.
bool kphi_valid(double kphiA, double kphiB, int method);

// ---- captures
// Captures samples on channels (1: A only) with the divider and hands out
// the device's buffers: samples per channel (the byte count of channel 0
// halved), 0 when the two channels' counts differ.
int getTimeSamples(DeviceRecord* device, uint16_t** samplesA, uint16_t** samplesB, int samples, int divider,
                   int channels);
// The same with the capture settings left as they are.
int getTimeSamplesPREC(DeviceRecord* device, uint16_t** samplesA, uint16_t** samplesB, int channels);
// The smaller of the two channels' peak-to-peak values of a fresh capture
// (0 for a capture of at most one sample or a failed one).
int getP2Pmin(DeviceRecord* device, int samples, int divider);

// ---- conditioning
constexpr int FILTER_TAP_COUNT = 21;
extern const double FILTER_TAPS[FILTER_TAP_COUNT];
constexpr int LOWPASS_MAX_SAMPLES = 32768;
extern uint16_t dataOut[LOWPASS_MAX_SAMPLES];
// The 21-tap low-pass in place, renormalised at both ends; false (nothing
// done) for more than LOWPASS_MAX_SAMPLES samples. The one filter of the
// pipeline: each caller's entry prints its own skip message.
bool pn_lowPass(uint16_t* samples, int n);
// The Kphi measurement's entry.
void lowPass10Percent(uint16_t* samples, int n);
// Centres each channel on 0x8000 by its min/max midpoint; reports a
// channel that does not reach both sides of 0x8000.
void removeDC(uint16_t* samplesA, uint16_t* samplesB, int n, int channels);
// Indices where a channel changes side of 0x8000 by more than 1228 counts
// (30 mV), into the lists when given; the smaller count of two channels,
// else A's; -1 when a buffer is missing.
int getZeroCrossings(const uint16_t* samplesA, const uint16_t* samplesB, int count, int channels, IntArray* listA,
                     IntArray* listB);
uint16_t measure_peakpeak(const uint16_t* samples, int n);

// ---- conversions (truncated to unsigned, saturating)
double adc2volt(uint32_t count);     // 0x8000 is 0 V
double adc2absvolt(uint32_t count);  // 0 is 0 V
uint32_t volt2adc(double volts);
uint32_t absvolt2adc(double volts);
// Counts to volts; with weights, the mean is removed and value i weighted.
void adc2volt_array(double* out, const uint16_t* counts, int n, const double* weights);
// The same with float weights (a window of float values).
void adc2volt_floatWeights(double* out, const uint16_t* counts, int n, const float* weights);
// Saturates at 0 and 65535.
void volt2adc_array(uint16_t* out, const double* volts, int n);
// A Kphi count shown in volts: the count truncated, then converted.
double kphi_volts(double kphi);

// ---- spot noise of the published trace; the caller holds resultsMutex.
// -1000.0 outside the grid, 0.0 for one point, else the mean of the 7
// points around the spot frequency (of all points for 2 to 6).
double pn_measure_getSpotSpectrumData_noMutex(void);
double pn_measure_getSpotSpectrumFreq(DeviceRecord* device);

// ---- step timer: the wall clock of the platform, in seconds and
// microseconds; the steps restart it by setting start_time.
struct StepTime {
    int64_t seconds;
    int64_t microseconds;
};
extern StepTime start_time;
StepTime stepTime_now(void);
// Prints the time since start_time; "locking" also stores it in lockTime
// (under resultsMutex: never called with it held); restart sets start_time.
void printTime(const char* name, int restart);
void printTimeSince(const char* name, int64_t startSeconds, int64_t startMicroseconds);

// ---- no caller in this build
void detectMinimalBeatMeasurementSettings(void);
int pn_measure_frequency(DeviceRecord* device);
void updateLockProperties(void);
