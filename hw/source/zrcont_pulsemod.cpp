/*
 * Connects the device model's pulse-modulation operations to the controller board layer. An
 * operation typically finds its board from the device at call time, hands the work to a ZRCONT_
 * function and gives a fixed answer when there is no board. Changes of source, polarity and enable
 * state also drive the separately bound OnBoard operations, with the modulator's enabled and
 * outputProtection fields deciding whether the output may be touched. ZrcontPulsemod_init loads
 * the modulator before it binds the table, because several operations read board->pulsemod
 * directly. Listeners hear of changes through ZrcontPulsemod_notify or through direct pushes in
 * enablePulm and disablePulm.
 */
#include "hw/source/zrcont_pulsemod.h"

#include <cstdio>

#include "core/zrdebug.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "hw/source/zrcont.h"

namespace {
// Shared refusal code of the setters. It also stands for a missing modulator state where stateOf
// is used, and for a null wanted value in the jumps, so it does not prove that the board itself is
// absent.
constexpr int kNoBoard = -113;

// Looked up on every call and not cached, so rebinding Device_getPulseModPtr or
// Device_getZrcontPtr takes effect at once.
ZrcontBoard* boardOf(DeviceRecord* device)
{
    return ZrcontPulsemod_getZrcontPtr(device);
}

// NULL has two causes here, no board or a board whose pulsemod is not set; callers treat both
// alike.
PulsemodState* stateOf(DeviceRecord* device)
{
    ZrcontBoard* board = boardOf(device);
    return board ? board->pulsemod : nullptr;
}

// For optional operations: an unbound one is skipped silently, and the result of a bound one is
// dropped.
void callIfBound(int (*op)(DeviceRecord*), DeviceRecord* device)
{
    if (isBound(op))
        op(device);
}

// ---- the families
template <typename R>
R query(DeviceRecord* device, R (*op)(ZrcontBoard*), R none)
{
    // R is deduced from both op and none, so the two must agree exactly. That is why unsigned
    // queries pass 0u, and why the pointer queries name R themselves: nullptr alone would deduce a
    // different type.
    ZrcontBoard* board = boardOf(device);
    return board ? op(board) : none;
}

// A is deduced from the board function and from the arguments together. A mismatch in const
// between them fails to compile unless the caller spells out the type.
template <typename... A>
int setter(DeviceRecord* device, int (*op)(ZrcontBoard*, A...), A... args)
{
    ZrcontBoard* board = boardOf(device);
    return board ? op(board, args...) : kNoBoard;
}

// The next value of a jump: one step on from the current value unless the
// wanted value lies beyond that step.
double jumpTarget(double current, double wanted, double higher, double lower)
{
    // With current 1.0 and higher 1.1, a wanted 1.05 gives 1.1, so a small change still moves a
    // full step, while a wanted 2.0 is taken as it is.
    if (wanted > current)
        return higher > wanted ? higher : wanted;
    // The mirror case: with current 1.0 and lower 0.9, a wanted 0.95 gives 0.9 and a wanted 0.5
    // stays 0.5.
    if (wanted < current)
        return wanted > lower ? lower : wanted;
    return wanted;
}

// ---- plain and flag queries
int isOutputProtectionEnabled(DeviceRecord* d) { return query(d, ZRCONT_isOutputProtectionEnabled, 0); }
int isPulmEnabled(DeviceRecord* d) { return query(d, ZRCONT_isPulmEnabled, 0); }
uint32_t getPulmCount(DeviceRecord* d) { return query(d, ZRCONT_getPulmCount, 0u); }
uint32_t getPulmCountMin(DeviceRecord* d) { return query(d, ZRCONT_getPulmCountMin, 0u); }
uint32_t getPulmCountMax(DeviceRecord* d) { return query(d, ZRCONT_getPulmCountMax, 0u); }
int isPulmOutputVideoPolarityNormal(DeviceRecord* d) { return query(d, ZRCONT_isPulmOutputVideoPolarityNormal, 0); }
int isPulmOutputVideoPolarityInverted(DeviceRecord* d) { return query(d, ZRCONT_isPulmOutputVideoPolarityInverted, 0); }
uint32_t getPulmBitstreamStartbit(DeviceRecord* d) { return query(d, ZRCONT_getPulmBitstreamStartbit, 0u); }
uint32_t getPulmBitstreamBits(DeviceRecord* d) { return query(d, ZRCONT_getPulmBitstreamBits, 0u); }
// Without a board this query and the external and bitstream ones all answer 1, so the three
// exclude each other only when a board is there.
int isPulmSourceInternal(DeviceRecord* d) { return query(d, ZRCONT_isPulmSourceInternal, 1); }
int isPulmSourceExternal(DeviceRecord* d) { return query(d, ZRCONT_isPulmSourceExternal, 1); }
int isPulmSourceBitstream(DeviceRecord* d) { return query(d, ZRCONT_isPulmSourceBitstream, 1); }
int isPulmBitstreamDirectionMsbfirst(DeviceRecord* d) { return query(d, ZRCONT_isPulmBitstreamDirectionMsbfirst, 1); }
int isPulmBitstreamDirectionLsbfirst(DeviceRecord* d) { return query(d, ZRCONT_isPulmBitstreamDirectionLsbfirst, 1); }
int isPulmPolarityInverted(DeviceRecord* d) { return query(d, ZRCONT_isPulmPolarityInverted, 1); }

// Derived by negating the inverted query, so with a board exactly one of the two polarity queries
// is true. Without a board both answer 1, which is why this does not simply negate
// isPulmPolarityInverted.
int isPulmPolarityNormal(DeviceRecord* device)
{
    ZrcontBoard* board = boardOf(device);
    return board ? !ZRCONT_isPulmPolarityInverted(board) : 1;
}

// Written out because query takes only functions whose sole argument is the board. Without a board
// the text buffer is left untouched and 0 comes back.
int getPulmBitstream(DeviceRecord* device, char* text, int size)
{
    ZrcontBoard* board = boardOf(device);
    return board ? ZRCONT_getPulmBitstream(board, text, size) : 0;
}

// ---- pointer queries
ZrFrequency* getPulmInternalFrequency(DeviceRecord* d) { return query<ZrFrequency*>(d, ZRCONT_getPulmInternalFrequency, nullptr); }
ZrTime* getPulmInternalPeriod(DeviceRecord* d) { return query<ZrTime*>(d, ZRCONT_getPulmInternalPeriod, nullptr); }
ZrTime* getPulmInternalPulseWidth(DeviceRecord* d) { return query<ZrTime*>(d, ZRCONT_getPulmInternalPulseWidth, nullptr); }
ZrTime* getPulmBitstreamTime(DeviceRecord* d) { return query<ZrTime*>(d, ZRCONT_getPulmBitstreamTime, nullptr); }
ZrFrequency* getPulmBitstreamRate(DeviceRecord* d) { return query<ZrFrequency*>(d, ZRCONT_getPulmBitstreamRate, nullptr); }

// The board layer's function takes no board, so the lookup serves only to answer NULL when there
// is none.
ZrTime* getPulmInternalResolution_zrcont(DeviceRecord* device)
{
    return boardOf(device) ? ZRCONT_getPulmInternalResolution() : nullptr;
}

// ---- setters
int setPulmCount(DeviceRecord* d, uint32_t n) { return setter(d, ZRCONT_setPulmCount, n); }
int setPulmOutputVideoPolarityNormal(DeviceRecord* d) { return setter(d, ZRCONT_setPulmOutputVideoPolarityNormal); }
int setPulmOutputVideoPolarityInverted(DeviceRecord* d) { return setter(d, ZRCONT_setPulmOutputVideoPolarityInverted); }
int setPulmVideoOutputSource(DeviceRecord* d, uint32_t source) { return setter(d, ZRCONT_setPulmVideoOutputSource, source); }
int setPulmBitstreamDirectionMsbfirst(DeviceRecord* d) { return setter(d, ZRCONT_setPulmBitstreamDirectionMsbfirst); }
int setPulmBitstreamDirectionLsbfirst(DeviceRecord* d) { return setter(d, ZRCONT_setPulmBitstreamDirectionLsbfirst); }
int setPulmBitstreamStartbit(DeviceRecord* d, uint32_t n) { return setter(d, ZRCONT_setPulmBitstreamStartbit, n); }
int setPulmBitstreamBits(DeviceRecord* d, uint32_t n) { return setter(d, ZRCONT_setPulmBitstreamBits, n); }
int setPulmBitstream(DeviceRecord* d, const char* text) { return setter(d, ZRCONT_setPulmBitstream, text); }

// The device operation takes a plain pointer and the board function a const one. Naming the
// template argument settles the deduction, here and in the three setters that follow.
int setPulmBitstreamTime(DeviceRecord* d, ZrTime* s)
{
    return setter<const ZrTime*>(d, ZRCONT_setPulmBitstreamTime, s);
}

int setPulmBitstreamRate(DeviceRecord* d, ZrFrequency* f)
{
    return setter<const ZrFrequency*>(d, ZRCONT_setPulmBitstreamRate, f);
}

int setPulmInternalPeriod(DeviceRecord* d, ZrTime* s)
{
    return setter<const ZrTime*>(d, ZRCONT_setPulmInternalPeriod, s);
}

int setPulmInternalFrequency(DeviceRecord* d, ZrFrequency* f)
{
    return setter<const ZrFrequency*>(d, ZRCONT_setPulmInternalFrequency, f);
}

// The trace is printed before the board lookup, so it also appears for a call that ends in -113.
int pausePulm(DeviceRecord* d)
{
    printd("pausePulm()\n");
    return setter(d, ZRCONT_pausePulm);
}

int resumePulm(DeviceRecord* d)
{
    printd("resumePulm()\n");
    return setter(d, ZRCONT_resumePulm);
}

int setPulmInternalPulseWidth(DeviceRecord* device, ZrTime* seconds)
{
    ZrcontBoard* board = boardOf(device);
    if (!board)
        return kNoBoard;
    int rc = ZRCONT_setPulmInternalPulseWidth(board, seconds);
    // Sent whatever rc says, so listeners may be told of a width that the board layer refused;
    // they should read the value back.
    ZrcontPulsemod_notify(device);
    return rc;
}

int setPulmIntMod(DeviceRecord* device, uint8_t on)
{
    ZrcontBoard* board = boardOf(device);
    if (!board)
        return kNoBoard;
    // Any nonzero value counts as on. The board function's outcome is not passed on: with a board
    // the answer is 0.
    ZRCONT_setPulmIntMod(board, on != 0);
    return 0;
}

uint32_t getPulmVideoOutputSource(DeviceRecord* device)
{
    PulsemodState* s = stateOf(device);
    // Read straight from the state, not through a ZRCONT_ call. The refusal code is converted to
    // unsigned, so without a state the caller sees 4294967183 and must compare it as such.
    return s ? s->videoOutputSource : uint32_t(kNoBoard);
}

// ---- limits, with or without a board
ZrFrequency* frequencyOf(double value)
{
    // The result lives in one shared global. Each further limit query for a frequency overwrites
    // it, so copy the value before asking for the next one.
    double2zrfreq(&value, &globalZrFreq);
    return &globalZrFreq;
}

// Same sharing as frequencyOf, with its own global: a period minimum fetched first changes under
// the caller when the period maximum is fetched.
ZrTime* timeOf(double value)
{
    globalZrTime = value;
    return &globalZrTime;
}

// Needs neither board nor device, unlike the maximum, which is asked for with the device.
ZrFrequency* getPulmInternalFrequencyMin(DeviceRecord*) { return frequencyOf(ZRCONT_getPulmInternalFrequencyMinValue()); }
ZrFrequency* getPulmInternalFrequencyMax(DeviceRecord* d) { return frequencyOf(ZRCONT_getPulmInternalFrequencyMaxValue(d)); }
// The shortest period is the reciprocal of the highest frequency: a maximum of 10e6 gives 1e-7.
ZrTime* getPulmInternalPeriodMin(DeviceRecord* d) { return timeOf(1.0 / ZRCONT_getPulmInternalFrequencyMaxValue(d)); }
ZrTime* getPulmInternalPeriodMax(DeviceRecord*) { return timeOf(ZRCONT_getPulmInternalPeriodMaxValue()); }
// Pulse width shares both limits with the period. The current period is not considered, so a width
// within these limits can still exceed it.
ZrTime* getPulmInternalPulseWidthMin(DeviceRecord* d) { return timeOf(1.0 / ZRCONT_getPulmInternalFrequencyMaxValue(d)); }
ZrTime* getPulmInternalPulseWidthMax(DeviceRecord*) { return timeOf(ZRCONT_getPulmInternalPeriodMaxValue()); }

// Both ends of the source range come from the device's general source index. name is the calling
// operation, used only in the message; a device without option FS and an unbound op both yield 0.
uint32_t videoSourceBound(DeviceRecord* device, int (*op)(DeviceRecord*), const char* name)
{
    if (!device_config_usesOptionFs()) {
        printf("%s() error: not supported by standard (non FS) devices\n", name);
        return 0;
    }
    return isBound(op) ? uint32_t(op(device)) : 0;
}

uint32_t getPulmVideoOutputSourceMin(DeviceRecord* d)
{
    return videoSourceBound(d, Device_getSourceIndexMin, "getPulmVideoOutputSourceMin");
}

uint32_t getPulmVideoOutputSourceMax(DeviceRecord* d)
{
    return videoSourceBound(d, Device_getSourceIndexMax, "getPulmVideoOutputSourceMax");
}

// ---- jumps
int setPulmInternalFrequencyJump(DeviceRecord* device, ZrFrequency* wanted)
{
    ZrcontBoard* board = boardOf(device);
    // A null wanted value is refused with the same code as a missing board, before anything is
    // read from it.
    if (!board || !wanted)
        return kNoBoard;
    ZrFrequency target = *wanted;
    // side is the direction of the move, and zero means the wanted value is already set. It is
    // then written again, unchanged.
    int side = zrfreqCompare(wanted, &board->pulsemod->internalFrequency);
    if (side != 0) {
        // The step is copied out of the board layer's storage, and only the neighbour in the
        // direction of the move is asked for.
        ZrFrequency step = *(side > 0 ? ZRCONT_getPulmInternalFrequencyHigher(board)
                                      : ZRCONT_getPulmInternalFrequencyLower(board));
        // Asks whether the step lies beyond the wanted value in the same direction; if so, the
        // step wins. This is jumpTarget's rule, and it relies on zrfreqCompare giving the same
        // number for the same direction.
        if (zrfreqCompare(&step, wanted) == side)
            target = step;
    }
    return ZRCONT_setPulmInternalFrequency(board, &target);
}

// A time jump: the current value and its next steps from the board
// layer, then the plain setter.
struct TimeJump {
    // The first three return pointers that are dereferenced without a test, so they must not be
    // NULL for a valid board.
    ZrTime* (*current)(ZrcontBoard*);
    ZrTime* (*higher)(ZrcontBoard*);
    ZrTime* (*lower)(ZrcontBoard*);
    // Receives the address of a local in jumpTime, valid only during the call.
    int (*set)(ZrcontBoard*, const ZrTime*);
};

int jumpTime(DeviceRecord* device, const ZrTime* wanted, const TimeJump& jump)
{
    ZrcontBoard* board = boardOf(device);
    if (!board || !wanted)
        return kNoBoard;
    // Each value is copied before the next call, so the three functions may return the same
    // storage without disturbing the result.
    double current = *jump.current(board);
    double higher = *jump.higher(board);
    double lower = *jump.lower(board);
    ZrTime target = jumpTarget(current, *wanted, higher, lower);
    // The setter runs even when the target equals the current value, and its code is returned
    // unchanged.
    return jump.set(board, &target);
}

constexpr TimeJump kPeriodJump = {ZRCONT_getPulmInternalPeriod, ZRCONT_getPulmInternalPeriodHigher,
                                  ZRCONT_getPulmInternalPeriodLower, ZRCONT_setPulmInternalPeriod};
constexpr TimeJump kWidthJump = {ZRCONT_getPulmInternalPulseWidth, ZRCONT_getPulmInternalPulseWidthHigher,
                                 ZRCONT_getPulmInternalPulseWidthLower, ZRCONT_setPulmInternalPulseWidth};
constexpr TimeJump kBitstreamJump = {ZRCONT_getPulmBitstreamTime, ZRCONT_getPulmBitstreamTimeHigher,
                                     ZRCONT_getPulmBitstreamTimeLower, ZRCONT_setPulmBitstreamTime};

int setPulmInternalPeriodJump(DeviceRecord* device, ZrTime* wanted)
{
    return jumpTime(device, wanted, kPeriodJump);
}

int setPulmInternalPulseWidthJump(DeviceRecord* device, ZrTime* wanted)
{
    int rc = jumpTime(device, wanted, kWidthJump);
    // A refused call changed nothing, so nobody is notified. Other failure codes still notify, as
    // in the plain width setter.
    if (rc != kNoBoard)
        ZrcontPulsemod_notify(device);
    return rc;
}

int setPulmBitstreamTimeJump(DeviceRecord* device, ZrTime* wanted)
{
    return jumpTime(device, wanted, kBitstreamJump);
}

// ---- source, polarity, enable, protection
int setPulmPolarity(DeviceRecord* device, int inverted)
{
    PulsemodState* s = stateOf(device);
    if (!s)
        return kNoBoard;
    // The output is left alone only when protection is on and modulation is off, because it then
    // has to keep its protected setting. In the other three combinations the polarity goes to the
    // hardware at once.
    if (!s->outputProtection || s->enabled)
        callIfBound(inverted ? Device_setPulmPolarityInvertedOnBoard : Device_setPulmPolarityNormalOnBoard, device);
    // The board layer is told in every case, so a polarity chosen while the output is protected is
    // not lost.
    ZRCONT_setPulmPolarity(boardOf(device), inverted);
    return 0;
}

int setPulmPolarityNormal(DeviceRecord* d) { return setPulmPolarity(d, 0); }
int setPulmPolarityInverted(DeviceRecord* d) { return setPulmPolarity(d, 1); }

// Nonzero polarity means inverted. This goes through setPulmPolarity, so its protection test
// applies here too.
int reapplyPolarity(DeviceRecord* device, const PulsemodState* s)
{
    return s->polarity ? setPulmPolarityInverted(device) : setPulmPolarityNormal(device);
}

int setInternalOrBitstream(DeviceRecord* device, int (*op)(ZrcontBoard*))
{
    PulsemodState* s = stateOf(device);
    if (!s)
        return kNoBoard;
    // Internal and bitstream share one hardware selection; only op tells them apart. A protected,
    // disabled output is not switched.
    if (!s->outputProtection || s->enabled)
        callIfBound(Device_setPulmSourceInternalOnBoard, device);
    int rc = op(boardOf(device));
    // Listeners are called after op, so that they can read the new source, and regardless of rc.
    ZrcontPulsemod_notify(device);
    return rc;
}

int setPulmSourceInternal(DeviceRecord* d) { return setInternalOrBitstream(d, ZRCONT_setPulmSourceInternal); }
int setPulmSourceBitstream(DeviceRecord* d) { return setInternalOrBitstream(d, ZRCONT_setPulmSourceBitstream); }

int setPulmSourceExternal(DeviceRecord* device)
{
    printd("setPulmSourceExternal()\n");
    PulsemodState* s = stateOf(device);
    if (!s)
        return kNoBoard;
    // Stricter than the internal case: while modulation is off the hardware is not switched, even
    // without protection. Only the board layer learns of the new source, and enablePulm selects it
    // later.
    if (s->enabled) {
        callIfBound(Device_setPulmSourceExternalOnBoard, device);
        // Under protection the output's polarity follows the external input.
        if (s->outputProtection)
            reapplyPolarity(device, s);
    }
    int rc = ZRCONT_setPulmSourceExternal(boardOf(device));
    ZrcontPulsemod_notify(device);
    return rc;
}

int enablePulm(DeviceRecord* device)
{
    // Both notifications go out before the board is looked up, so listeners are told of an enable
    // even when the call then returns -113.
    callIfBound(Device_enablePulmNotification, device);
    if (isBound(Device_notifyState))
        Device_notifyState(device, 8, 1);
    PulsemodState* s = stateOf(device);
    if (!s)
        return kNoBoard;
    // Has to come before the polarity is reapplied: setPulmPolarity checks the enabled field when
    // the output is protected.
    ZRCONT_setPulmState(boardOf(device), 1);
    // Only the external source needs its polarity restored, since disabling under protection may
    // have forced it to normal. Internal and bitstream both take the internal selection.
    if (s->source == PULM_SOURCE_EXTERNAL) {
        callIfBound(Device_setPulmSourceExternalOnBoard, device);
        reapplyPolarity(device, s);
    } else {
        callIfBound(Device_setPulmSourceInternalOnBoard, device);
    }
    return 0;
}

int disablePulm(DeviceRecord* device)
{
    PulsemodState* s = stateOf(device);
    if (!s)
        return kNoBoard;
    // Here the state changes before the notification, the reverse of enablePulm, and a missing
    // board means no notification at all.
    ZRCONT_setPulmState(boardOf(device), 0);
    callIfBound(Device_disablePulmNotification, device);
    // A protected output rests on the external source with normal polarity.
    if (s->outputProtection) {
        callIfBound(Device_setPulmSourceExternalOnBoard, device);
        // Calls the OnBoard operation directly and not setPulmPolarityNormal, which would also
        // overwrite the polarity in the board layer that reapplyPolarity restores later.
        callIfBound(Device_setPulmPolarityNormalOnBoard, device);
    } else {
        // The state 8 push with 0 is made only without protection; the protected branch sends just
        // the disable notification.
        if (isBound(Device_notifyState))
            Device_notifyState(device, 8, 0);
        callIfBound(Device_setPulmSourceInternalOnBoard, device);
    }
    return 0;
}

// One protection change on every source in turn; the source selected
// before comes back at the end (not after a source without a board).
int protectionLoop(DeviceRecord* device, int (*perSource)(DeviceRecord*, ZrcontBoard*))
{
    int remembered = isBound(Device_getSource) ? Device_getSource(device) : 0;
    // The reported maximum is used as a count: 2 visits sources 0 and 1. Without the operation a
    // single pass runs.
    int n = isBound(Device_getSourceIndexMax) ? Device_getSourceIndexMax(device) : 1;
    int rc = 0;
    for (int i = 0; i < n; ++i) {
        if (isBound(Device_setSource))
            Device_setSource(device, i);
        // Looked up again after each switch, because the board found for the device may depend on
        // the selected source.
        ZrcontBoard* board = boardOf(device);
        if (!board)
            return kNoBoard;
        // Overwritten on each pass, so the loop returns the last source's result, and a failure on
        // one source does not stop the others. With no passes it returns 0.
        rc = perSource(device, board);
    }
    if (isBound(Device_setSource))
        Device_setSource(device, remembered);
    return rc;
}

int protectOne(DeviceRecord* device, ZrcontBoard* board)
{
    ZRCONT_enableOutputProtection(board);
    // A running modulation keeps its source and polarity. An idle one is put at once into the
    // resting setting that disablePulm uses under protection.
    if (!board->pulsemod->enabled) {
        callIfBound(Device_setPulmSourceExternalOnBoard, device);
        callIfBound(Device_setPulmPolarityNormalOnBoard, device);
    }
    return 0;
}

int unprotectOne(DeviceRecord* device, ZrcontBoard* board)
{
    ZRCONT_disableOutputProtection(board);
    PulsemodState* s = board->pulsemod;
    // The hardware already follows the real source while modulation runs, so there is nothing to
    // restore.
    if (s->enabled)
        return 0;
    int rc;
    // Setting the stored source again replaces the protected resting setting. Protection has to be
    // off by now, or the setters would skip the hardware.
    switch (s->source) {
    case PULM_SOURCE_INTERNAL:
        rc = setPulmSourceInternal(device);
        break;
    // With modulation off this does not switch the hardware, but the resting setting is already
    // the external source.
    case PULM_SOURCE_EXTERNAL:
        rc = setPulmSourceExternal(device);
        break;
    case PULM_SOURCE_BITSTREAM:
        rc = setPulmSourceBitstream(device);
        break;
    default:
        return -200;
    }
    if (rc != 0)
        return rc;
    // Last, because the resting setting had forced normal polarity on the output.
    return reapplyPolarity(device, s);
}

int enableOutputProtection(DeviceRecord* d) { return protectionLoop(d, protectOne); }
int disableOutputProtection(DeviceRecord* d) { return protectionLoop(d, unprotectOne); }
}  // namespace

