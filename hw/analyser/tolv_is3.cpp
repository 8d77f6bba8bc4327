// Board-3 synthesiser core: start-up, the reference modes with their
// switching sequences and lock checks, the VCO and FM sensitivities, the
// reference output, RF on/off, power-down and power-up, the oscillator's
// tuning, the phase ramp, the DDS reset path with the tuning word, the
// diagnosis path and the prints.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/zrdebug.h"
#include "core/zrmath.h"
#include "core/zrstuff.h"
#include "device/device_config.h"
#include "device/device_ioupdate.h"
#include "hw/analyser/tolv_is3.h"
#include "hw/analyser/tolv_is_shared.h"

namespace {
// Both waits are in microseconds, the unit the delay calls take.
constexpr uint32_t WAIT_100MS = 100'000;
constexpr uint32_t WAIT_1S = 1'000'000;

uint32_t type(const SynthBoard3State* s)
{
    return s->boardType;
}

// The loop pre-steering of the LN and external modes: the DAC steps only
// where the DAC has an address; the waits stay.
void lockDacMode(SynthBoard3State* s, uint32_t mode)
{
    if (is3_addressed(s->lockDac.slave))
        AD5640_setOpMode(&s->lockDac, mode);
}

void lockDacCode(SynthBoard3State* s, uint32_t code)
{
    if (is3_addressed(s->lockDac.slave))
        AD5640_setValue(&s->lockDac, code);
}

// The window of the LN and external modes' lock test: a reading above 100,
// then one below 16000.
bool refLoopInWindow(SynthBoard3State* s)
{
    // The second half is a fresh conversion, made only when the first passed, so the two limits
    // are tested on different samples.
    return is3_read(&s->refAdc) > 100 && is3_read(&s->refAdc) < 16000;
}

// Brings up reference mode 3 in two switching stages, then steps the lock DAC and tests the loop.
// Forced skips the mode shortcut; TOLV_IS_3_powerUp needs that after a full power-down, when
// referenceMode still says 3 but the bits are off. The result is 0 whether or not the loop locked:
// the lock state is only printed.
int lnReference(SynthBoard3State* s, bool forced)
{
    if (s->referenceMode == 3 && !forced) {
        printd("TOLV_IS_3_2A_setInternalReference100MhzPllX10(): skip setting because already in correct mode\n");
        return 0;
    }
    printd("TOLV_IS_3_2A_setInternalReference100MhzPllX10()   ---> LN\n");
    s->referenceMode = 3;
    // From type 5 on, bit 20 is the reference output switch of TOLV_IS_3_2E_updateRefOut, so this
    // sequence must leave it alone there.
    if (type(s) <= 3)
        is3_clear(s, 20);
    is3_set(s, 12);
    if (type(s) > 2) {
        is3_set(s, 10);
        is3_clear(s, 4);
    }
    is3_clear(s, 11);
    // Above type 5 the planners use bit 0 to choose between the DDS and the PLL in band 0, so a
    // reference change keeps it as it is.
    if (type(s) <= 5)
        is3_clear(s, 0);
    is3_set(s, 21);
    if (type(s) > 5)
        is3_set(s, 23);
    TOLV_IS_3_applyPreset(s);
    zrstuff_delay_us_spi(WAIT_100MS);
    // The second stage goes out 100 ms after the first, in its own transfer; merging the two would
    // lose that gap.
    is3_setBits(s, {19, 18, 3, 2});
    TOLV_IS_3_applyPreset(s);

    // Two DAC codes are held for 100 ms each, then the mode changes to 3 and another 100 ms pass,
    // so the window test reads the loop after the stepping has ended.
    lockDacMode(s, 0);
    lockDacCode(s, 7400);
    zrstuff_delay_us_spi(WAIT_100MS);
    lockDacCode(s, 9000);
    zrstuff_delay_us_spi(WAIT_100MS);
    lockDacMode(s, 3);
    zrstuff_delay_us_spi(WAIT_100MS);

    if (refLoopInWindow(s))
        printd("TOLV_IS_3_2A_setInternalReference100MhzPllX10(): VCO locked, ADC %u\n", unsigned(is3_read(&s->refAdc)));
    else
        printd("TOLV_IS_3_2A_setInternalReference100MhzPllX10(): ERRROR: VCO unlocked, ADC %u\n",
               unsigned(is3_read(&s->refAdc)));
    TOLV_IS_3_applyPreset(s);
    return 0;
}

// Reference mode 4, built like lnReference. The end states differ in bits 3, 4 and 10: here 4 is
// set with 3 and 10 clear, and TOLV_IS_3_printConfiguration tells the two modes apart by bit 4
// while bit 12 is set.
int externalReference(SynthBoard3State* s, bool forced)
{
    // Tested before referenceMode is written, so a refused call leaves the stored mode as it was.
    if (type(s) < 3)
        return IS3_NOT_ON_BOARD;
    if (s->referenceMode == 4 && !forced)
        return 0;
    s->referenceMode = 4;
    printd("TOLV_IS_2CDE_3A_setExternalReference10Mhz()\n");
    if (type(s) <= 3)
        is3_clear(s, 20);
    is3_clearBits(s, {10, 11, 3});
    if (type(s) <= 5)
        is3_clear(s, 0);
    is3_set(s, 21);
    if (type(s) > 5)
        is3_set(s, 23);
    TOLV_IS_3_applyPreset(s);
    zrstuff_delay_us_spi(WAIT_100MS);
    // Bits 12 and 4 wait for this second stage, whereas lnReference already sets bit 12 in its
    // first.
    is3_setBits(s, {12, 2, 19, 18, 4});
    TOLV_IS_3_applyPreset(s);
    zrstuff_delay_us_spi(WAIT_100MS);

    lockDacMode(s, 0);
    lockDacCode(s, 7400);
    zrstuff_delay_us_spi(WAIT_100MS);
    // The readings at the two DAC codes are only printed; the result of the sequence does not
    // depend on them.
    printd("TOLV_IS_2CD_setFrequency(): LOW Vtune VCO Loop: %u\n", unsigned(is3_read(&s->refAdc)));
    lockDacCode(s, 9000);
    zrstuff_delay_us_spi(WAIT_100MS);
    printd("TOLV_IS_2CD_setFrequency(): High Vtune VCO Loop: %u\n", unsigned(is3_read(&s->refAdc)));
    lockDacMode(s, 3);
    zrstuff_delay_us_spi(WAIT_100MS);
    printd("TOLV_IS_2CD_setFrequency(): Vtune VCO Loop: %u\n", unsigned(is3_read(&s->refAdc)));

    if (refLoopInWindow(s))
        printd("TOLV_IS_2CD_setExternalReference10MhzPllX10(): OCXO locked, ADC %u\n", unsigned(is3_read(&s->refAdc)));
    else
        printd("TOLV_IS_2CD_setInternalReference100MhzPllX10(): OXCO unlocked, ADC %u\n",
               unsigned(is3_read(&s->refAdc)));
    TOLV_IS_3_applyPreset(s);
    return 0;
}

// The RF switches of an output path: 0 bit 1, 1 bit 5, 2 bit 14, 3 bits 1
// and 5, 4 bits 1 and 14; -224 for any other path.
int rfSwitch(SynthBoard3State* s, bool on)
{
    // Marks the unused second column of a path that has a single switch.
    static constexpr uint32_t NONE = 0xFF;
    static constexpr uint32_t PATHS[5][2] = {{1, NONE}, {5, NONE}, {14, NONE}, {1, 5}, {1, 14}};
    // The path is tested before a bit changes, so a bad path leaves the register untouched.
    if (s->rfPath < 0 || s->rfPath > 4)
        return IS3_OUT_OF_RANGE;
    // Both bits of paths 3 and 4 are changed in the preset first and then go out in one transfer,
    // so the two switches move together.
    for (uint32_t b : PATHS[s->rfPath])
        if (b != NONE)
            on ? is3_set(s, b) : is3_clear(s, b);
    TOLV_IS_3_applyPreset(s);
    return 0;
}

// The setters turn 0 into 1, so the three fields end at 1. From type 3 on, each setter also
// applies the whole preset, so bits the caller has changed before this call go out with the first
// divider.
void dividersToZero(SynthBoard3State* s)
{
    TOLV_IS_3_2C_setPfdFeedbackDivider(s, 0);
    TOLV_IS_3_2C_setPfdDdsDivider(s, 0);
    TOLV_IS_3_2C_setRfVcoDivider(s, 0);
}
}  // namespace

