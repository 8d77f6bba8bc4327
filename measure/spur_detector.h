// The spur detector: finds the discrete spurs on a noise trace (dBc/Hz over
// offset) against a moving-average baseline, grows each detection over its
// flanks, fills the spur points with baseline plus a little synthetic
// noise (so smoothing and integration see noise only), keeps one index per
// spur, drops spurs that are too low or lie at offsets related to the
// instrument's own reference, and publishes the rest (offset in Hz, level
// in dBc).
//
// Runs on the measurement thread over the engine's work buffers (SPURS,
// ORIGINAL, SMOOTHED, __std, meas_records.h); no allocation per call. The
// detection costs about n x w float operations (w = 3.5 % of n).
#pragma once

struct DeviceRecord;

// Where a detection's spurs go: a count and two arrays of room for
// MEAS_MAX_SPURS + 1 entries.
struct SpurList {
    int* count;
    float* levels;       // dBc after the bandwidth correction
    float* frequencies;  // Hz
};
// meas_data's spur results.
SpurList spur_detector_published(void);

// The entry: trace (n levels in dBc/Hz, changed in place: spur points
// filled) on offsets (n offsets in Hz); results into meas_data (each call
// replaces the previous list), written without the results lock: the
// publication holds it.
void spur_detector_detectSpurs(DeviceRecord* device, float* trace, const float* offsets, int n);
// The same into another list (a second trace of the same grid keeps the
// published list).
void spur_detector_detectSpursInto(DeviceRecord* device, float* trace, const float* offsets, int n, SpurList list);

// ---- the steps
// out[i] = float mean of in over [i - w/2, i + w/2], held inside the trace.
void smooth(const float* in, float* out, int n, int w);
// Detection with the threshold max(2.5 dB, k x local spread), flank growth,
// sorting and noise fill; indices into spurs (at most 999 counted).
void findSpurs(int n, int w, float k, const float* offsets, float* trace, const float* input, float* smoothed,
               int* spurs, int* count);
// One index per cluster of neighbouring indices: its highest level.
void mergeSpurs(int* spurs, int* count, const float* input);
// Drops spurs under 5 dB and those near the reference's harmonics.
void cleanSpurs(DeviceRecord* device, int* spurs, int* count, const float* offsets, const float* trace,
                const float* input);
// Levels of the published spurs from dBc/Hz to dBc (the bin width of the
// stage holding each offset).
void spur_detector_adjustForRBW(DeviceRecord* device);
void spur_detector_adjustListForRBW(DeviceRecord* device, SpurList list);
// The reference frequency whose harmonics the clean-up removes: carrier /
// prescaler (a prescaler below 1 counts as 1), folded into the bands.
double spur_detector_referenceFrequency(double carrier, unsigned prescaler);
// The first stage (0..7) whose limits hold the offset; 0 when none.
int config_getStageFromOffset(DeviceRecord* device, double offset);
int compare(const int* a, const int* b);

// ---- no caller in this build
void addToSpurList(int* list, int* count, int value);
float* floatdup(const float* source, int n);  // from the memory pool
void printSpursToConsole(const int* spurs, int count, const float* offsets, const float* levels);
