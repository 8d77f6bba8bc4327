// The TOLV3500 family's DUT frequency search: a bisection of the internal
// reference's frequency on the board's frequency comparator, refined from
// the FFT peak of the beat at two tune voltages; and the routines that
// analyse a beat buffer (peak-to-peak, zero crossings with hysteresis,
// mean, amplitude), which measure/pn_measure_tolv3500 uses too.
//
// They run on whatever thread runs that path and keep no state between
// calls.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"

struct DeviceRecord;

// Bisects from the device's minimum frequency to 400 MHz until the interval
// is at most 1 kHz wide, then refines with the beats at 0 V and 5 V tune
// voltage; the result into *result. 0; -113 when the device reports no
// minimum frequency.
int pn_measure_fsearch_frequencySearch(DeviceRecord* device, ZrFrequency* result);
// Captures 4096 samples of the analysed channel and stores the frequency of
// the strongest bin but DC (bins 1..2048, the first of equal maxima) in
// *beat when given. 0; -321 when memory is short.
int pn_measure_checkBeat(DeviceRecord* device, int unused, ZrFrequency* beat);
// Maximum minus minimum of n samples; 1 for n = 0 (the minimum starts at
// 0xFFFF, the maximum at 0).
uint16_t pn_measure_getBeatPeakPeak(DeviceRecord* device, const uint16_t* samples, int n);
// Crossings of level with hysteresis: a rising one at i when sample i-1 was
// below level, the arming state is low and sample i >= level; a falling one
// when sample i-1 was at or above level, the arming state is high and
// sample i < level. A sample <= level - hysteresis arms low for the samples
// after it, one >= level + hysteresis arms high (low wins when both hold).
// The indexes of the first capacity crossings go into list (NULL: none);
// returns the count of all.
int pn_measure_getBeatZeroCrossings(const uint16_t* samples, int n, uint16_t level, uint16_t hysteresis,
                                    unsigned* list, int capacity);
// The sum of the samples divided by 2^floor(log2 n), not by n: the exact
// mean when n is a power of two, as every caller's count is.
uint16_t pn_measure_getBeatMean(DeviceRecord* device, const uint16_t* samples, int n);
// sqrt of the sum of (v - mean)^2 divided by 2^floor(log2 n), truncated.
uint16_t pn_measure_getBeatAmplitude(DeviceRecord* device, const uint16_t* samples, int n);
// Nothing to start or stop: 0.
int pn_measure_startFrequencySearch(void);
int pn_measure_stopFrequencySearch(void);