// ---- helpers of the board-3 files
void is3_set(SynthBoard3State* s, uint32_t bit)
{
    // Changes the preset alone; the hardware follows at the next TOLV_IS_3_applyPreset. Sequences
    // use this to group bits into one transfer.
    SRI_presetSetBit(&s->shiftRegister, bit);
}

void is3_clear(SynthBoard3State* s, uint32_t bit)
{
    SRI_presetClearBit(&s->shiftRegister, bit);
}

void is3_setBits(SynthBoard3State* s, std::initializer_list<uint32_t> bits)
{
    for (uint32_t b : bits)
        is3_set(s, b);
}

void is3_clearBits(SynthBoard3State* s, std::initializer_list<uint32_t> bits)
{
    for (uint32_t b : bits)
        is3_clear(s, b);
}

int is3_bit(const SynthBoard3State* s, uint32_t bit)
{
    return SRI_getBit(&s->shiftRegister, bit);
}

uint16_t is3_read(Ad7940Chip* adc)
{
    // Without an address the value held in the record comes back and the bus stays quiet.
    return is3_addressed(adc->slave) ? AD7940_getValue(adc) : adc->value;
}

int is3_ncoPowerUp(SynthBoard3State* s)
{
    return is3_addressed(s->nco.slave) ? AD9164_powerUpNco(&s->nco) : 0;
}

