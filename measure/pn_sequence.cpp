/*
 * Runs one phase-noise measurement as a fixed chain: frequency search, Kphi, locking, gain
 * levelling, then the measurement itself. The steps share the PN configuration and meas_data, and
 * later steps build on what earlier ones left there, so their order matters. A failing step ends
 * the chain through finish(), which records the code in waitResult; search, Kphi and gain failures
 * also set their do flag again. Pulse mode branches off early and only locks. The remaining
 * functions answer queries from the stored results and step times, and the information text also
 * moves the board selection.
 */
#include "measure/pn_sequence.h"

#include <cstdio>
#include <mutex>

#include "core/ate_codes.h"
#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "core/zrtypes.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/pn_common.h"
#include "measure/pn_level.h"
#include "measure/pn_lock.h"
#include "measure/pn_results.h"
#include "measure/pn_search.h"
#include "measure/pn_crosscorr.h"

double tFsearch;
double tKphi;
double tLock;
double tGain;
double tMeas;
const uint32_t SEC = 1000000;

namespace {

using Lock = std::lock_guard<std::mutex>;

constexpr int SEARCH_TRIES = 3;
constexpr int SEARCH_NOT_FOUND = -200;
constexpr double SEARCH_GATE_S = 0.01;
constexpr double KPHI_DETOUR_HZ = 10e6;
constexpr double MS_PER_S = 1000.0;

// The second clock of the sequence: each step's duration from its start.
struct StepClock {
    StepTime start = stepTime_now();
    double lap()
    {
        // The microsecond difference may be negative, which the scaled seconds absorb: from 10 s
        // 900000 us to 12 s 100000 us is 2000000 - 800000 us, so 1.2 s. The start then moves to
        // now, so successive laps join without a gap.
        const StepTime now = stepTime_now();
        const double seconds = double((now.seconds - start.seconds) * 1000000 + (now.microseconds - start.microseconds)) / 1e6;
        start = now;
        return seconds;
    }
};

// Must be called without resultsMutex held, since the mutex is not recursive. It returns its
// argument so that a step can store its status and leave in one statement.
int finish(int status)
{
    Lock results(meas_data.resultsMutex);
    meas_data.waitResult = status;
    return status;
}

void resetCounters(void)
{
    MeasData& m = meas_data;
    clearTestSet();
    Lock results(m.resultsMutex);
    m.pointCount = 0;
    m.lockTime = 0.0;
    m.preliminaryIterations = 0;
    m.preliminaryCorrelations = 0;
    m.spurCount = 0;
}

void printSettings(const PnConfig* p)
{
    printd("\t> offsets: %.2f Hz - %.2f Hz\n", p->offsetMin, p->offsetMax);
    printd("\t> averages: %d, correlations: %d, points per decade: %d\n", p->iterations, p->correlations,
           p->pointsPerDecade);
    printd("\t> frequency: %.3f Hz (auto %d, do %d)\n", p->frequency, p->autoFrequency, p->doFrequency);
    printd("\t> Kphi: A %.3f V, B %.3f V (auto %d, do %d)\n", kphi_volts(p->kphiA), kphi_volts(p->kphiB), p->autoKphi,
           p->doKphi);
    printd("\t> IF gain: %.0f dB (auto %d, do %d)\n", p->gain, p->autoIfGain, p->doIfGain);
    printd("\t> loop bandwidth: %.1f Hz (auto %d)\n", p->loopBandwidth, p->autoLoopBandwidth);
}

// Does nothing when the device has no binding for the reference frequency, so the sequence still
// runs on such a device.
void setReferencesTo(DeviceRecord* device, double hz)
{
    if (isBound(Device_setFrequencyFixed))
        pn_measure_setReferences(device, hz);
}

bool kphiValid(const PnConfig* p)
{
    return kphi_valid(p->kphiA, p->kphiB, p->measurementMethod);
}

// The analog board revisions whose loop needs no settling check.
bool settlesByItself(void)
{
    return device_config_usesTOLV_ALG_2B() || device_config_usesTOLV_ALG_2C() || device_config_usesTOLV_ALG_2D() ||
           device_config_usesTOLV_ALG_3A() || device_config_usesTOLV_ALG_3B() || device_config_usesTOLV_ALG_3C();
}

// Two lock attempts; the time of both goes to lockTime.
bool lockBoth(DeviceRecord* device)
{
    // Cleared first so that a lock left from an earlier run cannot count as success. The second
    // attempt runs only when the first leaves it at 0.
    meas_data.locked = 0;
    pn_measure_lock(device);
    if (!meas_data.locked)
        pn_measure_lock(device);
    printTime("locking", 1);
    return meas_data.locked != 0;
}

// Unlike the full sequence, this makes a single lock attempt and has no second try. Its result
// goes through finish(), so the caller can return it directly.
int pulsedLocking(DeviceRecord* device)
{
    printd("***************************** INIT: Pulsed Locking **************************\n");
    meas_data.locked = 0;
    pn_measure_lock(device);
    printTime("locking", 1);
    printd("***************************** Pulsed Locking End ****************************\n");
    return finish(meas_data.locked ? 0 : ATE_ERR_LOCK_FAILED);
}

// Search with up to three tries while the search finds nothing.
bool searchFrequency(DeviceRecord* device, PnConfig* p)
{
    for (int attempt = 0; attempt < SEARCH_TRIES; attempt++) {
        // Anything but -200 ends the loop as found; the caller then checks the frequency itself.
        if (pn_measure_frequencySearch(device) != SEARCH_NOT_FOUND)
            return true;
        // Set after the last failed try too, so the request for a search is still standing when
        // the run ends.
        p->doFrequency = 1;
    }
    return false;
}

// Kphi, with one repeat after a detour of the references.
bool measureBothKphi(DeviceRecord* device, PnConfig* p)
{
    measureKphi(device);
    if (kphiValid(p))
        return true;
    // Requests the value again for the repeat. The detour then moves the references 10 MHz up and
    // straight back, so a carrier at 100 MHz sends them to 110 MHz and 100 MHz before Kphi is
    // measured once more.
    p->doKphi = 1;
    printTime("REDO measure Kphi   reset Freq", 1);
    setReferencesTo(device, p->roundedFrequency + KPHI_DETOUR_HZ);
    setReferencesTo(device, p->roundedFrequency);
    measureKphi(device);
    if (kphiValid(p))
        return true;
    p->doKphi = 1;
    printTime("ERROR measure Kphi", 1);
    return false;
}

}  // namespace

