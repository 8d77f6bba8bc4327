/*
 * Extends the internal pulse modulation's main pulse into a train by programming the FS FPGA's
 * sweep timer with an on and off time per pulse. The settings live in the board's PulsemodState:
 * the device operations store a value there and call the pulse-modulation layer's apply step, and
 * multi_pulse_start later builds the whole program from that state. multi_pulse_init has to run
 * before a start, because it sets the width and spacing minimums the start compares with. Pausing,
 * resuming and trigger notifications work by stopping a running train and building it anew.
 */
#include "hw/source/multi_pulse.h"

#include <atomic>

#include "core/zrdebug.h"
#include "core/zrfreq.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "hw/source/fs_fpga.h"
#include "hw/source/fs_fpga_if.h"
#include "hw/source/zrcont.h"
#include "hw/source/zrcont_pulsemod.h"

namespace {
// Given by the setters, pause, resume and notifyState, which look the board up from a device.
// Init, start, stop and updatePolarity answer a missing board with -200 instead.
constexpr int kNoBoard = -113;
constexpr int kPulses = 3;
constexpr int kPoints = kPulses + 1;
// The least width and the least spacing add up to this 1 us: a shortest width of 0.1 us would
// leave a shortest spacing of 0.9 us.
constexpr double kSpacingBase = 1e-6;
// Same order as raised[] in multi_pulse_start (period, spacing, width). reportStatus pairs the two
// by index, so they must be reordered together.
constexpr uint16_t kStatusBits[] = {MULTI_PULSE_STATUS_PERIOD, MULTI_PULSE_STATUS_SPACING, MULTI_PULSE_STATUS_WIDTH};

std::atomic<MultiPulseStatusHook> statusHook{nullptr};

bool withFs()
{
    return device_config_usesOptionFs() != 0;
}

ZrcontBoard* boardOf(DeviceRecord* device)
{
    return ZrcontPulsemod_getZrcontPtr(device);
}

// The state of a pulse index's board, NULL for no board or an index above 2.
PulsemodState* stateOf(DeviceRecord* device, int k)
{
    ZrcontBoard* board = boardOf(device);
    return board && k >= 0 && k < kPulses ? board->pulsemod : nullptr;
}

ZrTime* scratchTime(double value)
{
    // One global serves every scratch answer, so the next one overwrites it. A caller that needs
    // both delay limits must copy the first before asking for the second.
    globalZrTime = value;
    return &globalZrTime;
}

double shortestWidth(DeviceRecord* device)
{
    // The period of the highest internal modulation frequency serves as the shortest width; 10 MHz
    // would give 0.1 us.
    return 1.0 / ZRCONT_getPulmInternalFrequencyMaxValue(device);
}

// The status bits the start found, or none; through the registered hook.
void reportStatus(PulsemodState* s, const bool* raised)
{
    // Loaded once, so the pointer tested is the pointer called even if the hook is taken back in
    // between. A report already under way can therefore still reach a hook that was just
    // withdrawn.
    MultiPulseStatusHook hook = statusHook.load();
    if (!hook || !s->device || !isBound(Device_getStatusRegisters))
        return;
    // All three bits are sent each time, zeros too, so a start that no longer raises anything
    // clears what an earlier one set.
    for (int i = 0; i < 3; ++i)
        hook(s->device, kStatusBits[i], raised ? int(raised[i]) : 0);
}

int reapply(DeviceRecord* device)
{
    // The setters answer 0 once the value is stored, whatever the apply step does with it.
    ZRCONT_computeApplyConfiguration_pulm(boardOf(device));
    return 0;
}

// ---- the bound functions: one per slot over the generic ones
template <int K>
int isEnabled(DeviceRecord* d)
{
    return multi_pulse_isPulseEnabled(d, K);
}
// The operation slots carry no pulse index, so K supplies it: Device_enablePulse3 is bound to
// enable<1>, which calls multi_pulse_enablePulse(d, 1).
template <int K>
int enable(DeviceRecord* d)
{
    return multi_pulse_enablePulse(d, K);
}
template <int K>
int disable(DeviceRecord* d)
{
    return multi_pulse_disablePulse(d, K);
}
template <int K>
ZrTime* getDelay(DeviceRecord* d)
{
    return multi_pulse_getPulseDelay(d, K);
}
template <int K>
int setDelay(DeviceRecord* d, ZrTime* seconds)
{
    return multi_pulse_setPulseDelay(d, K, seconds);
}
template <int K>
ZrTime* getWidth(DeviceRecord* d)
{
    return multi_pulse_getPulseWidth(d, K);
}
template <int K>
int setWidth(DeviceRecord* d, ZrTime* seconds)
{
    return multi_pulse_setPulseWidth(d, K, seconds);
}
}  // namespace

