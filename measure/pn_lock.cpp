/*
 * Locks both reference channels through one device handle, on which a board selection decides the
 * channel that a call reaches. lockRun designs the loop, tries a quick start, falls back to
 * acquire, and may repeat once with a larger bandwidth; acquire goes pass by pass through tune
 * reading, loopFor, confirm and steer. Tune voltages decide when a lock is worth checking, and the
 * phase-detector samples in pn_measure_lock_checkLockQUAD decide whether it holds. The steps
 * expect channel A selected on entry, so a step that selects B must switch back. The result is
 * kept in meas_data.locked, which the drift test at the end can still clear.
 */
#include "measure/pn_lock.h"

#include <cmath>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_table.h"
#include "measure/meas_records.h"
#include "measure/pn_common.h"
#include "measure/pn_loop.h"
#include "measure/pn_results.h"

namespace {

// The middle of the 3.2 V to 11.2 V window. Start tolerances are measured from here, and it also
// decides the first helper voltage.
constexpr double TUNECENTER = 7.2;
constexpr double WINDOW_LOW = 3.2;  // the acquisition's in-window test
constexpr double WINDOW_HIGH = 11.2;
constexpr float HELPER_DOWN = 2.0f;
constexpr float HELPER_UP = 3.0f;
constexpr double R3_START = 10000.0;
constexpr double R3_STEP = 1.1;
constexpr double RETRY_FACTOR = 1.1;
constexpr double RETRY_BELOW = 4000.0;
constexpr uint32_t MS = 1000;
constexpr double WIDE_TOLERANCE = 6.2;

struct TuneWindows {
    double min, max, tolerance;
};

TuneWindows windowsFor(DeviceRecord* device)
{
    // The narrow case accepts a start lock within 7.2 +- 1.3 V, so 5.9 V to 8.5 V. The wide case
    // accepts 7.2 +- 6.2 V, so 1.0 V to 13.4 V. The min and max steer the helper in the
    // acquisition; the tolerance matters at the start only.
    if (configPNPtr->autoFrequency && Device_getInternalReferenceSelection(device) != 0)
        return {3.2, 11.2, 1.3};
    return {1.0, 14.0, WIDE_TOLERANCE};
}

void selectB(DeviceRecord* device)
{
    Device_selectPhaseNoiseAlgBoardB(device);
}

void selectA(DeviceRecord* device)
{
    Device_selectPhaseNoiseAlgBoardA(device);
}

// One channel's state in the acquisition.
struct Channel {
    float helper = HELPER_DOWN;
    // Mirrors what the device was last given for R3, so it has to be reset together with the
    // hardware value.
    double r3 = R3_START;
    char locked = 0;
};

// Runs the lock check with the precise capture and returns both locked.
bool check(DeviceRecord* device, Channel& a, Channel& b, double tuneA, double tuneB)
{
    // The tune voltages are passed on for the printed bars and do not affect the verdict. Both
    // flags are rewritten by each call, so the latest check is the one that counts.
    pn_measure_lock_checkLockQUAD(device, &a.locked, &b.locked, 1, tuneA, tuneB, meas_data.beatSamples);
    return a.locked && b.locked;
}

// Helper voltage and R3 of the selected channel when its tune voltage left
// the window on the side the helper does not pull from.
void steer(DeviceRecord* device, Channel& c, double tune, const TuneWindows& w, bool channelB)
{
    // A tune voltage above the maximum asks for 3.0 V, one below the minimum for 2.0 V. Both
    // cannot hold at once, so one call switches the helper at most once.
    for (float wanted : {HELPER_UP, HELPER_DOWN}) {
        const bool outside = wanted == HELPER_UP ? tune > w.max : tune < w.min;
        if (!outside || c.helper == wanted)
            continue;
        // R3 grows only when the helper really changes, not on each pass outside the window:
        // 10000, then 11000, then 12100 ohm. The changed R3 alters the next swing through the
        // window.
        c.r3 *= R3_STEP;
        if (channelB)
            selectB(device);
        else
            selectA(device);
        pn_loop_setResistance(device, 3, c.r3);
        Device_setLockhelperVoltage(device, 0, wanted);
        c.helper = wanted;
        if (channelB)
            selectA(device);
    }
}

// The in-window part of a pass: confirm the lock of both channels.
void confirm(DeviceRecord* device, Channel& a, Channel& b, double& tuneA, double& tuneB)
{
    // Gives the loop 20 ms with the R1 and mode that loopFor has just set, before tune voltages
    // and samples are judged.
    zrstuff_delay_us(20 * MS);
    pn_measure_lock_getTune(device, &tuneA, &tuneB);
    check(device, a, b, tuneA, tuneB);
    zrstuff_delay_us(20 * MS);
    // Up to four further checks, 20 ms apart, while neither channel is locked. One locked channel
    // is enough to leave the loop; the other is then sent back to mode 4 below.
    for (int checks = 1; !a.locked && !b.locked && checks < 5; checks++) {
        check(device, a, b, tuneA, tuneB);
        zrstuff_delay_us(20 * MS);
    }
    // A lock has to survive two more captures. Since check overwrites both flags, a failure here
    // also clears them and leads to the mode change below.
    if (a.locked && b.locked && check(device, a, b, tuneA, tuneB) && check(device, a, b, tuneA, tuneB))
        pn_measure_lock_getTune(device, &tuneA, &tuneB);
    if (!a.locked)
        Device_selectPnLoopMode(device, 4);
    if (!b.locked) {
        selectB(device);
        Device_selectPnLoopMode(device, 4);
        selectA(device);
    }
    zrstuff_delay_us(20 * MS);
}

// Full R1 and loop mode 3 in the window, fast R1 and mode 4 outside.
void loopFor(DeviceRecord* device, const LoopDesign& loop, bool inWindow)
{
    // Acts on the selected channel. A designed R1 of 5000 ohm is programmed as 1000 ohm while the
    // tune voltage is outside the window, and as 5000 ohm once it is inside.
    pn_loop_setResistance(device, 1, inWindow ? loop.R1 : loop.R1 * 0.2);
    Device_selectPnLoopMode(device, inWindow ? 3 : 4);
}

// TimedOut lets lockRun try once more with a larger bandwidth; Stopped makes it return at once.
enum class Outcome { Locked, TimedOut, Stopped };

// Runs until one confirm finds both channels locked, the pass limit is reached or a stop is
// requested. The limit counts passes, not time. A lock confirmed in the very last pass counts as
// timed out, because pass then equals limit.
Outcome acquire(DeviceRecord* device, const TuneWindows& w, int limit, Channel& a, Channel& b)
{
    a.r3 = b.r3 = R3_START;
    bool doneA = false, doneB = false;
    for (int pass = 0;;) {
        if (doneA && doneB)
            return pass < limit ? Outcome::Locked : Outcome::TimedOut;
        if (pass >= limit)
            return Outcome::TimedOut;
        // Polled once per pass, at a point where channel A is selected again, so a stop leaves the
        // board selection as callers expect it. A confirm already running is finished first.
        if (meas_data.stopRequested.load())
            return Outcome::Stopped;
        double tuneA, tuneB;
        pn_measure_lock_getTune(device, &tuneA, &tuneB);
        pass++;
        // Prints passes 1, 501, 1001 and so on, to keep a run of many thousand passes readable.
        if (pass % 500 == 1)
            printd("   > FAST_lock_NEW()  #%d : HELPER: tuneA=%.2f   tuneB=%.2f  VdirA=%0.2f V  VdirB=%0.2f V  "
                   "R3A=%0.1f  R3B=%0.1f   \n",
                   pass, tuneA, tuneB, double(a.helper), double(b.helper), a.r3, b.r3);
        const bool inA = tuneA >= WINDOW_LOW && tuneA <= WINDOW_HIGH;
        const bool inB = tuneB >= WINDOW_LOW && tuneB <= WINDOW_HIGH;
        // Must come before confirm, which judges the loop with full R1 and mode 3 in force.
        loopFor(device, meas_data.loopA, inA);
        selectB(device);
        loopFor(device, meas_data.loopB, inB);
        selectA(device);
        // The done flags change only when both channels are in the window in the same pass, so
        // both verdicts come from the same confirm. That call also refreshes the tune voltages
        // used by steer.
        if (inA && inB) {
            confirm(device, a, b, tuneA, tuneB);
            doneA = a.locked;
            doneB = b.locked;
        }
        steer(device, a, tuneA, w, false);
        steer(device, b, tuneB, w, true);
    }
}

// Common body of the stable and the fast lock, which differ in start tolerance and pass limit.
// Returns 0 with meas_data.locked set, else -1 with it cleared.
int lockRun(DeviceRecord* device, bool speed)
{
    PnConfig* p = configPNPtr;
    // A negative value asks the loop design to choose the bandwidth itself.
    double bandwidth = -1.0;
    if (!p->autoLoopBandwidth) {
        bandwidth = p->loopBandwidth;
        printd("FAST_lock_NEW: AUTO LOOPBW OFF ! set BW=%.1f \n", bandwidth);
    }
    // Worked out once for the fast lock. The stable lock reads the settings again before each
    // acquisition, and its two automatic limits are the other way round for ateMode.
    const int speedLimit = !p->autoLoopBandwidth ? 150000 : p->ateMode ? 35000 : 50000;
    Device_setLnaGain(device, 10);
    zrstuff_delay_us(uint32_t(PN_MEASURE_LOCK_SEC * 0.02));
    printd("LNA GAIN IS: %i configPNPtr->gain=%.0f  \n", Device_getLnaGain(device), p->gain);

    const TuneWindows w = windowsFor(device);
    const double tolerance = speed ? WIDE_TOLERANCE : w.tolerance;
    printd("locking voltage ranges: Vt=[%.1fV, %.1fV], Vt_lock=[%.1fV, %.1fV]\n", w.min, w.max,
           TUNECENTER - tolerance, TUNECENTER + tolerance);
    bool retried = false;
    Outcome outcome;
    // At most two attempts: the first with the given or automatic bandwidth, the second with it
    // raised by 10 %.
    for (;;) {
        Channel a, b;
        // A design without valid values programs nothing: the attempt
        // counts as timed out.
        outcome = Outcome::TimedOut;
        if (pn_measure_lock_calcLoopParams(device, bandwidth) == 0) {
            // References into the shared record, so they show the values which the design call has
            // just stored.
            const LoopDesign& la = meas_data.loopA;
            const LoopDesign& lb = meas_data.loopB;
            Device_selectPnLoopMode(device, 3);
            pn_loop_setResistance(device, 3, R3_START);
            selectB(device);
            Device_selectPnLoopMode(device, 3);
            pn_loop_setResistance(device, 3, R3_START);
            selectA(device);

            double tuneA, tuneB;
            pn_measure_lock_getTune(device, &tuneA, &tuneB);
            // The starting side of the helper follows the tune voltage: 5.0 V gives 2.0 V, 9.0 V
            // gives 3.0 V. It is stored as well as programmed, because steer compares against the
            // stored value.
            a.helper = tuneA < TUNECENTER ? HELPER_DOWN : HELPER_UP;
            b.helper = tuneB < TUNECENTER ? HELPER_DOWN : HELPER_UP;
            Device_setLockhelperVoltage(device, 0, a.helper);
            Device_selectLoopC(device, uint32_t(la.capacitor));
            // Opens the loop with a fifth of R1 and five times R2, for example 1000 and 1000 ohm
            // as 200 and 5000 ohm. R1 returns to its design value per channel once locked or in
            // the window; R2 stays raised until the whole lock has succeeded.
            pn_loop_setResistance(device, 1, la.R1 * 0.2);
            pn_loop_setResistance(device, 2, la.R2 * 5);
            selectB(device);
            Device_setLockhelperVoltage(device, 0, b.helper);
            Device_selectLoopC(device, uint32_t(lb.capacitor));
            pn_loop_setResistance(device, 1, lb.R1 * 0.2);
            pn_loop_setResistance(device, 2, lb.R2 * 5);
            selectA(device);
            // The loop values have just changed, so the tune voltages are read anew after 1 ms
            // instead of reusing the earlier reading.
            zrstuff_delay_us(1000);
            pn_measure_lock_getTune(device, &tuneA, &tuneB);
            printd("---> FAST_lock_NEW():  AT START  tuneA=%.1f   tuneB=%.1f TUNECENTER=%.1f  TUNEMIN=%.1f  "
                   "TUNEMAX=%.1f\n",
                   tuneA, tuneB, TUNECENTER, w.min, w.max);

            if (std::fabs(tuneA - TUNECENTER) < tolerance && std::fabs(tuneB - TUNECENTER) < tolerance) {
                printd("   > FAST_lock_NEW():  AT START LOCKED? R1=%.1f   R2=%.1f  R3=%.1f tuneA=%.1f   tuneB=%.1f "
                       "TUNECENTER=%.1f ? \n",
                       la.R1, la.R2, R3_START, tuneA, tuneB, TUNECENTER);
                // A start lock needs three good checks in a row, with half a second between the
                // first two, so that a passing beat is not taken for a lock. The last check run
                // sets the flags used below.
                if (check(device, a, b, tuneA, tuneB)) {
                    zrstuff_delay_us(500 * MS);
                    if (check(device, a, b, tuneA, tuneB))
                        check(device, a, b, tuneA, tuneB);
                }
            }
            if (a.locked)
                pn_loop_setResistance(device, 1, la.R1);
            else
                Device_selectPnLoopMode(device, 4);
            selectB(device);
            if (b.locked)
                pn_loop_setResistance(device, 1, lb.R1);
            else
                Device_selectPnLoopMode(device, 4);
            selectA(device);
            if (a.locked && b.locked) {
                printd(" --> YES, START LOCK SUCCEEDED\n");
                outcome = Outcome::Locked;
            } else {
                printd(" --> NO, START LOCK FAILED\n");
                const int limit = speed ? speedLimit : !p->autoLoopBandwidth ? 150000 : p->ateMode ? 50000 : 35000;
                outcome = acquire(device, w, limit, a, b);
            }
        }
        if (outcome == Outcome::Stopped) {
            meas_data.locked = 0;
            return -1;
        }
        if (outcome == Outcome::Locked)
            break;
        meas_data.locked = 0;
        // In automatic mode the base is the bandwidth that the design stored in the configuration,
        // so 10 Hz becomes 11 Hz. The retry then passes a positive value, which the design treats
        // like a user setting.
        bandwidth = RETRY_FACTOR * (bandwidth < 0 ? p->loopBandwidth : bandwidth);
        // No retry once the raised bandwidth reaches 4000 Hz. The negated comparison also ends the
        // loop for NaN.
        if (retried || !(bandwidth < RETRY_BELOW))
            break;
        retried = true;
    }

    if (outcome == Outcome::Locked) {
        meas_data.locked = 1;
        // Takes R2 back from five times to its designed value on both channels, then lets the
        // loops settle for 300 ms before the drift test.
        pn_loop_setResistance(device, 2, meas_data.loopA.R2);
        selectB(device);
        pn_loop_setResistance(device, 2, meas_data.loopB.R2);
        selectA(device);
        zrstuff_delay_us(300 * MS);
    }
    if (!p->autoLoopBandwidth)
        zrstuff_delay_us(100 * MS);
    double tuneA, tuneB, againA, againB;
    pn_measure_lock_getTune(device, &tuneA, &tuneB);
    printd("   > FAST_lock_NEW():  Terminated with tuneA=%.2f   tuneB=%.2f   \n", tuneA, tuneB);
    pn_measure_lock_getTune(device, &againA, &againB);
    printd("---> FAST_lock_NEW():  AT END  tuneA=%.1f   tuneB=%.1f (TUNECENTER=%.1f  TUNEMIN=%.1f  TUNEMAX=%.1f)\n",
           againA, againB, TUNECENTER, w.min, w.max);
    // Two readings in succession must agree within 0.05 V on both channels. A move from 7.20 V to
    // 7.26 V means the loop is still drifting, and the lock is given up even though the samples
    // had passed.
    if (std::fabs(againA - tuneA) > 0.05 || std::fabs(againB - tuneB) > 0.05) {
        meas_data.locked = 0;
        printd("    -> interrupting, because tune voltages have changed\n");
        uint16_t* sa = nullptr;
        uint16_t* sb = nullptr;
        const int n = pn_measure_lock_getTimeSamples(device, &sa, &sb, 512, 512, 2);
        if (n > 0 && sa && sb)
            pn_measure_lock_plotADCData(sa, sb, n, 2, 9);
    }
    // Decided by the shared flag and not by outcome, since the drift test may have cleared it.
    if (meas_data.locked) {
        printd("   > completed with LOCK\n");
        return 0;
    }
    printd("   > EXIT WITH NO LOCK\n");
    return -1;
}

void printChannelBar(const char* prefix, char locked, double tune, int min, int max)
{
    // The prefix is itself the printf format and must take one string and one double, in that
    // order.
    printd(prefix, locked ? "l" : "n", tune);
    pn_measure_lock_printBar_range_int(min, max, 0, 65535, 15, "");
}

}  // namespace

