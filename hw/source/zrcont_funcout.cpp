/*
 * Brings the function output and the LF generator to the state held in memory. Setters change a
 * FuncoutState and then call ZRCONT_applyFuncoutConfiguration, which sets the FS FPGA's source
 * when that option is present, then the board's three switches, and finally turns the generator on
 * or off. The generator's shape, frequency and amplitude live in the board record: while it is off
 * the setters only store them, and ZRCONT_LFG_enable replays them into the chips. The lfgEnabled
 * flag decides between the two, so its place in the order of steps matters.
 */
#include "hw/source/zrcont_funcout.h"

#include <cmath>
#include <ctime>

#include "core/zrdebug.h"
#include "device/device_config.h"
#include "hw/source/fs_fpga_if.h"
#include "hw/source/zrcont.h"
#include "platform/clock.h"

namespace {
constexpr int kMissing = -241;
constexpr int kRange = -224;
constexpr uint32_t kStrobeUs = 1'000;
constexpr uint32_t kPowerUpUs = 10'000;

void sleepUs(uint32_t us)
{
    // Split into seconds and a remainder because the nanosecond field must stay below one billion:
    // 10'000 us becomes 0 s and 10'000'000 ns.
    timespec t{time_t(us / 1'000'000), long(us % 1'000'000) * 1000};
    platform_nanosleep(&t, nullptr);
}

bool withFs()
{
    return device_config_usesOptionFs() != 0;
}

void writeBit(ZrcontBoard* board, uint32_t n, int level)
{
    ZRCONT_writeControlBit(board, n, level);
}

// The three source switches, bit 15 first.
void sourceBits(ZrcontBoard* board, int dac, int analog, int digital)
{
    // Three separate register writes, so the switches change one after another and not together.
    writeBit(board, ZRCONT_BIT_FUNCOUT_DAC, dac);
    writeBit(board, ZRCONT_BIT_FUNCOUT_ANALOG, analog);
    writeBit(board, ZRCONT_BIT_FUNCOUT_DIGITAL, digital);
}

void fsSource(const FuncoutState* state)
{
    // A disabled output is held low whatever source is stored.
    if (!state->enabled) {
        FS_FPGA_IF_funcout_setSourceOffLow();
        return;
    }
    switch (state->source) {
    case FUNCOUT_SOURCE_PULM:
        FS_FPGA_IF_funcout_setSourcePulm();
        break;
    case FUNCOUT_SOURCE_TRIGGER:
        FS_FPGA_IF_funcout_setSourceTrigger();
        break;
    case FUNCOUT_SOURCE_HIGH:
        FS_FPGA_IF_funcout_setSourceOffHigh();
        break;
    // These two signals, the LF generator and the DAC, are switched in on the board, so the FPGA's
    // own source is parked low exactly as for a plain low.
    case FUNCOUT_SOURCE_LFG:
    case FUNCOUT_SOURCE_LOW:
    case FUNCOUT_SOURCE_DAC:
        FS_FPGA_IF_funcout_setSourceOffLow();
        break;
    // An unknown source leaves the FPGA's selection as it was.
    default:
        break;
    }
}

int setSource(ZrcontBoard* board, FuncoutState* state, int32_t source)
{
    if (!state)
        return kMissing;
    // The source is stored unchecked and also while the output is off; it then takes effect at the
    // next enable. A null board is no error here: the state is still updated and the FS part still
    // applied.
    state->source = source;
    return ZRCONT_applyFuncoutConfiguration(board, state);
}

int is(const FuncoutState* state, int32_t source)
{
    return state && state->source == source ? 1 : 0;
}

int setEnabled(ZrcontBoard* board, FuncoutState* state, uint8_t on)
{
    if (!state)
        return kMissing;
    state->enabled = on;
    return ZRCONT_applyFuncoutConfiguration(board, state);
}

// Reports the stored shape, whether or not the generator is running.
int shape(const ZrcontBoard* board, int32_t which)
{
    return board && board->lfgShape == which ? 1 : 0;
}

// Sine and triangle: bit 0 clear, the waveform, MSB output off, strobe.
int analogShape(ZrcontBoard* board, int32_t which, void (*waveform)(Ad5932Chip*))
{
    if (!board)
        return kMissing;
    board->lfgShape = which;
    if (board->lfgEnabled) {
        // Sine and triangle use the analog path, so the digital switch that a square wave needs is
        // opened and the chip's MSB output turned off. The strobe comes last, once the new
        // waveform is set.
        writeBit(board, ZRCONT_BIT_FUNCOUT_DIGITAL, 0);
        waveform(&board->ad5932);
        AD5932_disableMsbout(&board->ad5932);
        ZRCONT_LFG_pulseCtrl(board);
    }
    return 0;
}
}  // namespace

