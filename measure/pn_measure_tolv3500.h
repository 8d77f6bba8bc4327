// The measurement path of the TOLV3500 family: raw 16-bit beat samples of
// channels A and B, filtered on the board, whose spectra the engine computes
// itself with FFTW (measure/fftw_plan.h). Its own settings and results
// (meas3500_config, meas3500_data); the lock with the quadrature and PLL
// loop designs, the input levelling, the Kphi report, the FIR capture per
// decade stage, the windowed cross spectrum and the spot noise.
//
// Nothing in the analyser binds Device_getPnMeasurePtr, so no command
// reaches this path; a device model that binds it may run it, on one
// thread at a time (the path keeps static state and takes no lock).
#pragma once

#include <cstdint>
#include <fftw3.h>

#include "core/zrfreq.h"

struct DeviceRecord;

// ---- settings (zero at start; the binding device model fills them)
struct Meas3500Config {
    double frequency;  // carrier, Hz
    int averages;      // averaged FFT segments
    int pointsPerDecade;
    double offsetMin;  // Hz
    double offsetMax;  // Hz
    double spotFrequency;  // Hz
    double loopBandwidth;  // Hz, used when autoLoopBandwidth is 0
    uint8_t autoLoopBandwidth;
};
extern Meas3500Config meas3500_config;

// ---- state and results
// Loop settings of one channel; an R1 below 0 means "design it at the next
// lock", and they start so.
struct Meas3500Pll {
    double pllR1 = -1.0, pllR2 = -1.0, pllR3 = -1.0;  // ohms
    int pllCapacitor = 0;
};
struct Meas3500Quad {
    double quadR1 = -1.0, quadR2 = -1.0, quadR3 = -1.0;  // ohms
    int quadCapacitor = 0;
    double quadOmega = -1.0;  // natural angular frequency, rad/s
};
struct Meas3500Data {
    float* trace;  // dBc/Hz, pointCount values (malloc)
    float* grid;   // Hz, pointCount values (malloc)
    int pointCount;
    double ifGain;  // dB
    double kphiA, kphiB;  // V/rad, also the beat amplitudes
    int beatSamples, beatDivider, beatChannels;  // the beat capture of the lock wait
    Meas3500Pll pllA, pllB;
    Meas3500Quad quadA, quadB;
    uint8_t locked;
    // spot tables of currentN points (malloc)
    float* cosTable;
    float* sinTable;
    float* window;
    float* spotResult;           // one value per spot measurement (malloc)
    float* spotResultFrequency;  // one value per spot measurement (malloc)
};
extern Meas3500Data meas3500_data;
// Length of the spot tables (0: none).
extern int currentN;

// ---- ADC scale: one unit is 2.44140625e-5 V, 0 V at 0.8 V (0x8000)
double pn_measure_tolv3500_adc2volt(uint32_t s);
double pn_measure_tolv3500_adc2absvolt(uint32_t s);
// Saturates at 0 below -0.8 V.
uint32_t pn_measure_tolv3500_volt2adc(double v);
// count samples to volts; with a window, the mean of the converted values is
// removed and value i multiplied by window[i].
void pn_measure_tolv3500_adc2volt_array(double* out, const uint16_t* samples, int count, const float* window);
// The inverse, saturating at 0 and 65535.
void pn_measure_tolv3500_volt2adc_array(uint16_t* out, const double* volts, int count);

// ---- the stage plan
int pn_measure_tolv3500_getFFTSize(void);  // 256
// 6 - log10(offsetMin) limited to [1, 6], then truncated; 6 for a minimum
// that is not a positive finite number.
int pn_measure_tolv3500_getNumberOfStages(double offsetMin);
// Samples to capture for the stage count and meas3500_config.averages:
// the power of two at or above 256 x ceil((averages - 1) / 3 + 1), times
// 8^(stages - 1). In 64 bits: 383 averages at 6 stages give 2^31 already.
int64_t pn_measure_tolv3500_getNumberOfSamples(int stages);
// Segments of length samples, step apart, that lie wholly inside total
// samples, at most averages: 0 when total < length.
int pn_measure_tolv3500_segmentCount(int total, int length, int step, int averages);

