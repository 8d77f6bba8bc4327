#include "measure/spec_measure.h"

#include "measure/meas_records.h"

double spec_measure_getRequestedRBW(DeviceRecord*)
{
    const SpecConfig& s = configSPEC;
    if (s.autoRbw)
        return 2.0 * (s.freqStop - s.freqStart) / s.points;
    return s.rbw;
}

int spec_measure_getENBWVectIndex(double requested)
{
    for (int i = 0; i < SPEC_RBW_ENTRIES - 1; i++)
        if (ENBWVect[i] <= requested)
            return i;
    return SPEC_RBW_ENTRIES - 1;
}

double spec_measure_getRBW(DeviceRecord* device)
{
    return ENBWVect[spec_measure_getENBWVectIndex(spec_measure_getRequestedRBW(device))];
}

double spec_measure_getMinRBW(DeviceRecord*)
{
    return ENBWVect[SPEC_RBW_ENTRIES - 1];
}

double spec_measure_getMaxRBW(DeviceRecord*)
{
    return ENBWVect[0];
}

// Written by the sweep on the measurement thread; read without a lock.
double spec_measure_getFreqLOMeas1(DeviceRecord*)
{
    return meas_data.specLoFrequency1;
}

double spec_measure_getFreqLOMeas2(DeviceRecord*)
{
    return meas_data.specLoFrequency2;
}

int spec_measure_getDutPath(DeviceRecord*)
{
    return meas_data.specDutPath;
}