ZrcontBoard* ZrcontPulsemod_getZrcontPtr(DeviceRecord* device)
{
    if (isBound(Device_getPulseModPtr))
        if (ZrcontBoard* board = Device_getPulseModPtr(device))
            return board;
    return isBound(Device_getZrcontPtr) ? Device_getZrcontPtr(device) : nullptr;
}

void ZrcontPulsemod_registerDeviceFunctions(int bind)
{
    // Zero leaves the present bindings alone; it does not unbind anything.
    if (!bind)
        return;
    static constexpr OpBinding rows[] = {
        OP_BIND(Device_disableOutputProtection, disableOutputProtection),
        OP_BIND(Device_enableOutputProtection, enableOutputProtection),
        OP_BIND(Device_isOutputProtectionEnabled, isOutputProtectionEnabled),
        OP_BIND(Device_setPulmPolarityNormal, setPulmPolarityNormal),
        OP_BIND(Device_setPulmPolarityInverted, setPulmPolarityInverted),
        OP_BIND(Device_isPulmPolarityNormal, isPulmPolarityNormal),
        OP_BIND(Device_isPulmPolarityInverted, isPulmPolarityInverted),
        OP_BIND(Device_enablePulm, enablePulm),
        OP_BIND(Device_disablePulm, disablePulm),
        OP_BIND(Device_isPulmEnabled, isPulmEnabled),
        OP_BIND(Device_setPulmSourceInternal, setPulmSourceInternal),
        OP_BIND(Device_setPulmSourceExternal, setPulmSourceExternal),
        OP_BIND(Device_setPulmSourceBitstream, setPulmSourceBitstream),
        OP_BIND(Device_isPulmSourceInternal, isPulmSourceInternal),
        OP_BIND(Device_isPulmSourceExternal, isPulmSourceExternal),
        OP_BIND(Device_isPulmSourceBitstream, isPulmSourceBitstream),
        OP_BIND(Device_setPulmInternalFrequency, setPulmInternalFrequency),
        OP_BIND(Device_getPulmInternalFrequencyMin, getPulmInternalFrequencyMin),
        OP_BIND(Device_getPulmInternalFrequencyMax, getPulmInternalFrequencyMax),
        OP_BIND(Device_getPulmInternalFrequency, getPulmInternalFrequency),
        OP_BIND(Device_setPulmInternalFrequencyJump, setPulmInternalFrequencyJump),
        OP_BIND(Device_setPulmInternalPeriod, setPulmInternalPeriod),
        OP_BIND(Device_getPulmInternalPeriodMin, getPulmInternalPeriodMin),
        OP_BIND(Device_getPulmInternalPeriodMax, getPulmInternalPeriodMax),
        OP_BIND(Device_getPulmInternalPeriod, getPulmInternalPeriod),
        OP_BIND(Device_setPulmInternalPeriodJump, setPulmInternalPeriodJump),
        OP_BIND(Device_setPulmInternalPulseWidth, setPulmInternalPulseWidth),
        OP_BIND(Device_setPulmInternalPulseWidthJump, setPulmInternalPulseWidthJump),
        OP_BIND(Device_getPulmInternalPulseWidthMin, getPulmInternalPulseWidthMin),
        OP_BIND(Device_getPulmInternalPulseWidthMax, getPulmInternalPulseWidthMax),
        OP_BIND(Device_getPulmInternalPulseWidth, getPulmInternalPulseWidth),
        OP_BIND(Device_getPulmInternalResolution, getPulmInternalResolution_zrcont),
        OP_BIND(Device_pausePulm, pausePulm),
        OP_BIND(Device_resumePulm, resumePulm),
        OP_BIND(Device_getPulmBitstream, getPulmBitstream),
        OP_BIND(Device_setPulmBitstream, setPulmBitstream),
        OP_BIND(Device_setPulmBitstreamBits, setPulmBitstreamBits),
        OP_BIND(Device_getPulmBitstreamBits, getPulmBitstreamBits),
        OP_BIND(Device_setPulmBitstreamStartbit, setPulmBitstreamStartbit),
        OP_BIND(Device_getPulmBitstreamStartbit, getPulmBitstreamStartbit),
        OP_BIND(Device_setPulmBitstreamRate, setPulmBitstreamRate),
        OP_BIND(Device_getPulmBitstreamRate, getPulmBitstreamRate),
        OP_BIND(Device_setPulmBitstreamTime, setPulmBitstreamTime),
        OP_BIND(Device_setPulmBitstreamTimeJump, setPulmBitstreamTimeJump),
        OP_BIND(Device_getPulmBitstreamTime, getPulmBitstreamTime),
        OP_BIND(Device_setPulmBitstreamDirectionMsbfirst, setPulmBitstreamDirectionMsbfirst),
        OP_BIND(Device_setPulmBitstreamDirectionLsbfirst, setPulmBitstreamDirectionLsbfirst),
        OP_BIND(Device_isPulmBitstreamDirectionMsbfirst, isPulmBitstreamDirectionMsbfirst),
        OP_BIND(Device_isPulmBitstreamDirectionLsbfirst, isPulmBitstreamDirectionLsbfirst),
        OP_BIND(Device_setPulmIntline, setPulmIntMod),
        OP_BIND(Device_setPulmVideoOutputSource, setPulmVideoOutputSource),
        OP_BIND(Device_getPulmVideoOutputSource, getPulmVideoOutputSource),
        OP_BIND(Device_getPulmVideoOutputSourceMin, getPulmVideoOutputSourceMin),
        OP_BIND(Device_getPulmVideoOutputSourceMax, getPulmVideoOutputSourceMax),
        OP_BIND(Device_isPulmOutputVideoPolarityNormal, isPulmOutputVideoPolarityNormal),
        OP_BIND(Device_isPulmOutputVideoPolarityInverted, isPulmOutputVideoPolarityInverted),
        OP_BIND(Device_setPulmOutputVideoPolarityNormal, setPulmOutputVideoPolarityNormal),
        OP_BIND(Device_setPulmOutputVideoPolarityInverted, setPulmOutputVideoPolarityInverted),
        OP_BIND(Device_getPulmCount, getPulmCount),
        OP_BIND(Device_getPulmCountMin, getPulmCountMin),
        OP_BIND(Device_getPulmCountMax, getPulmCountMax),
        OP_BIND(Device_setPulmCount, setPulmCount),
    };
    // Guards against a row lost or added by accident; change the number together with the table.
    static_assert(sizeof rows / sizeof rows[0] == 62);
    op_bindAll(rows);
}