// ---- the output and its source

int ZRCONT_applyFuncoutConfiguration(ZrcontBoard* board, FuncoutState* state)
{
    // Called directly with no state, this does nothing and reports success; the setters catch that
    // case earlier with -241.
    if (!state)
        return 0;
    // Runs before the board test, so the FS output follows the state even when there is no board.
    if (withFs())
        fsSource(state);
    if (!board)
        return 0;
    // Only the hardware is switched off. The stored source is kept, so enabling again brings the
    // same signal back.
    if (!state->enabled) {
        sourceBits(board, 0, 0, 0);
        ZRCONT_LFG_disable(board);
        return 0;
    }
    switch (state->source) {
    case FUNCOUT_SOURCE_PULM:
        // With the FS option the pulse signal comes from the FPGA, set in fsSource, and the
        // board's digital switch stays open; without it that switch carries the signal.
        sourceBits(board, 0, 0, withFs() ? 0 : 1);
        ZRCONT_LFG_disable(board);
        break;
    case FUNCOUT_SOURCE_LFG:
        // The digital switch is closed here for every shape and then corrected by the enable
        // below, which sets the stored shape: with a sine, bits 15, 1 and 0 go from 0, 1, 1 to 0,
        // 1, 0, while a square wave leaves them at 0, 1, 1. The order must stay so, or the shape's
        // choice would be overwritten.
        sourceBits(board, 0, 1, 1);
        ZRCONT_LFG_enable(board);
        break;
    // The board treats these three alike, with all switches open; what tells them apart is the
    // choice made in fsSource.
    case FUNCOUT_SOURCE_TRIGGER:
    case FUNCOUT_SOURCE_LOW:
    case FUNCOUT_SOURCE_HIGH:
        sourceBits(board, 0, 0, 0);
        ZRCONT_LFG_disable(board);
        break;
    case FUNCOUT_SOURCE_DAC:
        sourceBits(board, 1, 1, 0);
        ZRCONT_LFG_disable(board);
        break;
    // An unknown source changes neither the switches nor the generator.
    default:
        break;
    }
    return 0;
}

int ZRCONT_enableFuncout(ZrcontBoard* board, FuncoutState* state)
{
    return setEnabled(board, state, 1);
}

int ZRCONT_disableFuncout(ZrcontBoard* board, FuncoutState* state)
{
    return setEnabled(board, state, 0);
}

int ZRCONT_setFuncoutSourcePulm(ZrcontBoard* board, FuncoutState* state)
{
    return setSource(board, state, FUNCOUT_SOURCE_PULM);
}

int ZRCONT_setFuncoutSourceLfg(ZrcontBoard* board)
{
    // The test must come before the address of the board's own state is taken. That state is used
    // because it also holds the LF frequency.
    if (!board)
        return kMissing;
    return setSource(board, &board->funcout, FUNCOUT_SOURCE_LFG);
}

int ZRCONT_setFuncoutSourceTrigger(ZrcontBoard* board, FuncoutState* state)
{
    return setSource(board, state, FUNCOUT_SOURCE_TRIGGER);
}

int ZRCONT_setFuncoutSourceLow(ZrcontBoard* board, FuncoutState* state)
{
    // Compares the stored source only, so a repeated call does not write to the hardware again.
    if (is(state, FUNCOUT_SOURCE_LOW))
        return 0;
    return setSource(board, state, FUNCOUT_SOURCE_LOW);
}

