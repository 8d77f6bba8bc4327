// The test device model of the TOLV3500 family's path, on the recording
// fakes of the device table (tests/support/op_fakes.h): it binds every slot
// the path calls on the test's table, logs each call as the fakes log
// theirs, and models:
// - the frequency comparator: Device_getStatus is non-zero while the DUT
//   lies below the set frequency;
// - a reference per channel at the set frequency that falls as its tune
//   voltage rises (referenceSlopeHzPerV per volt above 2.5 V), and a beat
//   tone at |DUT - reference| sampled at the model's rate
//   (Device_getPhaseNoiseSamplingFrequency);
// - saturation: below a total attenuation the beat clips to the sample
//   range; the sample range, lock state (loop modes 2 and 3 lock) and the
//   valid count;
// - per-stage FIR buffers of samples >> 3s samples: white noise of
//   two-sided density P (V^2/Hz) common to A and B, optional independent
//   noise, around 0x8000;
// - knobs for buffers shorter than asked and for a B shorter than A.
#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/zrfreq.h"

struct DeviceRecord;

struct Tolv3500Model {
    double dutHz = 123'456'789.0;
    ZrFrequency minimum = {10'000'000, 0};  // Device_getFrequencyMin
    ZrFrequency rate = {4'096'000, 0};      // Device_getPhaseNoiseSamplingFrequency
    double referenceSlopeHzPerV = 20e3;
    double beatCounts = 8000.0;  // beat amplitude in counts
    double fmSensitivity = 1e6;  // Hz/V, Device_getFmSensitivity
    int sampleMin = 0, sampleMax = 65535;
    unsigned saturatedBelow = 0;  // total attenuations below it clip the beat
    bool locks = true;            // loop modes 2 and 3 lock
    double lockedCounts = 100.0;  // beat amplitude when locked
    // FIR captures: noise in place of the beat
    bool noise = false;
    double commonDensity = 0.0;       // V^2/Hz, two-sided, common to A and B
    double independentDensity = 0.0;  // V^2/Hz, each channel its own
    int shortBy = 0;   // samples fewer than asked in every buffer
    int bShortBy = 0;  // and B's that many fewer again
    int validCount = -1;  // Device_getPhaseNoiseValidSamplesCount; -1: as asked
    bool refusePointer = false;  // Device_getPnMeasurePtr answers NULL
    ZrFrequency dutField = {};   // what Device_getPnMeasurePtr points to

    // state the path sets
    ZrFrequency frequency = {};
    double tune[2] = {2.5, 2.5};
    int loopMode[2] = {0, 0};
    int selected = 0;  // 0 A, 1 B
    unsigned samples = 0, channels = 0, divider = 0;
    uint32_t attenuation = 0;
    std::vector<uint16_t> buffers[2][9];  // [channel][stage]
    int captures = 0;
    uint32_t seed = 1;
};
extern Tolv3500Model model3500;
extern DeviceRecord* const model3500Device;

// The model to its start and every slot of the path bound (the fakes, then
// the model's own functions).
void model3500_reset(void);

// Fixture: the model bound on a fresh table, the fake clock on, the path's
// records at a known start (loop settings -1, nothing measured), sleeps in
// the log as "sleep(<us>)"; the table reset afterwards.
class Model3500Test : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    DeviceRecord* d = model3500Device;
};

// The calls whose name starts with one of the prefixes.
std::vector<std::string> callsNamed(const std::vector<std::string>& calls, const std::vector<std::string>& prefixes);
