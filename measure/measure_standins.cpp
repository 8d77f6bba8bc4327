// Stand-ins of engine functions whose file is not known yet: each does
// nothing and returns 0. Delete a stand-in when its real function lands;
// lint.duplicate_symbols fails while both are there.
#include "measure/measure_standins.h"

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

double config_getMaxFrequency(DeviceRecord*) { return 0.0; }
int configPN_getReference(DeviceRecord*) { return 0; }
// Already the conversion itself: volts per ADC count.
double adc2absvolt(uint32_t count) { return count * 2.44140625e-5; }
double pn_measure_roundFrequency(DeviceRecord*) { return 0.0; }
void clearTestSet(void) {}

int an_measure_checkPowerOverload(DeviceRecord*, double, double) { return 0; }
