/*
 * Finds the carrier of the device under test and its power. The search steps a test frequency up a
 * ladder, asks the device for a count at each step whose window touches the configured range, and
 * takes the first acceptable count; found and notFound then settle the hardware and the record.
 * meas_data.searchResumeStep carries the successful step over to the next search, which starts
 * there and falls back to the bottom once if the carrier has moved. When no search is wanted and a
 * frequency is known, the references are set from that frequency instead. The exec entry points
 * refuse to run unless the engine is idle.
 */
#include "measure/pn_search.h"

#include <cmath>
#include <mutex>

#include "core/zrdebug.h"
#include "core/zrfreq.h"
#include "device/device_table.h"
#include "measure/meas_convert.h"
#include "measure/meas_records.h"
#include "measure/pn_common.h"
#include "measure/pn_config.h"
#include "measure/pn_level.h"

double counterTimeout = 0.1;
// Distance from the rounded to the actual carrier divided by the FM sensitivity. It keeps its old
// value when pn_measure_roundFrequency does not try to round.
double DELTAV = 0.0;

namespace {

constexpr int SETTINGS_CONFLICT = -221;
constexpr int NOT_FOUND = -200;
constexpr double GHZ = 1e9;
constexpr double LADDER_TOP = 40e9;
// Ladder steps are at most 2 GHz, so windows of 2 GHz to either side overlap and leave no gap.
constexpr double WINDOW_HALF = 2e9;
constexpr double RANGE_TOP = 44e9;  // an accepted maximum of 0, and the largest count taken
constexpr double COUNT_MIN = 500e3;
constexpr double BEAT_OFFSET = 500e3;
constexpr double NO_POWER_DBM = -40.0;
constexpr int BEAT_SAMPLES = 4000;
constexpr int BEAT_DIVIDER = 8;
constexpr int BEAT_CHANNELS = 2;

void setVariable(DeviceRecord* device, double hz)
{
    ZrFrequency f{meas_saturate<int64_t>(hz), 0};
    Device_setFreqVariable(device, &f);
}

// The DUT power in dBm; the previous value when the device hands out none.
double dutPower(DeviceRecord* device, double previous)
{
    const ZrPower* power = Device_getPowerFixed(device);
    return power ? double(*power) : previous;
}

void setBeatCapture(void)
{
    meas_data.beatSamples = BEAT_SAMPLES;
    meas_data.beatDivider = BEAT_DIVIDER;
    meas_data.beatCaptureArg = BEAT_CHANNELS;
}

// One step up the ladder of test frequencies.
double nextTestFrequency(double f)
{
    // From 100 MHz the ladder runs 1.1, 2.1, 3.1, 4.1, 5.1, 7.1 GHz and so on to 39.1, then ends
    // at 40 instead of 41.1.
    f = f < 5 * GHZ ? f + GHZ : f + 2 * GHZ;
    return f < LADDER_TOP ? f : LADDER_TOP;
}

// The test frequency before the step where the search resumes: advanced
// from the start at least once until the advances reach the resume step.
double resumeFrequency(double start, double resumeStep)
{
    double f = start;
    // A resume step of 3 from 100 MHz stops at 3.1 GHz; the search loop advances once more before
    // testing and so lands on 4.1 GHz, the frequency step 3 had before.
    if (resumeStep > 0) {
        int advances = 0;
        do {
            f = nextTestFrequency(f);
            advances++;
        } while (advances < resumeStep && f < LADDER_TOP);
    }
    return f;
}

int notFound(DeviceRecord* device, PnConfig* p)
{
    // Forgets the resume step, so the next search starts at the bottom of the ladder.
    meas_data.searchResumeStep = 0;
    Device_disableCounter(device);
    if (Device_isReferenceSourceInternal(device))
        Device_enableRf(device);
    // Any value of 0 or less counts as unknown: the next search cannot be omitted, and rounding
    // leaves the references alone.
    p->frequency = -1.0;
    p->power = NO_POWER_DBM;
    printd("pn_measure_frequencySearch: WARNING: No Frequency found (power %.1f dBm)\n", p->power);
    return NOT_FOUND;
}

int found(DeviceRecord* device, PnConfig* p, double hz, double duty, double rate, uint32_t attA, uint32_t attB)
{
    Device_disableCounter(device);
    const bool internal = Device_isReferenceSourceInternal(device) != 0;
    if (internal)
        Device_enableRf(device);
    setBeatCapture();
    if (!p->ateMode) {
        p->roundedFrequency = hz;
        // References go 500 kHz above the carrier, so 1 GHz is met with 1.0005 GHz.
        pn_measure_setReferences(device, hz + BEAT_OFFSET);
        printd("SET BEAT TO 500k\n");
        // Puts back the attenuations read before the ladder started, so the adjustment that
        // follows begins from them.
        Device_setAttenuationIndexChannelAB(device, 2, attA, attB);
        pn_measure_adjustInputAttenuation(device);
    }
    if (p->skipPowerReading) {
        // Works for one search: the flag is cleared, and power, duty cycle and pulse rate keep
        // their former values this time.
        p->skipPowerReading = 0;
    } else {
        Device_disableRf(device);
        p->power = dutPower(device, p->power);
        p->dutyCycle = duty;
        p->pulseRate = rate;
    }
    if (!p->ateMode && internal)
        Device_enableRf(device);
    Device_enableRf(device);
    printd("GOOD: f=%.6f MHz   P=%.1f dBm   PRF=%.3f kHz   duty=%.1f %%\n", p->frequency / 1e6, p->power,
           p->pulseRate / 1e3, p->dutyCycle * 100.0);
    printTime("Completed frequency search", 0);
    return 0;
}

}  // namespace

