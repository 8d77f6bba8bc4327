// Stand-ins of engine functions whose file is not known yet. Each does
// nothing and returns 0 (measure_standins.cpp). A stand-in whose file is
// known lives there instead (config_hw, staging, mode_config,
// spec_measure), so its real code replaces it in place. The archives link a
// second definition silently, so lint.duplicate_symbols fails when a real
// function is added while its stand-in is still here: delete the stand-in
// and its declaration then. adc2absvolt converts already.
#pragma once

#include <cstdint>

struct DeviceRecord;

// phase-noise share
void resetTime(void);
int configPN_setIFgain(DeviceRecord* device, double dB);
int configPN_setAttenuation(DeviceRecord* device, double dB);
int configHW_setAttenuation(DeviceRecord* device, double dB);
int config_setTuneIntRefVoltage(DeviceRecord* device, double volts);
int config_setTuneExtRefVoltage(DeviceRecord* device, double volts);
int config_setTuneExtRefMinVoltage(DeviceRecord* device, int channel, double volts);
int config_setTuneExtRefMaxVoltage(DeviceRecord* device, int channel, double volts);
int config_setTuneDutVoltage(DeviceRecord* device, double volts);
int config_disableTuneDutVoltage(DeviceRecord* device);
int config_disableSupplyOutput(DeviceRecord* device, int output);
int config_setSupplyVoltage(DeviceRecord* device, int output, double volts);
double config_getSupplyVoltageMax(DeviceRecord* device, int output);
double config_getSupplyVoltageMin(DeviceRecord* device, int output);

// phase-noise share: accessors, post-processing, search
double config_getMaxFrequency(DeviceRecord* device);  // Hz
int configPN_getReference(DeviceRecord* device);
double adc2absvolt(uint32_t count);  // volts
double pn_measure_roundFrequency(DeviceRecord* device);  // Hz
void clearTestSet(void);

// amplitude noise
int an_measure_checkPowerOverload(DeviceRecord* device, double frequency, double power);
