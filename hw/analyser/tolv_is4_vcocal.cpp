// Board-4 synthesiser VCO calibration: the LMX2820 set up for the run, the
// sweep of the VCO range in 5 MHz steps that fills the VCO table from the
// chip's own calibration, the instant-calibrated sweep that fills the
// filter table, both saved to their files; the status record's completion
// and stop; the full-assist update. The tables live in the chip record.
#include <cstdio>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_ioupdate.h"
#include "hw/analyser/tolv_is4.h"

namespace {
constexpr uint64_t STEP_HZ = 5'000'000;
constexpr uint32_t WAIT_SWEEP_START_US = 500'000;
constexpr uint32_t WAIT_VCO_POINT_US = 10'000;
constexpr uint32_t WAIT_FILTER_POINT_US = 50;
constexpr uint32_t WAIT_CAL_US = 200;
constexpr uint32_t WAIT_POWER_US = 100'000;
constexpr uint32_t WAIT_INSTANT_US = 50'000;
constexpr uint32_t WAIT_FULL_ASSIST_US = 1000;
constexpr double SWEEP_SHARE = 50.0;  // each sweep's part of the completion

// The values count: the completion is sweep * SWEEP_SHARE plus the share within the sweep, so the
// filter sweep starts at 1 * 50 = 50 percent.
enum Sweep { VCO_SWEEP = 0, FILTER_SWEEP = 1 };

// Holds the record's mutex until the end of the scope. The status helpers take it themselves, so
// they must not be called with a Lock in force. A copy would unlock a second time.
struct Lock {
    VcoCalibrationStatus* status;
    explicit Lock(VcoCalibrationStatus* s) : status(s) { pthread_mutex_lock(&status->mutex); }
    ~Lock() { pthread_mutex_unlock(&status->mutex); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// Both fields change under one lock, so a reader holding the mutex sees them together. A false
// saved leaves successful as it stands; the start of a run clears it.
void setCompletion(VcoCalibrationStatus* status, double percent, bool saved)
{
    Lock lock(status);
    status->completion = percent;
    if (saved)
        status->successful = 1;
}

// How a sweep ended: stopped, short of the end at the row limit, or
// through; a table not saved gets its file's rows back.
enum class Outcome { STOPPED, FAILED, DONE };

// f is the next point still to be measured, so a sweep that ran through leaves it beyond end. The
// stop is tested first because a sweep stopped midway is also short of end and would otherwise
// count as failed.
Outcome outcomeOf(const SynthBoard4State* s, uint64_t f, uint64_t end)
{
    if (!s->calibrationOk) {
        printd("Calibration was stopped by user...\n");
        return Outcome::STOPPED;
    }
    if (f < end) {
        printd("VCO Calibration failed at freq %llu\n", (unsigned long long)f);
        return Outcome::FAILED;
    }
    return Outcome::DONE;
}

// The output source of an output for a divider and multiplier.
void outputFor(Lmx2820Chip* synth, uint32_t output, int32_t divider, int32_t multiplier)
{
    if (multiplier == 2) {
        LMX2820_setChannelOutSource(synth, output, 2);
    } else if (divider > 1) {
        LMX2820_setChannelOutSource(synth, output, 0);
        LMX2820_setChannelDivider(synth, output, uint32_t(divider));
    } else {
        LMX2820_setChannelOutSource(synth, output, 1);
    }
}

Outcome vcoSweep(SynthBoard4State* s, Lmx2820Chip* synth, uint64_t step, uint64_t start, uint64_t end,
                 VcoCalibrationStatus* status)
{
    Lmx2820VcoLut* lut = &synth->vcoLut;
    uint64_t f = start;
    uint32_t i = 0;
    while (f <= end) {
        TOLV_IS_4_updateVcoCalibrationCompletionStatus(status, f, VCO_SWEEP);
        if (TOLV_IS_4_checkIfCalibrationWasStopped(status)) {
            s->calibrationOk = 0;
            break;
        }
        const ZrFrequency point = is4_freq(int64_t(f));
        TOLV_IS_4_setFrequencyAutoForLmxCalibration(synth, &point);
        zrstuff_delay_us(WAIT_VCO_POINT_US);
        Lmx2820VcoRow row{f, 0, 0, 0};
        LMX2820_getFrequencyConfiguration(synth, &row);
        printf("#%u freq %llu,   core %u,  capctrl %u, daciset %u\n", unsigned(i), (unsigned long long)f,
               unsigned(row.core), unsigned(row.capctrl), unsigned(row.daciset));
        lut->rows[i] = row;
        f = row.frequency + step;
        ++i;
        zrstuff_delay_us(WAIT_VCO_POINT_US);
        if (i == LMX2820_LUT_ROWS)
            break;
    }
    lut->count = uint16_t(i);
    const Outcome outcome = outcomeOf(s, f, end);
    if (outcome == Outcome::DONE) {
        const bool saved = LMX2820_saveLUT(synth, lut) == 0;
        setCompletion(status, SWEEP_SHARE, saved);
    } else {
        LMX2820_LUT_tryLoadCsv(lut);
    }
    return outcome;
}

// Works like vcoSweep but in instant mode, where a point needs 50 us instead of 10 ms before its
// readback. It also runs after a VCO sweep that failed at the row limit, as a stop alone keeps it
// out.
void filterSweep(SynthBoard4State* s, Lmx2820Chip* synth, uint64_t step, uint64_t start, uint64_t end,
                 VcoCalibrationStatus* status)
{
    Lmx2820FilterLut* lut = &synth->filterLut;
    // Must precede the loop: it switches the chip to instant mode and runs the calibration that
    // the calls for the single points build on.
    TOLV_IS_4_instantCalibrateVco(synth, &s->instantCalReference);
    uint64_t f = start;
    uint32_t j = 0;
    zrstuff_delay_us(WAIT_SWEEP_START_US);
    const ZrFrequency reference = is4_freq(100'000'000);
    while (f <= end) {
        TOLV_IS_4_updateVcoCalibrationCompletionStatus(status, f, FILTER_SWEEP);
        if (TOLV_IS_4_checkIfCalibrationWasStopped(status)) {
            s->calibrationOk = 0;
            break;
        }
        const ZrFrequency point = is4_freq(int64_t(f));
        LMX2820_setFrequencyInstantCalibration(synth, &point, &reference);
        zrstuff_delay_us(WAIT_FILTER_POINT_US);
        Lmx2820FilterRow row{};
        row.frequency = f;
        LMX2820_getFilterConfiguration(synth, &row);
        printf("#%u freq %llu,   pdIndex %u,  pregenAmpDacctrl %u,  pregenAmpCapctrl %u,  amp1Dacctrl %u,  "
               "amp2Dacctrl %u,  amp3Dacctrl %u,  ampCapctrl %u\n",
               unsigned(j), (unsigned long long)f, unsigned(row.pdIndex), unsigned(row.pregenAmpDacctrl),
               unsigned(row.pregenAmpCapctrl), unsigned(row.amp1Dacctrl), unsigned(row.amp2Dacctrl),
               unsigned(row.amp3Dacctrl), unsigned(row.ampCapctrl));
        lut->rows[j] = row;
        f = row.frequency + step;
        ++j;
        zrstuff_delay_us(WAIT_FILTER_POINT_US);
        if (j == LMX2820_LUT_ROWS)
            break;
    }
    lut->count = uint16_t(j);
    if (outcomeOf(s, f, end) == Outcome::DONE) {
        const bool saved = LMX2820_saveLutFilter(synth, lut) == 0;
        setCompletion(status, 2 * SWEEP_SHARE, saved);
    } else {
        LMX2820_LUT_FILTER_tryLoadCsv(lut);
    }
    printf("Index %i\n", int(j));
}
}  // namespace

// ---- the run
int TOLV_IS_4_createVcoCalibration(SynthBoard4State* s, VcoCalibrationStatus* status)
{
    printf("TOLV_IS_4_createVcoCalibration()\n");
    s->calibrationOk = 1;
    // The instant calibration's N of 56 + 500/1000 is the sweep's first
    // point, 5.65 GHz, at a 100 MHz PFD.
    s->instantCalReference = is4_freq(100'000'000);
    TOLV_IS_4_unmuteVCO(s);
    TOLV_IS_4_enableVCOReference(s);
    TOLV_IS_4_selectVCOTune_CP(s);
    TOLV_IS_4_configureAndPowerVco(s);
    Device_ioupdate();
    // Blocks for the length of both sweeps. The result is not in the return value, which is 0 even
    // after a stop, but in the status record.
    TOLV_IS_4_createVcoCalibrationForLmx(s, &s->synth, STEP_HZ, LMX2820_getVcoFrequencyMin(),
                                         LMX2820_getVcoFrequencyMax(), status);
    return 0;
}

void TOLV_IS_4_configureAndPowerVco(SynthBoard4State* s)
{
    Lmx2820Chip* synth = &s->synth;
    printd("    TOLV_IS_4_configureAndPowerVco\n");
    LMX2820_presetTemperatureSensorMode(synth, 3);
    LMX2820_presetPinMutePol(synth, 0);
    LMX2820_presetChannelOutSource(synth, 1, 1);
    LMX2820_presetChargePumpGain(synth, 5);
    LMX2820_presetChannelPowerOperationMode(synth, 0, 1);
    LMX2820_presetChannelPowerOperationMode(synth, 1, 1);
    LMX2820_presetChannelPower(synth, 0, 7);
    LMX2820_presetChannelPower(synth, 1, 7);
    // A table of 100 rows or fewer counts as missing, so a remnant of a few points is not used for
    // full assist; 101 rows pass. The filter table has the same limit below.
    if (s->forceAutoCalibration || synth->vcoLut.count <= 100) {
        printf("        LMX2820 LUT not found. Enabling auto calibration mode\n");
        s->autoCalibrationMode = 1;
        LMX2820_presetVcoMode(synth, LMX2820_VCO_AUTO);
        LMX2820_presetDoublerCalibration(synth, 1);
        LMX2820_presetFcalEn(synth, 1);
    } else {
        printf("        LMX2820 LUT found. Enabling full assist mode\n");
        s->autoCalibrationMode = 0;
        LMX2820_presetVcoMode(synth, LMX2820_VCO_FULL_ASSIST);
        LMX2820_presetFcalEn(synth, 0);
        LMX2820_presetDoublerCalibration(synth, 0);
        LMX2820_presetInstantDoublerCalEn(synth, 0);
        if (synth->filterLut.count > 100) {
            printf("        LMX2820 Filter LUT found\n");
            s->filterLutFound = 1;
            LMX2820_presetDblrPathOvrd(synth, 1);
            LMX2820_presetDblrAmpCapctrlOvrd(synth, 1);
            LMX2820_presetDblrAmpDacctrlOvrd(synth, 1);
            LMX2820_presetDblrPregenAmpCapctrlOvrd(synth, 1);
            LMX2820_presetDblrPregenAmpDacctrlOvrd(synth, 1);
        }
    }
    LMX2820_powerOn(synth);
    zrstuff_delay_us(WAIT_POWER_US);
}

// Runs the two sweeps in turn and ends on the same path whatever their outcome, so the reference
// is switched off after a stop as well. It clears running but does not set it.
int TOLV_IS_4_createVcoCalibrationForLmx(SynthBoard4State* s, Lmx2820Chip* synth, uint64_t step, uint64_t start,
                                         uint64_t end, VcoCalibrationStatus* status)
{
    printd("\n\nTOLV_IS_4_createVcoFrequencyCalibration:   \n");
    {
        // The block ends the lock before the sweeps begin; they take the same mutex at each point
        // to report progress and poll for a stop.
        Lock lock(status);
        status->successful = 0;
    }
    zrstuff_delay_us(WAIT_SWEEP_START_US);
    // A stop ends the run: the filter sweep is left out as well.
    if (vcoSweep(s, synth, step, start, end, status) != Outcome::STOPPED)
        filterSweep(s, synth, step, start, end, status);
    else
        printf("Index %i\n", 0);
    {
        Lock lock(status);
        status->running = 0;
    }
    TOLV_IS_4_disableVCOReference(s);
    Device_ioupdate();
    printf("Calibration end\n");
    return 0;
}

// Tunes to f at a 5 MHz phase detector frequency: the pre-divider of 20 brings the 100 MHz
// reference down to it. It returns soon after starting the calibration, so the caller has to wait
// before reading the result.
void TOLV_IS_4_setFrequencyAutoForLmxCalibration(Lmx2820Chip* synth, const ZrFrequency* f)
{
    const ZrFrequency pfd = is4_freq(5'000'000);
    LMX2820_setPllRpre(synth, 20);
    LMX2820_setPllR(synth, 1);
    // The division drops a remainder, so f should be a multiple of 5 MHz: 5.65 GHz gives 1130, and
    // 5.652 GHz would give 1130 too.
    LMX2820_setNDivider(synth, uint32_t(uint16_t(uint64_t(f->integer) / 5'000'000)));
    LMX2820_setOscinRegisterSettings(synth, &pfd);
    LMX2820_presetPfdRegSettingsForCalibration(synth, &pfd, 1);
    zrstuff_delay_us_spi(WAIT_CAL_US);
    LMX2820_setFcalEn(synth);
    zrstuff_delay_us_spi(WAIT_CAL_US);
}

int TOLV_IS_4_instantCalibrateVco(Lmx2820Chip* synth, const ZrFrequency* p)
{
    printd("TOLV_IS_4_instantCalibrate\n");
    const ZrFrequency pfd = *p;
    LMX2820_presetMult(synth, 1);
    LMX2820_presetPllR(synth, 1);
    LMX2820_presetVcoMode(synth, LMX2820_VCO_INSTANT);
    LMX2820_presetSettingsForInstantCalibration(synth, &pfd);
    LMX2820_presetOsc_2x(synth, 0);
    zrstuff_delay_us(WAIT_INSTANT_US);
    LMX2820_powerOn(synth);
    zrstuff_delay_us(WAIT_INSTANT_US);
    return LMX2820_runInstantCalibration_customDiv(synth, 56, 500, 1000);
}

int TOLV_IS_4_setFrequencyInstantForLmxCalibration(Lmx2820Chip* synth, const ZrFrequency* f)
{
    const ZrFrequency reference = is4_freq(100'000'000);
    return LMX2820_setFrequencyInstantCalibration(synth, f, &reference);
}

// ---- completion and stop
void TOLV_IS_4_updateVcoCalibrationCompletionStatus(VcoCalibrationStatus* status, uint64_t f, int sweep)
{
    const uint64_t low = LMX2820_getVcoFrequencyMin(), high = LMX2820_getVcoFrequencyMax();
    // Measured against the chip's full VCO range, not the range of the sweep. Halfway through,
    // share is 25, giving 25 percent for the first sweep and 75 for the second. f must not be
    // below low, since the unsigned difference would wrap to a huge value.
    const double share = double(f - low) / double(high - low) * SWEEP_SHARE;
    Lock lock(status);
    status->completion = sweep * SWEEP_SHARE + share;
}

void updateVcoCalibrationCompletionStatus(VcoCalibrationStatus* status, uint64_t f, int sweep)
{
    TOLV_IS_4_updateVcoCalibrationCompletionStatus(status, f, sweep);
}

// Reading a request also uses it up: the next call returns 0, so the caller has to act on the 1 it
// gets. A request already pending when a run starts ends it at its first point.
int TOLV_IS_4_checkIfCalibrationWasStopped(VcoCalibrationStatus* status)
{
    Lock lock(status);
    if (!status->stopRequested)
        return 0;
    // The run still holds the board: running stays set until it ends.
    status->stopRequested = 0;
    return 1;
}

int checkIfCalibrationWasStopped(VcoCalibrationStatus* status)
{
    return TOLV_IS_4_checkIfCalibrationWasStopped(status);
}

// Goes to 100 percent in one step, where vcoSweep stops at 50. A failed save still completes; the
// caller sees it in the return code, and successful is not set.
int saveLutAndCompleteCal(Lmx2820Chip* synth, VcoCalibrationStatus* status, const Lmx2820VcoLut* lut)
{
    printf("Calibration completed successfully!\n");
    const int rc = LMX2820_saveLUT(synth, lut);
    setCompletion(status, 2 * SWEEP_SHARE, rc == 0);
    return rc;
}

// ---- full assist
void TOLV_IS_4_updateFrequencyFullAssist(SynthBoard4State* s)
{
    Lmx2820Chip* synth = &s->synth;
    LMX2820_setChannelPower(synth, 1, 7);
    ZrFrequency vco{};
    int32_t multiplier = 1, divider = 1;
    LMX2820_getVcoFrequency2(synth, s->fullAssistFrequency, &vco, &multiplier, &divider);
    LMX2820_setChannelOutSource(synth, 1, 1);
    // updatePllFrequency programs the same chip record, its frequency and both outputs. Output 0
    // and the VCO frequency are therefore set after it; set before, they would be overwritten.
    updatePllFrequency(s, &vco);
    outputFor(synth, 0, divider, multiplier);
    LMX2820_setFrequencyFullAssist2(synth, &vco);
    printf("*****LMX Main settings:\n");
    printf("     LMX2820 Freq: %lli\n", (long long)vco.integer);
    printf("     LMX2820 RF-Divider: %i\n", int(divider));
    printf("     LMX2820 RF-Multiplier: %i\n", int(multiplier));
    printf("     Freq-Out: %lli\n", (long long)s->fullAssistOutput);
    zrstuff_delay_us_spi(WAIT_FULL_ASSIST_US);
}

// Splits f into a whole number of GHz made by the LMX2820 and a rest made by the DDS. The largest
// k from 10 down to 6 that leaves the DDS at least 500 MHz wins. For 8.3 GHz, 8 leaves 0.3 GHz and
// is passed over, 7 leaves 1.3 GHz and is taken.
void updatePllFrequency(SynthBoard4State* s, const ZrFrequency* f)
{
    Lmx2820Chip* synth = &s->synth;
    printf("  updatePllFrequency(): freqCoreMainVCO=%.3fMHz\n", is4_hz(f) / 1e6);
    // 5 is the fallback and has no minimum for the rest: 5.65 GHz leaves 650 MHz, 5.2 GHz leaves
    // 200 MHz.
    int k = 5;
    ZrFrequency dds{};
    for (int candidate = 10; candidate >= 6; --candidate) {
        const ZrFrequency main = is4_freq(int64_t(candidate) * 1'000'000'000);
        zrfreqSubtract(&dds, f, &main);
        if (dds.integer >= 500'000'000) {
            k = candidate;
            break;
        }
    }
    const ZrFrequency main = is4_freq(int64_t(k) * 1'000'000'000);
    // Needed again because a loop without a match leaves dds as the difference to 6 GHz, not to
    // the fallback.
    zrfreqSubtract(&dds, f, &main);
    ZrFrequency vco{};
    int32_t multiplier = 1, divider = 1;
    LMX2820_getVcoFrequency2(synth, main, &vco, &multiplier, &divider);
    outputFor(synth, 0, divider, multiplier);
    outputFor(synth, 1, divider, multiplier);
    LMX2820_setFrequencyFullAssist2(synth, &vco);
    printf("*****LMX Cleanup settings:\n");
    printf("     LMX2820 Channel A & B Freq: %lli\n", (long long)vco.integer);
    printf("     LMX2820 RF-Divider: %i\n", int(divider));
    printf("     LMX2820 RF-Multiplier: %i\n", int(multiplier));
    printf("     DDS Freq: %lli\n", (long long)dds.integer);
    TOLV_IS_4_selectPFD_DDS(s);
    TOLV_IS_4_selectVCOTune_PFD(s);
    TOLV_IS_4_setDdsOutputFrequency(s, &dds);
    zrstuff_delay_us_spi(WAIT_FULL_ASSIST_US);
}