void multi_pulse_setStatusHook(MultiPulseStatusHook hook)
{
    statusHook.store(hook);
}

int multi_pulse_init(DeviceRecord* device)
{
    ZrcontBoard* board = boardOf(device);
    if (!board)
        return -200;
    if (!withFs())
        return -241;
    PulsemodState* s = board->pulsemod;
    s->pulseWidthMin = shortestWidth(device);
    s->pulseSpacingMin = kSpacingBase - s->pulseWidthMin;
    s->multiPulseActive = 0;
    // 20.3 us and steps of 15 us, each sum kept in single precision.
    float delay = 20.3e-6f;
    const double widths[kPulses] = {0.45e-6, 10e-6, 10e-6};
    for (int k = 0; k < kPulses; ++k) {
        s->pulseEnabled[k] = 0;
        s->pulseDelay[k] = delay;
        s->pulseWidth[k] = widths[k];
        delay = float(double(delay) + 15e-6);
    }
    multi_pulse_registerDeviceFunctions();
    return 0;
}

// Without the pulse-train option the slots are left as they were. multi_pulse_init ignores the
// result and still answers 0 with the settings in place.
int multi_pulse_registerDeviceFunctions(void)
{
    if (!device_config_usesOptionPulseTrains())
        return 0;
    static constexpr OpBinding rows[] = {
        OP_BIND(Device_isPulse2Enabled, isEnabled<0>),
        OP_BIND(Device_enablePulse2, enable<0>),
        OP_BIND(Device_disablePulse2, disable<0>),
        OP_BIND(Device_getPulseDelay2, getDelay<0>),
        OP_BIND(Device_setPulseDelay2, setDelay<0>),
        OP_BIND(Device_getPulseWidth2, getWidth<0>),
        OP_BIND(Device_setPulseWidth2, setWidth<0>),
        OP_BIND(Device_isPulse3Enabled, isEnabled<1>),
        OP_BIND(Device_enablePulse3, enable<1>),
        OP_BIND(Device_disablePulse3, disable<1>),
        OP_BIND(Device_getPulseDelay3, getDelay<1>),
        OP_BIND(Device_setPulseDelay3, setDelay<1>),
        OP_BIND(Device_getPulseWidth3, getWidth<1>),
        OP_BIND(Device_setPulseWidth3, setWidth<1>),
        OP_BIND(Device_isPulse4Enabled, isEnabled<2>),
        OP_BIND(Device_enablePulse4, enable<2>),
        OP_BIND(Device_disablePulse4, disable<2>),
        OP_BIND(Device_getPulseDelay4, getDelay<2>),
        OP_BIND(Device_setPulseDelay4, setDelay<2>),
        OP_BIND(Device_getPulseWidth4, getWidth<2>),
        OP_BIND(Device_setPulseWidth4, setWidth<2>),
        OP_BIND(Device_getPulseDelayMin, multi_pulse_getMinimumPulseDelay),
        OP_BIND(Device_getPulseDelayMax, multi_pulse_getMaximumPulseDelay),
    };
    // Seven operations for each of the three pulses plus the two delay limits.
    static_assert(sizeof rows / sizeof rows[0] == 23);
    op_bindAll(rows);
    return 1;
}

