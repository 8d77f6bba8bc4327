// The analyser's calibration data, the first member of the device record,
// and the operations that apply it. So far the DUT-supply block, which the
// supply keeps a pointer to, and the DUT power conversion of the reset
// defaults; the rest of the record and the operations come with the
// calibration reader.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"
#include "hw/analyser/tolv_dut_supply.h"

struct DeviceRecord;

struct TolvCalibration {
    SupplyCalibration supply;
};

// The supply block of the device's calibration.
SupplyCalibration* calibration_tolv_getSupplyCalibration(DeviceRecord* device);
// The DUT power in dBm from a power-detector reading at a frequency and DUT
// path; rawOut may be NULL. 0, or a negative error with nothing written.
int calibration_tolv_getDutPower(DeviceRecord* device, const ZrFrequency* frequency, bool preamp, int dutPath,
                                 uint16_t detectorAdc, float* powerDbm, float* rawOut, double splitFrequencyHz);
// The detector code of levelDb at a frequency and DUT path: the analog
// board's pulse threshold (registered with the board at start-up).
double calibration_tolv_readPowerCalDAC(double frequencyHz, double levelDb, bool preamp, int dutPath);