int ZRCONT_setFuncoutSourceHigh(ZrcontBoard* board, FuncoutState* state)
{
    if (is(state, FUNCOUT_SOURCE_HIGH))
        return 0;
    return setSource(board, state, FUNCOUT_SOURCE_HIGH);
}

int ZRCONT_setFuncoutSourceDac(ZrcontBoard* board, FuncoutState* state)
{
    // Tested before anything is stored, so on an older board the previous source stays in force.
    if (!device_config_usesZrcont_1EorNewer())
        return kMissing;
    return setSource(board, state, FUNCOUT_SOURCE_DAC);
}

int ZRCONT_isFuncoutSourcePulm(ZrcontBoard*, FuncoutState* state)
{
    return is(state, FUNCOUT_SOURCE_PULM);
}

int ZRCONT_isFuncoutSourceLfg(ZrcontBoard* board)
{
    return board ? is(&board->funcout, FUNCOUT_SOURCE_LFG) : 0;
}

int ZRCONT_isFuncoutSourceTrigger(ZrcontBoard*, FuncoutState* state)
{
    return is(state, FUNCOUT_SOURCE_TRIGGER);
}

int ZRCONT_isFuncoutSourceLow(ZrcontBoard*, FuncoutState* state)
{
    return is(state, FUNCOUT_SOURCE_LOW);
}

int ZRCONT_isFuncoutSourceHigh(ZrcontBoard*, FuncoutState* state)
{
    return is(state, FUNCOUT_SOURCE_HIGH);
}

int ZRCONT_isFuncoutSourceDac(ZrcontBoard*, FuncoutState* state)
{
    return is(state, FUNCOUT_SOURCE_DAC);
}

int ZRCONT_isFuncoutEnabled(ZrcontBoard*, FuncoutState* state)
{
    return state ? state->enabled : 0;
}

// ---- LF generator

int ZRCONT_LFG_enable(ZrcontBoard* board)
{
    if (!board)
        return kMissing;
    // Must be set before the three setters below; with the flag clear they would store their
    // values again and leave the chips untouched.
    board->lfgEnabled = 1;
    writeBit(board, ZRCONT_BIT_LFG_POWER_DOWN, 0);
    // Time for the generator to come up before the first command to it. Together with the strobes
    // of the shape and frequency setters, an enable blocks for about 12 ms, also when the
    // generator was already running.
    sleepUs(kPowerUpUs);
    AD5932_powerUp(&board->ad5932);
    ZRCONT_LFG_setShape(board, board->lfgShape);
    // Passes the address of the very field the setter writes, hence the setter's local copy.
    ZRCONT_LFG_setFrequency(board, &board->funcout.lfgFrequency);
    ZRCONT_LFG_setVoltage(board, board->lfgVoltage);
    return 0;
}

int ZRCONT_LFG_disable(ZrcontBoard* board)
{
    if (!board)
        return kMissing;
    // From here on the setters only store. Shape, frequency and amplitude are kept for the next
    // enable.
    board->lfgEnabled = 0;
    writeBit(board, ZRCONT_BIT_LFG_POWER_DOWN, 1);
    AD5932_powerDown(&board->ad5932);
    return 0;
}

int ZRCONT_LFG_isEnabled(ZrcontBoard* board)
{
    return board ? board->lfgEnabled : 0;
}

int ZRCONT_LFG_setShape(ZrcontBoard* board, int32_t which)
{
    switch (which) {
    case LFG_SHAPE_SINE:
        return ZRCONT_LFG_setShapeSine(board);
    case LFG_SHAPE_TRIANGLE:
        return ZRCONT_LFG_setShapeTriangle(board);
    case LFG_SHAPE_SQUARE:
        return ZRCONT_LFG_setShapeSquare(board);
    // An unknown shape is refused without touching the stored one, and this test wins over a
    // missing board.
    default:
        return kRange;
    }
}

int ZRCONT_LFG_setShapeSine(ZrcontBoard* board)
{
    return analogShape(board, LFG_SHAPE_SINE, AD5932_setSineOut);
}

