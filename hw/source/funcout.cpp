/*
 * Binds the device table's function output operations to whichever provider exists, a board or a
 * bare system state, and brings the output into a defined, disabled start state. Most source
 * changes act in two steps: the trigger output line is switched first, then the board layer is
 * told the new source. A provider getter must be bound before Funcout_init runs, since
 * registration and initialization both depend on it. The LFG operations are bound only when the
 * board getter is.
 */
#include "hw/source/funcout.h"

#include "core/zrdebug.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "hw/source/zrcont.h"

namespace {
// Returned by the board-only setters when the device has no board; the queries answer 0 instead.
constexpr int kMissing = -241;
constexpr int64_t kLfgMinimumHz = 10;
constexpr int64_t kLfgMaximumHz = 5'000'000;

// Not const, because the frequency setter takes a plain pointer.
ZrFrequency DEFAULT_LFG_FREQUENCY = {DEFAULT_LFG_FREQUENCY_HZ, 0};

ZrcontBoard* boardOf(DeviceRecord* device)
{
    return Funcout_getZrcontPointer(device);
}

FuncoutState* stateOf(DeviceRecord* device)
{
    return Funcout_getFuncoutPointer(device);
}

// A trigger-output line operation, called only where some part binds it.
int line(int (*op)(DeviceRecord*), DeviceRecord* device)
{
    return isBound(op) ? op(device) : 0;
}

// Hands over both pointers without a check, unlike onBoard. With a bare system state the board is
// null, so op has to work from the state alone.
int onBoardState(DeviceRecord* device, int (*op)(ZrcontBoard*, FuncoutState*))
{
    return op(boardOf(device), stateOf(device));
}

// A board operation: -241 (setters) or none (queries) without a board.
int onBoard(DeviceRecord* device, int (*op)(ZrcontBoard*), int none = kMissing)
{
    ZrcontBoard* board = boardOf(device);
    return board ? op(board) : none;
}

// Gives the getters something to return without a board, so callers need no null check. It is one
// shared global, zeroed at each call; writing to it reaches no board.
ZrFrequency* scratchFrequency()
{
    globalZrFreq = ZrFrequency{};
    return &globalZrFreq;
}

// ---- the bound functions
int setFuncoutSourcePulm(DeviceRecord* device)
{
    // The line does not carry this source, so it is switched off first. The result is dropped: a
    // device without a line operation can still select the source.
    line(Device_setTriggerOutputLineOff, device);
    return onBoardState(device, ZRCONT_setFuncoutSourcePulm);
}

int isFuncoutSourcePulm(DeviceRecord* device)
{
    return onBoardState(device, ZRCONT_isFuncoutSourcePulm);
}

int setFuncoutSourceTrigger(DeviceRecord* device)
{
    // Here the line itself delivers the signal, so a missing or failing line operation ends the
    // call before the stored source changes. The low and high setters ignore the line result
    // instead.
    if (!isBound(Device_setTriggerOutputLineTrigger))
        return -200;
    if (int rc = Device_setTriggerOutputLineTrigger(device))
        return rc;
    return onBoardState(device, ZRCONT_setFuncoutSourceTrigger);
}

int isFuncoutSourceTrigger(DeviceRecord* device)
{
    return onBoardState(device, ZRCONT_isFuncoutSourceTrigger);
}

int setFuncoutSourceLow(DeviceRecord* device)
{
    line(Device_setTriggerOutputLineLow, device);
    return onBoardState(device, ZRCONT_setFuncoutSourceLow);
}

int isFuncoutSourceLow(DeviceRecord* device)
{
    return onBoardState(device, ZRCONT_isFuncoutSourceLow);
}

int setFuncoutSourceHigh(DeviceRecord* device)
{
    line(Device_setTriggerOutputLineHigh, device);
    return onBoardState(device, ZRCONT_setFuncoutSourceHigh);
}

int isFuncoutSourceHigh(DeviceRecord* device)
{
    return onBoardState(device, ZRCONT_isFuncoutSourceHigh);
}

int setFuncoutSourceDac(DeviceRecord* device)
{
    line(Device_setTriggerOutputLineOff, device);
    return onBoardState(device, ZRCONT_setFuncoutSourceDac);
}

int isFuncoutSourceDac(DeviceRecord* device)
{
    return onBoardState(device, ZRCONT_isFuncoutSourceDac);
}

int disableFuncout(DeviceRecord* device)
{
    // Switching the line off loses its setting; enableFuncout rebuilds it from the stored source.
    line(Device_setTriggerOutputLineOff, device);
    return onBoardState(device, ZRCONT_disableFuncout);
}

int enableFuncout(DeviceRecord* device)
{
    // Only trigger, low and high need their line set again; the setters of the other sources leave
    // it off anyway. The final enable runs even if that step failed, and its result alone is
    // returned.
    ZrcontBoard* board = boardOf(device);
    FuncoutState* state = stateOf(device);
    // The line sources are set again first; a failure leaves the stored one.
    if (ZRCONT_isFuncoutSourceTrigger(board, state))
        setFuncoutSourceTrigger(device);
    else if (ZRCONT_isFuncoutSourceLow(board, state))
        setFuncoutSourceLow(device);
    else if (ZRCONT_isFuncoutSourceHigh(board, state))
        setFuncoutSourceHigh(device);
    return ZRCONT_enableFuncout(board, state);
}

int isFuncoutEnabled(DeviceRecord* device)
{
    return onBoardState(device, ZRCONT_isFuncoutEnabled);
}

int setFuncoutSourceLfg(DeviceRecord* device)
{
    // Checked before the line is touched, so a refused call leaves the current output as it was.
    // The getter may be bound and still return null for a particular device.
    if (!boardOf(device))
        return kMissing;
    line(Device_setTriggerOutputLineOff, device);
    return ZRCONT_setFuncoutSourceLfg(boardOf(device));
}

int isFuncoutSourceLfg(DeviceRecord* device)
{
    // The 0 matters: the default of -241 would be non-zero and read as "yes".
    return onBoard(device, ZRCONT_isFuncoutSourceLfg, 0);
}

int setLfgFrequency(DeviceRecord* device, ZrFrequency* frequency)
{
    ZrcontBoard* board = boardOf(device);
    return board ? ZRCONT_LFG_setFrequency(board, frequency) : kMissing;
}

ZrFrequency* getLfgFrequency(DeviceRecord* device)
{
    ZrcontBoard* board = boardOf(device);
    // Points into the board's own record, so the caller sees later changes through it and must not
    // free it.
    return board ? &board->funcout.lfgFrequency : scratchFrequency();
}

ZrFrequency* getLfgFrequencyMin(DeviceRecord* device)
{
    ZrcontBoard* board = boardOf(device);
    return board ? &board->funcout.lfgFrequencyMin : scratchFrequency();
}

ZrFrequency* getLfgFrequencyMax(DeviceRecord* device)
{
    ZrcontBoard* board = boardOf(device);
    return board ? &board->funcout.lfgFrequencyMax : scratchFrequency();
}

int setLfgAmplitude(DeviceRecord* device, double volts)
{
    ZrcontBoard* board = boardOf(device);
    // The board works in float, so 0.1 is passed on as about 0.1000000015.
    return board ? ZRCONT_LFG_setVoltage(board, float(volts)) : kMissing;
}

double getLfgAmplitude(DeviceRecord* device)
{
    ZrcontBoard* board = boardOf(device);
    return board ? double(ZRCONT_LFG_getVoltage(board)) : 0.0;
}

int setLfgShapeSine(DeviceRecord* device)
{
    return onBoard(device, ZRCONT_LFG_setShapeSine);
}

int setLfgShapeTriangle(DeviceRecord* device)
{
    return onBoard(device, ZRCONT_LFG_setShapeTriangle);
}

int setLfgShapeSquare(DeviceRecord* device)
{
    return onBoard(device, ZRCONT_LFG_setShapeSquare);
}

int isLfgShapeSine(DeviceRecord* device)
{
    return onBoard(device, ZRCONT_LFG_isShapeSine, 0);
}

int isLfgShapeTriangle(DeviceRecord* device)
{
    return onBoard(device, ZRCONT_LFG_isShapeTriangle, 0);
}

int isLfgShapeSquare(DeviceRecord* device)
{
    return onBoard(device, ZRCONT_LFG_isShapeSquare, 0);
}

int setFuncoutDac(DeviceRecord* device, uint32_t code)
{
    ZrcontBoard* board = boardOf(device);
    // Older boards carry the user ADC at that address, not the DAC.
    if (!board || !device_config_usesZrcont_1EorNewer())
        return kMissing;
    return ZRCONT_setUserOutputDac(board, code);
}

int isTriggerOutputPulseAtIoupdateEnabled(DeviceRecord* device)
{
    return onBoard(device, ZRCONT_isTriggerOutputPulseAtIoupdateEnabled, 0);
}

int disableTriggerOutputPulseAtIoupdate(DeviceRecord* device)
{
    return onBoard(device, ZRCONT_disableTriggerOutputPulseAtIoupdate);
}

int enableTriggerOutputPulseAtIoupdate(DeviceRecord* device, int inverted)
{
    // Cannot go through onBoard, whose operations take the board alone, because inverted has to be
    // passed along.
    ZrcontBoard* board = boardOf(device);
    return board ? ZRCONT_enableTriggerOutputPulseAtIoupdate(board, inverted) : kMissing;
}
}  // namespace

