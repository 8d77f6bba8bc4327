// Stand-ins of engine functions that other parts of the engine own. Each
// does nothing and returns 0 (see measure_standins.cpp); a duplicate symbol
// at link time tells that the real one has landed and its stand-in goes.
#pragma once

struct DeviceRecord;

// phase-noise share
int pnMeasureFull(DeviceRecord* device);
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

// hardware-applying setters, staging, spectrum
int configHW_setReference(DeviceRecord* device, int reference);
int configHW_setFrequency(DeviceRecord* device, double frequency);
int configHW_setSpotFrequency(DeviceRecord* device, double frequency);
int configPN_setReference(DeviceRecord* device, int reference);
int configPN_setReferenceSens(DeviceRecord* device, int channel, double sensitivity);
int config_staging(DeviceRecord* device);
int configSPEC_setReferenceLevel(DeviceRecord* device, double dBm);
double spec_measure_getRBW(DeviceRecord* device);

// mode measurements
int anMeasureFull(DeviceRecord* device);
int fnMeasureFull(DeviceRecord* device);
int vcoMeasureFull(DeviceRecord* device);
int specMeasureFull(DeviceRecord* device);