void pn_measure_setReferences(DeviceRecord* device, double hz)
{
    ZrFrequency f{meas_saturate<int64_t>(hz), 0};
    Device_setFrequencyFixed(device, &f);
}

bool pn_measure_engineIdle(void)
{
    std::lock_guard<std::mutex> lock(meas_data.stateMutex);
    // A snapshot: the state may change as soon as the lock is released.
    return meas_data.idle != 0;
}

double pn_measure_roundFrequency(DeviceRecord* device)
{
    PnConfig* p = configPNPtr;
    const double f = p->frequency;
    double lo = f;
    // With RF off and an internal reference, the carrier is used unrounded.
    if (Device_isRfEnabled(device) || !Device_isReferenceSourceInternal(device)) {
        const double mhz = std::trunc(f * 1e-6);
        const double sensitivity = Device_getFmSensitivity(device);
        const double window = sensitivity * 2.0 * double(Device_getPrescaler(device));
        // Snaps to a whole megahertz if one is close enough. With sensitivity 50 and prescaler 10
        // the window is 1000 Hz: 100.0004 MHz becomes 100 MHz and DELTAV 8, 100.9995 MHz becomes
        // 101 MHz and DELTAV -10, and 100.5 MHz stays with DELTAV 0.
        if (std::fabs(f - mhz * 1e6) < window)
            lo = mhz * 1e6;
        else if (window > std::fabs((mhz + 1.0) * 1e6 - f))
            lo = (mhz + 1.0) * 1e6;
        DELTAV = (f - lo) / sensitivity;
    }
    p->roundedFrequency = lo;
    // No carrier known (the record before its first reset, -1.0 after a
    // failed search): the references keep their frequency.
    if (lo > 0)
        pn_measure_setReferences(device, lo);
    return lo;
}

