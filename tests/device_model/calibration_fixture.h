// The calibration tests: the device model on a fresh root, with the
// recording fake in the device slots the reader and the hooks call
// (board selection, VCO sensitivities, the default gain stages, LNA gain,
// preamplifier, IF path), and small calibration files written into the
// root.
#pragma once

#include <string>
#include <vector>

#include "core/zrdebug.h"
#include "device/calibration_tolv.h"
#include "device/csvtables_tolv20g.h"
#include "tests/device_model/model_fixture.h"
#include "tests/support/temp_root.h"

using Calls = std::vector<std::string>;

constexpr const char* CALIBRATION_FILE = "/velmora/dev/calibration.csv";
constexpr const char* CHECK_COPY = "/velmora/temp/calibration-check.csv";
constexpr const char* CALIBRATION_DATE_FILE = "/velmora/dev/calibration_date.csv";
// A code whose analog board is of no 3x or 4x revision, and a 1C one.
inline std::string codeOutside3x4x()
{
    return model_codeWith(TOLV20G_CODE, 6, '0');
}

// Each test starts without the calibration files, so Device_init reads
// none.
struct Calibration : WithSuiteRoot<DeviceModel> {
    void SetUp() override;
    // Writes the calibration file and loads it through the slot; the log
    // emptied.
    int load(const std::string& contents);
    // A trace of zeros at these frequencies, corrected by the gain table
    // choice of the code in force.
    std::vector<float> gainCorrected(const std::vector<float>& frequencies, int ifPath, int stage,
                                     uint8_t preamp = 0);
    // One point of value 0 at frequencyHz through the spectrum correction.
    float spectrumCorrected(double frequencyHz);
};

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
