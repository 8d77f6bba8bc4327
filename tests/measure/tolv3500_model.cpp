/*
 * Simulates the device that the path's tests run against: plain functions fill the device table's
 * slots, log their calls and keep what the path sets in the one global model3500. The setters
 * change that state, getFilteredSamples() fills the sample buffers from it, and getFbuffer() hands
 * out pointers into those buffers. model3500_reset() has to run before the path does, and a test
 * changes the model's fields after it. The fixture wraps this in resets of the table, the call
 * log, the measurement records and the fake clock.
 */
#include "tests/measure/tolv3500_model.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "device/device_table.h"
#include "measure/pn_measure_tolv3500.h"
#include "platform/clock.h"
#include "tests/support/op_fakes.h"

Tolv3500Model model3500;

namespace {

// Only the address serves, as a device handle; the model's slots ignore that parameter and work on
// model3500.
alignas(16) unsigned char recordStandIn[64];
constexpr double PI = 3.14159265358979323846;
// 1.6 V over 65,536 counts, so 0x8000 counts are 0.8 V.
constexpr double VOLTS_PER_COUNT = 2.44140625e-5;

// One call in the fakes' form: "Device_setResistance(2, 1400)".
template <typename... A>
void logCall(const char* name, A... args)
{
    std::string line = name;
    line += '(';
    // The fold below takes the arguments left to right and puts a comma before each but the first;
    // with no arguments the result is "name()".
    bool first = true;
    ((line += first ? "" : ", ", first = false, fake_formatArgument(line, args)), ...);
    line += ')';
    fake_log(line);
}

double hertz(const ZrFrequency& f)
{
    return zrfreq2double(&f, nullptr);
}

// Clamps before the 16-bit cast, so a value past a limit sticks there instead of wrapping: 70000
// with limits 0 and 65535 gives 65535. Needs low <= high.
uint16_t clampCount(double counts, int low, int high)
{
    return uint16_t(std::clamp(std::lround(counts), long(low), long(high)));
}

// Judged from the mode last set for this channel, not from its beat, so A can be locked while B
// still beats.
bool locked(int channel)
{
    const Tolv3500Model& m = model3500;
    return m.locks && (m.loopMode[channel] == 2 || m.loopMode[channel] == 3);
}

// B loses both shortages: 4096 asked with shortBy 10 and bShortBy 6 gives 4086 for A and 4080 for
// B. A shortage above the request gives 0, not a negative size.
int bufferLength(int channel, int64_t asked)
{
    const Tolv3500Model& m = model3500;
    return int(std::max<int64_t>(asked - m.shortBy - (channel == 1 ? m.bShortBy : 0), 0));
}

// The beat of a channel at the model's rate: clipped below the attenuation
// that saturates it, small while the loop is locked.
std::vector<uint16_t> beatSamples(int channel, int count)
{
    const Tolv3500Model& m = model3500;
    const double reference = hertz(m.frequency) + m.referenceSlopeHzPerV * (2.5 - m.tune[channel]);
    double beat = std::fabs(m.dutHz - reference);
    double amplitude = m.beatCounts;
    // Saturation is tested first and so wins over lock. An amplitude of 40000 exceeds the 32768
    // counts on either side of 0x8000, so clampCount() flattens the peaks.
    if (m.attenuation < m.saturatedBelow)
        amplitude = 40000.0;
    else if (locked(channel)) {
        amplitude = m.lockedCounts;
        beat = 1000.0;
    }
    // sin(w i) by rotation: a few multiplications per sample, which the
    // armel build's emulated soft float can afford for 262,144 samples
    const double w = 2 * PI * beat / hertz(m.rate);
    const double c = std::cos(w), s = std::sin(w);
    double re = 1.0, im = 0.0;
    std::vector<uint16_t> out(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        out[size_t(i)] = clampCount(0x8000 + amplitude * im, m.sampleMin, m.sampleMax);
        // The old re is still needed for im, so the new one waits in next.
        const double next = re * c - im * s;
        im = re * s + im * c;
        re = next;
    }
    return out;
}

// White noise of the model's densities at the stage's rate, common to both
// channels plus each channel's own.
void noiseStage(int stage, int64_t asked)
{
    Tolv3500Model& m = model3500;
    // The rate falls by 8 a stage, as the sample count does: 4.096 MHz is 64 kHz at stage 2.
    const double fs = hertz(m.rate) / std::pow(8.0, stage);
    // A two-sided density P at rate fs has the variance P * fs. 1e-12 V^2/Hz at 4.096 MHz is about
    // 2.02 mV RMS, or 83 counts.
    const double common = std::sqrt(m.commonDensity * fs) / VOLTS_PER_COUNT;
    const double own = std::sqrt(m.independentDensity * fs) / VOLTS_PER_COUNT;
    // Stage and capture number enter the seed, so each gets noise of its own while a repeated test
    // gets the same again.
    std::mt19937 random(m.seed + uint32_t(stage) * 7919u + uint32_t(m.captures) * 104729u);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const int lengthA = bufferLength(0, asked), lengthB = bufferLength(1, asked);
    std::vector<uint16_t>& a = m.buffers[0][stage];
    std::vector<uint16_t>& b = m.buffers[1][stage];
    a.assign(size_t(lengthA), 0);
    b.assign(size_t(lengthB), 0);
    // Runs to the longer length, so a shortened buffer loses only its tail and equal indexes still
    // carry the same shared noise.
    for (int i = 0; i < std::max(lengthA, lengthB); i++) {
        const double shared = common * gauss(random);
        // Without independent noise nothing is drawn here, and A and B are identical wherever both
        // have a sample.
        const double ownA = own > 0 ? own * gauss(random) : 0.0;
        const double ownB = own > 0 ? own * gauss(random) : 0.0;
        if (i < lengthA)
            a[size_t(i)] = clampCount(0x8000 + shared + ownA, 0, 65535);
        if (i < lengthB)
            b[size_t(i)] = clampCount(0x8000 + shared + ownB, 0, 65535);
    }
}

// ---- the slots

// A setting stored as it comes, and its call logged.
template <typename T>
int store(const char* name, T& field, T value)
{
    logCall(name, value);
    field = value;
    return 0;
}

ZrFrequency* getFrequencyMin(DeviceRecord*)
{
    logCall("Device_getFrequencyMin");
    return &model3500.minimum;
}
int setFrequency(DeviceRecord*, ZrFrequency* f)
{
    logCall("Device_setFrequency", f);
    // Copied, so the caller's struct may change after the call.
    model3500.frequency = *f;
    return 0;
}
int getStatus(DeviceRecord*)
{
    logCall("Device_getStatus");
    // Strictly below: a DUT exactly at the set frequency answers 0.
    return model3500.dutHz < hertz(model3500.frequency) ? 1 : 0;
}
// The selection decides which channel later tune and loop-mode calls act on, so it has to come
// before them.
int selectA(DeviceRecord*)
{
    logCall("Device_selectPhaseNoiseAlgBoardA");
    model3500.selected = 0;
    return 0;
}
int selectB(DeviceRecord*)
{
    logCall("Device_selectPhaseNoiseAlgBoardB");
    model3500.selected = 1;
    return 0;
}
int isASelected(DeviceRecord*)
{
    return model3500.selected == 0;
}
int isBSelected(DeviceRecord*)
{
    return model3500.selected == 1;
}
int setTune(DeviceRecord*, double volts)
{
    logCall("Device_setTuneOutputVoltage", volts);
    model3500.tune[model3500.selected] = volts;
    return 0;
}
double getTune(DeviceRecord*)
{
    return model3500.tune[model3500.selected];
}
int selectLoopMode(DeviceRecord*, int mode)
{
    logCall("Device_selectPnLoopMode", mode);
    model3500.loopMode[model3500.selected] = mode;
    return 0;
}
double getFmSensitivity(DeviceRecord*)
{
    logCall("Device_getFmSensitivity");
    return model3500.fmSensitivity;
}
int setAttenuation(DeviceRecord*, uint32_t steps)
{
    return store("Device_setTotalStepAttenuation", model3500.attenuation, steps);
}
int setSamples(DeviceRecord*, unsigned n)
{
    return store("Device_setPhaseNoiseSamples", model3500.samples, n);
}
int setChannels(DeviceRecord*, unsigned n)
{
    return store("Device_setPhaseNoiseChannels", model3500.channels, n);
}
int setDivider(DeviceRecord*, unsigned n)
{
    return store("Device_setPhaseNoiseDivider", model3500.divider, n);
}
int getFilteredSamples(DeviceRecord*, int stages)
{
    logCall("Device_getFilteredSamples", stages);
    Tolv3500Model& m = model3500;
    m.captures++;
    // Stages this capture does not fill must not keep older samples; getFbuffer() answers null and
    // 0 bytes for them.
    for (auto& channel : m.buffers)
        for (auto& stage : channel)
            stage.clear();
    const int filled = std::clamp(stages, 1, 9);
    for (int s = 0; s < filled; s++) {
        // An eighth per stage, rounded down: 100 samples leave 12, then 1, then 0.
        const int64_t asked = int64_t(m.samples) >> (3 * s);
        if (m.noise) {
            noiseStage(s, asked);
            continue;
        }
        // The beat is sampled at the undivided rate in each stage; only noiseStage() lowers the
        // rate.
        for (int c = 0; c < 2; c++)
            m.buffers[c][s] = beatSamples(c, bufferLength(c, asked));
    }
    return 0;
}
int32_t getFbuffer(DeviceRecord*, int channel, int stage, uint16_t** samples)
{
    logCall("Device_getPhaseNoiseFbuffer", channel, stage);
    // Any channel but 0 is B, and a stage out of range is moved to 0 or 8 instead of refused.
    std::vector<uint16_t>& b = model3500.buffers[channel == 0 ? 0 : 1][std::clamp(stage, 0, 8)];
    *samples = b.empty() ? nullptr : b.data();
    // Bytes, two per sample. The pointer holds until the next capture or model reset.
    return int32_t(b.size() * 2);
}
int getValidCount(DeviceRecord*)
{
    // Ignores shortBy and bShortBy, so the device can claim more samples than a buffer holds.
    return model3500.validCount < 0 ? int(model3500.samples) : model3500.validCount;
}
int getSampleMin(DeviceRecord*)
{
    return model3500.sampleMin;
}
int getSampleMax(DeviceRecord*)
{
    return model3500.sampleMax;
}
ZrFrequency* getRate(DeviceRecord*)
{
    return &model3500.rate;
}
ZrFrequency* getPnMeasurePtr(DeviceRecord*, int arg)
{
    logCall("Device_getPnMeasurePtr", arg);
    return model3500.refusePointer ? nullptr : &model3500.dutField;
}

void logSleep(int64_t ns)
{
    logCall("sleep", ns / 1000);
}

}  // namespace

