// Stand-ins of the calibration operations until the calibration code fills
// this file: the supply block, and the DUT power as the reset defaults give
// it (one detector point: slope 1, offset 0, whatever the frequency), and
// the pulse threshold of no registered calibration (0).
#include "device/calibration_tolv.h"

#include "device/device.h"

SupplyCalibration* calibration_tolv_getSupplyCalibration(DeviceRecord* device)
{
    return &device->calibration.supply;
}

int calibration_tolv_getDutPower(DeviceRecord*, const ZrFrequency*, bool, int, uint16_t detectorAdc, float* powerDbm,
                                 float* rawOut, double)
{
    *powerDbm = float((2.0 * detectorAdc) * 5.0 / 16384.0 / 0.0195 - 125.0);
    if (rawOut)
        *rawOut = float(detectorAdc);
    return 0;
}

double calibration_tolv_readPowerCalDAC(double, double, bool, int)
{
    return 0.0;
}
