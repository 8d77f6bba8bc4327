// Input levelling: the input attenuator and preamplifier search, the IF
// gain autoscale, the settling check of the locked loop, and the tuning
// sensitivity of the references with its beat counter. Each step captures
// both channels through the device table and keeps its results in the
// active record.
#pragma once

#include <cstdint>

struct DeviceRecord;

// The carrier of the last full attenuator search (-1.0 before the first).
extern double PREVIOUS_freq;

// Capture and peak-to-peak of channel A (max - min; 0 for one sample). The
// minima and maxima go to the outputs given (NULL skipped); a failed
// capture returns 0 and leaves them untouched.
int getP2PValue(DeviceRecord* device, int* minA, int* maxA, int* minB, int* maxB, int samples, int divider,
                int channels, int plot);
// Both channels in volts (-1 V .. 1 V) as a debug plot.
void plotADC2VoltData(const uint16_t* samplesA, const uint16_t* samplesB, int n, int channels, int rows);

// The IF gain from 40 dB down in 10 dB steps until a capture is not
// saturated; the gain read back goes to the active record. 0, also after a
// failed capture (gain unchanged); -327880 when even 0 dB saturates.
int adjustGain(DeviceRecord* device);
// 1 at the first of up to ten captures whose channel A stays within
// +-0.64 V, else 0.
int waitUntilSteady(DeviceRecord* device);
// The attenuator and preamplifier search (never fails: 0).
int pn_measure_adjustInputAttenuation(DeviceRecord* device);
int pn_measure_adjustATT(DeviceRecord* device, int unused);
// The references' tuning sensitivity from the beat at both ends of the
// tune range, into referenceSensA (and B with method 2): 0; -191 outside PN
// mode; -224 with the standard internal reference or a tune maximum of
// 0 V or less; -221 while a measurement runs.
int pn_measure_measureSensitivity(DeviceRecord* device);
// The beat frequency of each channel over the given periods (-1.0 when none
// was seen), from a capture with the beat settings of meas_data.
void checkBeat(DeviceRecord* device, double* frequencyA, double* frequencyB, int periods, int lowPass);
