// The forwarders of the analyser's device operations to the board drivers:
// each takes the device record, puts the board record its family names in
// its place, passes the other arguments on and returns the board's result
// unless its row says otherwise. The rows are data: one template per target
// (digitiser, current analog board, current synthesiser, the 6 GHz board
// first, DUT supply), one binder row per operation. The operations with a
// logic of their own follow.
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "core/zrdebug.h"
#include "device/calibration_tolv.h"
#include "device/device_config.h"
#include "device/device_model.h"
#include "hw/analyser/tolv_adfpga.h"
#include "hw/analyser/tolv_is6g.h"
#include "hw/source/zrcont.h"
#include "measure/measure.h"

namespace {

// Stored in d->dutPower by measureDutPower when the boards are absent, the detector read fails or
// the calibration refuses, so a caller sees this value instead of an error code.
constexpr float POWER_NO_READING = -100.0f;

// The board operation's result as the slot's, 0 for a board operation
// without one.
template <typename R, auto Op, typename Board, typename... A>
R callBoard(Board* board, A... a)
{
    // The test is made at compile time, and the branch not taken is never instantiated. That is
    // needed because a void call can not be cast to R; such an operation answers R{}, which is 0
    // for a number.
    if constexpr (std::is_void_v<decltype(Op(board, a...))>) {
        Op(board, a...);
        return R{};
    } else {
        // The cast lets a board operation return another type than its slot, a bool for an int for
        // instance. It also silences narrowing, so whoever adds a row must check that the board's
        // range fits the slot's type.
        return static_cast<R>(Op(board, a...));
    }
}

// Results of a row: the board's, or always 0.
enum class Result { Passed, Zero };

// Declared without a body: only the specialisation below can be used. A slot whose type is not a
// function pointer with DeviceRecord* as its first parameter therefore fails to compile instead of
// binding wrongly.
template <typename Slot, auto Op>
struct OnDigitizer;
// Matching the slot's pointer type yields its result type R and the parameters after the record,
// A. The forwarder thus has exactly the slot's signature, and the compiler checks the board
// operation against it.
template <typename R, typename... A, auto Op>
struct OnDigitizer<R (*)(DeviceRecord*, A...), Op> {
    static R call(DeviceRecord* d, A... a)
    {
        // The digitiser pointer is passed on as it stands, so it must be set before one of these
        // slots is called.
        return callBoard<R, Op>(d->digitizer, a...);
    }
};

// Without analog boards nothing is called: -241, or 0 for a getter.
template <typename Slot, auto Op, int Missing, Result Rule = Result::Passed>
struct OnAlg;
// Missing is the answer without boards and Rule decides what becomes of the board's own result.
// The target is currentAlg, the board selected last, so the same slot can reach A or B depending
// on earlier calls.
template <typename R, typename... A, auto Op, int Missing, Result Rule>
struct OnAlg<R (*)(DeviceRecord*, A...), Op, Missing, Rule> {
    static R call(DeviceRecord* d, A... a)
    {
        // Must precede the use of currentAlg below. The value is cast to the slot's type, so for a
        // getter that returns a float the 0 becomes 0.0.
        if (!algReady(d))
            return static_cast<R>(Missing);
        R result = callBoard<R, Op>(d->currentAlg, a...);
        // Under Zero the board is still operated and only its answer is dropped: a board result of
        // 5 comes back as 0. The missing-hardware code has been returned above and is not
        // affected.
        return Rule == Result::Zero ? R{} : result;
    }
};

// Without a current synthesiser nothing is called: the row's fallback.
template <typename Slot, auto Op, int Fallback>
struct OnSynth;
// Fallback comes from the table row, because the operations differ: the sensitivity rows answer 0,
// the test_execute rows DEVICE_HARDWARE_MISSING.
template <typename R, typename... A, auto Op, int Fallback>
struct OnSynth<R (*)(DeviceRecord*, A...), Op, Fallback> {
    static R call(DeviceRecord* d, A... a)
    {
        return d->currentSynth ? callBoard<R, Op>(d->currentSynth, a...) : static_cast<R>(Fallback);
    }
};

// For operations that both kinds of synthesiser offer. A 6 GHz board in the record wins, and
// currentSynth is then not looked at, even when it is set.
template <typename Slot, auto Op6G, auto Op, int Fallback>
struct OnSynth6GFirst;
template <typename R, typename... A, auto Op6G, auto Op, int Fallback>
struct OnSynth6GFirst<R (*)(DeviceRecord*, A...), Op6G, Op, Fallback> {
    static R call(DeviceRecord* d, A... a)
    {
        if (d->synth6G)
            return callBoard<R, Op6G>(d->synth6G, d->synth6GPart, a...);
        // Hands over to the plain synthesiser forwarder, so the fallback applies only when neither
        // kind of board is there.
        return OnSynth<R (*)(DeviceRecord*, A...), Op, Fallback>::call(d, a...);
    }
};

// The supply is part of the device record and passed by address, so unlike the boards it has no
// missing case and no fallback.
template <typename Slot, auto Op>
struct OnSupply;
template <typename R, typename... A, auto Op>
struct OnSupply<R (*)(DeviceRecord*, A...), Op> {
    static R call(DeviceRecord* d, A... a)
    {
        return callBoard<R, Op>(&d->dutSupply, a...);
    }
};

// The supply's limits have no output number.
template <typename Slot, auto Op>
struct OnSupplyLimit;
// Matches only slots that take one int after the record. A limit that really depended on the
// output would need OnSupply instead.
template <typename R, auto Op>
struct OnSupplyLimit<R (*)(DeviceRecord*, int), Op> {
    // The output number stays unnamed because it is dropped: every output gets the same limits.
    static R call(DeviceRecord* d, int)
    {
        return callBoard<R, Op>(&d->dutSupply);
    }
};

// The parentheses round the template name are needed: without them the preprocessor would take the
// comma between slot type and operation for one between macro arguments. decltype only reads the
// slot's type, not its value.
#define DIGITIZER(slot, op) OP_BIND(slot, (OnDigitizer<decltype(slot), op>::call))
// For operations whose result is a status: the board's own code is passed on, and missing boards
// give DEVICE_HARDWARE_MISSING.
#define ALG_SET(slot, op) OP_BIND(slot, (OnAlg<decltype(slot), op, DEVICE_HARDWARE_MISSING>::call))
// For operations that report success whatever the board answers; the one non-zero result left is
// the code for missing boards.
#define ALG_ZERO(slot, op) OP_BIND(slot, (OnAlg<decltype(slot), op, DEVICE_HARDWARE_MISSING, Result::Zero>::call))
// For readings: missing boards give 0, which the caller can not tell from a real 0. An error code
// here would pass for a measured value.
#define ALG_GET(slot, op) OP_BIND(slot, (OnAlg<decltype(slot), op, 0>::call))
#define SYNTH(slot, op, fallback) OP_BIND(slot, (OnSynth<decltype(slot), op, fallback>::call))
// The two operations need not have matching names. The rows for the 100M sensitivity, for example,
// use the 6 GHz board's only VcoSensitivity pair.
#define SYNTH6G(slot, op6G, op, fallback) OP_BIND(slot, (OnSynth6GFirst<decltype(slot), op6G, op, fallback>::call))
#define SUPPLY(slot, op) OP_BIND(slot, (OnSupply<decltype(slot), op>::call))
#define SUPPLY_LIMIT(slot, op) OP_BIND(slot, (OnSupplyLimit<decltype(slot), op>::call))

// ---- both analog boards: B, then A, which stays selected
template <typename Act>
int onBothAlgs(DeviceRecord* d, Act act, int* resultB)
{
    // Selecting a board is what points currentAlg at it, so each act call must directly follow its
    // own selection. Callers check algReady first; this function does not.
    Device_selectPhaseNoiseAlgBoardB(d);
    *resultB = act(d->currentAlg, 1);
    // A comes last on purpose of the rule above: whichever board was selected before the call,
    // later operations on the current board go to A.
    Device_selectPhaseNoiseAlgBoardA(d);
    return act(d->currentAlg, 0);
}

// A refusal is reported: the first non-zero result, B's being first.
template <typename Act>
int bothFirstFailure(DeviceRecord* d, Act act)
{
    // Checked before anything is selected, so a device without analog boards keeps its selection
    // unchanged.
    if (!algReady(d))
        return DEVICE_HARDWARE_MISSING;
    int resultB = 0;
    int resultA = onBothAlgs(d, act, &resultB);
    // A is operated even when B has refused, so a failure does not mean that nothing changed. B =
    // 0 and A = -3 gives -3; B = -2 and A = -3 gives -2.
    return resultB != 0 ? resultB : resultA;
}

// B is set too, but its result is dropped: B = -2 and A = 0 gives 0. Use bothFirstFailure where a
// refusal of B must reach the caller.
template <typename Act>
int bothResultOfA(DeviceRecord* d, Act act)
{
    if (!algReady(d))
        return DEVICE_HARDWARE_MISSING;
    int resultB = 0;
    return onBothAlgs(d, act, &resultB);
}

// Writes the gain to both boards, while the matching getter in the table reads the current board
// only. After this call that is A.
int setLnaGain(DeviceRecord* d, unsigned dB)
{
    return bothResultOfA(d, [dB](AnalogBoard* b, int) { return TOLV_ALG_setIFGain(b, dB); });
}

int setAttenuationIndex(DeviceRecord* d, int index, uint32_t steps)
{
    return bothFirstFailure(d, [=](AnalogBoard* b, int) { return TOLV_ALG_setDUTAttenuationIndex(b, index, steps); });
}

// The flag that onBothAlgs passes picks the value: with stepsA = 10 and stepsB = 20, board B gets
// 20 first, then board A gets 10.
int setAttenuationIndexChannelAB(DeviceRecord* d, int index, uint32_t stepsA, uint32_t stepsB)
{
    return bothFirstFailure(
        d, [=](AnalogBoard* b, int isB) { return TOLV_ALG_setDUTAttenuationIndex(b, index, isB ? stepsB : stepsA); });
}

int setAttenuation(DeviceRecord* d, uint32_t steps)
{
    int result = bothResultOfA(d, [steps](AnalogBoard* b, int) { return TOLV_ALG_setDUTAttenuation(b, steps); });
    // Every code other than DEVICE_HARDWARE_MISSING becomes 0, so a refusal by the board with
    // another code is not visible to the caller.
    return result == DEVICE_HARDWARE_MISSING ? result : 0;
}

// The calls with an index report a refusal by either board; the ones without an index further down
// answer with A's result alone.
int enablePreamplifierIndex(DeviceRecord* d, int index)
{
    return bothFirstFailure(d, [index](AnalogBoard* b, int) { return TOLV_ALG_enablePreamplifierIndex(b, index); });
}

int disablePreamplifierIndex(DeviceRecord* d, int index)
{
    return bothFirstFailure(d, [index](AnalogBoard* b, int) { return TOLV_ALG_disablePreamplifierIndex(b, index); });
}

int enablePreamplifier(DeviceRecord* d)
{
    return bothResultOfA(d, [](AnalogBoard* b, int) { return TOLV_ALG_enablePreamplifier(b); });
}

int disablePreamplifier(DeviceRecord* d)
{
    return bothResultOfA(d, [](AnalogBoard* b, int) { return TOLV_ALG_disablePreamplifier(b); });
}

// ---- digitiser operations with a rule of their own
int enableDemodMonoA(DeviceRecord* d)
{
    // The channel is fixed here, 0 for A and 1 for B in the function below, because the two slots
    // have no channel parameter of their own.
    return TOLV_ADFPGA_enableDemodMono(d->digitizer, 0);
}

int enableDemodMonoB(DeviceRecord* d)
{
    return TOLV_ADFPGA_enableDemodMono(d->digitizer, 1);
}

int setPhaseNoiseChannels(DeviceRecord* d, unsigned channels)
{
    // Only exactly 1 selects channel A alone. Any other number, 0 included, selects both, so a
    // value of 5 reads back as 2 from getPhaseNoiseChannels once the digitiser has taken it.
    return channels == 1 ? TOLV_ADFPGA_setTdChannelAOnly(d->digitizer) : TOLV_ADFPGA_setTdChannelBoth(d->digitizer);
}

int getPhaseNoiseChannels(DeviceRecord* d)
{
    return TOLV_ADFPGA_isTdChannelBoth(d->digitizer) ? 2 : 1;
}

// Only stage 0 holds time-domain samples.
int32_t getPhaseNoiseTdBufferSize(DeviceRecord* d, int stage)
{
    return stage == 0 ? int32_t(TOLV_ADFPGA_getTdBufferSize(d->digitizer, 0)) : 0;
}

int32_t getPhaseNoiseTdBuffer(DeviceRecord* d, int channel, int stage, uint16_t** samples)
{
    // For another stage the answer is 0 and *samples is left as it was, so a caller must look at
    // the result before it uses the pointer.
    return stage == 0 ? TOLV_ADFPGA_getTdBuffer(d->digitizer, channel, samples) : 0;
}

// The slot's type demands the int, but the capture does not use it. The missing parameter name
// keeps the compiler from warning.
int getFilteredSamples(DeviceRecord* d, int)
{
    return TOLV_ADFPGA_captureTdSamples(d->digitizer);
}

// Written out instead of using a DIGITIZER row so that the slot always answers 0, whatever the
// board operation does.
int endHMode(DeviceRecord* d)
{
    TOLV_ADFPGA_endHMode(d->digitizer);
    return 0;
}

int resetFpga(DeviceRecord* d)
{
    // The second argument is 1 here and 0 in resetFull; the two resets are not interchangeable.
    return TOLV_ADFPGA_resetFpga(d->digitizer, 1);
}

int testTOLV_ADFPGA(DeviceRecord* d)
{
    return TOLV_ADFPGA_test(d->digitizer);
}

}  // namespace

