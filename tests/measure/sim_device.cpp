/*
 * Stands in for the measuring instrument in tests: device operations become functions that act on
 * a software model of the device under test. simDevice_bind points the Device_ function pointers
 * at them, so measurement code runs unchanged. Setters store their values in simDevice or in the
 * model. Captures then draw samples or spectra from that state into buffers kept here, which the
 * buffer getters hand out. Many operations depend on the board selected beforehand, and most log
 * their call so a test can check the sequence. The fixture at the end resets and rebinds all this
 * before a test and stops the measurement after it.
 */
#include "tests/measure/sim_device.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "core/zrfreq.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/staging.h"
#include "platform/clock.h"
#include "remote/scpi/statusregister.h"
#include "tests/measure/fake_engine.h"
#include "sim/dut_model.h"
#include "tests/support/op_fakes.h"

// Holds both the knobs a test turns and the state the operations store. Tests write to it
// directly, and simDevice_reset replaces it as a whole.
SimDevice simDevice;

namespace {

// Atomic because device operations can run on a measurement thread while the test thread switches
// logging on or off.
std::atomic<bool> logging{true};
// The last voltage set on each output, per channel. The model has one tuneVoltage per channel,
// which both outputs write, so the later write wins there while each getter still returns its own
// output's value.
double internalTune[DUT_CHANNELS];
double externalTune[DUT_CHANNELS];
// Owns the samples that getFbuffer hands out. A pointer from there holds until the next capture or
// reset changes the vector.
std::vector<uint16_t> buffers[DUT_CHANNELS];
uint64_t sampleClock = 0;  // base-rate index where the next capture begins
// Shared storage for the ZrPower pointers returned below. Every power reading overwrites it, so a
// caller that needs two readings must copy the first.
ZrPower power;

// Builds one log line of the form name(x, y). The fold expression runs left to right over the
// arguments, and `first` leaves out the separator before the first one; with no arguments the
// result is name().
template <typename... A>
void record(const char* name, A... args)
{
    if (!logging.load())
        return;
    std::string line = name;
    line += '(';
    bool first = true;
    ((line += first ? "" : ", ", first = false, fake_formatArgument(line, args)), ...);
    line += ')';
    fake_log(line);
}

// 0 is board A and 1 is board B. The value indexes the per-channel arrays directly, so it must
// stay below DUT_CHANNELS.
int selected()
{
    return simDevice.selected;
}

// Changes one channel of the model, the one selected at the time of the call. Code under test must
// therefore select a board before it sets tune, loop or preamplifier values.
void editSelected(const std::function<void(DutChannelState&)>& edit)
{
    dutModel_editChannel(selected(), edit);
}

void editBoth(const std::function<void(DutChannelState&)>& edit)
{
    for (int c = 0; c < DUT_CHANNELS; c++)
        dutModel_editChannel(c, edit);
}

// ---- board selection
int selectA(DeviceRecord*)
{
    record("Device_selectPhaseNoiseAlgBoardA");
    simDevice.selected = 0;
    return 0;
}
int selectB(DeviceRecord*)
{
    record("Device_selectPhaseNoiseAlgBoardB");
    simDevice.selected = 1;
    return 0;
}
int isASelected(DeviceRecord*)
{
    record("Device_isPhaseNoiseAlgBoardASelected");
    return simDevice.selected == 0;
}

// ---- frequency, RF, reference
int setFrequencyFixed(DeviceRecord*, ZrFrequency* f)
{
    record("Device_setFrequencyFixed", f);
    // Both channels move together, whichever board is selected. The model gets the integer member
    // of the frequency.
    for (int c = 0; c < DUT_CHANNELS; c++)
        dutModel_setChannelFrequency(c, double(f->integer));
    return 0;
}
int setFreqVariable(DeviceRecord*, ZrFrequency* f)
{
    record("Device_setFreqVariable", f);
    return 0;
}
int setOffsettedFrequency(DeviceRecord*, ZrFrequency* f, int offsetHz)
{
    record("Device_setOffsettedFrequency", f, offsetHz);
    // The argument acts as a switch, not as an amount: nonzero moves both channels up one DDS
    // step, zero moves them down one. The step is added to the current frequency, so calls
    // accumulate, and a call with 1 followed by one with 0 ends where it began.
    const double step = offsetHz ? simDevice.ddsStepHz : -simDevice.ddsStepHz;
    for (int c = 0; c < DUT_CHANNELS; c++)
        dutModel_setChannelFrequency(c, dutModel_channelFrequency(c) + step);
    return 0;
}
int enableRf(DeviceRecord*)
{
    record("Device_enableRf");
    simDevice.rfEnabled = true;
    return 0;
}
int disableRf(DeviceRecord*)
{
    record("Device_disableRf");
    simDevice.rfEnabled = false;
    return 0;
}
int isRfEnabled(DeviceRecord*)
{
    record("Device_isRfEnabled");
    return simDevice.rfEnabled;
}
int isReferenceSourceInternal(DeviceRecord*)
{
    record("Device_isReferenceSourceInternal");
    return simDevice.referenceInternal;
}
uint32_t getInternalReferenceSelection(DeviceRecord*)
{
    record("Device_getInternalReferenceSelection");
    return simDevice.referenceSelection;
}
double getFmSensitivity(DeviceRecord*)
{
    record("Device_getFmSensitivity");
    return dutModel_sensitivity(selected());
}
unsigned getPrescaler(DeviceRecord*)
{
    record("Device_getPrescaler");
    return simDevice.prescaler;
}
int isApnMode(DeviceRecord*)
{
    record("Device_isAPNmode");
    return simDevice.apnMode;
}

// ---- counter and power
int setCounterTimeout(DeviceRecord*, const ZrTime* seconds)
{
    record("Device_setCounterTimeout", seconds);
    return 0;
}
int disableCounter(DeviceRecord*)
{
    record("Device_disableCounter");
    return 0;
}
// The model's count is the return value. Nothing is written through duty or rate here, so they
// keep what the caller put there.
double getDutFrequency(DeviceRecord*, double testHz, double* duty, double* rate)
{
    record("Device_getPhaseNoiseDUTFrequency", testHz, duty, rate);
    return dutModel_count(testHz);
}
ZrPower* getPowerFixed(DeviceRecord*)
{
    record("Device_getPowerFixed");
    power = ZrPower(dutModel_powerDbm());
    return &power;
}

// ---- tune outputs and the tune ADC
int setTune(DeviceRecord*, double volts)
{
    record("Device_setTuneOutputVoltage", volts);
    internalTune[selected()] = volts;
    // The model sees the voltage at once, so a tune reading or capture that follows already
    // reflects it.
    editSelected([&](DutChannelState& s) { s.tuneVoltage = volts; });
    return 0;
}
double getTune(DeviceRecord*)
{
    record("Device_getTuneOutputVoltage");
    return internalTune[selected()];
}
int setExternalTune(DeviceRecord*, double volts)
{
    record("Device_setExternalTuneOutputVoltage", volts);
    externalTune[selected()] = volts;
    editSelected([&](DutChannelState& s) { s.tuneVoltage = volts; });
    return 0;
}
double getExternalTune(DeviceRecord*)
{
    record("Device_getExternalTuneOutputVoltage");
    return externalTune[selected()];
}
// A test's script comes before the model, and a NaN from it means "no scripted value this time",
// which falls through to the model's reading. The counter goes up before the script runs, so a
// script that looks at it sees 1 on the first reading.
double getIsTuneVoltage(DeviceRecord*)
{
    record("Device_getIsTuneVoltage");
    simDevice.tuneReadings++;
    if (simDevice.tuneScript) {
        const double scripted = simDevice.tuneScript(selected());
        if (!std::isnan(scripted))
            return scripted;
    }
    return dutModel_tuneReading(selected()).volts;
}

// ---- input path
uint32_t getAttenuationIndex(DeviceRecord*, int index)
{
    record("Device_getAttenuationIndex", index);
    const DutChannelState s = dutModel_channel(selected());
    // Index 1 is the first attenuator; every other index reads the second.
    return uint32_t(index == 1 ? s.attenuator1Steps : s.attenuator2Steps);
}
int setAttenuationAB(DeviceRecord*, int index, uint32_t a, uint32_t b)
{
    record("Device_setAttenuationIndexChannelAB", index, a, b);
    // Sets one attenuator on both channels in a single call, a for channel 0 and b for the other,
    // regardless of the selected board.
    for (int c = 0; c < DUT_CHANNELS; c++)
        dutModel_editChannel(c, [&](DutChannelState& s) {
            (index == 1 ? s.attenuator1Steps : s.attenuator2Steps) = int(c == 0 ? a : b);
        });
    return 0;
}
unsigned preamps[DUT_CHANNELS];  // bit 0 stage 1, bit 1 stage 2
// The model knows just how many stages are on, so the bits remember which ones. With stage 1 on
// (bits 01), enabling stage 2 gives 11 and a count of 2; disabling stage 1 then gives 10 and a
// count of 1. A stage other than 1 or 2 has mask 0 and changes nothing.
void setPreamp(int stage, bool on)
{
    unsigned& bits = preamps[selected()];
    const unsigned bit = stage == 1 ? 1u : stage == 2 ? 2u : 0u;
    bits = on ? bits | bit : bits & ~bit;
    const int stages = int(bits & 1u) + int((bits >> 1) & 1u);
    editSelected([&](DutChannelState& s) { s.preampStages = stages; });
}
int enablePreamp(DeviceRecord*, int stage)
{
    record("Device_enablePreamplifierIndex", stage);
    setPreamp(stage, true);
    return 0;
}
int disablePreamp(DeviceRecord*, int stage)
{
    record("Device_disablePreamplifierIndex", stage);
    setPreamp(stage, false);
    return 0;
}
int isPreampEnabled(DeviceRecord*, int stage)
{
    record("Device_isPreamplifierIndexEnabled", stage);
    const unsigned bit = stage == 1 ? 1u : stage == 2 ? 2u : 0u;
    return (preamps[selected()] & bit) != 0;
}
int setLnaGain(DeviceRecord*, unsigned gain)
{
    record("Device_setLnaGain", gain);
    // The gain applies to both channels, while getLnaGain reads back the selected one.
    editBoth([&](DutChannelState& s) { s.ifGainDb = double(gain); });
    return 0;
}
int getLnaGain(DeviceRecord*)
{
    record("Device_getLnaGain");
    return int(dutModel_channel(selected()).ifGainDb);
}

// ---- loop
int selectPnLoopMode(DeviceRecord*, int mode)
{
    record("Device_selectPnLoopMode", mode);
    // Modes 3 and 4 close the loop; every other mode opens it.
    editSelected([&](DutChannelState& s) { s.loopClosed = mode == 3 || mode == 4; });
    return 0;
}
int setResistance(DeviceRecord*, int which, uint32_t ohms)
{
    record("Device_setResistance", which, ohms);
    // 1 and 2 choose the first two resistors; every other value of which goes to the third.
    editSelected([&](DutChannelState& s) { (which == 1 ? s.r1Ohm : which == 2 ? s.r2Ohm : s.r3Ohm) = double(ohms); });
    return 0;
}
int selectLoopC(DeviceRecord*, uint32_t capacitor)
{
    record("Device_selectLoopC", capacitor);
    editSelected([&](DutChannelState& s) { s.capacitor = int(capacitor); });
    return 0;
}
int setLockhelperVoltage(DeviceRecord*, int index, float volts)
{
    record("Device_setLockhelperVoltage", index, volts);
    editSelected([&](DutChannelState& s) { s.helperVoltage = double(volts); });
    return 0;
}

// ---- captures
int setSamples(DeviceRecord*, unsigned n)
{
    record("Device_setPhaseNoiseSamples", n);
    simDevice.samples = n;
    return 0;
}
int setChannels(DeviceRecord*, unsigned n)
{
    record("Device_setPhaseNoiseChannels", n);
    simDevice.channels = n;
    return 0;
}
int setDivider(DeviceRecord*, unsigned n)
{
    record("Device_setPhaseNoiseDivider", n);
    simDevice.divider = n;
    return 0;
}
int getFilteredSamples(DeviceRecord*, int stages)
{
    record("Device_getFilteredSamples", stages);
    simDevice.captures++;
    // A nonzero shortCapture below the requested count cuts the capture short. With 1024 samples
    // requested, a limit of 1000 gives 1000, while 0 or 2000 leaves 1024.
    const uint32_t limit = dutModel_settings().shortCapture;
    const unsigned n = limit && limit < simDevice.samples ? limit : simDevice.samples;
    // A divider of 0 counts as 1. A step of 0 would read the same instant for every sample.
    const uint64_t step = simDevice.divider ? simDevice.divider : 1;
    for (int c = 0; c < DUT_CHANNELS; c++) {
        // A script replaces a channel's samples as they are, whatever their number. An empty
        // result hands that channel back to the model, so a script can cover one channel and leave
        // the other simulated.
        if (simDevice.captureScript) {
            buffers[c] = simDevice.captureScript(c);
            if (!buffers[c].empty())
                continue;
        }
        // Both channels are sampled from the same sampleClock, which keeps them aligned in time;
        // the clock moves on after the loop, not inside it.
        const DutSampler sampler = dutModel_sampler(c, double(simDevice.baseRateHz));
        buffers[c].resize(n);
        for (unsigned i = 0; i < n; i++)
            buffers[c][i] = sampler.at(sampleClock + i * step);
    }
    // Time passes between captures, so the next one does not repeat these samples. With 1000
    // samples and a divider of 4 the clock advances 4000 plus a gap of 1000, so 5000 base-rate
    // samples.
    sampleClock += uint64_t(n) * step + 1000;
    return 0;
}
// Returns the length in bytes, two per sample: 1000 samples give 2000. Channels count from 0 here.
// For a channel out of range the result is 0 and *samples is left as it was.
int32_t getFbuffer(DeviceRecord*, int channel, int stage, uint16_t** samples)
{
    record("Device_getPhaseNoiseFbuffer", channel, stage, samples);
    if (channel < 0 || channel >= DUT_CHANNELS)
        return 0;
    *samples = buffers[channel].data();
    return int32_t(buffers[channel].size() * 2);
}
// ---- spectrum captures
std::vector<float> fdBuffers[MEAS_MAX_STAGES];
// Written by the restaging thread while a run captures.
std::atomic<uint32_t> fdSamples[MEAS_MAX_STAGES];

// Guards the arrays of MEAS_MAX_STAGES entries. The capture loops also use it as a bound, so a
// stage count that is too large stops at the last entry.
bool validStage(int stage)
{
    return stage >= 0 && stage < int(MEAS_MAX_STAGES);
}
int setFdSamplesCount(DeviceRecord*, int stage, uint32_t n)
{
    record("Device_setFdSamplesCount", stage, n);
    if (validStage(stage))
        fdSamples[stage] = n;
    return 0;
}
// A nonzero fdStageBins entry overrides the programmed count, which lets a test report a different
// number of bins than was asked for. This call is not logged.
uint32_t getFdSamplesCount(DeviceRecord*, int stage)
{
    if (!validStage(stage))
        return 0;
    return simDevice.fdStageBins[stage] ? simDevice.fdStageBins[stage] : fdSamples[stage].load();
}
double getFdSamplingFreq(DeviceRecord*, int stage)
{
    if (!validStage(stage))
        return 0.0;
    const double rate = simDevice.fdStageRateHz[stage];
    if (rate > 0.0)
        return rate;
    // Without an override the rate comes from the measurement's own stage plan, taken as a local
    // copy.
    StagePlan plan;
    staging_copy(&plan, &meas_data.stagePlan);
    return plan.stageSampleRate[stage];
}

// ---- the spectrum path
int setFdStages(DeviceRecord*, uint32_t stages)
{
    record("Device_setFdStages", stages);
    // Limits the stages of the B-only spectrum capture. The phase-noise, AM and FM captures take
    // their stage count from the plan instead.
    simDevice.fdStages = stages;
    return 0;
}
// captureFd picks its path by this flag. Both the cross-correlation and the A-only setting clear
// it, so they lead to the same kind of capture.
int setFdChannelBOnly(DeviceRecord*)
{
    record("Device_setFdChannelBOnly");
    simDevice.fdBOnly = true;
    return 0;
}
int setFdChannelCross(DeviceRecord*)
{
    record("Device_setFdChannelCrosscorrelation");
    simDevice.fdBOnly = false;
    return 0;
}
int setFdChannelAOnly(DeviceRecord*)
{
    record("Device_setFdChannelAOnly");
    simDevice.fdBOnly = false;
    return 0;
}
int setFrequencyAlternative(DeviceRecord*, ZrFrequency* f, int plan)
{
    record("Device_setFrequencyOneChannelAlternative", f, plan);
    // Remembered for lo1Of and the spectrum path. The model's channel frequency does not move
    // here, unlike in setFrequencyOneChannel.
    simDevice.programmedHz[selected()] = double(f->integer);
    simDevice.programmedPlan[selected()] = plan;
    return 0;
}
// The oscillator sits lo1DistanceHz away from the programmed frequency, on the side given by the
// sign of lo1Side. With 1000 Hz programmed, side -1 and a distance of 100 Hz the result is 900 Hz.
// Side 0 reports 0.0, whatever is programmed.
double lo1Of(int channel)
{
    if (simDevice.lo1Side == 0)
        return 0.0;
    return simDevice.programmedHz[channel] + simDevice.lo1Side * simDevice.lo1DistanceHz;
}
double getLo1Frequency(DeviceRecord*)
{
    record("Device_getLO1Frequency");
    return lo1Of(selected());
}
// Channels count from 1 here, so 1 is stored at index 0. Other numbers are logged and otherwise
// ignored.
int setIsFrequencyOffset(DeviceRecord*, int channel, int hz)
{
    record("Device_setISFrequencyOffset", channel, hz);
    if (channel == 1 || channel == 2)
        simDevice.isOffsetHz[channel - 1] = hz;
    return 0;
}
// Channel B's IF spectrum in every stage set up, cut to what the transfer
// delivers.
void captureSpectrumPath()
{
    const double fB = dutModel_conversionHz(simDevice.programmedHz[1], simDevice.isOffsetHz[1], lo1Of(1));
    for (int k = 0; k < int(simDevice.fdStages) && validStage(k); k++) {
        const int n = int(getFdSamplesCount(nullptr, k));
        // Every bin takes two floats, so the vector is twice the bin count.
        fdBuffers[k].resize(size_t(2 * n));
        dutModel_spectrumPathBins(n, getFdSamplingFreq(nullptr, k), fB, fdBuffers[k].data());
        // Simulates a transfer shorter than the stage. Shrinking with resize would keep the old
        // allocation, so the remaining bins are copied into a new vector and swapped in: of 1024
        // bins with 1000 delivered, 2000 floats remain.
        const uint32_t limit = simDevice.fdDeliveredBins;
        if (limit && limit < uint32_t(n))  // a buffer of exactly the delivered bins
            std::vector<float>(fdBuffers[k].begin(), fdBuffers[k].begin() + 2 * ptrdiff_t(limit)).swap(fdBuffers[k]);
        // Runs after the cut, so the test edits exactly what the reader will get and may also
        // change its length.
        if (simDevice.fdEdit)
            simDevice.fdEdit(k, fdBuffers[k]);
    }
}
// Which path a capture takes: its spectra in the model.
enum class FdPath { PhaseNoise, Am, Fm };
// Declared ahead because captureFd calls it before its definition.
void fillFdStages(FdPath path);
// The counter and the hook come before any spectrum is drawn. What the hook changes in the model
// or in simDevice, including fdBOnly, therefore takes effect in this same capture.
int captureFd(DeviceRecord*)
{
    record("Device_capturePhaseNoiseFdSamples");
    simDevice.fdCaptures++;
    if (simDevice.onFdCapture)
        simDevice.onFdCapture();
    if (simDevice.fdBOnly) {
        captureSpectrumPath();
        return 0;
    }
    fillFdStages(FdPath::PhaseNoise);
    return 0;
}
// Every stage of the plan drawn afresh (the phase-noise, AM and FM captures).
void fillFdStages(FdPath path)
{
    StagePlan plan;
    staging_copy(&plan, &meas_data.stagePlan);
    for (int k = 0; k < plan.stageCount && validStage(k); k++) {
        // Read once into a local, since another thread may change the count. Sizing the buffer and
        // filling it from separate reads could write past its end.
        const int n = int(fdSamples[k]);
        fdBuffers[k].resize(size_t(2 * n));
        // Gives every bin the same pair of values, so a test can work out the expected result by
        // hand without the model's spectra.
        if (simDevice.fdConstant) {
            for (int j = 0; j < n; j++) {
                fdBuffers[k][size_t(2 * j)] = simDevice.fdBin[0];
                fdBuffers[k][size_t(2 * j + 1)] = simDevice.fdBin[1];
            }
        } else if (n > 0) {
            const uint32_t correlations = uint32_t(plan.stageCorrelations[k]);
            float* out = fdBuffers[k].data();
            // The FM spectrum is also given the sample rate of stage 0, which the other two paths
            // do not need.
            if (path == FdPath::Am)
                dutModel_amStageSpectrum(DutSpectrumMode::Cross, n, correlations, plan.stageSampleRate[k], out);
            else if (path == FdPath::Fm)
                dutModel_fmStageSpectrum(DutSpectrumMode::Cross, n, correlations, plan.stageSampleRate[k],
                                         plan.stageSampleRate[0], out);
            else
                dutModel_stageSpectrum(DutSpectrumMode::Cross, n, correlations, plan.stageSampleRate[k], out);
        }
        if (simDevice.fdEdit)
            simDevice.fdEdit(k, fdBuffers[k]);
    }
}
// Returns the length in bytes: 1000 bins are 2000 floats, so 8000. An invalid stage gives a null
// buffer and 0. The optional result carries the test's fdReadResult even then, and the buffer
// stays owned by fdBuffers.
int32_t getFdBuffer(DeviceRecord*, int stage, void** buffer, int* result)
{
    if (result)
        *result = simDevice.fdReadResult;
    if (!validStage(stage)) {
        *buffer = nullptr;
        return 0;
    }
    *buffer = fdBuffers[stage].data();
    return int32_t(fdBuffers[stage].size() * sizeof(float));
}
ZrPower* getPower(DeviceRecord*)
{
    record("Device_getPower");
    power = ZrPower(dutModel_powerDbm());
    return &power;
}

// ---- the VCO mode: DUT tune output, DUT supply, counter and power
void applyTune()
{
    // Passes the switch and the voltage together, so a voltage set while the output is off is kept
    // and reaches the model again when the output is enabled.
    dutModel_setTuneOutput(0, simDevice.dutTuneOn, simDevice.dutTuneVolts);
}
// Outputs count from 1 and the caller must have checked the number. A disabled output reaches the
// model as 0 V while its setting is kept: 5 V set while off gives 0 V, and enabling it then gives
// 5 V.
void applySupply(int output)
{
    const int x = output - 1;
    dutModel_setSupplyVoltage(output, simDevice.supplyOn[x] ? simDevice.supplyVolts[x] : 0.0);
}
bool validOutput(int output)
{
    return output == 1 || output == 2;
}
int setDutTune(DeviceRecord*, double volts)
{
    record("Device_setDutTuneOutputVoltage", volts);
    simDevice.dutTuneVolts = volts;
    applyTune();
    // Called after the model has the new voltage, so the hook can read or change the model's
    // response to it.
    if (simDevice.onDutTune)
        simDevice.onDutTune(volts);
    return 0;
}
double getDutTune(DeviceRecord*)
{
    record("Device_getDutTuneOutputVoltage");
    return simDevice.dutTuneVolts;
}
int enableDutTune(DeviceRecord*)
{
    record("Device_enableDutTuneOutputVoltage");
    simDevice.dutTuneOn = true;
    applyTune();
    return 0;
}
int disableDutTune(DeviceRecord*)
{
    record("Device_disableDutTuneOutputVoltage");
    simDevice.dutTuneOn = false;
    applyTune();
    return 0;
}
int isDutTuneEnabled(DeviceRecord*)
{
    record("Device_isDutTuneOutputVoltageEnabled");
    return simDevice.dutTuneOn;
}
int enableSupply(DeviceRecord*, int output)
{
    record("Device_enableSupplyOutput", output);
    if (validOutput(output)) {
        simDevice.supplyOn[output - 1] = true;
        applySupply(output);
    }
    return 0;
}
int setSupplyVoltage(DeviceRecord*, int output, double volts)
{
    record("Device_setSupplyOutputVoltage", output, volts);
    if (validOutput(output)) {
        simDevice.supplyVolts[output - 1] = volts;
        applySupply(output);
    }
    return 0;
}
// Returns the programmed voltage even while the output is off, and 0.0 for an output that does not
// exist.
double getSupplyVoltage(DeviceRecord*, int output)
{
    record("Device_getSupplyOutputVoltage", output);
    return validOutput(output) ? simDevice.supplyVolts[output - 1] : 0.0;
}
double measureSupplyCurrent(DeviceRecord*, int output)
{
    record("Device_measureSupplyOutputCurrent", output);
    // Current flows from output 1 alone, and only while it is on; output 2 reads 0.
    return output == 1 && simDevice.supplyOn[0] ? dutModel_settings().supplyCurrentA : 0.0;
}
int enableCounter(DeviceRecord*)
{
    record("Device_enableCounter");
    return 0;
}
double getDutCount(DeviceRecord*, double estimateHz)
{
    record("Device_getDUTFrequency", estimateHz);
    return dutModel_count(estimateHz);
}
ZrPower* quicklyGetPower(DeviceRecord*, ZrFrequency f)
{
    record("Device_quicklyGetPower", f);
    power = ZrPower(dutModel_powerDbm());
    return &power;
}

uint32_t getBaseSampleFrequency(DeviceRecord*)
{
    record("Device_getBaseSampleFrequency");
    return simDevice.baseRateHz;
}

// ---------------------------------------------------------------- AM and FM paths
// The amplitude- and frequency-noise operations: one-channel retunes, the
// digitiser's amplitude statistics of the model's AM levels and DC
// offsets, the AM and FM captures (the model's AM and FM stages) and the
// per-stage FM scaling.
DeviceStatusRegisters statusBlock;

int setFrequencyOneChannel(DeviceRecord*, ZrFrequency* f)
{
    record("Device_setFrequencyOneChannel", f);
    // Moves the selected channel and leaves the other where it was, which allows the two to be
    // tuned apart.
    dutModel_setChannelFrequency(selected(), double(f->integer));
    return 0;
}
int amStatistics(DeviceRecord*, float* levelA, float* levelB, float* offsetA, float* offsetB, float* peakA,
                 float* peakB, int stage, float threshold, float, float)
{
    record("Device_AMNoiseAutoscaling", levelA, levelB, stage, threshold);
    simDevice.amStatistics++;
    if (!levelA || !levelB)
        return -200;
    // The input levels choose the job. Both zero asks for a measurement; a nonzero one, such as
    // 0.5 and 0, asks for the balance alone and returns success with nothing written.
    if (*levelA != 0.0f || *levelB != 0.0f)
        return 0;  // only the balance
    // Checked after the balance case, so a balance call may pass null for the offsets and peaks.
    if (!offsetA || !offsetB || !peakA || !peakB)
        return -200;
    // A failure forced by the test leaves all outputs untouched.
    if (simDevice.amResult != 0)
        return simDevice.amResult;
    // One copy of the settings serves both offsets. The peaks are set equal to the levels.
    const DutSettings settings = dutModel_settings();
    *levelA = *peakA = float(dutModel_amLevel(0));
    *levelB = *peakB = float(dutModel_amLevel(1));
    *offsetA = float(settings.dcOffset[0]);
    *offsetB = float(settings.dcOffset[1]);
    // As the digitiser: no level, no channel balance.
    return *levelA > 0.0f && *levelB > 0.0f ? 0 : -200;
}
int captureAm(DeviceRecord*, float threshold)
{
    record("Device_captureFdSamplesAMNoise", threshold);
    simDevice.amCaptures++;
    if (simDevice.onFdCapture)
        simDevice.onFdCapture();
    // The attempt has already been counted and the hook has run when a forced failure returns. The
    // stage buffers then keep their earlier contents.
    if (simDevice.amCaptureResult != 0)
        return simDevice.amCaptureResult;
    fillFdStages(FdPath::Am);
    return 0;
}
// Returns the result chosen by the test and leaves both offsets as the caller set them.
int fmScaling(DeviceRecord*, double* offsetA, double* offsetB)
{
    record("Device_FMNoiseAutoscaling", offsetA, offsetB);
    return simDevice.fmResult;
}
int captureFm(DeviceRecord*)
{
    record("Device_captureFdSamplesFMNoise");
    simDevice.fmCaptures++;
    if (simDevice.onFdCapture)
        simDevice.onFdCapture();
    // As in captureAm, a forced failure is counted but draws no new spectra.
    if (simDevice.fmCaptureResult != 0)
        return simDevice.fmCaptureResult;
    fillFdStages(FdPath::Fm);
    return 0;
}
// The same factor for every stage, and not logged.
double stageScaling(DeviceRecord*, int)
{
    return simDevice.fdStageScaling;
}
DeviceStatusRegisters* getStatusRegisters(DeviceRecord*)
{
    return &statusBlock;
}
// ---------------------------------------------------------------- (end of the AM and FM paths)

}  // namespace