int is3_ncoPowerDown(SynthBoard3State* s)
{
    return is3_addressed(s->nco.slave) ? AD9164_powerDown(&s->nco) : 0;
}

// Mode, clock and output are prepared first and sent by the one apply at the end. The caller names
// the clock here, while TOLV_IS_3_setDdsOutputFrequency derives it from the board type.
int is3_ncoOutput(SynthBoard3State* s, const ZrFrequency* clock, const ZrFrequency* out)
{
    if (!is3_addressed(s->nco.slave))
        return 0;
    s->mode95Bit ? AD9164_setMode95Bits(&s->nco) : AD9164_setModeNormal(&s->nco);
    AD9164_presetFrequencyIn(&s->nco, clock);
    AD9164_presetFrequencyOut(&s->nco, out);
    return AD9164_applyPreset(&s->nco);
}

double is3_hz(const ZrFrequency* f)
{
    // Starts at 0 so that a conversion that writes nothing yields 0 Hz.
    double hz = 0.0;
    zrfreq2double(f, &hz);
    return hz;
}

ZrFrequency is3_freq(int64_t hz)
{
    return ZrFrequency{hz, 0};
}

// Modes 0 and 1 have no shortcut and rewrite their bits on each call, so forced matters to modes 3
// and 4 alone. A mode without a case here changes nothing and returns 0.
int is3_runReferenceMode(SynthBoard3State* s, bool forced)
{
    switch (s->referenceMode) {
    case 0:
        return TOLV_IS_3_setInternalReference10x10MHz(s);
    case 1:
        return TOLV_IS_3_2A_setInternalReference100MhzX10(s);
    case 3:
        return lnReference(s, forced);
    case 4:
        return externalReference(s, forced);
    default:
        return 0;
    }
}

// ---- start-up
int TOLV_IS_3_init(SynthBoard3State* s, uint32_t channel, uint32_t version)
{
    return TOLV_IS_3_init_fs(s, channel, version, 0);
}

