// The spectrum mode: channel B's synthesiser sweeps the start-stop range in
// chunks; per chunk the digitiser captures one stage twice, with the first
// LO above the chunk and (from 100 MHz, outside calibration mode) below it,
// and the smaller magnitude of the two per bin rejects the images. Per
// output point the peak over its cell, averaged over the iterations, in dB
// with the attenuation added. Also the resolution table, the bandwidth
// functions, the result getters and the waits.
#pragma once

#include <cstdint>

struct DeviceRecord;

// Resolution table: per entry the equivalent noise bandwidth, the
// digitiser stage that is captured and its FFT size; the first entry whose
// bandwidth is not above the requested one is used (the last one below all).
constexpr int SPEC_RBW_ENTRIES = 13;
inline constexpr double ENBWVect[SPEC_RBW_ENTRIES] = {3950000.0, 981000.0, 245000.0, 61200.0, 24500.0,
                                                      6120.0,    2450.0,   612.0,    245.0,   61.2,
                                                      24.5,      6.12,     2.45};
inline constexpr int stageVect[SPEC_RBW_ENTRIES] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5};
inline constexpr int nfftVect[SPEC_RBW_ENTRIES] = {128, 512, 2048, 8192, 1024, 4096, 1024,
                                                   4096, 1024, 4096, 1024, 4096, 1024};

// Usable span of each digitiser stage (Hz); the rates are STAGE_SAMPLE_RATE.
inline constexpr double specStageSpan[9] = {60e6, 5e6, 500e3, 50e3, 5e3, 500.0, 50.0, 5.0, 0.5};

// 2 (stop - start) / points with automatic RBW, else the RBW setting (Hz).
double spec_measure_getRequestedRBW(DeviceRecord* device);
// The table's bandwidth for the requested one (Hz).
double spec_measure_getRBW(DeviceRecord* device);
double spec_measure_getMinRBW(DeviceRecord* device);  // the last entry
double spec_measure_getMaxRBW(DeviceRecord* device);  // the first entry
// The table index for a requested bandwidth.
int spec_measure_getENBWVectIndex(double requested);

// First-LO frequencies of the last sweep's two captures (Hz) and the DUT
// path of its second capture; -1.0, -1.0 and -1 before any sweep.
double spec_measure_getFreqLOMeas1(DeviceRecord* device);
double spec_measure_getFreqLOMeas2(DeviceRecord* device);
int spec_measure_getDutPath(DeviceRecord* device);

// ---- the run
// The measurement thread's SPEC entry. Every end stores its result in
// waitResult: 0 (or the result of powering synthesiser A up again), -113
// without status registers, -221 for stop <= start, the power-down's
// error of synthesiser A, -241 when the digitiser does not take the stage's
// bin count or rate (a board whose stage differs from the table).
int specMeasureFull(DeviceRecord* device);

// The analysis of a run, fixed at its start.
struct SpecPlan {
    int entry;           // resolution table index
    int stage;           // digitiser stage captured
    int fftSize;         // N
    int bins;            // H = N / 2, the bins of a capture
    double rate;         // the stage's sample rate (Hz)
    double binWidth;     // df = rate / N
    unsigned chunkBins;  // n, the bins of a chunk that are used
    double chunkSpan;    // n df
    int chunks;          // K, per iteration
};
SpecPlan spec_measure_plan(double start, double stop, double requestedRbw);

// The magnitudes of one capture's {re, im} bins: the delivered ones, the
// rest of count up to count 0.
void spec_measure_magnitudes(const float* bins, int delivered, int count, float* magnitude);

// The fold of the chunks' magnitudes into the output points, with its
// position in the sweep (next point, iterations done, running peak).
struct SpecFold {
    double start;  // Hz
    double pointWidth;  // (stop - start) / points
    double binWidth;  // df
    double rbw;
    int points;
    const double* binOffsets;  // b[j] = j df
    const float* offsets;  // per point, Hz from the start
    float* sum;
    float* mean;
    int point;
    int iteration;
    float peak;
};
// The fold of a run over meas_data's arrays, at its start.
SpecFold spec_measure_foldOf(const SpecPlan& plan, double start, double stop, int points);
// One chunk starting at fStart: bin j of the n reads magnitude 1 mirrored
// at guard d1 and magnitude 2 at guard d2, mirrored when mirrored2; the
// smaller of the two is the bin's value. A point is closed (sum, mean) by
// the first bin above its cell, with the peak so far.
void spec_measure_fold(SpecFold& fold, double fStart, unsigned n, const float* magnitude1, int d1,
                       const float* magnitude2, int d2, bool mirrored2);

// ---- results
// type 0: the spectrum (dB); 1, 2: the magnitudes of capture 1, 2 (FFT
// size / 2 of them); bytes, or 0 with *data untouched for another type.
int spec_measure_getSpectrum(DeviceRecord* device, float** data, int type);
// Frequency offsets from the start (Hz); bytes.
int spec_measure_getFrequencies(DeviceRecord* device, float** data);
// Iterations of the last publication.
int spec_measure_getIteration(DeviceRecord* device);
// which 0: until the next publication; else until the run ends. Return
// waitResult and clear it; at once while idle.
int spec_measure_waitForMeasurement(DeviceRecord* device, int which);
// The same with a deadline of timeoutMs; -393416 ("Timeout") when it passes.
int spec_measure_timedWaitForMeasurement(DeviceRecord* device, int which, int timeoutMs);