void simDevice_reset(void)
{
    dutModel_reset();
    // Assigning a fresh object also drops the scripts and hooks, so none of them carries over into
    // the next test.
    simDevice = SimDevice{};
    logging = true;
    for (int c = 0; c < DUT_CHANNELS; c++) {
        internalTune[c] = externalTune[c] = 0.0;
        preamps[c] = 0;
        buffers[c].clear();
    }
    for (size_t k = 0; k < MEAS_MAX_STAGES; k++) {
        fdBuffers[k].clear();
        fdSamples[k] = 0;
    }
    sampleClock = 0;
    deviceStatusRegistersInit(&statusBlock);
}

void simDevice_setLogging(bool on)
{
    logging = on;
}

// Replaces the entries listed here and leaves the others as they were. Called after
// fakeDevice_bind, it makes these versions win wherever both set the same entry. It does not reset
// any state.
void simDevice_bind(void)
{
    Device_selectPhaseNoiseAlgBoardA = selectA;
    Device_selectPhaseNoiseAlgBoardB = selectB;
    Device_isPhaseNoiseAlgBoardASelected = isASelected;
    Device_setFrequencyFixed = setFrequencyFixed;
    Device_setFreqVariable = setFreqVariable;
    Device_setOffsettedFrequency = setOffsettedFrequency;
    Device_enableRf = enableRf;
    Device_disableRf = disableRf;
    Device_isRfEnabled = isRfEnabled;
    Device_isReferenceSourceInternal = isReferenceSourceInternal;
    Device_getInternalReferenceSelection = getInternalReferenceSelection;
    Device_getFmSensitivity = getFmSensitivity;
    Device_getPrescaler = getPrescaler;
    Device_isAPNmode = isApnMode;
    Device_setCounterTimeout = setCounterTimeout;
    Device_disableCounter = disableCounter;
    Device_getPhaseNoiseDUTFrequency = getDutFrequency;
    Device_getPowerFixed = getPowerFixed;
    Device_setTuneOutputVoltage = setTune;
    Device_getTuneOutputVoltage = getTune;
    Device_setExternalTuneOutputVoltage = setExternalTune;
    Device_getExternalTuneOutputVoltage = getExternalTune;
    Device_getIsTuneVoltage = getIsTuneVoltage;
    Device_getAttenuationIndex = getAttenuationIndex;
    Device_setAttenuationIndexChannelAB = setAttenuationAB;
    Device_enablePreamplifierIndex = enablePreamp;
    Device_disablePreamplifierIndex = disablePreamp;
    Device_isPreamplifierIndexEnabled = isPreampEnabled;
    Device_setLnaGain = setLnaGain;
    Device_getLnaGain = getLnaGain;
    Device_selectPnLoopMode = selectPnLoopMode;
    Device_setResistance = setResistance;
    Device_selectLoopC = selectLoopC;
    Device_setLockhelperVoltage = setLockhelperVoltage;
    Device_setPhaseNoiseSamples = setSamples;
    Device_setPhaseNoiseChannels = setChannels;
    Device_setPhaseNoiseDivider = setDivider;
    Device_getFilteredSamples = getFilteredSamples;
    Device_getPhaseNoiseFbuffer = getFbuffer;
    Device_getBaseSampleFrequency = getBaseSampleFrequency;
    Device_setFdSamplesCount = setFdSamplesCount;
    Device_getFdSamplesCount = getFdSamplesCount;
    Device_getFdSamplingFreq = getFdSamplingFreq;
    Device_capturePhaseNoiseFdSamples = captureFd;
    Device_getPhaseNoiseFdBuffer = getFdBuffer;
    Device_getPower = getPower;
    Device_setFdStages = setFdStages;
    Device_setFdChannelBOnly = setFdChannelBOnly;
    Device_setFdChannelCrosscorrelation = setFdChannelCross;
    Device_setFdChannelAOnly = setFdChannelAOnly;
    Device_setFrequencyOneChannelAlternative = setFrequencyAlternative;
    Device_getLO1Frequency = getLo1Frequency;
    Device_setISFrequencyOffset = setIsFrequencyOffset;
    // AM and FM paths
    Device_setFrequencyOneChannel = setFrequencyOneChannel;
    Device_AMNoiseAutoscaling = amStatistics;
    Device_captureFdSamplesAMNoise = captureAm;
    Device_FMNoiseAutoscaling = fmScaling;
    Device_captureFdSamplesFMNoise = captureFm;
    Device_getFdStageScalingCorrection = stageScaling;
    Device_getStatusRegisters = getStatusRegisters;
    // the VCO mode
    Device_setDutTuneOutputVoltage = setDutTune;
    Device_getDutTuneOutputVoltage = getDutTune;
    Device_enableDutTuneOutputVoltage = enableDutTune;
    Device_disableDutTuneOutputVoltage = disableDutTune;
    Device_isDutTuneOutputVoltageEnabled = isDutTuneEnabled;
    Device_enableSupplyOutput = enableSupply;
    Device_setSupplyOutputVoltage = setSupplyVoltage;
    Device_getSupplyOutputVoltage = getSupplyVoltage;
    Device_measureSupplyOutputCurrent = measureSupplyCurrent;
    Device_enableCounter = enableCounter;
    Device_getDUTFrequency = getDutCount;
    Device_quicklyGetPower = quicklyGetPower;
}