// Clears the whole record, so settings from before are lost, then loads tables and defaults and
// brings up the chips. The shift register has to be initialised before the first
// TOLV_IS_3_applyPreset, which skips a register without an address. RF stays off until
// TOLV_IS_3_2A_enableRf.
int TOLV_IS_3_init_fs(SynthBoard3State* s, uint32_t channel, uint32_t version, uint32_t extra)
{
    *s = SynthBoard3State{};
    s->boardType = version;
    s->channel = channel;
    if (version == 7)
        printd("TOLV_IS_init(): version TOLV_IS_3B\n");
    else if (version == 8)
        printd("TOLV_IS_init(): version TOLV_IS_3C\n");
    // Channel 0 starts at 96, any other channel at 112, with extra ORed in. With channel 1 and
    // extra 0 the base is 112 and the NCO sits at 118.
    const uint32_t base = (channel != 0 ? 112u : 96u) | extra;
    printd("TOLV_IS_init(): base_addr %u\n", base);
    TOLV_IS_3_loadVcoSensitivity(s);
    is_initDefaults(s);
    // On a device without these boards the start-up ends here, with the sensitivities and defaults
    // loaded but none of the chip set-up below done.
    if (!device_config_usesTOLV_IS_3x())
        return 0;

    const uint8_t zeros[SYNTH_SHIFT_BYTES] = {};
    SRI_init(&s->shiftRegister, base, zeros, SYNTH_SHIFT_BYTES);
    TOLV_IS_3_applyPreset(s);
    is_initChips(s, base);

    // Bits 6 and 17 go out in separate transfers, so 6 is applied before 17.
    is3_set(s, 6);
    TOLV_IS_3_applyPreset(s);
    is3_set(s, 17);
    TOLV_IS_3_applyPreset(s);

    // While this is 0 the fractional planner returns at once and the integer planner stores no
    // more than the band.
    s->rfOn = 0;
    s->refOut100MAvailable = 1;
    s->mode95Bit = 0;
    s->referenceLocked = 0;
    s->dutFrequency = 0.0;
    s->lowBand = 1;
    s->integerMode = 1;

    AD9164_init(&s->nco, base + 6);
    s->mode95Bit ? AD9164_setMode95Bits(&s->nco) : AD9164_setModeNormal(&s->nco);
    // The same choice as ncoClock in the planning file; the two must agree, since the NCO works
    // out its output from this clock.
    const ZrFrequency clock = is3_freq(type(s) == 6 ? 3'000'000'000 : 6'000'000'000);
    AD9164_presetFrequencyIn(&s->nco, &clock);

    TOLV_IS_3_2C_loadLUT(s);
    // Written directly because the setter below refuses types under 4 and would leave the field
    // empty there.
    s->loopResistorR1 = 100;
    TOLV_IS_3_2D_setResistancePllPotentiometer(s, 100);
    if (type(s) > 3)
        s->vcoDividerBase2 = 0;
    TOLV_IS_3_2A_setInternalReference100MhzX10(s);
    // Stored only: no plan runs here, so the outputs are not programmed for this frequency.
    s->frequency = is3_freq(100'000'000);
    s->dutBand = 0;
    return 0;
}

// The common way from the preset to the hardware: transfer, then the update pulse, which is given
// even when the transfer reports an error. A register without an address gets neither, and the
// result is 0.
int TOLV_IS_3_applyPreset(SynthBoard3State* s)
{
    if (!is3_addressed(s->shiftRegister.slave))
        return 0;
    int rc = SRI_applyPreset(&s->shiftRegister);
    Device_ioupdate();
    return rc;
}

// ---- reference modes
int TOLV_IS_3_2A_setInternalReference100MhzX10(SynthBoard3State* s)
{
    s->referenceMode = 1;
    if (type(s) <= 5)
        is3_clear(s, 0);
    is3_clear(s, 12);
    if (type(s) > 2)
        is3_clearBits(s, {10, 4});
    is3_set(s, 21);
    is3_set(s, 18);
    if (type(s) > 5)
        is3_set(s, 23);
    if (type(s) < 4)
        is3_clear(s, 20);
    is3_clearBits(s, {3, 2});
    is3_set(s, 11);
    is3_clear(s, 19);
    TOLV_IS_3_applyPreset(s);
    return 0;
}

// Stores the same mode number as the sequence above, so is3_runReferenceMode replays that one and
// not these bits.
int TOLV_IS_3_setInternalReference100x1MHz(SynthBoard3State* s)
{
    s->referenceMode = 1;
    is3_clearBits(s, {3, 10});
    is3_setBits(s, {5, 6});
    is3_clear(s, 11);
    TOLV_IS_3_applyPreset(s);
    return 0;
}

int TOLV_IS_3_setInternalReference10x10MHz(SynthBoard3State* s)
{
    s->referenceMode = 0;
    is3_setBits(s, {3, 10});
    is3_clear(s, 5);
    is3_setBits(s, {6, 11});
    TOLV_IS_3_applyPreset(s);
    return 0;
}

int TOLV_IS_3_2A_setInternalReference100MhzPllX10(SynthBoard3State* s)
{
    return lnReference(s, false);
}

int TOLV_IS_3_2C_setInternalReferenceEXT10Mhz(SynthBoard3State* s)
{
    return externalReference(s, false);
}