int pnMeasureFull(DeviceRecord* device)
{
    // Kept unchanged for the whole run, so the totals at the end count from entry although the
    // step clock restarts at each lap.
    const StepTime begin = stepTime_now();
    start_time = begin;
    resetCounters();
    // The stop request is INIT's to clear: a stop right after the start
    // must still end this run.

    if (configPN.pulse)
        return pulsedLocking(device);

    PnConfig* p = configPNPtr;
    printd("***************************** INIT: Start PN Measurement **************************\n");
    printSettings(p);
    if (p->freqInit) {
        printd("Wait for SENS:PN:FREQ to be processed (IS board frequency set) -> 5  ms\n");
        // SEC * 0.005 gives 5000 us, the 5 ms named in the message.
        zrstuff_delay_us(uint32_t(SEC * 0.005));
    }

    StepClock step;
    p->skipPowerReading = 1;
    p->ateMode = 0;
    // The gate is shortened only for a fresh automatic search, and only if it is longer than 0.01
    // s: the initial 0.1 s becomes 0.01 s, while a shorter gate stays. It is not restored here, so
    // later runs keep the short gate.
    if (counterTimeout > SEARCH_GATE_S && p->autoFrequency && p->doFrequency) {
        counterTimeout = SEARCH_GATE_S;
        if (isBound(Device_setCounterTimeout)) {
            const ZrTime gate = counterTimeout;
            Device_setCounterTimeout(device, &gate);
        }
    }
    if (!searchFrequency(device, p))
        return finish(ATE_ERR_NO_SIGNAL);
    // Written as a negated comparison so that NaN is refused along with zero and the -1.0 of a
    // failed search.
    if (!(p->frequency > 0.0)) {
        p->doFrequency = 1;
        printTime("ERROR detecting DUT frequency", 1);
        return finish(ATE_ERR_NO_SIGNAL);
    }
    if (isBound(Device_getPower)) {
        const ZrPower* power = Device_getPower(device);
        // A null answer leaves the configured power as it was.
        if (power != nullptr)
            p->power = double(*power);
    }
    printTime("completed frequency search", 1);
    tFsearch = step.lap();

    if (!measureBothKphi(device, p))
        return finish(ATE_ERR_NO_VALID_BEAT);
    tKphi = step.lap();
    printTime("completed Kphi", 1);
    // The search leaves the references at a beat offset, so they are brought to the rounded
    // carrier before locking.
    setReferencesTo(device, p->roundedFrequency);
    printd("set frequency to %.3f MHz\n", p->roundedFrequency / 1e6);

    if (!lockBoth(device))
        return finish(ATE_ERR_LOCK_FAILED);
    if (configPN.lockOnly)
        return finish(0);

    tLock = step.lap();
    // The result is held until the settling check is done, so an unsteady loop is reported as a
    // lock failure even if levelling failed as well.
    const int levelled = adjustGain(device);
    if (!settlesByItself() && !waitUntilSteady(device))
        return finish(ATE_ERR_LOCK_FAILED);
    // A negative gain counts as failure too, whatever status levelling returned.
    if (p->gain < 0.0 || levelled == ATE_ERR_MEASUREMENT_FAILED) {
        p->doIfGain = 1;
        printTime("ERROR adjusting IF gain", 1);
        return finish(ATE_ERR_MEASUREMENT_FAILED);
    }

    printTime("IF Gain adjustment", 1);
    printTimeSince("Total time before actual measurement", begin.seconds, begin.microseconds);
    tGain = step.lap();
    measurePhaseNoise(device);
    printTime("postprocessing", 1);
    tMeas = step.lap();

    if (isBound(Device_setLnaGain))
        Device_setLnaGain(device, 0);
    printTimeSince("all", begin.seconds, begin.microseconds);
    {
        // This lock ends with its block, before finish() takes the same mutex.
        Lock results(meas_data.resultsMutex);
        // A clock started at begin gives the whole duration with its first lap.
        StepClock whole{begin};
        meas_data.lastTime = whole.lap();
    }
    return finish(0);
}