// Gives tests the same block that the bound Device_getStatusRegisters returns, so a bit set
// through one is seen through the other.
DeviceStatusRegisters* simDevice_statusRegisters(void)
{
    return &statusBlock;
}

// ---------------------------------------------------------------- fixture

namespace {
// Prepares the engine once per test program. measure_init comes last, so device calls it makes
// reach the simulated operations.
class SimEngine : public testing::Environment {
public:
    void SetUp() override
    {
        fakeDevice_bind();
        simDevice_reset();
        simDevice_bind();
        fakeRun_install();
        measure_init(testDevice);
    }
};
// GoogleTest takes ownership of the environment. The initialiser registers it before main starts
// running the tests; the pointer exists to make that happen.
testing::Environment* const simEngine = testing::AddGlobalTestEnvironment(new SimEngine);
}  // namespace

// Runs before each test. Everything is reset and bound again, since an earlier test may have
// changed the state or replaced a function pointer.
void SimEngineTest::SetUp()
{
    d = testDevice;
    fakeRun.reset();
    fake_reset();
    fakeDevice_bind();
    simDevice_reset();
    simDevice_bind();
    strcpy(device_config_sn, "000-000000000-0000");
    // A failed assertion leaves SetUp here, so p and the fake clock are not set and GoogleTest
    // skips the test body.
    ASSERT_EQ(Automeasure_config_reset(d), 0);
    p = configPNPtr;
    p->frequency = 1e9;
    p->reference = 0;
    platform_clock_setFake(true);
    // Discards the calls logged during setup, so a test's log begins with its own actions.
    fake_takeCalls();
}

// The order matters: the real clock comes back first, then the run is released and told to stop,
// and only then does the wait begin. Waiting earlier could block on a run that nothing had asked
// to end.
void SimEngineTest::TearDown()
{
    platform_clock_setFake(false);
    fakeRun.releaseRun();
    measure_stopMeasurement(d);
    measure_WaitUntilMeasurementEnded(d);
}

// Keeps the matching calls in their original order. The prefix "Device_setTune" also matches
// "Device_setTuneOutputVoltage(...)"; add the opening bracket to match one exact name. An empty
// prefix keeps every call.
std::vector<std::string> callsStartingWith(const std::vector<std::string>& calls, const std::string& prefix)
{
    std::vector<std::string> kept;
    for (const std::string& call : calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            kept.push_back(call);
    return kept;
}

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa". An empty search text matches at every position including the end, giving 3 for
// "ab".
size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Edits a copy and writes it back whole, so the model never sees a half-made change. A change made
// elsewhere between the read and the write would be overwritten.
void editDut(const std::function<void(DutSettings&)>& edit)
{
    DutSettings s = dutModel_settings();
    edit(s);
    dutModel_setSettings(s);
}