int TOLV_IS_3_2A_setInternalReference1Ghz(SynthBoard3State*)
{
    return IS3_NOT_ON_BOARD;
}

// Shares mode number 0 with TOLV_IS_3_setInternalReference10x10MHz, which is the one
// is3_runReferenceMode runs for mode 0. Types above 5 are refused before the mode is stored.
int TOLV_IS_3_2A_setInternalReference10MhzX100(SynthBoard3State* s)
{
    if (type(s) > 5)
        return IS3_NOT_ON_BOARD;
    printd("TOLV_IS_3_2ABCDE_setInternalReference10MhzX100()\n");
    s->referenceMode = 0;
    is3_setBits(s, {0, 12, 10});
    is3_clearBits(s, {4, 21});
    is3_set(s, 18);
    is3_clear(s, 20);
    is3_set(s, 3);
    is3_clearBits(s, {2, 11, 19});
    TOLV_IS_3_applyPreset(s);
    return 0;
}

int TOLV_IS_3_2A_setOutputDividerA(SynthBoard3State*)
{
    return IS3_NOT_ON_BOARD;
}

int TOLV_IS_3_2A_setOutputDividerB(SynthBoard3State*)
{
    return IS3_NOT_ON_BOARD;
}

// ---- reference lock and readiness
int TOLV_IS_3_2C_checkInternalReferencePhaseLock(SynthBoard3State* s)
{
    // Cleared before the type test, so a board that is refused also reads as not locked.
    s->referenceLocked = 0;
    if (type(s) < 3)
        return IS3_NOT_ON_BOARD;
    // Handing over is3_read keeps the shared check from addressing an ADC that has no address.
    is_checkReferenceLock(s, "TOLV_IS_3_checkLock", is3_read);
    return 0;
}

int TOLV_IS_3_2C_isInternalReferencePhaseLocked(SynthBoard3State* s)
{
    // Lock is looked at for modes 3 and 4 only, so a 0 can also mean that the present mode has no
    // lock to report.
    if (type(s) < 3 || (s->referenceMode != 3 && s->referenceMode != 4))
        return 0;
    TOLV_IS_3_2C_checkInternalReferencePhaseLock(s);
    return s->referenceLocked;
}

// Modes other than 0 and 3 are ready at once. Otherwise the call blocks for one second and wants
// the later reading within 6001 to 9499 and less than 100 away from the earlier one: 7000 then
// 7050 is ready, 7000 then 7150 is not.
int TOLV_IS_3_isInternalReferenceReady(SynthBoard3State* s)
{
    if (s->referenceMode != 0 && s->referenceMode != 3)
        return 1;
    const int before = is3_read(&s->refAdc);
    zrstuff_delay_us(WAIT_1S);
    const int now = is3_read(&s->refAdc);
    const int difference = now - before;
    printd("   -> before: %d, now: %d -> difference: %d\n", before, now, difference);
    return now > 6000 && now < 9500 && std::abs(difference) < 100;
}

// ---- reference output
int TOLV_IS_3_2E_updateRefOut(SynthBoard3State* s)
{
    if (type(s) < 5)
        return IS3_NOT_ON_BOARD;
    s->refOutEnabled ? is3_set(s, 20) : is3_clear(s, 20);
    TOLV_IS_3_applyPreset(s);
    printd(s->refOutEnabled ? "TOLV_IS_enableRefOut\n" : "TOLV_IS_disableRefOut\n");
    return 0;
}

int TOLV_IS_3_enableRefOut(SynthBoard3State* s)
{
    if (type(s) < 5)
        return IS3_NOT_ON_BOARD;
    s->refOutEnabled = 1;
    TOLV_IS_3_2E_updateRefOut(s);
    return 0;
}

int TOLV_IS_3_disableRefOut(SynthBoard3State* s)
{
    if (type(s) < 5)
        return IS3_NOT_ON_BOARD;
    s->refOutEnabled = 0;
    TOLV_IS_3_2E_updateRefOut(s);
    return 0;
}

int TOLV_IS_3_isRefOutEnabled(SynthBoard3State* s)
{
    return type(s) >= 5 ? s->refOutEnabled : 0;
}

