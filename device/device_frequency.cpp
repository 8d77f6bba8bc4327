// Frequency, RF, self test, VCO calibration and status of the analyser.
//
// Setting a frequency has two halves: each analog board is told the DUT
// frequency, which chooses its DUT path and the frequency its mixer needs;
// then each synthesiser is tuned to that mixer frequency with the board's
// DUT path as band type. Without analog boards the mixer frequency is the
// DUT frequency's whole hertz and the band DUT_LOW; without synthesisers the
// second half is left out. Lock failures are debug lines only.
//
// The VCO calibration runs in a thread of its own; it shares the mutex of
// the record's VcoCalibrationStatus with the executor and nothing else.
// While it runs, no operation plans a synthesiser frequency (-221).
#include <climits>
#include <cmath>
#include <pthread.h>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_config.h"
#include "device/device_ident.h"
#include "device/device_model.h"
#include "hw/analyser/tolv_adfpga.h"
#include "hw/analyser/tolv_is6g.h"
#include "hw/source/zrcont.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"

namespace {

// Compared with the record's pathType. TRAN and SPEC drive only the selected synthesiser, AN and
// FN plan fractionally unless the 4A analog board is in use, and APN has a branch of its own in
// setFrequencyOneChannel. DUT_HIGH is different in kind: it is compared with the band a board
// returns, not with pathType.
constexpr int PATH_TRAN = 5;
constexpr int PATH_AN = 6;
constexpr int PATH_FN = 7;
constexpr int PATH_SPEC = 9;
constexpr int PATH_APN = 10;
constexpr int DUT_HIGH = 4;

// Waits around switching the synthesiser outputs on: the first runs before the outputs are
// touched, the second after, so a caller returns only once both have passed.
constexpr uint32_t RF_SETTLE_BEFORE_US = 300;
constexpr uint32_t RF_SETTLE_AFTER_US = 100;

// The start-up self test: six runs at most, a blink of the ready LED after
// each failed one but the last, counted as a budget.
constexpr uint32_t SELFTEST_BLINK_US = 500'000;
constexpr int32_t SELFTEST_BUDGET_STEP = 1'750'000;
constexpr int32_t SELFTEST_BUDGET_LAST = 8'750'000;

constexpr size_t VCO_CALIBRATION_STACK = 0x18080;  // 98,432 bytes

// Serves the debug lines only. The planning calls take the ZrFrequency itself, so the rounding of
// a double never reaches the hardware.
double gigahertz(const ZrFrequency& f)
{
    double hz = 0;
    zrfreq2double(&f, &hz);
    return hz / 1e9;
}

void ioupdate()
{
    ZRCONT_ioupdate();
}

// ---- the VCO calibration's status, always under its mutex
struct VcoLock {
    // Holds the mutex for the life of the object, so every return path releases it. Don't call
    // device_refuseWhileVcoCalibrates or another status function while one is alive: they take the
    // same mutex on the same thread.
    VcoCalibrationStatus& s;
    explicit VcoLock(DeviceRecord* d) : s(d->vcoCalibration) { pthread_mutex_lock(&s.mutex); }
    ~VcoLock() { pthread_mutex_unlock(&s.mutex); }
    VcoLock(const VcoLock&) = delete;
    VcoLock& operator=(const VcoLock&) = delete;
};

// ---- planning on one synthesiser, a lock failure printed
using PlanOp = int (*)(SynthBoard*, const ZrFrequency*, int);

// A failure line of NULL: the result is ignored.
void tune(SynthBoard* synth, PlanOp plan, const ZrFrequency& mixer, int band, const char* failure = nullptr)
{
    // A missing synthesiser is skipped without a message. The plan's result ends here, so callers
    // return 0 even when a channel did not lock.
    if (synth && plan(synth, &mixer, band) != 0 && failure)
        printd("%s", failure);
}

// Both analog boards to the DUT frequency; the current board's mixer
// frequency.
ZrFrequency setBothAlgs(DeviceRecord* d, const ZrFrequency* f)
{
    // Both boards are set before anything is read back, because the mixer frequency and the DUT
    // path follow from the DUT frequency just written. The value returned comes from the current
    // board alone, and setFrequency uses it for both synthesisers.
    if (algReady(d)) {
        TOLV_ALG_setFrequency(&d->algA, *f);
        TOLV_ALG_setFrequency(&d->algB, *f);
    }
    return device_mixerFrequency(d, f);
}

// With the 4A analog board the answer is false for every path. SPEC counts as fractional only when
// the caller asks for it, which the one-channel setting does.
bool fractionalPlanning(DeviceRecord* d, bool withSpec)
{
    if (device_config_usesTOLV_ALG_4A())
        return false;
    return d->pathType == PATH_AN || d->pathType == PATH_FN || (withSpec && d->pathType == PATH_SPEC);
}

const char* channelName(DeviceRecord* d)
{
    return Device_isPhaseNoiseAlgBoardASelected(d) ? "A" : "B";
}

// ---- frequency
int setFrequencyOneChannel(DeviceRecord* d, ZrFrequency* f);

// Records the frequency, sets both analog boards and, with RF on, tunes both synthesisers. The
// frequency is stored before the path is looked at, since setFrequencyOneChannel does not store
// it; with RF off it is therefore still remembered although no synthesiser is tuned.
int setFrequency(DeviceRecord* d, ZrFrequency* f)
{
    if (int refused = device_refuseWhileVcoCalibrates(d))
        return refused;
    d->frequency = *f;
    // Handed on through the operation slot, not by a direct call to the local function, so
    // whatever is bound there handles these two paths.
    if (d->pathType == PATH_TRAN || d->pathType == PATH_SPEC)
        return Device_setFrequencyOneChannel(d, f);
    ZrFrequency mixer = setBothAlgs(d, f);
    printd("Device_setFrequency: frequency %.6f [GHz]   f_prescaled %.6f [GHz]  \n", gigahertz(*f), gigahertz(mixer));
    // The analog boards already hold the new frequency here; only the synthesiser half is left
    // out, and the call still counts as a success.
    if (!Device_isRfEnabled(d)) {
        printd("RF disabled -> no set!\n");
        ioupdate();
        return 0;
    }
    // False for withSpec changes nothing here: SPEC has already left through the branch above.
    const bool frac = fractionalPlanning(d, false);
    printd(frac ? "RF enabled -> TOLV_IS_setFRACFrequency()\n" : "RF enabled -> TOLV_IS_setFrequency()\n");
    PlanOp plan = frac ? TOLV_IS_setFRACFrequency : TOLV_IS_setFrequency;
    // Both channels get the same mixer frequency, but each takes the band from its own analog
    // board. A lock failure on A does not keep B from being tuned.
    tune(d->synthA, plan, mixer, device_dutPath(d, &d->algA),
         "setFrequency: -------------------> error locking channel A\n");
    tune(d->synthB, plan, mixer, device_dutPath(d, &d->algB),
         "setFrequency: ------------------>  error locking channel B\n");
    ioupdate();
    return 0;
}

// The current board's half: DUT frequency in, mixer frequency and band out.
ZrFrequency setCurrentAlg(DeviceRecord* d, const ZrFrequency* f, int* band)
{
    // Set first, then read: the DUT path and the mixer frequency are the board's answers to this
    // frequency, and read earlier they would belong to the previous one.
    if (algReady(d))
        TOLV_ALG_setFrequency(d->currentAlg, *f);
    *band = device_dutPath(d, d->currentAlg);
    return device_mixerFrequency(d, f);
}

// The transient path tunes whether or not the RF flag is set. Board A is planned fractionally and
// has its output switched by the band; board B is planned with the ordinary call and its output is
// left as it is.
int oneChannelTran(DeviceRecord* d, const ZrFrequency& mixer, int band, bool boardA)
{
    printd("SPECIAL CASE TRAN ************************\n");
    if (boardA) {
        // The output follows the band on every setting: a frequency that puts board A on path 4
        // turns channel 1 on, any other path turns it off. Without analog boards the band is 0, so
        // it takes the off branch.
        if (band == DUT_HIGH) {
            printd("setFrequencyOneChannel: Wideband + DUT_HIGH -> RF ON\n");
            Device_enableRfOneChannel(d, 1);
        } else {
            printd("setFrequencyOneChannel: Wideband + DUT_LOW -> RF OFF\n");
            Device_disableRfOneChannel(d, 1);
        }
        printd("setFRAC A frequency %.6f [GHz]   \n", gigahertz(mixer));
        tune(d->currentSynth, TOLV_IS_setFRACFrequency, mixer, band);
        // The counter is given the mixer frequency's whole hertz; the fraction is dropped. It
        // comes after the tuning and before the ioupdate that closes the sequence.
        if (algReady(d))
            TOLV_ALG_enableTranCounter(d->currentAlg, double(mixer.integer));
    } else {
        printd("set  B frequency %.6f [GHz]   \n", gigahertz(mixer));
        tune(d->currentSynth, TOLV_IS_setFrequency, mixer, band);
    }
    ioupdate();
    printd("END SPECIAL CASE TRANSIENT ********************\n");
    return 0;
}

// Works on the selected board and its synthesiser only, and leaves d->frequency alone; a caller
// that wants the frequency remembered must store it, as setFrequency does. TRAN and APN tune
// regardless of the RF flag, the remaining paths only when RF is on.
int setFrequencyOneChannel(DeviceRecord* d, ZrFrequency* f)
{
    if (int refused = device_refuseWhileVcoCalibrates(d))
        return refused;
    const bool boardA = Device_isPhaseNoiseAlgBoardASelected(d) != 0;
    printd("setFrequencyOneChannel %s frequency %.6f [GHz]   \n", boardA ? "A" : "B", gigahertz(*f));
    int band = 0;
    ZrFrequency mixer = setCurrentAlg(d, f, &band);
    if (d->pathType == PATH_TRAN)
        return oneChannelTran(d, mixer, band, boardA);
    if (d->pathType == PATH_APN) {
        printd("SPECIAL CASE APN ************************\n");
        printd("   set %s frequency %.6f [GHz]\n", boardA ? "A" : "B", gigahertz(mixer));
        tune(d->currentSynth, TOLV_IS_setFrequency, mixer, band);
        ioupdate();
        printd("END SPECIAL CASE APN ********************\n");
        return 0;
    }
    // Here SPEC is planned fractionally along with AN and FN, hence true for withSpec.
    if (Device_isRfEnabled(d))
        tune(d->currentSynth, fractionalPlanning(d, true) ? TOLV_IS_setFRACFrequency : TOLV_IS_setFrequency, mixer,
             band);
    ioupdate();
    return 0;
}

// The alternative matters only with the 4A analog board; otherwise it is ignored and the ordinary
// one-channel setting runs. On the 4A branch there is no special handling of TRAN or APN, and the
// planner's result is not looked at.
int setFrequencyOneChannelAlternative(DeviceRecord* d, ZrFrequency* f, int alternative)
{
    if (int refused = device_refuseWhileVcoCalibrates(d))
        return refused;
    if (!device_config_usesTOLV_ALG_4A())
        return setFrequencyOneChannel(d, f);
    int band = 0;
    ZrFrequency mixer = setCurrentAlg(d, f, &band);
    if (Device_isRfEnabled(d) && d->currentSynth)
        TOLV_IS_setFrequencyAlternative(d->currentSynth, &mixer, band, alternative);
    ioupdate();
    return 0;
}

// Both synthesisers at the DUT frequency itself, their outputs on.
int setISFrequency(DeviceRecord* d, ZrFrequency* f)
{
    if (int refused = device_refuseWhileVcoCalibrates(d))
        return refused;
    d->frequency = *f;
    // The mixer frequency returned is dropped on purpose of this mode, which tunes to *f itself.
    // The call is still needed: it makes the boards choose the DUT paths that are passed as bands
    // below.
    setBothAlgs(d, f);
    for (SynthBoard* synth : {d->synthA, d->synthB})
        if (synth)
            TOLV_IS_2A_enableRf(synth);
    tune(d->synthA, TOLV_IS_setFRACFrequency, *f, device_dutPath(d, &d->algA));
    tune(d->synthB, TOLV_IS_setFRACFrequency, *f, device_dutPath(d, &d->algB));
    ioupdate();
    return 0;
}

// Like setFrequency it records the frequency and sets both analog boards, but the synthesisers
// receive the DUT frequency, not the mixer frequency, and no band. The RF flag is not asked and no
// ioupdate follows.
int setFreqVariable(DeviceRecord* d, ZrFrequency* f)
{
    if (int refused = device_refuseWhileVcoCalibrates(d))
        return refused;
    d->frequency = *f;
    setBothAlgs(d, f);
    for (SynthBoard* synth : {d->synthA, d->synthB})
        if (synth)
            TOLV_IS_setDUTFrequency(synth, f);
    return 0;
}

// The offset only gives the direction of the boards' fixed DDS step; each
// synthesiser is moved with the other board selected, as the boards expect.
int setOffsettedFrequency(DeviceRecord* d, ZrFrequency* f, int offsetHz)
{
    if (int refused = device_refuseWhileVcoCalibrates(d))
        return refused;
    // On other synthesiser generations, or with no current synthesiser, the offset is ignored and
    // f is set in full through the slot. On generations 2 and 3 it is the other way round: f is
    // not used and only the DDS step is made.
    if (!d->currentSynth || (!device_config_usesTOLV_IS_2x() && !device_config_usesTOLV_IS_3x()))
        return Device_setFrequency(d, f);
    // B is selected while A's synthesiser moves, then A while B's moves. In this order board A is
    // the one left selected, as after the RF switching.
    selectAlgBoardB(d);
    if (d->synthA)
        TOLV_IS_offsetDdsOutputFrequency(d->synthA, offsetHz);
    selectAlgBoardA(d);
    if (d->synthB)
        TOLV_IS_offsetDdsOutputFrequency(d->synthB, offsetHz);
    return 0;
}

int setISFrequencyOffset(DeviceRecord* d, int channel, int offsetHz)
{
    if (int refused = device_refuseWhileVcoCalibrates(d))
        return refused;
    // Channel 1 is synthesiser A and 2 is B. Any other number, or a board that is not fitted, does
    // nothing and still returns 0.
    SynthBoard* synth = channel == 1 ? d->synthA : channel == 2 ? d->synthB : nullptr;
    if (synth)
        TOLV_IS_setFrequencyOffset(synth, offsetHz);
    return 0;
}

// A client's offset in hertz: clamped to the int32 range, NaN 0.
int setDebugOffset(DeviceRecord* d, double offsetHz)
{
    int offset = 0;
    // The range is tested before the cast because converting a double outside the int range is
    // undefined in C++. So 3e9 becomes 2147483647, and 12.9 and -12.9 lose their fraction to give
    // 12 and -12. NaN fails both comparisons and keeps the initial 0.
    if (offsetHz >= double(INT32_MAX))
        offset = INT32_MAX;
    else if (offsetHz <= double(INT32_MIN))
        offset = INT32_MIN;
    else if (!std::isnan(offsetHz))
        offset = int(offsetHz);
    return setISFrequencyOffset(d, 1, offset);
}

// The whole hertz of the current synthesiser's phase-detector frequency.
double getPdFrequency(DeviceRecord* d)
{
    // No synthesiser and a null answer both read as 0.0, so a caller cannot tell the two apart.
    const ZrFrequency* pd = d->currentSynth ? TOLV_IS_getpdFrequency(d->currentSynth) : nullptr;
    return pd ? double(pd->integer) : 0.0;
}

// ---- RF: one flag for both channels
void onSynth(SynthBoard* synth, int (*op)(SynthBoard*))
{
    if (synth)
        op(synth);
}

// TRAN and SPEC switch off the selected synthesiser, SPEC on all its bands; other paths switch off
// both. The controller's RF and the flag are cleared in every case, even with no synthesiser
// fitted.
int disableRf(DeviceRecord* d)
{
    if (d->currentSynth) {
        if (d->pathType == PATH_TRAN) {
            printd(" disableRf: TRAN selected TOLV_IS channel %s \n", channelName(d));
            TOLV_IS_2A_disableRf(d->currentSynth);
        } else if (d->pathType == PATH_SPEC) {
            printd(" disableRf: SPEC selected TOLV_IS channel %s all bands\n", channelName(d));
            TOLV_IS_2A_disableRfAllBands(d->currentSynth);
        } else {
            // B first, so that board A is selected at the end; device_enableRf uses the same
            // order.
            selectAlgBoardB(d);
            onSynth(d->synthB, TOLV_IS_2A_disableRf);
            selectAlgBoardA(d);
            onSynth(d->synthA, TOLV_IS_2A_disableRf);
        }
    }
    // The controller goes off after the synthesisers, the reverse of device_enableRf, which turns
    // it on before them.
    ZRCONT_disableRF(d->zrcont);
    d->rfOn = 0;
    return 0;
}

// Switches one output on without touching rfOn, so Device_isRfEnabled is not told by this
// function. A channel other than 1 or 2 selects nothing and acts on the current synthesiser. Board
// A is selected on return, also after channel 2.
int enableRfOneChannel(DeviceRecord* d, int channel)
{
    zrstuff_delay_us(RF_SETTLE_BEFORE_US);
    if (channel == 1) {
        printd("enableRf: IS A\n");
        selectAlgBoardA(d);
    } else if (channel == 2) {
        printd("enableRf: IS B\n");
        selectAlgBoardB(d);
    }
    onSynth(d->currentSynth, TOLV_IS_2A_enableRf);
    selectAlgBoardA(d);
    zrstuff_delay_us(RF_SETTLE_AFTER_US);
    return 0;
}

// Generations 2 and 3 only; board B stays selected after channel 2.
int disableRfOneChannel(DeviceRecord* d, int channel)
{
    // Other generations get success with nothing switched, so a result of 0 does not prove that
    // the output is off.
    if (!device_config_usesTOLV_IS_2x() && !device_config_usesTOLV_IS_3x())
        return 0;
    if (channel == 1) {
        printd("\tdisableRf: IS A\n");
        selectAlgBoardA(d);
        onSynth(d->synthA, TOLV_IS_2A_disableRf);
    } else if (channel == 2) {
        printd("\tdisableRf: IS B\n");
        selectAlgBoardB(d);
        onSynth(d->synthB, TOLV_IS_2A_disableRf);
    }
    return 0;
}

// Powers down the selected synthesiser only. The RF flag and the controller stay as they are,
// unlike in disableRf.
int muteTOLVISOneChannel(DeviceRecord* d)
{
    onSynth(d->currentSynth, TOLV_IS_3A_fastPowerDown);
    return 0;
}

// The LO outputs: one channel's RF each; both report the one RF flag.
int switchLO(DeviceRecord* d, int channel, bool on)
{
    printd("program IS%d LO to stat %s\n", channel, on ? "on" : "off");
    // Goes through the operation slots, so the LO commands follow whichever one-channel functions
    // are bound.
    return on ? Device_enableRfOneChannel(d, channel) : Device_disableRfOneChannel(d, channel);
}

int isLOEnabled(DeviceRecord* d, int channel)
{
    printd("get IS%d LO stat\n", channel);
    return Device_isRfEnabled(d);
}

int enableTOLVLO1(DeviceRecord* d) { return switchLO(d, 1, true); }
int disableTOLVLO1(DeviceRecord* d) { return switchLO(d, 1, false); }
int enableTOLVLO2(DeviceRecord* d) { return switchLO(d, 2, true); }
int disableTOLVLO2(DeviceRecord* d) { return switchLO(d, 2, false); }
int isTOLVLO1Enabled(DeviceRecord* d) { return isLOEnabled(d, 1); }
int isTOLVLO2Enabled(DeviceRecord* d) { return isLOEnabled(d, 2); }

// ---- the external downconverter: A, then B
int onBothSynths(DeviceRecord* d, int (*op)(SynthBoard*))
{
    onSynth(d->synthA, op);
    onSynth(d->synthB, op);
    return 0;
}

int setDownconversionFrequency(DeviceRecord* d, double hz)
{
    if (int refused = device_refuseWhileVcoCalibrates(d))
        return refused;
    for (SynthBoard* synth : {d->synthA, d->synthB})
        if (synth)
            TOLV_IS_setDownconversionFrequency(synth, hz);
    return 0;
}

// The double has no name and no effect: both synthesisers get the same call whatever is passed. As
// it plans no frequency, it is not refused during a VCO calibration.
int setFN_DIAG(DeviceRecord* d, double)
{
    return onBothSynths(d, TOLV_IS_setFN_DIAG);
}

int enableDownconversionMode(DeviceRecord* d)
{
    if (int refused = device_refuseWhileVcoCalibrates(d))
        return refused;
    return onBothSynths(d, TOLV_IS_enableDownconversionMode);
}

int disableDownconversionMode(DeviceRecord* d)
{
    if (int refused = device_refuseWhileVcoCalibrates(d))
        return refused;
    return onBothSynths(d, TOLV_IS_disableDownconversionMode);
}

// The setter gives both synthesisers the same value, so A's is reported for the pair; without A
// the answer is 0.0. isDownconversionMode below asks the selected synthesiser instead.
double getDownconversionFrequency(DeviceRecord* d)
{
    return d->synthA ? TOLV_IS_getDownconversionFrequency(d->synthA) : 0.0;
}

double getDownconversionMeasurementFrequency(DeviceRecord* d)
{
    return d->synthA ? TOLV_IS_getDownconversionMeasurementFrequency(d->synthA) : 0.0;
}

int isDownconversionMode(DeviceRecord* d)
{
    return d->currentSynth ? TOLV_IS_isDownconversionMode(d->currentSynth) : 0;
}

// ---- self test and status
int16_t runSelftest(DeviceRecord* d)
{
    // The tests run as a chain, digitiser, 6G board, then synthesiser A, and each later one runs
    // only while the result is still 0. The stored code is therefore that of the first failure. A
    // part that is not configured or fitted is skipped and does not count as a failure. The ready
    // LED is lit only for 0.
    d->selftestResult = 0;
    if (device_config_usesTOLV_ADFPGA())
        d->selftestResult = TOLV_ADFPGA_selftest(d->digitizer);
    if (d->synth6G && d->selftestResult == 0)
        d->selftestResult = TOLV_IS6G_selftest(d->synth6G);
    if (d->synthA && d->selftestResult == 0)
        d->selftestResult = TOLV_IS_selftest(d->synthA);
    // Through the table, whatever the LED slots are bound to.
    op_callAny(d->selftestResult != 0 ? Device_disableLedReady : Device_enableLedReady, static_cast<int*>(nullptr), d);
    return d->selftestResult;
}

int selftest(DeviceRecord* d)
{
    return runSelftest(d);
}

float getContTemperature(DeviceRecord* d)
{
    return ZRCONT_getTemperature(d->zrcont);
}

int isAdcReferenceSourceLocked(DeviceRecord* d)
{
    return TOLV_ADFPGA_isRefLocked(d->digitizer);
}

// Reports on the selected board, so a caller must select A or B first, as device_writeStatusText
// does. Without analog boards it returns an error code and not 0.
int algStatus(DeviceRecord* d)
{
    return algReady(d) ? TOLV_ALG_getDeviceStatus(d->currentAlg) : DEVICE_HARDWARE_MISSING;
}

// No length comes with the pointer: the caller's buffer must hold at least DEVICE_STATUS_TEXT_SIZE
// bytes.
int getDeviceStatus(DeviceRecord* d, char* text)
{
    return device_writeStatusText(d, text, DEVICE_STATUS_TEXT_SIZE);
}

// ---- VCO calibration
void* vcoCalibrationBody(void* argument)
{
    // The record is used until the calibration returns and nobody joins this thread, so the record
    // must outlive it. RF is switched on first, by the direct call and not through the slot.
    auto* d = static_cast<DeviceRecord*>(argument);
    device_enableRf(d);
    int result = d->currentSynth ? TOLV_IS_createVcoCalibration(d->currentSynth, &d->vcoCalibration)
                                 : DEVICE_HARDWARE_MISSING;
    // A board that cannot calibrate leaves the flags as it found them.
    if (result != 0) {
        // Only a non-zero result is handled here. Without clearing running,
        // device_refuseWhileVcoCalibrates would go on refusing every frequency setting.
        VcoLock lock(d);
        lock.s.running = 0;
        lock.s.stopRequested = 0;
    }
    return nullptr;
}

// Returns 0 once the thread is started, not when the calibration is done; progress is read through
// the status functions below.
int createVcoCalibrationThread(DeviceRecord* d)
{
    if (!d->currentSynth)
        return DEVICE_HARDWARE_MISSING;
    {
        // Testing and setting running under one lock lets only one of two simultaneous starts go
        // on; the other finds 1 and gets -1. Clearing stopRequested keeps an old stop from ending
        // the new run. The block ends before the thread is created, since both the thread and the
        // failure branch take the mutex themselves.
        VcoLock lock(d);
        const bool wasRunning = lock.s.running != 0;
        lock.s.running = 1;
        lock.s.stopRequested = 0;
        if (wasRunning)
            return -1;
    }
    pthread_t thread;
    if (zrstuffPthreadCreate(&thread, vcoCalibrationBody, d, VCO_CALIBRATION_STACK) != 0) {
        // No thread exists to clear the flag, so it is taken back here; otherwise later starts
        // would return -1 and frequency settings would stay refused.
        VcoLock lock(d);
        lock.s.running = 0;
        return -200;
    }
    // Nobody waits for the thread, so it is detached and its resources are freed when it ends.
    pthread_detach(thread);
    return 0;
}

// Only leaves a request and returns at once; running may still be 1 afterwards. With nothing
// running the request is dropped, so it cannot linger.
int stopVcoCalibration(DeviceRecord* d)
{
    VcoLock lock(d);
    if (lock.s.running)
        lock.s.stopRequested = 1;
    return 0;
}

double getVcoCalibrationCompletion(DeviceRecord* d)
{
    VcoLock lock(d);
    // Cut, not rounded: 99.7 is reported as 99, so a value just short of the next whole number is
    // not shown as reached.
    return std::trunc(lock.s.completion);
}

int isVcoCalibrationRunning(DeviceRecord* d)
{
    VcoLock lock(d);
    return lock.s.running;
}

int isVcoCalibrationSuccessful(DeviceRecord* d)
{
    VcoLock lock(d);
    return lock.s.successful;
}

// ---- digitiser and analog-board forwarders
uint32_t getResetCount(DeviceRecord* d)
{
    return TOLV_ADFPGA_getResetCount(d->digitizer);
}

// The analog board has no such threshold (-241): its answers are ignored.
int setDivThresFreq(DeviceRecord* d, uint32_t hz)
{
    // Without analog boards nothing is sent and the result is still 0.
    if (algReady(d)) {
        TOLV_ALG_setPrescalerThresholdFrequency(&d->algA, hz);
        TOLV_ALG_setPrescalerThresholdFrequency(&d->algB, hz);
    }
    return 0;
}

int32_t getPhaseNoiseFdBufferSize(DeviceRecord* d, int stage)
{
    return TOLV_ADFPGA_getFdBufferSize(d->digitizer, stage);
}

int32_t getPhaseNoiseFdBuffer(DeviceRecord* d, int stage, void** buffer, int* result)
{
    return TOLV_ADFPGA_getFdBuffer(d->digitizer, stage, buffer, result);
}

int setMuxDivider(DeviceRecord* d, int divider)
{
    // Only the selected board is set. The cast does not check the sign: a negative divider would
    // arrive as a large unsigned number, -1 as 4294967295.
    return algReady(d) ? TOLV_ALG_setCounter(d->currentAlg, uint32_t(divider)) : DEVICE_HARDWARE_MISSING;
}

// The pulse setting of the phase-noise mode's own record, whatever mode is
// active.
int configPulse(DeviceRecord* d)
{
    if (algReady(d)) {
        // Reduced to 0 or 1, so any non-zero setting reaches both boards as the same "on".
        const int on = configPN.pulse != 0;
        TOLV_ALG_enablePULSE(&d->algA, on);
        TOLV_ALG_enablePULSE(&d->algB, on);
    }
    return 0;
}

// Ties each operation slot to its function here. Calls by a Device_ name inside this file go
// through the slots and follow a different binding, while calls by the local name do not.
// Device_setFrequency and Device_setFrequencyFixed share one function, so a change to setFrequency
// changes both.
constexpr OpBinding bindings[] = {
    OP_BIND(Device_setFrequency, setFrequency),
    OP_BIND(Device_setFrequencyFixed, setFrequency),
    OP_BIND(Device_setFrequencyOneChannel, setFrequencyOneChannel),
    OP_BIND(Device_setFrequencyOneChannelAlternative, setFrequencyOneChannelAlternative),
    OP_BIND(Device_setISFrequency, setISFrequency),
    OP_BIND(Device_setISFrequencyOffset, setISFrequencyOffset),
    OP_BIND(Device_setDebugOffset, setDebugOffset),
    OP_BIND(Device_setOffsettedFrequency, setOffsettedFrequency),
    OP_BIND(Device_setFreqVariable, setFreqVariable),
    OP_BIND(Device_setFN_DIAG, setFN_DIAG),
    OP_BIND(Device_getPdFrequency, getPdFrequency),
    OP_BIND(Device_enableRf, device_enableRf),
    OP_BIND(Device_disableRf, disableRf),
    OP_BIND(Device_enableRfOneChannel, enableRfOneChannel),
    OP_BIND(Device_disableRfOneChannel, disableRfOneChannel),
    OP_BIND(Device_muteTOLVISOneChannel, muteTOLVISOneChannel),
    OP_BIND(Device_enableTOLVDownconversionMode, enableDownconversionMode),
    OP_BIND(Device_disableTOLVDownconversionMode, disableDownconversionMode),
    OP_BIND(Device_isTOLVDownconversionMode, isDownconversionMode),
    OP_BIND(Device_getTOLVDownconversionFrequency, getDownconversionFrequency),
    OP_BIND(Device_setTOLVDownconversionFrequency, setDownconversionFrequency),
    OP_BIND(Device_getTOLVDownconversionMeasurementFrequency, getDownconversionMeasurementFrequency),
    OP_BIND(Device_enableTOLVLO1, enableTOLVLO1),
    OP_BIND(Device_disableTOLVLO1, disableTOLVLO1),
    OP_BIND(Device_isTOLVLO1Enabled, isTOLVLO1Enabled),
    OP_BIND(Device_enableTOLVLO2, enableTOLVLO2),
    OP_BIND(Device_disableTOLVLO2, disableTOLVLO2),
    OP_BIND(Device_isTOLVLO2Enabled, isTOLVLO2Enabled),
    OP_BIND(Device_selftest, selftest),
    OP_BIND(Device_getDeviceStatus, getDeviceStatus),
    OP_BIND(Device_getContTemperature, getContTemperature),
    OP_BIND(Device_isAdcReferenceSourceLocked, isAdcReferenceSourceLocked),
    OP_BIND(Device_createVcoCalibration, createVcoCalibrationThread),
    OP_BIND(Device_stopVcoCalibration, stopVcoCalibration),
    OP_BIND(Device_getVcoCalibrationCompletion, getVcoCalibrationCompletion),
    OP_BIND(Device_isVcoCalibrationRunning, isVcoCalibrationRunning),
    OP_BIND(Device_isVcoCalibrationSuccessful, isVcoCalibrationSuccessful),
    OP_BIND(Device_getResetCount, getResetCount),
    OP_BIND(Device_setDivThresFrequency, setDivThresFreq),
    OP_BIND(Device_getPhaseNoiseFdBufferSize, getPhaseNoiseFdBufferSize),
    OP_BIND(Device_getPhaseNoiseFdBuffer, getPhaseNoiseFdBuffer),
    OP_BIND(Device_setMuxDivider, setMuxDivider),
    OP_BIND(Device_configPulse, configPulse),
};

}  // namespace