int multi_pulse_isMultiPulse(ZrcontBoard* board)
{
    if (!board || !withFs())
        return 0;
    const PulsemodState* s = board->pulsemod;
    return s->pulseEnabled[0] || s->pulseEnabled[1] || s->pulseEnabled[2];
}

int multi_pulse_isMultiPulseActive(ZrcontBoard* board)
{
    if (!board || !withFs())
        return 0;
    return board->pulsemod->multiPulseActive;
}

int multi_pulse_isContinuousImmediateTrigger(ZrcontBoard* board)
{
    DeviceRecord* device = board ? board->pulsemod->device : nullptr;
    if (!device)
        return 1;
    // An unbound operation counts as immediate here and as continuous below, so with neither bound
    // the answer is 1.
    if (isBound(Device_isTriggerSourceImmediate) && Device_isTriggerSourceImmediate(device) == 0)
        return 0;
    if (isBound(Device_isInitiateContinuousEnabled))
        return Device_isInitiateContinuousEnabled(device) != 0;
    return 1;
}

int multi_pulse_updatePolarity(ZrcontBoard* board)
{
    if (!board)
        return -200;
    PulsemodState* s = board->pulsemod;
    if (s->multiPulseActive) {
        if (s->polarity == 1)
            FS_FPGA_IF_setSweepPulsorPolarityInverted();
        else
            FS_FPGA_IF_setSweepPulsorPolarityNormal();
    }
    return 0;
}