uint16_t TOLV_IS_3_getReferenceExternalTuning(SynthBoard3State* s)
{
    // An ADC without an address answers a fixed 0 here, not the stored value is3_read would give.
    return is3_addressed(s->extTuningAdc.slave) ? is3_read(&s->extTuningAdc) : 0;
}

int TOLV_IS_3_setAbsoluteRoscTuning(SynthBoard3State* s, uint32_t code)
{
    if (type(s) != 6)
        return IS3_NOT_ON_BOARD;
    printd("TOLV_IS_3_setAbsoluteRoscTuning(): %d\n", int(code));
    // Kept even when the DAC has no address, so the getter still answers the last requested code.
    s->roscDacValue = code;
    return is3_addressed(s->refDac.slave) ? AD5643_setValue(&s->refDac, code, 0) : 0;
}

uint32_t TOLV_IS_3_getAbsoluteRoscTuning(SynthBoard3State* s)
{
    return s->roscDacValue;
}

// ---- RF on and off
int TOLV_IS_3_2A_enableRf(SynthBoard3State* s)
{
    // Stored before the path is tested, so it holds even if rfSwitch refuses the path. The
    // planners read it to decide whether to open the output, so RF has to be on before a frequency
    // request can program anything.
    s->rfOn = 1;
    return rfSwitch(s, true);
}

int TOLV_IS_3_2A_disableRf(SynthBoard3State* s)
{
    s->rfOn = 0;
    return rfSwitch(s, false);
}

int TOLV_IS_3_2A_disableRfAllBands(SynthBoard3State* s)
{
    s->rfOn = 0;
    // These three bits cover all five paths of rfSwitch, so this works whatever rfPath holds.
    is3_clearBits(s, {1, 5, 14});
    TOLV_IS_3_applyPreset(s);
    return 0;
}

// ---- power-down and power-up
int TOLV_IS_3_fastPowerDown(SynthBoard3State* s)
{
    if (is3_addressed(s->dds.slave))
        AD9914_powerDown(&s->dds);
    Device_ioupdate();
    return 0;
}

// Turns the outputs, dividers and NCO off but keeps the reference bits, so no reference sequence
// is needed afterwards. rfOn stays as it was.
int TOLV_IS_3_3A_fastPowerDown(SynthBoard3State* s)
{
    if (type(s) <= 5)
        return IS3_NOT_ON_BOARD;
    is3_clearBits(s, {8, 9, 1, 5, 14, 16});
    dividersToZero(s);
    // Bit 7 is cleared after the divider writes, so they are sent while it still has its former
    // state.
    is3_clear(s, 7);
    TOLV_IS_3_applyPreset(s);
    is3_ncoPowerDown(s);
    TOLV_IS_3_applyPreset(s);
    return 0;
}

int TOLV_IS_3_fullPowerDown(SynthBoard3State* s)
{
    if (type(s) == 7 || type(s) == 8) {
        // The outputs as in the fast power-down, plus the bits of the reference sequences.
        is3_clearBits(s, {8, 9, 1, 5, 14, 16, 23, 12, 18, 19, 4, 20, 3, 11, 2, 31, 10, 21});
        dividersToZero(s);
        is3_clear(s, 7);
        TOLV_IS_3_applyPreset(s);
        is3_ncoPowerDown(s);
        // The reference bits are off now whatever referenceMode says.
        s->referencesOff = 1;
    } else {
        TOLV_IS_3_fastPowerDown(s);
        is3_clearBits(s, {10, 5});
    }
    TOLV_IS_3_applyPreset(s);
    return 0;
}

// Restores the reference first and then plans the stored frequency again. With RF off the planner
// stops early and the outputs stay down.
int TOLV_IS_3_powerUp(SynthBoard3State* s)
{
    if (type(s) != 7 && type(s) != 8)
        return 0;
    // After a full power-down modes 3 and 4 would take their shortcut, since the stored mode has
    // not changed; forced makes them write their bits again.
    const bool forced = s->referencesOff != 0;
    if (forced || s->referenceMode == 1 || s->referenceMode == 3 || s->referenceMode == 4)
        is3_runReferenceMode(s, forced);
    s->referencesOff = 0;
    // The planner copies the request before it writes s->frequency, which is what allows a pointer
    // into the record here.
    TOLV_IS_3_setFrequency(s, &s->frequency, s->dutBand);
    return 0;
}