ZrcontBoard* Funcout_getZrcontPointer(DeviceRecord* device)
{
    // Null means either that no getter is bound or that the bound one has no board for this
    // device.
    return isBound(Device_getFuncoutBoardPtr) ? Device_getFuncoutBoardPtr(device) : nullptr;
}

FuncoutState* Funcout_getFuncoutPointer(DeviceRecord* device)
{
    // A board always wins, even when a system getter is bound too. If the board getter returns
    // null, the lookup falls through to the system state.
    if (ZrcontBoard* board = Funcout_getZrcontPointer(device))
        return &board->funcout;
    return isBound(Device_getFuncoutSystemPtr) ? Device_getFuncoutSystemPtr(device) : nullptr;
}

void Funcout_setDefaults(DeviceRecord* device)
{
    FuncoutState* state = Funcout_getFuncoutPointer(device);
    if (!state)
        return;
    // Only the limits, 10 Hz to 5 MHz, are set here; the frequency itself is set in Funcout_init.
    // A bare system state gets them as well, although no LFG operation is bound for it.
    state->lfgFrequencyMin = ZrFrequency{kLfgMinimumHz, 0};
    state->lfgFrequencyMax = ZrFrequency{kLfgMaximumHz, 0};
}

void Funcout_registerDeviceFunctions(void)
{
    // Bound for both kinds of provider. Without a board the DAC and pulse setters in this table
    // answer -241 and the pulse query 0.
    static constexpr OpBinding output[] = {
        OP_BIND(Device_setFuncoutSourcePulm, setFuncoutSourcePulm),
        OP_BIND(Device_isFuncoutSourcePulm, isFuncoutSourcePulm),
        OP_BIND(Device_setFuncoutSourceTrigger, setFuncoutSourceTrigger),
        OP_BIND(Device_isFuncoutSourceTrigger, isFuncoutSourceTrigger),
        OP_BIND(Device_setFuncoutSourceLow, setFuncoutSourceLow),
        OP_BIND(Device_isFuncoutSourceLow, isFuncoutSourceLow),
        OP_BIND(Device_setFuncoutSourceHigh, setFuncoutSourceHigh),
        OP_BIND(Device_isFuncoutSourceHigh, isFuncoutSourceHigh),
        OP_BIND(Device_setFuncoutSourceDac, setFuncoutSourceDac),
        OP_BIND(Device_isFuncoutSourceDac, isFuncoutSourceDac),
        OP_BIND(Device_disableFuncout, disableFuncout),
        OP_BIND(Device_enableFuncout, enableFuncout),
        OP_BIND(Device_isFuncoutEnabled, isFuncoutEnabled),
        OP_BIND(Device_setFuncoutDac, setFuncoutDac),
        OP_BIND(Device_isTriggerOutputPulseAtIoupdateEnabled, isTriggerOutputPulseAtIoupdateEnabled),
        OP_BIND(Device_disableTriggerOutputPulseAtIoupdate, disableTriggerOutputPulseAtIoupdate),
        OP_BIND(Device_enableTriggerOutputPulseAtIoupdate, enableTriggerOutputPulseAtIoupdate),
    };
    static constexpr OpBinding lfg[] = {
        OP_BIND(Device_setFuncoutSourceLfg, setFuncoutSourceLfg),
        OP_BIND(Device_isFuncoutSourceLfg, isFuncoutSourceLfg),
        OP_BIND(Device_setLfgFrequency, setLfgFrequency),
        OP_BIND(Device_getLfgFrequency, getLfgFrequency),
        OP_BIND(Device_getLfgFrequencyMin, getLfgFrequencyMin),
        OP_BIND(Device_getLfgFrequencyMax, getLfgFrequencyMax),
        OP_BIND(Device_setLfgAmplitude, setLfgAmplitude),
        OP_BIND(Device_getLfgAmplitude, getLfgAmplitude),
        OP_BIND(Device_setLfgShapeSine, setLfgShapeSine),
        OP_BIND(Device_setLfgShapeTriangle, setLfgShapeTriangle),
        OP_BIND(Device_setLfgShapeSquare, setLfgShapeSquare),
        OP_BIND(Device_isLfgShapeSine, isLfgShapeSine),
        OP_BIND(Device_isLfgShapeTriangle, isLfgShapeTriangle),
        OP_BIND(Device_isLfgShapeSquare, isLfgShapeSquare),
    };
    op_bindAll(output);
    // The test looks at the getter and not at a device, so it must already be bound when this
    // runs. Otherwise the LFG entries are left as they were.
    if (isBound(Device_getFuncoutBoardPtr))
        op_bindAll(lfg);
}