int ZrcontPulsemod_init(DeviceRecord* device, int bind)
{
    ZrcontBoard* board = boardOf(device);
    if (!board) {
        printd("ZrcontPulsemod_init(): no controller board\n");
        return -241;
    }
    // The two kinds of device load differently, and only the driver load reports a result that is
    // tested here.
    if (device_config_usesOptionFs()) {
        ZRCONT_loadNonsscPulseModulator(board);
    } else if (ZRCONT_loadSscPulseModulatorDriver(board) != 0) {
        printd("ZrcontPulsemod_init(): the pulse modulator could not be loaded\n");
        return -241;
    }
    // Written after loading, since the state behind pulsemod has to exist, and before binding, so
    // operations start with a complete state.
    board->pulsemod->device = device;
    ZrcontPulsemod_registerDeviceFunctions(bind);
    return 0;
}

int pulsemod_init(DeviceRecord* device, ZrcontBoard* board, int bind)
{
    ZrcontBoard* provider = boardOf(device);
    // Both are checked before the first write, so a refused call leaves the provider's access as
    // it was.
    if (!provider || !board) {
        printd("pulsemod_init(): no controller board\n");
        return -241;
    }
    provider->accessEnabled = 0;
    ZRCONT_setPulmChannel(board, nullptr);
    // Loads and binds through the device lookup again, so its -241 is passed on unchanged.
    return ZrcontPulsemod_init(device, bind);
}

int ZrcontPulsemod_free(DeviceRecord* device)
{
    ZrcontBoard* board = boardOf(device);
    if (!board) {
        printd("ZrcontPulsemod_free(): no controller board\n");
        return -200;
    }
    // Only the driver loaded for devices without option FS is unloaded. The operations stay bound
    // and the device pointer stays in the state.
    if (!device_config_usesOptionFs())
        ZRCONT_unloadSscPulseModulatorDriver(board);
    return 0;
}

void ZrcontPulsemod_notify(DeviceRecord* device)
{
    callIfBound(Device_pulmNotification, device);
    // The pushed value is read afresh from the board, so callers must change the state first.
    // Without a board it is 0.
    if (isBound(Device_notifyState))
        Device_notifyState(device, 8, isPulmEnabled(device));
}

int zrcont_pulsemod_checkConflict(DeviceRecord*, int (*query)(DeviceRecord*))
{
    // Compares function addresses and calls neither query. A null query is sorted out first, so it
    // cannot match an operation that holds a null pointer.
    return query && (query == Device_isAmEnabled || query == Device_isPmEnabled) ? -221 : 0;
}