DeviceRecord* const model3500Device = reinterpret_cast<DeviceRecord*>(recordStandIn);

void model3500_reset(void)
{
    model3500 = Tolv3500Model{};
    // recorded as they are: the path's switches, the loop's parts, RF
    fake_bind(Device_enableRf);
    fake_bind(Device_setLnaGain);
    fake_bind(Device_setReferenceSourceInternal);
    fake_bind(Device_setCPPolarity);
    fake_bind(Device_setAm);
    fake_bind(Device_setBb);
    fake_bind(Device_setPn);
    fake_bind(Device_setResistance);
    fake_bind(Device_selectLoopC);

    Device_getFrequencyMin = getFrequencyMin;
    Device_setFrequency = setFrequency;
    Device_getStatus = getStatus;
    Device_selectPhaseNoiseAlgBoardA = selectA;
    Device_selectPhaseNoiseAlgBoardB = selectB;
    Device_isPhaseNoiseAlgBoardASelected = isASelected;
    Device_isPhaseNoiseAlgBoardBSelected = isBSelected;
    Device_setTuneOutputVoltage = setTune;
    Device_getTuneOutputVoltage = getTune;
    Device_selectPnLoopMode = selectLoopMode;
    Device_getFmSensitivity = getFmSensitivity;
    Device_setTotalStepAttenuation = setAttenuation;
    Device_setPhaseNoiseSamples = setSamples;
    Device_setPhaseNoiseChannels = setChannels;
    Device_setPhaseNoiseDivider = setDivider;
    Device_getFilteredSamples = getFilteredSamples;
    Device_getPhaseNoiseFbuffer = getFbuffer;
    Device_getPhaseNoiseValidSamplesCount = getValidCount;
    Device_getPhaseNoiseSampleMin = getSampleMin;
    Device_getPhaseNoiseSampleMax = getSampleMax;
    Device_getPhaseNoiseSamplingFrequency = getRate;
    Device_getPnMeasurePtr = getPnMeasurePtr;
}