// ---- phase ramp: steps of at most pi/6 from the NCO's phase to the target
int TOLV_IS_3_setPhase(SynthBoard3State* s, double phi)
{
    const double fOut = is3_hz(&s->frequency);
    const ZrFrequency ncoOut = AD9164_getFrequencyOut(&s->nco);
    const double fDds = is3_hz(&ncoOut);
    double value = AD9164_getPhase(&s->nco) * fOut / fDds;
    const double target = zrmath_fitAngleInto2rad(phi * fDds / fOut);
    // Zero frequencies show up as infinity or NaN in the divisions above. They must be caught
    // before the loop, which would otherwise never reach its target.
    if (fOut == 0.0 || fDds == 0.0 || !std::isfinite(value) || !std::isfinite(target))
        return IS3_OUT_OF_RANGE;
    const double step = M_PI / 6;
    // The last step assigns the target itself, so the exact comparison ends the loop. From 0 to
    // 1.2 rad the writes are about 0.524, 1.047 and 1.2. Without an NCO address the loop runs but
    // sends nothing.
    while (value != target) {
        if (value - target > step)
            value -= step;
        else if (value - target < -step)
            value += step;
        else
            value = target;
        if (is3_addressed(s->nco.slave))
            AD9164_setPhase(&s->nco, zrmath_fitAngleInto2rad(value));
    }
    return 0;
}