int pn_measure_lock(DeviceRecord* device)
{
    if (configPN.pulse)
        return 0;
    // Stays set in the shared configuration after the call; with automatic bandwidth it gives the
    // stable lock 50000 passes instead of 35000.
    configPNPtr->ateMode = 1;
    return lock_stable(device);
}

int lock_stable(DeviceRecord* device)
{
    return lockRun(device, false);
}

int lock_speed(DeviceRecord* device)
{
    return lockRun(device, true);
}

int lock_speed_pulse(void)
{
    return 0;
}

double pn_measure_lock_getTune(DeviceRecord* device, double* tuneA, double* tuneB)
{
    // The order matters: reading B first leaves A selected, which callers rely on.
    selectB(device);
    *tuneB = Device_getIsTuneVoltage(device);
    selectA(device);
    *tuneA = Device_getIsTuneVoltage(device);
    return *tuneA;
}

void pn_measure_lock_checkLockQUAD(DeviceRecord* device, char* lockedA, char* lockedB, int prec, double tuneA,
                                   double tuneB, int samples)
{
    const int divider = configPNPtr->autoLoopBandwidth ? 2048 : 512;
    uint16_t* a = nullptr;
    uint16_t* b = nullptr;
    const int n = prec ? pn_measure_lock_getTimeSamplesPREC(device, &a, &b, samples, divider, 2)
                       : pn_measure_lock_getTimeSamples(device, &a, &b, samples, divider, 2);
    *lockedA = 1;
    *lockedB = 1;
    // The start values lie beyond the opposite ends of the 16-bit range, so the first sample
    // replaces them.
    int minA = 65536, minB = 65536, maxA = 0, maxB = 0;
    if (n < 2 || a == nullptr || b == nullptr) {
        // Nothing to judge by: a failed capture is no lock.
        *lockedA = 0;
        *lockedB = 0;
    } else {
        // Below 30 MHz the samples are filtered in place, so the plot further down shows the
        // filtered values too.
        if (configPNPtr->frequency < 30e6) {
            // The filter never runs past the samples the device handed out.
            const int count = meas_data.beatSamples < n ? meas_data.beatSamples : n;
            pn_measure_lock_lowPass10Percent(a, count);
            pn_measure_lock_lowPass10Percent(b, count);
        }
        // Stops as soon as both channels have failed. The extremes printed for a rejected capture
        // may therefore cover just its beginning.
        for (int i = 0; i < n - 1 && (*lockedA || *lockedB); i++) {
            minA = a[i] < minA ? a[i] : minA;
            maxA = a[i] > maxA ? a[i] : maxA;
            minB = b[i] < minB ? b[i] : minB;
            maxB = b[i] > maxB ? b[i] : maxB;
            if (minA <= 16000 || maxA > 49999)
                *lockedA = 0;
            if (minB <= 16000 || maxB > 49999)
                *lockedB = 0;
        }
        if (*lockedA && *lockedB) {
            // Spans of 3000 and 12000 give 0.25 and reject both channels, although each is within
            // its limits. A flat channel B gives infinity or NaN, and neither passes the
            // comparison.
            const float ratio = float(double(maxA - minA) / double(maxB - minB));
            const char both = ratio > 0.3f && ratio < 3.0f;
            *lockedA = both;
            *lockedB = both;
        }
    }
    if (*lockedA && *lockedB) {
        printd("   > pn_measure_lock_checkLockQUAD: LOCKED      A(l)=[%5d, %5d]     B(l)=[%5d, %5d] > ppA %d < %d / "
               "ppB %d < %d\n",
               minA, maxA, minB, maxB, maxA - minA, 40000, maxB - minB, 40000);
        pn_measure_lock_plotADCData(a, b, samples < n ? samples : n, 2, 9);
        return;
    }
    printChannelBar("   > pn_measure_lock_checkLockQUAD:    \xe2\x94\x82 A(%s): % 2.1fV  ", *lockedA, tuneA, minA, maxA);
    printChannelBar(" \xe2\x94\x82     \xe2\x94\x82 B(%s): % 2.1fV  ", *lockedB, tuneB, minB, maxB);
    printd(" \xe2\x94\x82\n");
}