void Funcout_init(DeviceRecord* device)
{
    bool board = isBound(Device_getFuncoutBoardPtr);
    // Without a provider the function returns before anything is bound, so the function output
    // entries of the table stay as they were.
    if (!board && !isBound(Device_getFuncoutSystemPtr)) {
        printd("Funcout_init(): Error: both Device_getFuncoutBoardPtr and Device_getFuncoutSystemPtr not "
               "registered!\n");
        printd("Funcout_init(): Error: access to one FUNC OUT provider is required\n");
        return;
    }
    // Must come first: the Device_ calls below go through the entries bound here. The defaults
    // follow so that the limits are in place before a frequency is set.
    Funcout_registerDeviceFunctions();
    Funcout_setDefaults(device);
    // The output is disabled before a source is chosen and is not enabled again here; that is left
    // to the caller.
    Device_disableFuncout(device);
    if (board) {
        Device_setFuncoutSourceLfg(device);
        Device_setLfgFrequency(device, &DEFAULT_LFG_FREQUENCY);
        Device_setLfgAmplitude(device, DEFAULT_LFG_AMPLITUDE);
        Device_setLfgShapeSine(device);
    } else {
        // The LFG entries may be unbound here, so the trigger is the start source. Selecting it
        // needs Device_setTriggerOutputLineTrigger bound beforehand; otherwise the setter answers
        // -200 and the source is not changed.
        Device_setFuncoutSourceTrigger(device);
    }
}
