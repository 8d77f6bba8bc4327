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
struct Meas3500Pll {
    double pllR1, pllR2, pllR3;  // ohms
    int pllCapacitor;
};
struct Meas3500Quad {
    double quadR1, quadR2, quadR3;  // ohms
    int quadCapacitor;
    double quadOmega;  // natural angular frequency, rad/s
};
struct Meas3500Data {
    float* trace;  // dBc/Hz, pointCount values (malloc)
    float* grid;   // Hz, pointCount values (malloc)
    int pointCount;
    double ifGain;  // dB
    double kphiA, kphiB;  // V/rad, also the beat amplitudes
    int beatSamples, beatDivider, beatChannels;  // the beat capture of the lock wait
    // Loop settings by channel; an R1 below 0 means "design it at the next
    // lock" (they start at -1).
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