int pn_measure_lock_getTimeSamples(DeviceRecord* device, uint16_t** samplesA, uint16_t** samplesB, int samples,
                                   int divider, int channels)
{
    return getTimeSamples(device, samplesA, samplesB, samples, divider, channels);
}

int pn_measure_lock_getTimeSamplesPREC(DeviceRecord* device, uint16_t** samplesA, uint16_t** samplesB, int, int,
                                       int channels)
{
    return getTimeSamplesPREC(device, samplesA, samplesB, channels);
}

void pn_measure_lock_lowPass10Percent(uint16_t* values, int count)
{
    if (count < 1)
        return;
    // A refused filter is only reported, and the caller goes on with the unfiltered samples.
    if (!pn_lowPass(values, count))
        printd("  skipping 10%% lowpass filter because dataset is too large (%d)\n", count);
}

void pn_measure_lock_plotADCData(const uint16_t* samplesA, const uint16_t* samplesB, int n, int channels, int rows)
{
    if (samplesA && n > 0)
        plotADCData(samplesA, samplesB, n, channels, rows);
}

void pn_measure_lock_printBar_range_int(int lo, int hi, int min, int max, int width, const char* unit)
{
    printBar_range_int(lo, hi, min, max, width, unit);
}

void pn_measure_lock_printBar_value_double(double value, double lo, double hi, int width, const char* unit)
{
    printBar_value_double(value, lo, hi, width, unit);
}