// ---- the DDS reset path and its tuning word
int TOLV_IS_3_reset(SynthBoard3State* s)
{
    printd("TOLV_IS_3_reset(): DDS reset...\n");
    if (is3_addressed(s->shiftRegister.slave)) {
        // Bit 2 is pulsed for one second with the immediate set and clear, so each edge needs its
        // own update pulse.
        SRI_setBit(&s->shiftRegister, 2);
        Device_ioupdate();
        zrstuff_delay_us_spi(WAIT_1S);
        SRI_clearBit(&s->shiftRegister, 2);
        Device_ioupdate();
    }
    printd("TOLV_IS_reset(): DDS reset done\n");
    // Reference, output source and clock come before the DDS set-up, because the chip is then
    // configured for a 3 GHz input that must already be there.
    TOLV_IS_3_setInternalReference100x1MHz(s);
    TOLV_IS_3_setOutputSourceDds(s);
    TOLV_IS_3_setDdsInputFrequency3GHz(s);
    printd("TOLV_IS_3_reset(): internal reference configuration\n");
    zrstuff_delay_us_spi(WAIT_1S);
    printd("TOLV_IS_3_reset(): DDS configuration\n");
    if (is3_addressed(s->dds.slave)) {
        AD9914_init(&s->dds, s->dds.slave);
        const ZrFrequency in = is3_freq(3'000'000'000), out = is3_freq(0);
        // Both frequencies have to be preset before the tuning word is calculated from them; the
        // word is then applied, and the DAC calibration comes last, after power-up.
        AD9914_presetInputFrequency(&s->dds, &in);
        AD9914_presetOutputFrequency(&s->dds, &out);
        AD9914_calculateFtw(&s->dds);
        AD9914_applyFtw(&s->dds);
        AD9914_powerUp(&s->dds);
        AD9914_enableProfileMode(&s->dds);
        Device_ioupdate();
        AD9914_calibrateDac(&s->dds);
    }
    const ZrFrequency f = is3_freq(100'000'000);
    TOLV_IS_3_setFrequency(s, &f, 1);
    return 0;
}

int TOLV_IS_3_setFtw(SynthBoard3State* s, uint64_t ftw)
{
    printd("TOLV_IS_3_setFtw()\n");
    if (!is3_addressed(s->dds.slave))
        return IS3_NOT_ON_BOARD;
    int rc = AD9914_setFtw(&s->dds, ftw);
    if (rc != 0)
        return rc;
    // Applying the preset also brings the update pulse that follows the new tuning word.
    TOLV_IS_3_applyPreset(s);
    return 0;
}

uint64_t TOLV_IS_3_getFtw(SynthBoard3State* s)
{
    printd("TOLV_IS_3_getFtw()\n");
    return AD9914_getFtw(&s->dds);
}

// ---- small getters and flags
IS_COMMON_OPS(TOLV_IS_3_, SynthBoard3State)

float TOLV_IS_3_getBoardTemp(SynthBoard3State*)
{
    return -1.0f;
}

int16_t TOLV_IS_3_selftest(SynthBoard3State*)
{
    printf("TOLV_IS_3_selftest()\n");
    return 0;
}

int TOLV_IS_3_enableFrequencyRounding(SynthBoard3State* s)
{
    // Only type 0 has the rounding flag; other types are refused and keep their value.
    if (type(s) != 0)
        return IS3_OUT_OF_RANGE;
    s->frequencyRounding = 1;
    return 0;
}

int TOLV_IS_3_disableFrequencyRounding(SynthBoard3State* s)
{
    if (type(s) != 0)
        return IS3_OUT_OF_RANGE;
    s->frequencyRounding = 0;
    return 0;
}

int TOLV_IS_3_isFrequencyRoundingEnabled(SynthBoard3State* s)
{
    return s->frequencyRounding;
}

// ---- diagnosis and prints
int TOLV_IS_3_setFN_DIAG(SynthBoard3State* s)
{
    // The switch positions highOutput uses from 4.5 GHz, with bit 14 set whatever rfOn says.
    // rfPath is not updated, so a later TOLV_IS_3_2A_disableRf still acts on the former path.
    is3_setBits(s, {15, 9, 14});
    is3_clearBits(s, {8, 5});
    TOLV_IS_3_applyPreset(s);
    TOLV_IS_3_printConfiguration(s);
    return 0;
}

void TOLV_IS_3_printConfiguration(SynthBoard3State* s)
{
    printd("  Reference: ");
    if (is3_bit(s, 12)) {
        if (is3_bit(s, 4))
            printd("EXT 10M -> ");
        else
            printd("LN 10M(%d) -> ", is3_bit(s, 10));
    }
    printd("100M -> x10 x6 -> 6 GHz\n");
    const double low = -1.0, high = -2.0;
    printd("  IS LOW: ");
    // A fractional plan above the direct DDS range leaves both bits clear and prints the last
    // branch; an integer plan outside band 0 leaves both set and prints the first.
    const bool dds = is3_bit(s, 13), vco = is3_bit(s, 22);
    if (dds && vco)
        printd("6 GHz -> DDS -> IS LOW (%.3f GHz)\n", low);
    else if (dds)
        printd("no IS LOW\n");
    else if (vco)
        printd("6 GHz -> VCO -> IS LOW (%.3f GHz)\n", low);
    else
        printd("6 GHz -> DDS -> VCO -> IS LOW (%.3f GHz)\n", low);
    printd("  IS HIGH: ");
    printd(vco ? "6 GHz -> VCO -> \n" : "6 GHz -> DDS -> VCO -> \n");
    if (is3_bit(s, 15))
        printd(" SW23(%d) -> <5G(%d%d) -> IS HIGH (%.3f GHz)\n", is3_bit(s, 15), is3_bit(s, 8), is3_bit(s, 5), high);
    else
        printd(" SW23(%d) -> >5G(%d%d) -> IS HIGH (%.3f GHz)\n", is3_bit(s, 15), is3_bit(s, 9), is3_bit(s, 14), high);
}

void TOLV_IS_3_printInfo(SynthBoard3State* s)
{
    printf("TOLV_IS_3: %p\n", static_cast<void*>(s));
    printf("\tcontains: \n");
    // Types below 6 get the heading alone; the chips listed below are printed from type 6 on.
    if (type(s) < 6)
        return;
    printf("\t\tsri: %p\n", static_cast<void*>(&s->shiftRegister));
    printf("\t\tad7940_ref: %p\n", static_cast<void*>(&s->refAdc));
    printf("\t\tad7940_vco: %p\n", static_cast<void*>(&s->vcoAdc));
    printf("\t\tad5643_ref: %p\n", static_cast<void*>(&s->refDac));
    printf("\t\tad8402_pll: %p\n", static_cast<void*>(&s->loopPot));
    printf("\t\tad9164_dds: %p\n", static_cast<void*>(&s->nco));
    printf("\n");
    SRI_printInfo(&s->shiftRegister);
    AD7940_printInfo(&s->refAdc);
    AD7940_printInfo(&s->vcoAdc);
    AD5643_printInfo(&s->refDac);
    AD8402_printInfo(&s->loopPot);
}