int ZRCONT_LFG_setShapeTriangle(ZrcontBoard* board)
{
    return analogShape(board, LFG_SHAPE_TRIANGLE, AD5932_setTriangleOut);
}

int ZRCONT_LFG_setShapeSquare(ZrcontBoard* board)
{
    if (!board)
        return kMissing;
    board->lfgShape = LFG_SHAPE_SQUARE;
    if (board->lfgEnabled) {
        // The waveform bit stays as it is.
        writeBit(board, ZRCONT_BIT_FUNCOUT_DIGITAL, 1);
        // A square wave is taken from the chip's MSB output, through the digital switch closed
        // just above.
        AD5932_enableMsbout(&board->ad5932);
        ZRCONT_LFG_pulseCtrl(board);
    }
    return 0;
}

int ZRCONT_LFG_isShapeSine(ZrcontBoard* board)
{
    return shape(board, LFG_SHAPE_SINE);
}

int ZRCONT_LFG_isShapeTriangle(ZrcontBoard* board)
{
    return shape(board, LFG_SHAPE_TRIANGLE);
}

int ZRCONT_LFG_isShapeSquare(ZrcontBoard* board)
{
    return shape(board, LFG_SHAPE_SQUARE);
}

int ZRCONT_LFG_setFrequency(ZrcontBoard* board, const ZrFrequency* frequency)
{
    if (!board || !frequency)
        return kMissing;
    // Copied first: the enable passes the stored value itself.
    ZrFrequency f = *frequency;
    board->funcout.lfgFrequency = f;
    if (board->lfgEnabled) {
        // The strobe follows the new start frequency, the same order as in the shape setters.
        AD5932_setStartFreq(&board->ad5932, f);
        ZRCONT_LFG_pulseCtrl(board);
    }
    return 0;
}

ZrFrequency* ZRCONT_LFG_getFrequency(ZrcontBoard* board)
{
    if (!board) {
        // The shared object is zeroed on each such call, because an earlier caller may have
        // written to it through the returned pointer. With a board the pointer leads to the live
        // stored value: writing through it does not reach the chip until the frequency is set or
        // the generator enabled again.
        globalZrFreq = ZrFrequency{};
        return &globalZrFreq;
    }
    return &board->funcout.lfgFrequency;
}

int ZRCONT_LFG_setVoltage(ZrcontBoard* board, float volts)
{
    if (!board)
        return kMissing;
    // The DAC code of a NaN or negative amplitude would be undefined or
    // negative: refused before anything is stored.
    if (std::isnan(volts) || volts < 0)
        return kRange;
    if (volts > LFG_VOLTAGE_MAX)
        volts = LFG_VOLTAGE_MAX;
    // The clamped value is what gets stored, so a request for 3 V reads back as 1.8 V.
    board->lfgVoltage = volts;
    // 1.0 V gives 454.67 and so code 454; the 1.8 V clamp gives 818, so the code stays below the
    // full scale of 1023.
    if (board->lfgEnabled)
        AD5432_setValue(&board->ad5432, uint32_t(std::trunc(double(volts) * 1023 / LFG_VOLTAGE_MAX_DAC)));
    return 0;
}

float ZRCONT_LFG_getVoltage(ZrcontBoard* board)
{
    if (!board)
        return 0.0f;
    // A square wave reports a fixed level, while the stored amplitude is kept and shows again once
    // the shape is sine or triangle.
    return board->lfgShape == LFG_SHAPE_SQUARE ? LFG_VOLTAGE_SQUARE : board->lfgVoltage;
}

int ZRCONT_LFG_pulseCtrl(ZrcontBoard* board)
{
    if (!board)
        return kMissing;
    // The caller is blocked for the length of the pulse, and the bit always ends low, ready for
    // the next one.
    writeBit(board, ZRCONT_BIT_LFG_STROBE, 1);
    sleepUs(kStrobeUs);
    writeBit(board, ZRCONT_BIT_LFG_STROBE, 0);
    return 0;
}
