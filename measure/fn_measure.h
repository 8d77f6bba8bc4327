// The frequency-noise mode (FN, mode 7): the channels set up as in the
// amplitude-noise mode (an_measure: IF setting, input levelling), IF-gain
// autoscaling on the amplitude statistics, then captures through the
// digitiser's FM-discriminator input, scaled per stage before every
// capture, accumulated into traces corrected for the counter prescaler and
// the offset frequency.
//
// The VCO mode runs fnMeasureFull at each of its tuning points. Runs on the
// measurement thread; the getters run on the executor.
#pragma once

struct DeviceRecord;

// 0, -113 (no status registers), -131272 (no signal) or -327880 (a failed
// autoscaling, capture or spectrum read); every end is stored in
// waitResult. A stop ends it with 0.
int fnMeasureFull(DeviceRecord* device);
// 0 (also after a stop) or the code of the step that failed.
int measureFrequencyNoise(DeviceRecord* device);
// The twin of an_measure_setCenterFreq.
void fn_measure_setCenterFreq(DeviceRecord* device, double carrierHz);
// As subsampleFdBuffer, each bin times its stage's scaling correction; a
// non-zero spectrum-read result in *error stops it.
void fn_subsampleFdBuffer(DeviceRecord* device, double* re, double* im, int points, int* error);
// Traces of iteration j after c correlations: the smaller magnitude and
// imaginary part of both settings in dB, blended into the running means;
// the main and imaginary-part traces are the means corrected for the
// prescaler (below 1 counts as 1) and the offset, 20 log10(fs0 / f) +
// 20 log10(P) - 9.03 dB.
void fn_calcOutputArrays(DeviceRecord* device, int ditherMode, int iteration, int correlations, double fs0);

int fn_measure_getSpectrumData(DeviceRecord* device, float** data);
int fn_measure_getSpectrumImagData(DeviceRecord* device, float** data);
int fn_measure_getSpectrumPowerData(DeviceRecord* device, float** data);
int fn_measure_getSpectrumFreq(DeviceRecord* device, float** data);