const std::span<const OpBinding> device_frequencyBindings{bindings};

// With analog boards f is not looked at: the answer is what the current board derived from its
// last setting, so the board must be set first. Without them the fraction is dropped, and
// 1,000,000,000.25 Hz gives 1,000,000,000 Hz.
ZrFrequency device_mixerFrequency(DeviceRecord* d, const ZrFrequency* f)
{
    return algReady(d) ? TOLV_ALG_getFrequencyMixer(d->currentAlg) : ZrFrequency{f->integer, 0};
}

// Without analog boards the pointer is not used and the band is 0, which is what the planners then
// receive.
int device_dutPath(DeviceRecord* d, AnalogBoard* board)
{
    return algReady(d) ? TOLV_ALG_getDUTPath(board) : 0;
}

// Returns 0 to go on, or the error for the caller to return as it is. The lock is released on
// return, so the caller may take the mutex afterwards; the answer describes the moment of the
// call.
int device_refuseWhileVcoCalibrates(DeviceRecord* d)
{
    VcoLock lock(d);
    return lock.s.running ? DEVICE_SETTINGS_CONFLICT : 0;
}

// The outputs on at the synthesisers' present tuning (a frequency set while
// RF was off reached only the analog boards).
int device_enableRf(DeviceRecord* d)
{
    // The flag and the controller come first, then the settling time, then the synthesiser
    // outputs. TRAN and SPEC switch on the selected synthesiser only; other paths switch on B and
    // then A, which leaves board A selected.
    d->rfOn = 1;
    ZRCONT_enableRF(d->zrcont);
    zrstuff_delay_us(RF_SETTLE_BEFORE_US);
    if (d->pathType == PATH_TRAN || d->pathType == PATH_SPEC) {
        printd(" enableRf: SPEC/TRAN enabling selected TOLV_IS channel %s\n", channelName(d));
        onSynth(d->currentSynth, TOLV_IS_2A_enableRf);
    } else {
        selectAlgBoardB(d);
        onSynth(d->synthB, TOLV_IS_2A_enableRf);
        selectAlgBoardA(d);
        onSynth(d->synthA, TOLV_IS_2A_enableRf);
    }
    zrstuff_delay_us(RF_SETTLE_AFTER_US);
    return 0;
}