int pn_measure_frequencySearch(DeviceRecord* device)
{
    PnConfig* p = configPNPtr;
    const bool skip = !p->autoFrequency || !config_doFrequency(device);
    // Omitting the search also takes a known frequency; without one the ladder is walked even if
    // the search is switched off.
    if (skip && p->frequency > 0) {
        p->roundedFrequency = pn_measure_roundFrequency(device);
        setBeatCapture();
        printd("---> frequencySearch: -> OMIT  %.6f MHz\n", p->frequency / 1e6);
        return 0;
    }

    start_time = stepTime_now();
    // Board B comes first so that board A stays selected for the search itself.
    Device_selectPhaseNoiseAlgBoardB(device);
    config_setTuneIntRefVoltage(device, 7.5);
    const uint32_t attB = Device_getAttenuationIndex(device, 2);
    Device_selectPhaseNoiseAlgBoardA(device);
    config_setTuneIntRefVoltage(device, 7.5);
    const uint32_t attA = Device_getAttenuationIndex(device, 2);

    const double rangeMin = p->autoFrequencyMin;
    const double rangeMax = p->autoFrequencyMax == 0 ? RANGE_TOP : p->autoFrequencyMax;

    if (p->frequency <= 0) {
        printd("pn_measure_frequencySearch: No OLD frequency available\n");
        Device_disableRf(device);
        // These readings are just printed; the record's power is not changed by them.
        for (double hz : {1 * GHZ, 10 * GHZ, 30 * GHZ}) {
            pn_measure_setReferences(device, hz);
            printd("pn_measure_frequencySearch: P(%.0f GHz)=%.1f dBm\n", hz / GHZ, dutPower(device, p->power));
        }
    } else {
        printd("pn_measure_frequencySearch: OLD frequency %.6f MHz, last test %.3f GHz, att A=%u B=%u\n",
               p->frequency / 1e6, p->lastLoFrequency / GHZ, unsigned(attA), unsigned(attB));
    }

    double f = resumeFrequency(100e6, meas_data.searchResumeStep);
    int idx = meas_saturate<int>(meas_data.searchResumeStep);
    if (f >= LADDER_TOP)
        return notFound(device, p);
    bool restarted = false;
    for (;;) {
        f = nextTestFrequency(f);
        const double upper = f + WINDOW_HALF;
        // Steps beyond the resumed one get a short counter timeout, longer below 2 GHz. The
        // resumed step itself runs with whatever timeout was set before.
        if (idx > meas_data.searchResumeStep) {
            counterTimeout = f < 2 * GHZ ? 0.05 : 0.01;
            Device_setCounterTimeout(device, &counterTimeout);
        }
        double result = -1.0;
        double duty = 1.0;
        double rate = 0.0;
        // Skips steps whose window misses the range: for 10 to 12 GHz, 7.1 is passed over, 9.1,
        // 11.1 and 13.1 are tested, and 15.1 is passed over again. The untouched result of -1.0
        // then fails the check below.
        if (rangeMin < upper && f - WINDOW_HALF < rangeMax) {
            printd("frequencySearch: %d --> ftest=%.3f GHz   att=%u\n", idx, f / GHZ, unsigned(attA));
            p->lastLoFrequency = f;
            result = Device_getPhaseNoiseDUTFrequency(device, f, &duty, &rate);
        }
        if (p->ateMode) {
            p->lastLoFrequency = f;
            printd("frequencySearch: is in ATE MODE\n");
        }
        if (result >= rangeMin && result <= rangeMax && result >= COUNT_MIN && result <= RANGE_TOP) {
            meas_data.searchResumeStep = idx;
            p->frequency = result;
            setVariable(device, result);
            return found(device, p, result, duty, rate, attA, attB);
        }
        if (result > 0)
            printd("frequencySearch: SKIP %.6f MHz (range %.3f..%.3f GHz)\n", result / 1e6, rangeMin / GHZ,
                   rangeMax / GHZ);
        // True on the first pass alone, when a remembered step above 1 gave nothing; the flag
        // prevents a second restart.
        if (!restarted && idx > 1 && idx == meas_data.searchResumeStep) {
            // The DUT is not where it was found last: once more from the bottom.
            restarted = true;
            meas_data.searchResumeStep = 1;
            printd("frequencySearch: REDO !!!\n");
            // Starting from 0 instead of 100 MHz puts the next test at 2 GHz, whose window reaches
            // down to 0.
            f = resumeFrequency(0.0, 1);
            idx = 1;
            continue;
        }
        setVariable(device, -1.0);
        // Checked after the count, so the 40 GHz step is still tried before giving up.
        if (f >= LADDER_TOP)
            return notFound(device, p);
        idx++;
    }
}

int pn_measure_execfrequencySearch(DeviceRecord* device)
{
    if (!pn_measure_engineIdle())
        return SETTINGS_CONFLICT;
    // Both flags stay set in the record after the search.
    configPNPtr->autoFrequency = 1;
    configPNPtr->doFrequency = 1;
    return pn_measure_frequencySearch(device);
}

int pn_measure_powSearch(DeviceRecord* device)
{
    start_time = stepTime_now();
    pn_measure_adjustInputAttenuation(device);
    // The power is read with RF off and after the attenuation is adjusted; RF is then switched on
    // whatever its state was before.
    Device_disableRf(device);
    configPNPtr->power = dutPower(device, configPNPtr->power);
    Device_enableRf(device);
    printTime("Completed power search", 0);
    return 0;
}

int pn_measure_execPowSearch(DeviceRecord* device)
{
    // Refuses before touching the hardware, so a running measurement keeps its attenuation and RF
    // state.
    if (!pn_measure_engineIdle())
        return SETTINGS_CONFLICT;
    return pn_measure_powSearch(device);
}
