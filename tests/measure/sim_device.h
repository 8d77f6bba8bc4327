// The engine-level double of the analyser: the device slots that the
// search, levelling, loop design and locking call, bound on top of the
// recording fakes to the simulated DUT (sim/dut_model). Every call is
// logged as the recording fakes log theirs ("Device_setResistance(2, 1400)").
//
// What it does with the calls:
// - board selection A/B; the per-channel operations act on the selected one;
// - retunes (Device_setFrequencyFixed) set f_X of both channels;
//   Device_setOffsettedFrequency steps it by the synthesiser's fixed step
//   (12 kHz, up when the offset is non-zero, down when it is 0);
// - the FM sensitivity is the model's S (2,500 Hz/V unless a test sets it),
//   Device_getInternalReferenceSelection and Device_getPrescaler answer 1;
// - the counter answers dutModel_count, the power dutModel_powerDbm;
// - tune outputs (internal and external) set the channel's V_X, the tune
//   ADC reads the model's reading (or a test's script);
// - loop modes 3 and 4 close the loop, others open it; R1-R3, the loop
//   capacitor and the lock helper go into the channel's state;
// - captures draw each channel's samples from the model at the base rate
//   (250 MHz) times the divider, later captures later in time (or a
//   test's script);
// - the DUT tune output and supply output 1 set the model's V_tune and
//   V_sup, so the counter (Device_getDUTFrequency) reads the tunable
//   carrier; the supply current is the model's while output 1 is on, and
//   Device_quicklyGetPower answers the model's power;
// - spectrum captures deliver per stage the samples count the plan sent
//   of bins at the plan's stage rate: the model's cross spectrum, or one
//   bin value a test sets; the DUT power answers the model's;
// - the spectrum path (below): B-only captures carry channel B's IF
//   spectrum, white noise and the DUT's tone, at channel B's conversion
//   frequency from the programmed frequency, the IS offset and the first LO;
// - the AM and FM paths (below): one-channel retunes set the selected
//   channel's f_X; the amplitude statistics answer the model's AM levels
//   a_X (peaks equal to the means) and DC offsets, -200 as the digitiser's
//   for a level of 0; AM and FM captures draw the model's AM and FM
//   stages (dutModel_amStageSpectrum, dutModel_fmStageSpectrum) with the
//   plan's stage 0 rate as fs0; the status registers are the double's own
//   block.
#pragma once

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

struct DeviceRecord;
struct PnConfig;
struct DutSettings;

constexpr int SIM_FD_STAGES = 9;

struct SimDevice {
    bool rfEnabled = true;
    bool referenceInternal = true;
    bool apnMode = false;
    unsigned prescaler = 1;
    uint32_t referenceSelection = 1;
    uint32_t baseRateHz = 250'000'000;
    double ddsStepHz = 12e3;
    int selected = 0;  // 0 board A, 1 board B
    // The capture settings last sent.
    unsigned samples = 0, channels = 2, divider = 1;
    // A test's tune reading of a channel (0 A, 1 B); NaN: the model's.
    std::function<double(int channel)> tuneScript;
    // A test's capture of a channel (0 A, 1 B) in place of the model's;
    // an empty vector: the model's.
    std::function<std::vector<uint16_t>(int channel)> captureScript;
    // Spectrum captures: with fdConstant every bin is fdBin {re, im}, else
    // the model's cross spectrum of the stage; onFdCapture runs at each
    // capture (on the thread that captures).
    bool fdConstant = false;
    float fdBin[2] = {0.0f, 0.0f};
    std::function<void()> onFdCapture;
    // A test's change of a stage's bins ({re, im} pairs) after they are made.
    std::function<void(int stage, std::vector<float>& bins)> fdEdit;
    // The VCO mode's outputs (what the sim's boards do with them): the DUT
    // tune output feeds the model's tune input while it is on, supply
    // output 1 its supply voltage (0 V while off); onDutTune runs at each
    // tune step (on the thread that tunes).
    bool dutTuneOn = false;
    double dutTuneVolts = 0.0;
    bool supplyOn[2] = {false, false};
    double supplyVolts[2] = {0.0, 0.0};
    std::function<void(double volts)> onDutTune;
    // Counts of the calls, logged or not.
    uint64_t tuneReadings = 0;
    uint64_t captures = 0;
    uint64_t fdCaptures = 0;

    // ---- the spectrum path
    // Device_getLO1Frequency: 0 with lo1Side 0; else the frequency last
    // programmed on the selected channel (Device_setFrequencyOneChannel-
    // Alternative) plus (lo1Side 1, above) or minus (-1, below) lo1DistanceHz.
    int lo1Side = 0;
    double lo1DistanceHz = 3e9;
    // A stage's bins and rate as the board has them, in place of the count
    // sent and the plan's rate (0: those); the board reads these back and
    // its B-only captures have these bins.
    uint32_t fdStageBins[SIM_FD_STAGES] = {};
    double fdStageRateHz[SIM_FD_STAGES] = {};
    // A capture's transfer delivers at most this many bins (0: all).
    uint32_t fdDeliveredBins = 0;
    // The state the spectrum mode's calls leave: the routing, the stages,
    // per channel (0 A, 1 B) the programmed frequency, its plan and the IS
    // frequency offset.
    bool fdBOnly = false;
    uint32_t fdStages = 0;
    double programmedHz[2] = {0.0, 0.0};
    int programmedPlan[2] = {0, 0};
    int isOffsetHz[2] = {0, 0};

    // ---- AM and FM paths: what the AM statistics, AM captures, FM
    // scaling, FM captures and spectrum reads (the result cell) answer,
    // the FM scaling correction of every stage, and the calls counted
    // (the compression and DC offsets are the model's settings).
    int amResult = 0;
    int amCaptureResult = 0;
    int fmResult = 0;
    int fmCaptureResult = 0;
    int fdReadResult = 0;
    double fdStageScaling = 1.0;
    uint64_t amStatistics = 0;
    uint64_t amCaptures = 0;
    uint64_t fmCaptures = 0;
};
extern SimDevice simDevice;

// The model and the double to their start (the DUT default, RF on, internal
// reference, board A, logging on).
void simDevice_reset(void);
// Puts the double's functions into their slots (after the fakes are bound).
void simDevice_bind(void);
// The status registers Device_getStatusRegisters answers (reset with the
// double).
struct DeviceStatusRegisters* simDevice_statusRegisters(void);
// While off, calls are counted but not logged (the long acquisition runs).
void simDevice_setLogging(bool on);

// ---- the test program's fixture: one engine (the blocking fake in every
// mode), the double bound over the recording fakes, the fake clock, and
// every record reset; the active record p at a 1 GHz carrier on the
// standard reference.

class SimEngineTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    DeviceRecord* d;
    PnConfig* p;
};

// The logged calls that begin with the prefix.
std::vector<std::string> callsStartingWith(const std::vector<std::string>& calls, const std::string& prefix);
// How often what occurs in the text.
size_t occurrences(const std::string& text, const std::string& what);
// The DUT's settings edited.
void editDut(const std::function<void(DutSettings&)>& edit);