// Asking for the status is not a pure read: it runs the self test, which renews the stored result
// and the ready LED, and it changes the board selection. A null buffer or a size below 1 returns 0
// before any of this happens.
int device_writeStatusText(DeviceRecord* d, char* text, int size)
{
    if (!text || size < 1)
        return 0;
    text[0] = '\0';
    const float temperature = ZRCONT_getTemperature(d->zrcont);
    const char* firmware = device_config_getFWVersion();
    const char* address = device_config_getIP();
    const char* serial = device_config_getSN();
    const int selftestResult = Device_selftest(d);
    // strappend gets the addresses of both the write position and the remaining room, so the
    // pieces follow one another within the one bound.
    char* at = text;
    int room = size;
    strappend(&at, &room,
              " > device: %s (%s)\n     FW: %s\n     IP: %s\n     Controller Temperature: %.1fdegC\n > Internal Self "
              "Test: %d (0:ok)\n",
              name, serial, firmware, address, double(temperature), selftestResult);
    // algStatus reads the current board, so each selection must come right before its line. Board
    // A is selected at the end, whichever was selected before.
    Device_selectPhaseNoiseAlgBoardA(d);
    strappend(&at, &room, "     ALG Board A: %d (0:ok)\n", algStatus(d));
    Device_selectPhaseNoiseAlgBoardB(d);
    strappend(&at, &room, "     ALG Board B: %d (0:ok)\n", algStatus(d));
    Device_selectPhaseNoiseAlgBoardA(d);
    strappend(&at, &room, "     FPGA Board: %d (0:ok)\n", TOLV_ADFPGA_getDeviceStatus(d->digitizer));
    // The engine's summary through a scratch of the same bound, so what it
    // writes cannot run past the caller's buffer.
    char summary[DEVICE_STATUS_TEXT_SIZE];
    summary[0] = '\0';
    Automeasure_printPnMeasInfo(d, summary);
    summary[sizeof summary - 1] = '\0';
    // Printed through "%s" so that a percent sign in the summary is taken as text and not as a
    // format.
    strappend(&at, &room, "%s", summary);
    return 0;
}

// Repeats the self test until it passes or the budget is used up, and returns the last result.
// Failed runs one to five see 0, 1.75, 3.5, 5.25 and 7 million and each adds 1.75 million; the
// sixth sees 8.75 million and returns without a blink. Five blinks add 2.5 seconds to the time of
// the tests.
int16_t initialSelftest(DeviceRecord* d)
{
    int32_t budget = 0;
    for (;;) {
        const int16_t result = runSelftest(d);
        if (result == 0 || budget >= SELFTEST_BUDGET_LAST)
            return result;
        // The failed run has just asked for the LED to go off, so it is lit for half a second and
        // put out again. Both calls are guarded because the LED operations may be unbound.
        if (isBound(Device_enableLedReady))
            Device_enableLedReady(d);
        zrstuff_delay_us(SELFTEST_BLINK_US);
        if (isBound(Device_disableLedReady))
            Device_disableLedReady(d);
        budget += SELFTEST_BUDGET_STEP;
    }
}