int pn_measure_getMeasStatus(DeviceRecord* device, void*)
{
    // The device's own status is asked without the binding test: its
    // default answers 0.
    if (measureFullPnWithEverything)
        return meas_data.locked ? 0 : -1;
    return Device_getPreparePnMeasStatus(device);
}

int pn_measure_getLastTimeMs(DeviceRecord*)
{
    Lock results(meas_data.resultsMutex);
    // Truncates to whole milliseconds: 1.2349 s is answered as 1234.
    return int(meas_data.lastTime * MS_PER_S);
}

int pn_measure_getLockTimeMs(DeviceRecord*)
{
    Lock results(meas_data.resultsMutex);
    return int(meas_data.lockTime * MS_PER_S);
}

int pn_measure_printPnTimes(DeviceRecord*, char* text)
{
    // The buffer must hold AUTOMEASURE_TEXT_SIZE characters. When the text is cut, snprintf
    // returns the length the full text would have had.
    return snprintf(text, AUTOMEASURE_TEXT_SIZE, "%.1f,%.1f,%.1f,%.1f,%.1f", tFsearch * MS_PER_S, tKphi * MS_PER_S,
                    tLock * MS_PER_S, tGain * MS_PER_S, tMeas * MS_PER_S);
}

int pn_measure_printPnMeasInfo(DeviceRecord* device, char* text)
{
    // The sensitivity is read for the selected board, so A and B are selected in turn. Board A is
    // left selected at the end, whichever was selected before, and an unbound reading prints as
    // 0.0.
    Device_selectPhaseNoiseAlgBoardA(device);
    const double sensitivityA = isBound(Device_getFmSensitivity) ? Device_getFmSensitivity(device) : 0.0;
    Device_selectPhaseNoiseAlgBoardB(device);
    const double sensitivityB = isBound(Device_getFmSensitivity) ? Device_getFmSensitivity(device) : 0.0;
    Device_selectPhaseNoiseAlgBoardA(device);

    const PnConfig* p = configPNPtr;
    const MeasData& m = meas_data;
    const LoopDesign& a = m.loopA;
    const LoopDesign& b = m.loopB;
    // Dividing wn by 6.28, about two pi, turns an angular frequency into hertz: 628 prints as
    // 100.0.
    const int length =
        snprintf(text, AUTOMEASURE_TEXT_SIZE,
                 " fC:%.0f\n fO:%.0f-%.0f\n g:%.0f\n k:%.3f/%.3f\n l:%d/%d\n"
                 "  A:s=%.1f,r=%.1f/%.1f,BW=%.1f,z=%.1f\n  B:s=%.1f,r=%.1f/%.1f,BW=%.1f,z=%.1f\n"
                 " t(f,k,l,g,m):%.1f/%.1f/%.1f/%.1f/%.1f\n",
                 p->frequency, p->offsetMin, p->offsetMax, p->gain, kphi_volts(p->kphiA), kphi_volts(p->kphiB),
                 m.lockStatus, m.locked, sensitivityA, a.R1, a.R2, a.wn / 6.28, a.zeta, sensitivityB, b.R1, b.R2,
                 b.wn / 6.28, b.zeta, tFsearch * MS_PER_S, tKphi * MS_PER_S, tLock * MS_PER_S, tGain * MS_PER_S,
                 tMeas * MS_PER_S);
    return length;
}
