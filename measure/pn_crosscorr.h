// The cross-spectrum measurement: the output offset grid, the staged
// captures of both channels' cross spectrum interpolated onto the grid and
// summed over the captures of an average, the conversion to dBc/Hz with the
// gain normalisation, the running mean over the averages, the loop's
// de-embedding, the device's gain calibration, spur detection, smoothing
// and the test set, published under resultsMutex.
//
// Runs on the measurement thread; everything it writes is preallocated
// (MEAS_MAX_POINTS points), nothing is allocated during a measurement.
#pragma once

struct DeviceRecord;
struct StagePlan;

// Builds the grid from the active record and the plan and clears the work
// traces and accumulators. With pointsPerDecade below 1 the grid is the
// FFT bins inside each stage's limits, ascending; else stageCount x
// pointsPerDecade + 1 points spaced logarithmically from offsetMin to
// offsetMax (rebuilt only when the record's grid is stale). The active
// record's grid is marked stale first, and in the PN and INTN modes the
// plan is rebuilt from it.
void prepareOutputArrays(DeviceRecord* device, StagePlan* plan);

// The measurement proper: iterations averages of captures that add
// stagingFactor correlations each, until correlations are reached (the
// capture that reaches or passes them is final). Preliminary results only
// in the first average and only when the lock is free; a request for a
// preliminary result from average n on is answered by the first
// publication of average n or later. A stop request ends every average at
// its next capture.
void measurePhaseNoise(DeviceRecord* device);

// Restores the noise the reference loop suppressed (channel A's natural
// frequency and damping) on pnTrace and imagTrace, from the lowest offset
// up until the correction falls to 0.1 dB.
void deembed(void);

// ---- the steps of one capture and one publication
// The last capture's bins added to the accumulators: the grid from its top
// down, each stage serving the points at or above its lower limit and the
// last stage every point left (its lowest bins); interpolated in single
// precision, summed in double.
void pn_crosscorr_accumulateCapture(DeviceRecord* device, const StagePlan* plan);
// The traces of average a (1-based) from the accumulators after c
// correlations in captures of s, with the gain normalisation G in dB; the
// caller holds resultsMutex.
void pn_crosscorr_publish(DeviceRecord* device, double gainDb, int average, int correlations, int step);

// ---- no caller in this build
// The predecessor of measurePhaseNoise: captures counted per average, the
// nearest bin instead of the interpolation.
void getRAWdata(DeviceRecord* device);
// (6 - log10 x) truncated, within 1..6.
int getNumberOfStages(double x);
// 2^ceil(log2(ceil((iterations - 1) / 3 + 1) x 256)) shifted by 3k - 3.
int getNumberOfSamples(int k);
int lock(DeviceRecord* device);
