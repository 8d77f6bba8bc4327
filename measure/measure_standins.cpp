// Stand-ins of functions that other parts of the engine own: each does
// nothing and returns 0. Delete a stand-in when its real function lands
// (the duplicate symbol says so).
#include "measure/measure_standins.h"

int pnMeasureFull(DeviceRecord*) { return 0; }
void resetTime(void) {}
int configPN_setIFgain(DeviceRecord*, double) { return 0; }
int configPN_setAttenuation(DeviceRecord*, double) { return 0; }
int configHW_setAttenuation(DeviceRecord*, double) { return 0; }
int config_setTuneIntRefVoltage(DeviceRecord*, double) { return 0; }
int config_setTuneExtRefVoltage(DeviceRecord*, double) { return 0; }
int config_setTuneExtRefMinVoltage(DeviceRecord*, int, double) { return 0; }
int config_setTuneExtRefMaxVoltage(DeviceRecord*, int, double) { return 0; }
int config_setTuneDutVoltage(DeviceRecord*, double) { return 0; }
int config_disableTuneDutVoltage(DeviceRecord*) { return 0; }
int config_disableSupplyOutput(DeviceRecord*, int) { return 0; }
int config_setSupplyVoltage(DeviceRecord*, int, double) { return 0; }
double config_getSupplyVoltageMax(DeviceRecord*, int) { return 0.0; }
double config_getSupplyVoltageMin(DeviceRecord*, int) { return 0.0; }

int configHW_setReference(DeviceRecord*, int) { return 0; }
int configHW_setFrequency(DeviceRecord*, double) { return 0; }
int configHW_setSpotFrequency(DeviceRecord*, double) { return 0; }
int configPN_setReference(DeviceRecord*, int) { return 0; }
int configPN_setReferenceSens(DeviceRecord*, int, double) { return 0; }
int config_staging(DeviceRecord*) { return 0; }
int configSPEC_setReferenceLevel(DeviceRecord*, double) { return 0; }
double spec_measure_getRBW(DeviceRecord*) { return 0.0; }

int anMeasureFull(DeviceRecord*) { return 0; }
int fnMeasureFull(DeviceRecord*) { return 0; }
int vcoMeasureFull(DeviceRecord*) { return 0; }
int specMeasureFull(DeviceRecord*) { return 0; }