// A client's time-out in seconds as whole microseconds: nothing to wait for
// below 0 and for NaN, the longest wait beyond what the join can take.
uint64_t device_timeoutMicroseconds(double seconds)
{
    // Written as a negated comparison because every comparison with NaN is false: NaN lands here
    // together with 0 and the negative numbers. A plain seconds <= 0.0 would let it through to the
    // conversion.
    if (!(seconds > 0.0))
        return 0;
    const double us = seconds * 1'000'000.0;
    // The constant is 2 to the power 64, which a double holds exactly; UINT64_MAX itself is no
    // double. Converting a value this large to uint64_t would be undefined, so it is caught first,
    // infinity included.
    if (us >= 18446744073709551616.0)
        return UINT64_MAX;
    // The fraction is cut off, not rounded: 2.5 s gives 2500000, and anything above 0 but under
    // one microsecond gives 0.
    return uint64_t(us);
}

namespace {

int complete(DeviceRecord* d, ZrTime* seconds)
{
    // Without a time the wait is 0 microseconds, so the call only asks whether the transfer has
    // ended.
    uint64_t us = device_timeoutMicroseconds(seconds ? *seconds : 0.0);
    // The sense is turned round: the join's 0 becomes 1 for complete, and any other result of the
    // join becomes 0.
    return TOLV_ADFPGA_joinTransferTask_timeout(d->digitizer, nullptr, us) == 0 ? 1 : 0;
}

int abort_TOLV(DeviceRecord* d)
{
    // The order matters: first the measurement is told to stop, then the digitiser's work is
    // aborted, and only then is the end awaited. Waiting first would mean waiting for a run that
    // nobody has stopped. The result is that of the wait.
    measure_stopMeasurement(d);
    TOLV_ADFPGA_abort(d->digitizer);
    return measure_WaitUntilMeasurementEnded(d);
}

int resetFull(DeviceRecord* d)
{
    // The ready LED is an optional operation, so its slot is tested before the call; on a device
    // without it the reset goes on.
    if (isBound(Device_disableLedReady))
        Device_disableLedReady(d);
    TOLV_ADFPGA_resetFpga(d->digitizer, 0);
    // Comes after the reset so that the self-test meets the freshly reset FPGA. Neither result is
    // passed on: the slot answers 0 in any case.
    initialSelftest(d);
    return 0;
}

// ---- DUT power of board A: the detector reading through the calibration
void measureDutPower(DeviceRecord* d, const ZrFrequency* frequency)
{
    // A side effect callers must know: board A stays selected after a power reading, so later
    // operations on the current board go to A even if B was selected before.
    Device_selectPhaseNoiseAlgBoardA(d);
    uint16_t reading = 0;
    int path = 0;
    // algReady stands first so that currentAlg is not used without boards. The read fills in both
    // the raw reading and the signal path it was taken through, and the calibration below needs
    // the two together.
    if (!algReady(d) || TOLV_ALG_getDutPowerAdcValue(d->currentAlg, &reading, &path) != 0) {
        d->dutPower = POWER_NO_READING;
        return;
    }
    // On success the calibration fills in both values of the record, the corrected power and the
    // raw one, for the frequency given by the caller.
    if (calibration_tolv_getDutPower(d, frequency, false, path, reading, &d->dutPower, &d->dutPowerRaw, 0.0) != 0)
        d->dutPower = POWER_NO_READING;
}

// Measures anew on every call and returns a pointer into the device record. The caller must not
// free it, and the next reading overwrites the value, so a power needed later must be copied.
ZrPower* getDUTPower(DeviceRecord* d)
{
    measureDutPower(d, &d->frequency);
    return &d->dutPower;
}

// Uses the caller's frequency for the calibration and does not write it to d->frequency. It does
// share d->dutPower with getDUTPower, so each of the two overwrites the other's result.
ZrPower* quicklyGetDUTPower(DeviceRecord* d, ZrFrequency frequency)
{
    measureDutPower(d, &frequency);
    return &d->dutPower;
}

// Runs the same full measurement, which also renews d->dutPower; only the returned field differs.
ZrPower* getDUTPowerRaw(DeviceRecord* d)
{
    measureDutPower(d, &d->frequency);
    return &d->dutPowerRaw;
}

// ---- analog-board readings and prints
double getIsTuneVoltage(DeviceRecord* d)
{
    if (!algReady(d))
        return 0.0;
    int16_t reading = 0;
    TOLV_ALG_getTuneAdcValue(d->currentAlg, &reading);
    // Example: a reading of 8192 gives 2.048 V at the converter, less 0.04 is 2.008, times 30 /
    // 4.01 is about 15.02, less 7.04 is about 7.98. The first factor is a double, so the division
    // by 16384 loses no fraction.
    return ((reading * 4.096 / 16384 - 0.04) * 30 / 4.01) - 7.04;
}

int diagAlgAdc1(DeviceRecord* d)
{
    if (!algReady(d))
        return DEVICE_HARDWARE_MISSING;
    // Goes to the two boards directly and not through the selection, so this diagnosis leaves
    // currentAlg as it was.
    for (AnalogBoard* board : {&d->algA, &d->algB}) {
        const char channel = board == &d->algA ? 'A' : 'B';
        // Both values start at 0 in each pass, so a reading the driver does not fill in prints as
        // 0 and not as the other board's value.
        int16_t tune = 0;
        int16_t offset = 0;
        TOLV_ALG_getTuneAdcValue(board, &tune);
        TOLV_ALG_getOffsetAdcValue(board, &offset);
        printf("Tune ADC %c: %d\n", channel, tune);
        printf("Offset ADC %c: %d\n", channel, offset);
    }
    return 0;
}

// Depends on the configured analog board alone; the device record is not looked at, so it can be
// asked before the boards are ready.
int getDefaultGainStages(DeviceRecord*)
{
    return device_config_usesTOLV_ALG_1C() ? 4 : 6;
}

int test(DeviceRecord* d)
{
    if (!algReady(d))
        return DEVICE_HARDWARE_MISSING;
    // The message follows selectedAlg, the test itself currentAlg. Only 1 is announced as B, every
    // other value as A.
    printd(d->selectedAlg == 1 ? " TESTING BOARD BBBBB\n" : " TESTING BOARD AAAAA\n");
    return TOLV_ALG_test(d->currentAlg);
}

int printAnalogPathInfo(DeviceRecord* d)
{
    // The headings are printed even without boards, so an empty section in the output means that
    // the analog boards are not ready.
    printd("ANALOG A path info: \n");
    if (algReady(d))
        TOLV_ALG_printPathInfo(&d->algA);
    printd("ANALOG B path info: \n");
    if (algReady(d))
        TOLV_ALG_printPathInfo(&d->algB);
    return 0;
}

int printISConfiguration(DeviceRecord* d)
{
    // Needs both synthesisers: with only one of them nothing is printed, and the result is 0 all
    // the same.
    if (!bothSynths(d))
        return 0;
    printd("IS A path info: \n");
    TOLV_IS_printConfiguration(d->synthA);
    printd("IS B path info: \n");
    TOLV_IS_printConfiguration(d->synthB);
    return 0;
}

int printInfo(DeviceRecord* d)
{
    printf("******************** Device contains:\n");
    printf("\tZRCONT board: %p\n", static_cast<void*>(d->zrcont));
    // The analog boards are members of the record, so they have an address even when they are not
    // ready. A line here is no proof of working boards; the details further down depend on
    // algReady.
    printf("\tTOLV20G analog board a: %p\n", static_cast<void*>(&d->algA));
    printf("\tTOLV20G analog board b: %p\n", static_cast<void*>(&d->algB));
    if (d->synth6G)
        printf("\tTOLV_IS6G board: %p\n", static_cast<void*>(d->synth6G));
    if (bothSynths(d)) {
        printf("\tTOLV_IS board a: %p\n", static_cast<void*>(d->synthA));
        printf("\tTOLV_IS board b: %p\n", static_cast<void*>(d->synthB));
    }
    printf("\n");
    // The second half repeats the order of the list above, now with each board's own details. The
    // ZRCONT board is asked without a test for presence, so d->zrcont must be set.
    ZRCONT_printInfo(d->zrcont);
    if (algReady(d)) {
        TOLV_ALG_printInfo(&d->algA);
        TOLV_ALG_printInfo(&d->algB);
    }
    if (d->synth6G)
        TOLV_IS6G_printInfo(d->synth6G);
    if (bothSynths(d)) {
        TOLV_IS_printInfo(d->synthA);
        TOLV_IS_printInfo(d->synthB);
    }
    return 0;
}

// ---- synthesiser operations with a rule of their own
float boardTemperature(SynthBoard* board)
{
    // -1 stands for a board that is not there, so a caller can not tell it from a reading of -1
    // degree.
    return board ? TOLV_IS_getBoardTemp(board) : -1.0f;
}

// Reads board A by its own pointer, so the answer does not depend on which synthesiser is current;
// the same holds for B below.
float getTOLVISATemp(DeviceRecord* d)
{
    return boardTemperature(d->synthA);
}

float getTOLVISBTemp(DeviceRecord* d)
{
    return boardTemperature(d->synthB);
}

int unmuteTOLVISOneChannel(DeviceRecord* d)
{
    // A missing synthesiser is answered with DEVICE_UNDEFINED_HEADER here and in the tuning-word
    // setters, but with DEVICE_HARDWARE_MISSING in testIS. A caller that tests for one code only
    // will miss the other.
    return d->currentSynth ? TOLV_IS_powerUp(d->currentSynth) : DEVICE_UNDEFINED_HEADER;
}

// A tuning word is a synthesiser frequency: refused while the VCO
// calibration runs.
int setFtw(DeviceRecord* d, uint64_t word)
{
    // A non-zero answer is the refusal and goes straight to the caller. It comes before the test
    // for a synthesiser, so during a calibration the refusal is reported even when no synthesiser
    // is there.
    if (int refused = device_refuseWhileVcoCalibrates(d))
        return refused;
    return d->currentSynth ? TOLV_IS_setFtw(d->currentSynth, word) : DEVICE_UNDEFINED_HEADER;
}

int setFtwStep(DeviceRecord* d, int64_t step)
{
    if (int refused = device_refuseWhileVcoCalibrates(d))
        return refused;
    // Must come before the read below: without a synthesiser the bound getter answers 0, and the
    // step would be taken from there.
    if (!d->currentSynth)
        return DEVICE_UNDEFINED_HEADER;
    // Unsigned addition wraps, which makes a negative step work: -1 becomes 2 to the power 64
    // minus 1, and added to 1000 it gives 999. A step beyond either end wraps as well and is not
    // caught here.
    uint64_t word = Device_getFtw(d) + uint64_t(step);
    return TOLV_IS_setFtw(d->currentSynth, word);
}

int testIS(DeviceRecord* d)
{
    // The same precedence as in OnSynth6GFirst, written out because this operation answers a
    // missing board with DEVICE_HARDWARE_MISSING and takes no part number on the 6 GHz board.
    if (d->synth6G)
        return TOLV_IS6G_test(d->synth6G);
    return d->currentSynth ? TOLV_IS_test(d->currentSynth) : DEVICE_HARDWARE_MISSING;
}

// One row per operation: the slot first, then its target. Rows with a target macro get a generated
// forwarder, OP_BIND rows name a function from above. Being constexpr, the table is complete
// before any code runs. Device_getPower and Device_getPowerFixed share one function, so they
// always answer alike.
constexpr OpBinding bindings[] = {
    // digitiser: triggered capture
    DIGITIZER(Device_disableDemodMono, TOLV_ADFPGA_disableDemodMono),
    DIGITIZER(Device_isDemodMonoEnabled, TOLV_ADFPGA_isDemodMonoEnabled),
    OP_BIND(Device_enableDemodMonoA, enableDemodMonoA),
    OP_BIND(Device_enableDemodMonoB, enableDemodMonoB),
    DIGITIZER(Device_setDemodAAM, TOLV_ADFPGA_setDemodAAM),
    DIGITIZER(Device_setDemodAFM, TOLV_ADFPGA_setDemodAFM),
    DIGITIZER(Device_setDemodBAM, TOLV_ADFPGA_setDemodBAM),
    DIGITIZER(Device_setDemodBFM, TOLV_ADFPGA_setDemodBFM),
    DIGITIZER(Device_isDemodAAM, TOLV_ADFPGA_isDemodAAM),
    DIGITIZER(Device_isDemodAFM, TOLV_ADFPGA_isDemodAFM),
    DIGITIZER(Device_isDemodBAM, TOLV_ADFPGA_isDemodBAM),
    DIGITIZER(Device_isDemodBFM, TOLV_ADFPGA_isDemodBFM),
    DIGITIZER(Device_fvstAHandler, TOLV_ADFPGA_fvstAHandler),
    DIGITIZER(Device_fvstBHandler, TOLV_ADFPGA_fvstBHandler),
    DIGITIZER(Device_fvstAGetHBytes, TOLV_ADFPGA_fvstAGetHBytes),
    DIGITIZER(Device_fvstBGetHBytes, TOLV_ADFPGA_fvstBGetHBytes),
    DIGITIZER(Device_setFvstADivider, TOLV_ADFPGA_setFvstADivider),
    DIGITIZER(Device_getFvstADivider, TOLV_ADFPGA_getFvstADivider),
    DIGITIZER(Device_setFvstBDivider, TOLV_ADFPGA_setFvstBDivider),
    DIGITIZER(Device_getFvstBDivider, TOLV_ADFPGA_getFvstBDivider),
    DIGITIZER(Device_setFvstASamplesCount, TOLV_ADFPGA_setFvstASamplesCount),
    DIGITIZER(Device_getFvstASamplesCount, TOLV_ADFPGA_getFvstASamplesCount),
    DIGITIZER(Device_setFvstBSamplesCount, TOLV_ADFPGA_setFvstBSamplesCount),
    DIGITIZER(Device_getFvstBSamplesCount, TOLV_ADFPGA_getFvstBSamplesCount),
    DIGITIZER(Device_captureFvstSamples, TOLV_ADFPGA_captureFvstSamples),
    DIGITIZER(Device_setTriggerOffsetA, TOLV_ADFPGA_setTriggerOffsetA),
    DIGITIZER(Device_getTriggerOffsetA, TOLV_ADFPGA_getTriggerOffsetA),
    DIGITIZER(Device_setTriggerOffsetB, TOLV_ADFPGA_setTriggerOffsetB),
    DIGITIZER(Device_getTriggerOffsetB, TOLV_ADFPGA_getTriggerOffsetB),
    DIGITIZER(Device_setTriggerHysteresis, TOLV_ADFPGA_setTriggerHysteresis),
    DIGITIZER(Device_getTriggerHysteresis, TOLV_ADFPGA_getTriggerHysteresis),
    DIGITIZER(Device_setTriggerLevel, TOLV_ADFPGA_setTriggerLevel),
    DIGITIZER(Device_getTriggerLevel, TOLV_ADFPGA_getTriggerLevel),
    DIGITIZER(Device_setTriggerLevelLow, TOLV_ADFPGA_setTriggerLevelLow),
    DIGITIZER(Device_getTriggerLevelLow, TOLV_ADFPGA_getTriggerLevelLow),
    DIGITIZER(Device_setTriggerLevelHigh, TOLV_ADFPGA_setTriggerLevelHigh),
    DIGITIZER(Device_getTriggerLevelHigh, TOLV_ADFPGA_getTriggerLevelHigh),
    DIGITIZER(Device_enableContinousCapture, TOLV_ADFPGA_enableContinousCapture),
    DIGITIZER(Device_disableContinousCapture, TOLV_ADFPGA_disableContinousCapture),
    DIGITIZER(Device_isContinousCaptureEnabled, TOLV_ADFPGA_isContinousCaptureEnabled),
    DIGITIZER(Device_setTriggerModeIn, TOLV_ADFPGA_setTriggerModeIn),
    DIGITIZER(Device_isTriggerModeIn, TOLV_ADFPGA_isTriggerModeIn),
    DIGITIZER(Device_setTriggerModeOut, TOLV_ADFPGA_setTriggerModeOut),
    DIGITIZER(Device_isTriggerModeOut, TOLV_ADFPGA_isTriggerModeOut),
    DIGITIZER(Device_setTriggerModePositive, TOLV_ADFPGA_setTriggerModePositive),
    DIGITIZER(Device_isTriggerModePositive, TOLV_ADFPGA_isTriggerModePositive),
    DIGITIZER(Device_setTriggerModeNegative, TOLV_ADFPGA_setTriggerModeNegative),
    DIGITIZER(Device_isTriggerModeNegative, TOLV_ADFPGA_isTriggerModeNegative),
    DIGITIZER(Device_setTriggerSourceImmediate, TOLV_ADFPGA_setTriggerSourceImmediate),
    DIGITIZER(Device_isTriggerSourceImmediate, TOLV_ADFPGA_isTriggerSourceImmediate),
    DIGITIZER(Device_setTriggerSourceA, TOLV_ADFPGA_setTriggerSourceA),
    DIGITIZER(Device_isTriggerSourceA, TOLV_ADFPGA_isTriggerSourceA),
    DIGITIZER(Device_setTriggerSourceB, TOLV_ADFPGA_setTriggerSourceB),
    DIGITIZER(Device_isTriggerSourceB, TOLV_ADFPGA_isTriggerSourceB),
    DIGITIZER(Device_setTriggerSourceExternal, TOLV_ADFPGA_setTriggerSourceExternal),
    DIGITIZER(Device_isTriggerSourceExternal, TOLV_ADFPGA_isTriggerSourceExternal),
    // digitiser: noise paths and staged spectra
    DIGITIZER(Device_FMNoiseAutoscaling, TOLV_ADFPGA_FMNoiseAutoscaling),
    DIGITIZER(Device_AMNoiseAutoscaling, TOLV_ADFPGA_AMNoiseAutoscaling),
    DIGITIZER(Device_captureFdSamplesFMNoise, TOLV_ADFPGA_captureFdSamplesFMNoise),
    DIGITIZER(Device_captureFdSamplesAMNoise, TOLV_ADFPGA_captureFdSamplesAMNoise),
    DIGITIZER(Device_capturePhaseNoiseFdSamples, TOLV_ADFPGA_captureFdSamples),
    DIGITIZER(Device_setFdChannelAOnly, TOLV_ADFPGA_setFdChannelAOnly),
    DIGITIZER(Device_setFdChannelBOnly, TOLV_ADFPGA_setFdChannelBOnly),
    DIGITIZER(Device_setFdChannelCrosscorrelation, TOLV_ADFPGA_setFdChannelCrosscorrelation),
    DIGITIZER(Device_isFdChannelAOnly, TOLV_ADFPGA_isFdChannelAOnly),
    DIGITIZER(Device_isFdChannelBOnly, TOLV_ADFPGA_isFdChannelBOnly),
    DIGITIZER(Device_isFdChannelCrosscorrelation, TOLV_ADFPGA_isFdChannelCrosscorrelation),
    DIGITIZER(Device_setFdCorrelations, TOLV_ADFPGA_setFdCorrelations),
    DIGITIZER(Device_getFdCorrelations, TOLV_ADFPGA_getFdCorrelations),
    DIGITIZER(Device_setFdSamplesCount, TOLV_ADFPGA_setFdSamplesCount),
    DIGITIZER(Device_getFdSamplesCount, TOLV_ADFPGA_getFdSamplesCount),
    DIGITIZER(Device_getFdSamplingFreq, TOLV_ADFPGA_getFdSamplingFreq),
    DIGITIZER(Device_getFdStageScalingCorrection, TOLV_ADFPGA_getScalingCorrection),
    DIGITIZER(Device_setFdStages, TOLV_ADFPGA_setFdStages),
    DIGITIZER(Device_getFdStages, TOLV_ADFPGA_getFdStages),
    DIGITIZER(Device_getFdStagesMin, TOLV_ADFPGA_getFdStagesMin),
    DIGITIZER(Device_getFdStagesMax, TOLV_ADFPGA_getFdStagesMax),
    // digitiser: time-domain records and the H-mode stream
    OP_BIND(Device_getFilteredSamples, getFilteredSamples),
    DIGITIZER(Device_getPhaseNoiseSamples, TOLV_ADFPGA_getTdSamplesCount),
    DIGITIZER(Device_setPhaseNoiseSamples, TOLV_ADFPGA_setTdSamplesCount),
    DIGITIZER(Device_getPhaseNoiseDivider, TOLV_ADFPGA_getTdDivider),
    DIGITIZER(Device_setPhaseNoiseDivider, TOLV_ADFPGA_setTdDivider),
    DIGITIZER(Device_getPhaseNoiseValidSamplesCount, TOLV_ADFPGA_getValidSscBytes),
    DIGITIZER(Device_phaseNoiseSampling_startHMode, TOLV_ADFPGA_startHMode),
    DIGITIZER(Device_phaseNoiseSampling_getHBytes, TOLV_ADFPGA_getHBytes),
    DIGITIZER(Device_phaseNoiseSampling_handler, TOLV_ADFPGA_handler),
    OP_BIND(Device_phaseNoiseSampling_endHMode, endHMode),
    OP_BIND(Device_setPhaseNoiseChannels, setPhaseNoiseChannels),
    OP_BIND(Device_getPhaseNoiseChannels, getPhaseNoiseChannels),
    OP_BIND(Device_getFNSize, getPhaseNoiseTdBufferSize),
    OP_BIND(Device_getPhaseNoiseFbuffer, getPhaseNoiseTdBuffer),
    // digitiser: board, commands, counters
    DIGITIZER(Device_setFpgaBytes, TOLV_ADFPGA_setFpgaBytes),
    DIGITIZER(Device_fpgaCommandsImmediate, TOLV_ADFPGA_fpgaCommandsImmediate),
    OP_BIND(Device_resetFpga, resetFpga),
    OP_BIND(Device_testTOLV_ADFPGA, testTOLV_ADFPGA),
    DIGITIZER(Device_getTOLVFPGATemp, TOLV_ADFPGA_getFPGATemp),
    DIGITIZER(Device_getBaseSampleFrequency, TOLV_ADFPGA_getBaseSampleFrequency),
    DIGITIZER(Device_cntrEnableDDC, TOLV_ADFPGA_cntrEnableDDC),
    DIGITIZER(Device_cntrDisableDDC, TOLV_ADFPGA_cntrDisableDDC),
    DIGITIZER(Device_getCntrDDCPhaseIncrement, TOLV_ADFPGA_getCntrDDCPhaseIncrement),
    DIGITIZER(Device_setCntrDDCPhaseIncrement, TOLV_ADFPGA_setCntrDDCPhaseIncrement),
    DIGITIZER(Device_cntrBlockDataHandler, TOLV_ADFPGA_cntrBlockDataHandler),
    DIGITIZER(Device_getCntrAvailableBytes, TOLV_ADFPGA_getCntrAvailableBytes),
    DIGITIZER(Device_cntrStartContinuousCounting, TOLV_ADFPGA_cntrStartContinuousCounting),
    DIGITIZER(Device_cntrStopContinuousCounting, TOLV_ADFPGA_cntrStopContinuousCounting),
    DIGITIZER(Device_cntrEnableInputFilter, TOLV_ADFPGA_cntrEnableInputFilter),
    DIGITIZER(Device_cntrDisableInputFilter, TOLV_ADFPGA_cntrDisableInputFilter),
    DIGITIZER(Device_getCntrGateTime, TOLV_ADFPGA_cntrGetGateTime),
    DIGITIZER(Device_setCntrGateTime, TOLV_ADFPGA_cntrSetGateTime),
    DIGITIZER(Device_setCounterMinimum, TOLV_ADFPGA_setCounterMinimum),
    DIGITIZER(Device_getCounterMinimum, TOLV_ADFPGA_getCounterMinimum),
    DIGITIZER(Device_setCounterTimeout, TOLV_ADFPGA_setCounterTimeout),
    DIGITIZER(Device_getCounterTimeout, TOLV_ADFPGA_getCounterTimeout),
    OP_BIND(Device_complete, complete),
    OP_BIND(Device_abort, abort_TOLV),
    OP_BIND(Device_resetFull, resetFull),
    // current analog board
    ALG_ZERO(Device_enableTransientACCoupling, TOLV_ALG_enableTransientACCoupling),
    ALG_ZERO(Device_disableTransientACCoupling, TOLV_ALG_disableTransientACCoupling),
    ALG_ZERO(Device_selectIFDirectPath, TOLV_ALG_selectIFDirectPath),
    ALG_ZERO(Device_selectCNTDirectPath, TOLV_ALG_selectCNTDirectPath),
    ALG_ZERO(Device_setPrescaler, TOLV_ALG_setPrescaler),
    ALG_ZERO(Device_enableAutoPrescaler, TOLV_ALG_enableAutoPrescaler),
    ALG_ZERO(Device_disableAutoPrescaler, TOLV_ALG_disableAutoPrescaler),
    ALG_GET(Device_isAutoPrescaler, TOLV_ALG_isAutoPrescaler),
    ALG_SET(Device_getLnaGainList, TOLV_ALG_getIFGainList),
    ALG_GET(Device_getLnaGain, TOLV_ALG_getIFGain),
    ALG_GET(Device_isDutTuneOutputVoltageEnabled, TOLV_ALG_isDutTuneVoltageEnabled),
    ALG_SET(Device_enableDutTuneOutputVoltage, TOLV_ALG_enableDutTuneVoltage),
    ALG_SET(Device_disableDutTuneOutputVoltage, TOLV_ALG_disableDutTuneVoltage),
    ALG_SET(Device_setDutTuneOutputVoltage, TOLV_ALG_setDutTuneVoltage),
    ALG_GET(Device_getDutTuneOutputVoltage, TOLV_ALG_getDutTuneVoltage),
    ALG_SET(Device_setExternalTuneOutputVoltage, TOLV_ALG_setExternalTuneVoltage),
    ALG_GET(Device_getExternalTuneOutputVoltage, TOLV_ALG_getExternalTuneVoltage),
    ALG_GET(Device_getTuneOutputVoltage, TOLV_ALG_getTuneVoltage),
    ALG_GET(Device_getVoutIntPosVoltage, TOLV_ALG_getLoopSupplyVoltage),
    ALG_GET(Device_getVoutIntNegVoltage, TOLV_ALG_getLoopSupplyNegVoltage),
    ALG_GET(Device_getVoutExtPosVoltage, TOLV_ALG_getLoopSupplyExtVoltage),
    ALG_GET(Device_getVoutExtNegVoltage, TOLV_ALG_getLoopSupplyExtNegVoltage),
    ALG_SET(Device_setVoutExtPosVoltage, TOLV_ALG_setLoopSupplyExtVoltage),
    ALG_SET(Device_setVoutExtNegVoltage, TOLV_ALG_setLoopSupplyExtNegVoltage),
    ALG_GET(Device_getAttenuationIndex, TOLV_ALG_getDUTAttenuationIndex),
    ALG_GET(Device_getTotalStepAttenuation, TOLV_ALG_getDUTAttenuation),
    ALG_GET(Device_isPreamplifierIndexEnabled, TOLV_ALG_isPreamplifierIndexEnabled),
    ALG_GET(Device_isPreamplifierEnabled, TOLV_ALG_isPreamplifierEnabled),
    ALG_SET(Device_enableFMDiscriminator, TOLV_ALG_enableFMDiscriminator),
    ALG_SET(Device_disableFMDiscriminator, TOLV_ALG_disableFMDiscriminator),
    ALG_GET(Device_isFMDiscriminatorEnabled, TOLV_ALG_isFMDiscriminatorEnabled),
    ALG_GET(Device_getDutPath, TOLV_ALG_getDUTPath),
    OP_BIND(Device_test, test),
    // both analog boards
    OP_BIND(Device_setLnaGain, setLnaGain),
    OP_BIND(Device_setAttenuationIndex, setAttenuationIndex),
    OP_BIND(Device_setAttenuationIndexChannelAB, setAttenuationIndexChannelAB),
    OP_BIND(Device_setTotalStepAttenuation, setAttenuation),
    OP_BIND(Device_enablePreamplifierIndex, enablePreamplifierIndex),
    OP_BIND(Device_disablePreamplifierIndex, disablePreamplifierIndex),
    OP_BIND(Device_enablePreamplifier, enablePreamplifier),
    OP_BIND(Device_disablePreamplifier, disablePreamplifier),
    // analog readings and prints
    OP_BIND(Device_getPower, getDUTPower),
    OP_BIND(Device_getPowerFixed, getDUTPower),
    OP_BIND(Device_getPowerRaw, getDUTPowerRaw),
    OP_BIND(Device_quicklyGetPower, quicklyGetDUTPower),
    OP_BIND(Device_getIsTuneVoltage, getIsTuneVoltage),
    OP_BIND(Device_diagAlgAdc1, diagAlgAdc1),
    OP_BIND(Device_getDefaultGainStages, getDefaultGainStages),
    OP_BIND(Device_printAnalogPathInfo, printAnalogPathInfo),
    OP_BIND(Device_printISConfiguration, printISConfiguration),
    OP_BIND(Device_printInfo, printInfo),
    // current synthesiser, the 6 GHz board first where it has the operation
    OP_BIND(Device_setFtw, setFtw),
    SYNTH(Device_getFtw, TOLV_IS_getFtw, 0),
    OP_BIND(Device_setFtwStep, setFtwStep),
    OP_BIND(Device_unmuteTOLVISOneChannel, unmuteTOLVISOneChannel),
    SYNTH(Device_getVco10MSensitivity, TOLV_IS_getVco10MSensitivity, 0),
    SYNTH(Device_getVco1000MSensitivity, TOLV_IS_getVco1000MSensitivity, 0),
    SYNTH(Device_setVco10MSensitivity, TOLV_IS_setVco10MSensitivity, 0),
    SYNTH(Device_setVco1000MSensitivity, TOLV_IS_setVco1000MSensitivity, 0),
    SYNTH(Device_testIS_execute, TOLV_IS_test_execute, DEVICE_HARDWARE_MISSING),
    SYNTH(Device_testIS_execute_get, TOLV_IS_test_execute_get, DEVICE_HARDWARE_MISSING),
    SYNTH6G(Device_getVcoSensitivity, TOLV_IS6G_getVcoSensitivity, TOLV_IS_getVcoSensitivity, 0),
    SYNTH6G(Device_setVcoSensitivity, TOLV_IS6G_setVcoSensitivity, TOLV_IS_setVcoSensitivity, 0),
    SYNTH6G(Device_getVco100MSensitivity, TOLV_IS6G_getVcoSensitivity, TOLV_IS_getVco100MSensitivity, 0),
    SYNTH6G(Device_setVco100MSensitivity, TOLV_IS6G_setVcoSensitivity, TOLV_IS_setVco100MSensitivity, 0),
    SYNTH6G(Device_getFmSensitivity, TOLV_IS6G_getFmSensitivity, TOLV_IS_getFmSensitivity, 0),
    SYNTH6G(Device_enableFrequencyRounding, TOLV_IS6G_enableFrequencyRounding, TOLV_IS_enableFrequencyRounding, 0),
    SYNTH6G(Device_disableFrequencyRounding, TOLV_IS6G_disableFrequencyRounding, TOLV_IS_disableFrequencyRounding,
            0),
    SYNTH6G(Device_isFrequencyRoundingEnabled, TOLV_IS6G_isFrequencyRoundingEnabled,
            TOLV_IS_isFrequencyRoundingEnabled, 0),
    OP_BIND(Device_testIS, testIS),
    OP_BIND(Device_getTOLVISATemp, getTOLVISATemp),
    OP_BIND(Device_getTOLVISBTemp, getTOLVISBTemp),
    // DUT supply
    SUPPLY(Device_enableSupplyOutput, TOLV_DUT_SUPPLY_enable),
    SUPPLY(Device_disableSupplyOutput, TOLV_DUT_SUPPLY_disable),
    SUPPLY(Device_isSupplyOutputEnabled, TOLV_DUT_SUPPLY_isEnabled),
    SUPPLY(Device_setSupplyOutputVoltage, TOLV_DUT_SUPPLY_setVoltage),
    SUPPLY(Device_getSupplyOutputVoltage, TOLV_DUT_SUPPLY_getVoltage),
    SUPPLY(Device_setSupplyOutputVoltageDac, TOLV_DUT_SUPPLY_setVoltageDac),
    SUPPLY(Device_setSupplyOutputCurrent, TOLV_DUT_SUPPLY_setCurrent),
    SUPPLY(Device_getSupplyOutputCurrent, TOLV_DUT_SUPPLY_getCurrent),
    SUPPLY(Device_measureSupplyOutputCurrent, TOLV_DUT_SUPPLY_measureCurrent),
    SUPPLY(Device_getSupplyOutputCurrentAdc, TOLV_DUT_SUPPLY_getCurrentAdc),
    SUPPLY_LIMIT(Device_getSupplyOutputVoltageMin, TOLV_DUT_SUPPLY_getVoltageMin),
    SUPPLY_LIMIT(Device_getSupplyOutputVoltageMax, TOLV_DUT_SUPPLY_getVoltageMax),
    SUPPLY_LIMIT(Device_getSupplyOutputCurrentMin, TOLV_DUT_SUPPLY_getCurrentMin),
    SUPPLY_LIMIT(Device_getSupplyOutputCurrentMax, TOLV_DUT_SUPPLY_getCurrentMax),
};

}  // namespace

// The only way to the table from outside the unnamed namespace. The array lives as long as the
// program, so the span never dangles, and its length follows the rows.
const std::span<const OpBinding> device_forwarderBindings{bindings};

// Not a table row but a function of its own. It answers for the current analog board and gives 0
// without boards, so a caller must rule out 0 before dividing by the result.
int getMuxDivider(DeviceRecord* d)
{
    return algReady(d) ? TOLV_ALG_getCounter(d->currentAlg) : 0;
}
