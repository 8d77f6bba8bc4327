/*
 * Gives each test a device model with no calibration on disk, loads small files into it, and
 * corrects traces of zeros, so each value returned is the correction itself.
 */
#include "tests/device_model/calibration_fixture.h"

#include <cstdio>

void Calibration::SetUp()
{
    for (const char* file : {CALIBRATION_FILE, CHECK_COPY, CALIBRATION_DATE_FILE})
        std::remove(root.at(file).c_str());
    DeviceModel::SetUp();
    // The slots' signatures differ, so they are listed by address for one loop to bind.
    for (const void* slot :
         {(const void*)&Device_selectPhaseNoiseAlgBoardA, (const void*)&Device_selectPhaseNoiseAlgBoardB,
          (const void*)&Device_setVcoSensitivity, (const void*)&Device_setVco10MSensitivity,
          (const void*)&Device_setVco100MSensitivity, (const void*)&Device_setVco1000MSensitivity,
          (const void*)&Device_getLnaGain, (const void*)&Device_isPreamplifierEnabled, (const void*)&Device_getIFPath})
        fake_bindAt(slot);
    // A gain header announcing 0 lines falls back on this count: 6 stages of 3 paths plus the
    // header make 19 lines.
    fake_bind(Device_getDefaultGainStages, 6);
    fake_takeCalls();
}

int Calibration::load(const std::string& contents)
{
    root.write(CALIBRATION_FILE, contents);
    int status = Device_loadCalibrationData(d);
    // Tests that check the calls of a load write the file and call the slot themselves.
    fake_takeCalls();
    return status;
}

std::vector<float> Calibration::gainCorrected(const std::vector<float>& frequencies, int ifPath, int stage,
                                              uint8_t preamp)
{
    std::vector<float> values(frequencies.size(), 0.0f);
    // Corrects in place by subtracting: gains 1 at 100 MHz and 2 at 200 MHz turn the zero at 150
    // MHz into -1.5.
    calibration_tolv_calibrateGain(d, 1e9, preamp, ifPath, stage, 0, int(frequencies.size()), frequencies.data(),
                                   values.data());
    return values;
}

float Calibration::spectrumCorrected(double frequencyHz)
{
    // With a zero offset the single point lies exactly at frequencyHz.
    const float offset = 0.0f;
    float value = 0.0f;
    calibration_tolv_calibrateSpectrumRF(d, 1, frequencyHz, &offset, &value);
    return value;
}