// ---- window and transforms
// count floats (malloc; the caller frees): the 4-term Blackman-Harris
// window scaled by 1.9689, so its mean power is about 1. NULL for a count
// below 2 or when memory is short.
float* getWindowingWeights(int count);
// The spot tables for count points at frequency: cos and sin of i x w with
// w = 2 x 2 pi x frequency / 4,166,666.6667 Hz, and the window. Rebuilt when
// the count or the frequency changed; 0, -224 for a count below 2, -321 when
// memory is short (no tables then).
int pn_measure_tolv3500_preCalcSinCosHann(DeviceRecord* device, int count, double frequency);
// The single-bin transform of count volts against the spot tables (at most
// currentN values).
void pn_measure_tolv3500_spotFFT(fftw_complex* result, DeviceRecord* device, const double* volts, int count);
// |mean over segments of A x conj(B) / length^2| of the spot bin; segments
// step = length / 3 apart (pn_measure_tolv3500_segmentCount); 0.0 when no
// segment fits or the spot tables are shorter than length.
double pn_measure_tolv3500_fftSpot(DeviceRecord* device, const uint16_t* samplesA, const uint16_t* samplesB, int total,
                                   int length);
// The windowed cross spectrum of A and B: per bin the mean over segments
// (step = length / overlapDivisor) of X_A x conj(X_B) / length^2, into
// *cross (length / 2 + 1 bins, fftw_malloc: the caller frees it with
// fftw_free; all zero when no segment fits). Returns the bin count; 0 and
// *cross NULL for a length below 2, an overlap divisor that gives no step,
// or when memory is short.
int pn_measure_tolv3500_fft2(DeviceRecord* device, const uint16_t* samplesA, const uint16_t* samplesB, int total,
                             int length, int overlapDivisor, fftw_complex** cross);

// ---- entry and captures
// 0 when Device_getPnMeasurePtr is bound and answers non-NULL for
// (device, arg); -113 otherwise.
int pn_measure_tolv3500_init(DeviceRecord* device, int arg);
// 0 when analyser channel A is selected, else 1.
int pn_measure_tolv3500_getAdcChannel(DeviceRecord* device);
// A capture of samples on both channels with divider 2 and no filter stage;
// *buffer the selected channel's samples; returns their count.
int pn_measure_tolv3500_getBeat(DeviceRecord* device, uint16_t** buffer, int samples);
// A capture on one filter stage; the count of A's samples (0 when B's
// differs with two channels).
int pn_measure_tolv3500_getSamples(DeviceRecord* device, uint16_t** bufferA, uint16_t** bufferB, int samples,
                                   int divider, int channels);
// Non-zero when the samples come within 10 % of the board's sample range.
int pn_measure_tolv3500_isBeatSaturated(DeviceRecord* device, const uint16_t* samples, int count);
// Captures and returns A's peak-to-peak value, with both channels' extremes
// (B's stay 0x8000 with one channel); 0 when nothing was read.
int pn_measure_tolv3500_measureP2PValue(DeviceRecord* device, uint16_t* minA, uint16_t* maxA, uint16_t* minB,
                                        uint16_t* maxB, int samples, int divider, int channels);
// The per-stage FIR capture: *counts, *bufferA and *bufferB (one entry per
// stage, B's with two channels; malloc, the caller frees the three arrays,
// the buffers they point to are the board's). Returns the last stage's
// count, 0 when a stage's A and B counts differ or nothing could be held.
int pn_measure_tolv3500_getFirSamples(DeviceRecord* device, int** counts, uint16_t*** bufferA, uint16_t*** bufferB,
                                      int stages, int samples, int divider, int channels);

// ---- lock, levelling, Kphi
// Designs the loops while their stored R1 is below 0, then locks the PLL
// and the quadrature loop of both channels; locked tells the outcome. A
// design that gives a resistance that is not a finite number >= 0 is not
// applied: not locked. 0.
int pn_measure_tolv3500_lock(DeviceRecord* device);
// The lowest total step attenuation (0..63) at which the beat is not
// saturated, left set, with the last capture taken there. 0.
int pn_measure_tolv3500_adjustInputAttenuation(DeviceRecord* device);
// Prints the Kphi estimates of a beat capture; stores nothing. 0.
int pn_measure_tolv3500_kPhi(DeviceRecord* device, const uint16_t* samples, int count);
// Searches the DUT frequency into what Device_getPnMeasurePtr(device, 0)
// points to, levels the input and prints the Kphi of the levelling's last
// capture; returns that pointer. NULL, with nothing run, when the slot is
// unbound or answers NULL.
ZrFrequency* pn_measure_tolv3500_measureDutFrequency(DeviceRecord* device);

// ---- measurements (results in meas3500_data)
// 0; before any capture -224 for settings it cannot use (offsetMin not a
// positive finite number, offsetMax <= offsetMin, pointsPerDecade < 1,
// averages < 1, kphiA <= 0) and -222 for a sample count beyond 32 bits;
// -200 when the capture's channels differ in length or hold no samples
// (trace and grid stay as they were).
int pn_measure_tolv3500_measurePhaseNoise(DeviceRecord* device);
int pn_measure_tolv3500_measureSpotPhaseNoise(DeviceRecord* device);
