// The spectrum mode: its resolution table, the resolution bandwidth it
// measures with, and the read-outs of the last sweep's captures.
#pragma once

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
