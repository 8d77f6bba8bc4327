// Accessors of the mode records: spectrum (configSPEC), VCO (configVCO),
// amplitude, frequency and baseband noise (configAN, configFN, configBN),
// and the baseband-noise result getters. Each takes the device record first
// and is bound to the slot of its name (measure/automeasure_table.cpp).
// Setters clamp silently to the limits their getters report, unless a
// comment says otherwise; they take no lock, and a setting of a mode that
// is not active is only stored. The plain accessors are the lines of
// measure/mode_accessors.def; the offset and correlation setters, which
// restage, are in measure/staging.h.
#pragma once

struct DeviceRecord;

#define MODE_ACCESSOR(ret, name, params, body) ret name params;
#define MODE_ACCESSOR_UNBOUND(ret, name, params, body) ret name params;
#define NOISE_ALL(ret, suffix, params, body) \
    ret configAN_##suffix params;            \
    ret configFN_##suffix params;            \
    ret configBN_##suffix params;
#define NOISE_IF(ret, suffix, params, body) \
    ret configAN_##suffix params;           \
    ret configFN_##suffix params;
#include "measure/mode_accessors.def"
#undef MODE_ACCESSOR
#undef MODE_ACCESSOR_UNBOUND
#undef NOISE_ALL
#undef NOISE_IF

// ---- spectrum
// [-60, 20] dBm; with automatic attenuation the attenuation follows the
// level: 10 dB up to 0 dBm, 20 dB up to 10 dBm, else 30 dB.
int configSPEC_setReferenceLevel(DeviceRecord* device, double dBm);
// Switches it on and applies the stored reference level again.
int configSPEC_enableAutoAtt(DeviceRecord* device);

// ---- VCO
// Writes "%.2f\n" of the value; 0 ... 10,000,000 is stored, another value
// is refused with 3.
int configVCO_setTuneDelay(DeviceRecord* device, double* delay);
// Each offset: 0 stays 0 (not used), below 10 Hz becomes 10, above 100 MHz
// becomes 100 MHz.
int configVCO_setPnOffsets(DeviceRecord* device, double o1, double o2, double o3, double o4, double o5, double o6,
                           double o7, double o8);
int configVCO_getNumberOfUsedOffsets(DeviceRecord* device);  // offsets above 0
// Stored; applied to the hardware in VCO mode (a refused reference is
// returned and not stored).
int configVCO_setSpotFrequency(DeviceRecord* device, double hz);
int configVCO_setReference(DeviceRecord* device, int reference);

// ---- frequency noise: the diagnosis path of both synthesiser boards
int configFN_setDiagPath(DeviceRecord* device, double value);

// ---- baseband noise results: under resultsMutex the address of the
// shared trace (the last measurement that filled it: the baseband mode
// measures nothing), and its length in bytes.
int bn_measure_getSpectrumData(DeviceRecord* device, float** trace);
int bn_measure_getSpectrumImagData(DeviceRecord* device, float** trace);
int bn_measure_getSpectrumPowerData(DeviceRecord* device, float** trace);
int bn_measure_getSpectrumFreq(DeviceRecord* device, float** trace);
// The baseband start routine, which the measurement thread does not call:
// clears the counts and the power conditions, logs the settings, measures
// nothing; returns 0.
int bnMeasureFull(DeviceRecord* device);