// Works in two steps: the stored delays and widths become sweep points with the minimums applied,
// then the points are queued and sent. The raised values stay in local arrays, so pulseDelay and
// pulseWidth keep what the user set; internalFrequency is the one setting rewritten here.
int multi_pulse_start(ZrcontBoard* board)
{
    printd("multi_pulse_start()\n");
    if (!board)
        return -200;
    PulsemodState* s = board->pulsemod;

    // Gaps before and widths of the extra pulses, the short ones raised.
    double off[kPulses], on[kPulses];
    // Delays count from the start of the main pulse, gaps from the end of the pulse before. With a
    // 1 us main pulse the default settings give gaps of 19.3, 14.55 and 5 us.
    off[0] = s->pulseDelay[0] - s->internalPulseWidth;
    for (int k = 1; k < kPulses; ++k)
        off[k] = s->pulseDelay[k] - s->pulseDelay[k - 1] - s->pulseWidth[k - 1];
    bool raised[3] = {};  // period, spacing, width
    for (int k = 0; k < kPulses; ++k) {
        on[k] = s->pulseWidth[k];
        if (!s->pulseEnabled[k])
            continue;
        // Also catches overlapping pulses, whose gap is negative: delay 10 us after a 12 us main
        // pulse gives -2 us. Later gaps come from the stored values, so raising one gap or width
        // moves every later pulse back by the same amount.
        if (off[k] < s->pulseSpacingMin) {
            off[k] = s->pulseSpacingMin;
            raised[1] = true;
        }
        if (on[k] < s->pulseWidthMin) {
            on[k] = s->pulseWidthMin;
            raised[2] = true;
        }
    }

    // Sweep points: the main pulse, then each enabled pulse's gap (as the
    // previous point's off time) and width; the last enabled point's off
    // time is what is left of the period.
    double pointOn[kPoints] = {s->internalPulseWidth}, pointOff[kPoints] = {};
    double sum = s->internalPulseWidth;
    int last = 0;
    for (int j = 1; j < kPoints; ++j) {
        if (!s->pulseEnabled[j - 1])
            continue;
        // Relies on the enabled pulses having no hole, which enablePulse and disablePulse keep up.
        // With pulse 3 on and pulse 2 off, this gap would land on a point that has no on time.
        pointOff[j - 1] = off[j - 1];
        pointOn[j] = on[j - 1];
        sum += off[j - 1] + on[j - 1];
        last = j;
    }
    // With the default settings, a 1 us main pulse and a 100 us period, sum is 60.3 us and the
    // last off time 39.7 us. With no pulse enabled, last stays 0 and the main pulse gets the whole
    // rest.
    pointOff[last] = s->internalPeriod - sum;
    if (pointOff[last] < s->pulseSpacingMin) {
        pointOff[last] = s->pulseSpacingMin;
        // The train does not fit the period, so the period grows to the train plus the least
        // spacing, and the state's frequency is set to match.
        double f = 1.0 / (sum + s->pulseSpacingMin);
        double2zrfreq(&f, &s->internalFrequency);
        raised[0] = true;
    }

    // Set before the polarity call, which does nothing while no train is active.
    s->multiPulseActive = 1;
    multi_pulse_updatePolarity(board);
    // Fixed in the program at this point; a later change of the trigger needs a restart, which
    // multi_pulse_notifyState does.
    FS_FPGA_IF_setSweepCount(multi_pulse_isContinuousImmediateTrigger(board) ? 0 : 1);
    FS_FPGA_IF_setSweepWaiting_rfState_earlyTransient(0, 1);
    FS_FPGA_setFlushModeNever();
    FS_FPGA_IF_setJumpLabel();
    for (int p = 0; p < kPoints; ++p) {
        // A disabled pulse left both its times at zero and gets no sweep point.
        if (pointOn[p] == 0 && pointOff[p] == 0)
            continue;
        FS_FPGA_IF_setSweepTimer(pointOn[p], pointOff[p]);
        printd("multi_pulse_start(): pulse %d: tdwell %e, tdelay %e\n", p, pointOn[p], pointOff[p]);
        // Requested at the main pulse alone, so one trigger covers the whole train and not each
        // pulse of it.
        if (p == 0)
            FS_FPGA_IF_requestAwaitSweepTrigger();
        FS_FPGA_IF_awaitSweepPointProg();
    }
    FS_FPGA_IF_markSweepLastPoint();
    // Back to the label set ahead of point 0, so each pass includes the main pulse and its trigger
    // request; the sweep count lies before the label and is not repeated.
    FS_FPGA_IF_jumpToLabel();
    FS_FPGA_IF_flush();
    // The whole program goes over at once.
    FS_FPGA_setFlushModeAlways();
    // The timer starts only after the flush above has sent the points it is to run.
    FS_FPGA_IF_setSweepTimerState_async(1);
    reportStatus(s, raised);
    return 0;
}

int multi_pulse_stop(ZrcontBoard* board, int keepStatus)
{
    printd("multi_pulse_stop()\n");
    if (!board)
        return -200;
    // Does not ask whether a train is active: the timer is switched off and the polarity put back
    // to normal in either case.
    FS_FPGA_IF_setSweepTimerState_async(0);
    FS_FPGA_IF_IMM_setCbufState(1);
    FS_FPGA_IF_flush();
    FS_FPGA_IF_IMM_setCbufState(0);
    FS_FPGA_IF_setSweepPulsorPolarityNormal();
    board->pulsemod->multiPulseActive = 0;
    if (!keepStatus)
        reportStatus(board->pulsemod, nullptr);
    return 0;
}

int multi_pulse_pause(DeviceRecord* device)
{
    ZrcontBoard* board = boardOf(device);
    if (!board)
        return kNoBoard;
    PulsemodState* s = board->pulsemod;
    s->multiPulsePauseCount = uint8_t(s->multiPulsePauseCount + 1);
    // Only the outermost pause stops the train. The stop clears multiPulseActive, so
    // restartOnResume has to remember that one was running. The status bits are kept, as the train
    // is expected back.
    if (s->multiPulsePauseCount == 1 && s->multiPulseActive) {
        multi_pulse_stop(board, 1);
        s->restartOnResume = 1;
    }
    return 0;
}

