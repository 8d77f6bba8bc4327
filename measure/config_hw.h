// Setters with hardware effects: the reference and its sensitivities, the
// frequencies. Stand-ins in config_hw.cpp until they are built there.
#pragma once

struct DeviceRecord;

int configHW_setReference(DeviceRecord* device, int reference);
int configPN_setReference(DeviceRecord* device, int reference);
int configPN_setReferenceSens(DeviceRecord* device, int channel, double sensitivity);
int configHW_setFrequency(DeviceRecord* device, double frequency);
int configHW_setSpotFrequency(DeviceRecord* device, double frequency);