void Model3500Test::SetUp()
{
    // The table is reset before the model binds its slots; a reset afterwards would drop them.
    device_table_reset();
    fake_reset();
    model3500_reset();
    meas3500_config = Meas3500Config{};
    Meas3500Data& m = meas3500_data;
    m.ifGain = m.kphiA = m.kphiB = 0.0;
    m.beatSamples = m.beatDivider = m.beatChannels = 0;
    m.pllA = m.pllB = Meas3500Pll{};
    m.quadA = m.quadB = Meas3500Quad{};
    m.locked = 0;
    platform_clock_setFake(true);
    platform_clock_setFakeSleepHook(logSleep);
}

void Model3500Test::TearDown()
{
    platform_clock_setFakeSleepHook(nullptr);
    platform_clock_setFake(false);
    device_table_reset();
    fake_reset();
}

// Keeps the log's order and lists a call once even if several prefixes match it. An empty prefix
// matches each call, an empty list of prefixes none.
std::vector<std::string> callsNamed(const std::vector<std::string>& calls, const std::vector<std::string>& prefixes)
{
    std::vector<std::string> kept;
    for (const std::string& call : calls)
        for (const std::string& prefix : prefixes)
            if (call.compare(0, prefix.size(), prefix) == 0) {
                kept.push_back(call);
                break;
            }
    return kept;
}