int multi_pulse_resume(DeviceRecord* device)
{
    ZrcontBoard* board = boardOf(device);
    if (!board)
        return kNoBoard;
    PulsemodState* s = board->pulsemod;
    if (s->multiPulsePauseCount == 0) {
        printd("multi_pulse_resume(): Error: more calls than multi_pulse_pause()\n");
        return -200;
    }
    s->multiPulsePauseCount = uint8_t(s->multiPulsePauseCount - 1);
    if (s->multiPulsePauseCount == 0) {
        // The restart builds the program from the current state, so delays and widths changed
        // during the pause take effect here.
        if (s->restartOnResume)
            multi_pulse_start(board);
        s->restartOnResume = 0;
    }
    return 0;
}

int multi_pulse_notifyState(DeviceRecord* device, uint32_t flags)
{
    ZrcontBoard* board = boardOf(device);
    if (!board)
        return kNoBoard;
    if (!(flags & 0x80))
        return 0;
    PulsemodState* s = board->pulsemod;
    uint8_t answer = uint8_t(multi_pulse_isContinuousImmediateTrigger(board));
    if (answer != s->continuousImmediate && s->multiPulseActive) {
        multi_pulse_stop(board, 1);
        multi_pulse_start(board);
    }
    // Stored even when no train runs, so the next notification compares with the latest answer and
    // not with an outdated one.
    s->continuousImmediate = answer;
    return 0;
}

// ---- the device operations

int multi_pulse_isPulseEnabled(DeviceRecord* device, int k)
{
    PulsemodState* s = stateOf(device, k);
    return s ? s->pulseEnabled[k] : 0;
}

int multi_pulse_enablePulse(DeviceRecord* device, int k)
{
    PulsemodState* s = stateOf(device, k);
    if (!s)
        return kNoBoard;
    // Enabling pulse 4 (k = 2) also turns on 2 and 3, and disabling pulse 2 turns off all three.
    // The enabled pulses thus form an unbroken run from pulse 2, which multi_pulse_start needs.
    for (int i = 0; i <= k; ++i)
        s->pulseEnabled[i] = 1;
    return reapply(device);
}

int multi_pulse_disablePulse(DeviceRecord* device, int k)
{
    PulsemodState* s = stateOf(device, k);
    if (!s)
        return kNoBoard;
    for (int i = k; i < kPulses; ++i)
        s->pulseEnabled[i] = 0;
    return reapply(device);
}

ZrTime* multi_pulse_getPulseDelay(DeviceRecord* device, int k)
{
    PulsemodState* s = stateOf(device, k);
    // Points into the board's state, so the caller sees later changes through it; the scratch zero
    // stands in when there is no board or the index is out of range.
    return s ? &s->pulseDelay[k] : scratchTime(0);
}

int multi_pulse_setPulseDelay(DeviceRecord* device, int k, const ZrTime* seconds)
{
    PulsemodState* s = stateOf(device, k);
    if (!s || !seconds)
        return kNoBoard;
    // Stored as given, even if it overlaps a neighbour; the start sorts that out.
    s->pulseDelay[k] = *seconds;
    return reapply(device);
}

ZrTime* multi_pulse_getPulseWidth(DeviceRecord* device, int k)
{
    PulsemodState* s = stateOf(device, k);
    return s ? &s->pulseWidth[k] : scratchTime(0);
}

int multi_pulse_setPulseWidth(DeviceRecord* device, int k, const ZrTime* seconds)
{
    PulsemodState* s = stateOf(device, k);
    if (!s || !seconds)
        return kNoBoard;
    s->pulseWidth[k] = *seconds;
    return reapply(device);
}

ZrTime* multi_pulse_getMinimumPulseDelay(DeviceRecord* device)
{
    // Same formula as pulseSpacingMin, worked out afresh from the device, so it needs no
    // PulsemodState.
    return scratchTime(kSpacingBase - shortestWidth(device));
}

ZrTime* multi_pulse_getMaximumPulseDelay(DeviceRecord*)
{
    return scratchTime(ZRCONT_getPulmInternalPeriodMaxValue());
}
