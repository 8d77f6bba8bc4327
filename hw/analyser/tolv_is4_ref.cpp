// Board-4 synthesiser references and power: the reference modes with their
// switching sequences, the lock and readiness checks, the 100 MHz reference
// output, RF on/off by the plan's outputs, full and fast power-down,
// power-up, the reset path, the VCO and FM sensitivities, the temperature,
// the tuning word, the self test and the prints.
#include <cstdio>
#include <cstdlib>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_config.h"
#include "device/device_ioupdate.h"
#include "hw/analyser/tolv_is4.h"
#include "hw/analyser/tolv_is_shared.h"

namespace {
// Both delay calls take microseconds, so 100'000 is 100 ms; the waits below block the caller for
// their full length.
constexpr uint32_t WAIT_100MS = 100'000;
constexpr uint32_t WAIT_1S = 1'000'000;
constexpr uint32_t WAIT_DDS_INPUT_US = 4000;

// The loop pre-steering DAC has no address on this board: its steps drop
// out, the waits stay.
void lockDacMode(SynthBoard4State* s, uint32_t mode)
{
    if (is4_addressed(s->lockDac.slave))
        AD5640_setOpMode(&s->lockDac, mode);
}

void lockDacCode(SynthBoard4State* s, uint32_t code)
{
    if (is4_addressed(s->lockDac.slave))
        AD5640_setValue(&s->lockDac, code);
}

// The loop-DAC sequence; with prints, a reading of the reference loop
// after each wait.
void loopDacSequence(SynthBoard4State* s, bool prints)
{
    // Two codes are written in mode 0, each held for 100 ms, and mode 3 follows with a last 100
    // ms. The sequence therefore blocks for 300 ms even when the DAC has no address, because only
    // the writes are skipped.
    lockDacMode(s, 0);
    lockDacCode(s, 7400);
    zrstuff_delay_us(WAIT_100MS);
    if (prints)
        printd("TOLV_IS_2CD_setFrequency(): LOW Vtune VCO Loop: %u\n", unsigned(is4_read(&s->refAdc)));
    lockDacCode(s, 9000);
    zrstuff_delay_us(WAIT_100MS);
    if (prints)
        printd("TOLV_IS_2CD_setFrequency(): High Vtune VCO Loop: %u\n", unsigned(is4_read(&s->refAdc)));
    lockDacMode(s, 3);
    zrstuff_delay_us(WAIT_100MS);
    if (prints)
        printd("TOLV_IS_2CD_setFrequency(): Vtune VCO Loop: %u\n", unsigned(is4_read(&s->refAdc)));
}

// The window of the LN and external modes' check: a reading above 100,
// then one below 16000 (not taken when the first fails).
bool refLoopInWindow(SynthBoard4State* s)
{
    // Each comparison takes its own reading, so the two limits may be judged on different values.
    // Both limits are exclusive: 100 fails and 101 passes, 16000 fails and 15999 passes. The value
    // the callers print is yet another reading and can differ from those tested.
    return is4_read(&s->refAdc) > 100 && is4_read(&s->refAdc) < 16000;
}

// Mode 3 is skipped when already recorded, unless forced. After a full power-down the record can
// still say 3 while the oscillators are off, and that is the case powerUp forces. The run blocks
// for about 400 ms: one wait here and three in loopDacSequence. The result is 0 whether or not the
// loop passes the window, so the outcome is only printed.
int lnReference(SynthBoard4State* s, bool forced)
{
    if (s->referenceMode == 3 && !forced)
        return 0;
    TOLV_IS_4_selectReference_Standard(s);
    printd("TOLV_IS_4_2A_setInternalReference100MhzPllX10()   ---> LN\n");
    // The mode is recorded before the hardware steps and stays recorded when the window check
    // fails. Another unforced call then returns at once; repeating the sequence takes forced, or a
    // change to another mode first.
    s->referenceMode = 3;
    TOLV_IS_4_enableOCXO10M(s);
    TOLV_IS_4_selectReference_LN(s);
    TOLV_IS_4_enableOCXO100M(s);
    TOLV_IS_4_applyPreset(s);
    zrstuff_delay_us_spi(WAIT_100MS);
    // The auxiliary 100 MHz path is enabled only after the main one has had its 100 ms, and the LN
    // selection and the preset are then applied a second time.
    TOLV_IS_4_enableOCXO100M_Aux(s);
    TOLV_IS_4_selectReference_LN(s);
    TOLV_IS_4_applyPreset(s);
    loopDacSequence(s, false);
    if (refLoopInWindow(s))
        printd("TOLV_IS_4_2A_setInternalReference100MhzPllX10(): VCO locked, ADC %u\n", unsigned(is4_read(&s->refAdc)));
    else
        printd("TOLV_IS_4_2A_setInternalReference100MhzPllX10(): ERRROR: VCO unlocked, ADC %u\n",
               unsigned(is4_read(&s->refAdc)));
    TOLV_IS_4_applyPreset(s);
    return 0;
}

// Mode 4 follows the same skip rule as lnReference, but the waits lie differently: 100 ms after
// the source is selected, 100 ms after the 100 MHz paths are enabled, then the 300 ms of the DAC
// sequence, about 500 ms in all. Here too 0 is returned whatever the window check finds.
int externalReference(SynthBoard4State* s, bool forced)
{
    if (s->referenceMode == 4 && !forced)
        return 0;
    s->referenceMode = 4;
    printd("TOLV_IS_2CDE_3A_setExternalReference10Mhz()\n");
    TOLV_IS_4_enableOCXO10M(s);
    TOLV_IS_4_selectReference_External(s);
    TOLV_IS_4_applyPreset(s);
    zrstuff_delay_us_spi(WAIT_100MS);
    // Unlike the LN sequence, both 100 MHz paths are switched on together, once the external
    // source has had its first 100 ms.
    TOLV_IS_4_enableOCXO100M(s);
    TOLV_IS_4_enableOCXO100M_Aux(s);
    TOLV_IS_4_selectReference_External(s);
    TOLV_IS_4_applyPreset(s);
    zrstuff_delay_us_spi(WAIT_100MS);
    loopDacSequence(s, true);
    if (refLoopInWindow(s))
        printd("TOLV_IS_2CD_setExternalReference10MhzPllX10(): OCXO locked, ADC %u\n", unsigned(is4_read(&s->refAdc)));
    else
        printd("TOLV_IS_2CD_setInternalReference100MhzPllX10(): OXCO unlocked, ADC %u\n",
               unsigned(is4_read(&s->refAdc)));
    TOLV_IS_4_applyPreset(s);
    return 0;
}

// The amplifiers of an output path: 0 LF, 1 and 2 HF, 3 and 4 both.
void rfSwitch(SynthBoard4State* s, bool on)
{
    // Path 3 passes both tests below and switches both amplifiers, path 2 passes only the second
    // and switches HF alone. A value outside 0 to 4 passes neither and leaves the amplifiers as
    // they are.
    const int path = s->rfPath;
    if (path == 0 || path == 3 || path == 4)
        on ? TOLV_IS_4_2A_enableLFAmp(s) : TOLV_IS_4_2A_disableLFAmp(s);
    if (path >= 1 && path <= 4)
        on ? TOLV_IS_4_2A_enableHFAmp(s) : TOLV_IS_4_2A_disableHFAmp(s);
}

// The fast form leaves the oscillators and the reference selection alone, so a later power-up need
// not run the reference sequence again. Both forms set the dividers to 0, which is why powerUp has
// to end with a new setFrequency.
void powerDown(SynthBoard4State* s, bool full)
{
    TOLV_IS_4_2A_disableLFAmp(s);
    TOLV_IS_4_2A_disableHFAmp(s);
    TOLV_IS_4_disablePFDAmplifier(s);
    if (full) {
        TOLV_IS_4_disableOCXO10M(s);
        TOLV_IS_4_disableOCXO100M(s);
        TOLV_IS_4_disableOCXO100M_Aux(s);
        TOLV_IS_4_disableOCXO100M_Out(s);
        TOLV_IS_4_selectReference_NONE(s);
    }
    TOLV_IS_4_setPFDDivider(s, 0, 0);
    TOLV_IS_4_2C_setRfVcoDivider(s, 0);
    TOLV_IS_4_disableVCOPFD(s);
    TOLV_IS_4_applyPreset(s);
    // The preset is applied before the NCO is powered down and once more after it; only the NCO
    // step depends on the part having a bus address.
    if (is4_addressed(s->nco.slave))
        AD9164_powerDown(&s->nco);
    TOLV_IS_4_applyPreset(s);
}
}  // namespace

// The mode already stored in the state is run again, so forced decides everything for 3 and 4:
// without it their early return always applies here. Modes 0 and 1 ignore forced and run in full
// on each call. A stored value without a case does nothing and returns 0.
int is4_runReferenceMode(SynthBoard4State* s, bool forced)
{
    switch (s->referenceMode) {
    case 0:
        return TOLV_IS_4_setInternalReference10x10MHz(s);
    case 1:
        return TOLV_IS_4_2A_setInternalReference100MhzX10(s);
    case 3:
        return lnReference(s, forced);
    case 4:
        return externalReference(s, forced);
    default:
        return 0;
    }
}

// ---- reference modes
int TOLV_IS_4_2A_setInternalReference100MhzX10(SynthBoard4State* s)
{
    s->referenceMode = 1;
    TOLV_IS_4_disableOCXO10M(s);
    TOLV_IS_4_selectReference_Standard(s);
    TOLV_IS_4_enableOCXO100M(s);
    TOLV_IS_4_selectReference_Standard(s);
    TOLV_IS_4_disableOCXO100M_Aux(s);
    TOLV_IS_4_applyPreset(s);
    return 0;
}

// This records mode 1 just as the X10 variant does, so the two cannot be told apart afterwards:
// is4_runReferenceMode repeats the X10 sequence, which also disables the auxiliary 100 MHz path.
int TOLV_IS_4_setInternalReference100x1MHz(SynthBoard4State* s)
{
    s->referenceMode = 1;
    TOLV_IS_4_selectReference_Standard(s);
    TOLV_IS_4_disableOCXO10M(s);
    TOLV_IS_4_enableOCXO100M(s);
    TOLV_IS_4_applyPreset(s);
    return 0;
}

int TOLV_IS_4_setInternalReference10x10MHz(SynthBoard4State* s)
{
    s->referenceMode = 0;
    TOLV_IS_4_selectReference_LN(s);
    TOLV_IS_4_enableOCXO10M(s);
    TOLV_IS_4_disableOCXO100M(s);
    TOLV_IS_4_applyPreset(s);
    return 0;
}

// Unforced, so it returns at once when mode 3 is already recorded.
int TOLV_IS_4_2A_setInternalReference100MhzPllX10(SynthBoard4State* s)
{
    return lnReference(s, false);
}

int TOLV_IS_4_2C_setInternalReferenceEXT10Mhz(SynthBoard4State* s)
{
    return externalReference(s, false);
}

int TOLV_IS_4_2A_setInternalReference10MhzX100(SynthBoard4State*)
{
    return IS4_NOT_ON_BOARD;
}

int TOLV_IS_4_2A_setInternalReference1Ghz(SynthBoard4State*)
{
    return IS4_NOT_ON_BOARD;
}

// ---- lock and readiness
int TOLV_IS_4_2C_checkInternalReferencePhaseLock(SynthBoard4State* s)
{
    // The outcome is read from referenceLocked, not from the return value, which is 0 in either
    // case.
    is_checkReferenceLock(s, "TOLV_IS_4_checkLock", is4_read);
    return 0;
}

int TOLV_IS_4_2C_isInternalReferencePhaseLocked(SynthBoard4State* s)
{
    // Modes other than 3 and 4 give 0 without a measurement, so 0 does not by itself mean that a
    // loop has lost lock.
    if (s->referenceMode != 3 && s->referenceMode != 4)
        return 0;
    TOLV_IS_4_2C_checkInternalReferencePhaseLock(s);
    return s->referenceLocked;
}

int TOLV_IS_4_isInternalReferenceReady(SynthBoard4State* s)
{
    // Only modes 0 and 3 are measured; the others report ready at once, without the one-second
    // wait.
    if (s->referenceMode != 0 && s->referenceMode != 3)
        return 1;
    const int a1 = is4_read(&s->refAdc);
    zrstuff_delay_us(WAIT_1S);
    const int a2 = is4_read(&s->refAdc);
    printd("   -> before: %d, now: %d -> difference: %d\n", a1, a2, std::abs(a1 - a2));
    // Only the second reading has to lie in 6001 to 9499, and it may differ from the first by at
    // most 99. Readings of 5990 then 6010 pass, while 7000 then 7100 fail on the difference.
    return a2 >= 6001 && a2 <= 9499 && std::abs(a2 - a1) < 100;
}

uint16_t TOLV_IS_4_getReferenceExternalTuning(SynthBoard4State* s)
{
    return is4_read(&s->extTuningAdc);
}

// ---- reference output
int TOLV_IS_4_2E_updateRefOut(SynthBoard4State* s)
{
    // The flag is the request and this function carries it to the hardware, so enable and disable
    // store it first and then call here.
    if (s->refOutEnabled) {
        TOLV_IS_4_enableOCXO100M_Out(s);
        TOLV_IS_4_applyPreset(s);
        printd("TOLV_IS_4_enableRefOut\n");
    } else {
        TOLV_IS_4_disableOCXO100M_Out(s);
        printd("TOLV_IS_4_disableRefOut\n");
        TOLV_IS_4_applyPreset(s);
    }
    return 0;
}

int TOLV_IS_4_enableRefOut(SynthBoard4State* s)
{
    s->refOutEnabled = 1;
    return TOLV_IS_4_2E_updateRefOut(s);
}

int TOLV_IS_4_disableRefOut(SynthBoard4State* s)
{
    s->refOutEnabled = 0;
    return TOLV_IS_4_2E_updateRefOut(s);
}

int TOLV_IS_4_isRefOutEnabled(SynthBoard4State* s)
{
    // The stored request is returned; nothing is read from the board.
    return s->refOutEnabled;
}

int TOLV_IS_4_setOutputSourceDds(SynthBoard4State* s)
{
    return TOLV_IS_4_applyPreset(s);
}

int TOLV_IS_4_setOutputSourceOcxo10MHz(SynthBoard4State* s)
{
    return TOLV_IS_4_applyPreset(s);
}

// ---- RF
int TOLV_IS_4_2A_enableRf(SynthBoard4State* s)
{
    s->rfOn = 1;
    rfSwitch(s, true);
    return 0;
}

int TOLV_IS_4_2A_disableRf(SynthBoard4State* s)
{
    s->rfOn = 0;
    rfSwitch(s, false);
    return 0;
}

// rfPath is not consulted, so both amplifiers go off even if the path has changed since RF was
// enabled.
int TOLV_IS_4_2A_disableRfAllBands(SynthBoard4State* s)
{
    s->rfOn = 0;
    TOLV_IS_4_2A_disableLFAmp(s);
    TOLV_IS_4_2A_disableHFAmp(s);
    return 0;
}

// ---- power
int TOLV_IS_4_fullPowerDown(SynthBoard4State* s)
{
    powerDown(s, true);
    // The references are off now whatever referenceMode says.
    s->referencesOff = 1;
    return 0;
}

// referencesOff is not set here, so a following powerUp runs unforced and modes 3 and 4 skip their
// sequences.
int TOLV_IS_4_3A_fastPowerDown(SynthBoard4State* s)
{
    powerDown(s, false);
    return 0;
}

int TOLV_IS_4_powerUp(SynthBoard4State* s)
{
    // Taken before the reference runs and cleared only afterwards. The reference comes first, then
    // the stored frequency and band are set again; the return value is that of setFrequency alone.
    const bool forced = s->referencesOff != 0;
    is4_runReferenceMode(s, forced);
    s->referencesOff = 0;
    return TOLV_IS_4_setFrequency(s, &s->frequency, s->dutBand);
}

int TOLV_IS_4_setDdsInputFrequency3GHz(SynthBoard4State* s)
{
    s->ddsInputSelect = 0;
    TOLV_IS_4_selectReference_Standard(s);
    zrstuff_delay_us_spi(WAIT_DDS_INPUT_US);
    return 0;
}

// The order is DDS reset, IO update, reference, DDS input, one second of settling, then 100 MHz in
// band 1. The board leaves in reference mode 1 whatever mode was recorded before, and the result
// of setFrequency is not passed on.
int TOLV_IS_4_reset(SynthBoard4State* s)
{
    printd("TOLV_IS_4_reset(): DDS reset...\n");
    TOLV_IS_4_pulseReset(s);
    Device_ioupdate();
    printd("TOLV_IS_4_reset(): DDS reset done\n");
    TOLV_IS_4_setInternalReference100x1MHz(s);
    TOLV_IS_4_applyPreset(s);
    TOLV_IS_4_setDdsInputFrequency3GHz(s);
    printd("TOLV_IS_4_reset(): internal reference configuration\n");
    zrstuff_delay_us_spi(WAIT_1S);
    printd("TOLV_IS_4_reset(): DDS configuration\n");
    const ZrFrequency f = is4_freq(100'000'000);
    TOLV_IS_4_setFrequency(s, &f, 1);
    return 0;
}

// ---- sensitivities, reference and planning queries
IS_COMMON_OPS(TOLV_IS_4_, SynthBoard4State)

// ---- temperature, tuning word, self test, prints
float TOLV_IS_4_getBoardTemp(SynthBoard4State* s)
{
    return TC77_getTemperature(&s->tempSensor);
}

int TOLV_IS_4_setFtw(SynthBoard4State* s, uint64_t word)
{
    printd("TOLV_IS_4_setFtw()\n");
    // The board's AD9914 record was never given a bus address.
    if (!is4_addressed(s->dds.slave))
        return IS4_NOT_ON_BOARD;
    // The preset is applied only when the driver accepted the word; otherwise its error code goes
    // back unchanged.
    const int rc = AD9914_setFtw(&s->dds, word);
    if (rc == 0)
        TOLV_IS_4_applyPreset(s);
    return rc;
}

uint64_t TOLV_IS_4_getFtw(SynthBoard4State* s)
{
    printd("TOLV_IS_4_getFtw()\n");
    return AD9914_getFtw(&s->dds);
}

int16_t TOLV_IS_4_selftest(SynthBoard4State*)
{
    printd("TOLV_IS_4_selftest() -> implement\n");
    return 0;
}

int TOLV_IS_4_setFN_DIAG(SynthBoard4State*)
{
    return IS4_NOT_ON_BOARD;
}

void TOLV_IS_4_printConfiguration(SynthBoard4State*) {}

// The output goes through printf, not the debug printer. The NCO is listed by address only, while
// the other listed parts also print their own details below.
void TOLV_IS_4_printInfo(SynthBoard4State* s)
{
    printf("TOLV_IS_4: %p\n", static_cast<void*>(s));
    printf("\tcontains: \n");
    printf("\t\tsri: %p\n", static_cast<void*>(&s->shiftRegister));
    printf("\t\tad7940_ref: %p\n", static_cast<void*>(&s->refAdc));
    printf("\t\tad7940_vco: %p\n", static_cast<void*>(&s->vcoAdc));
    printf("\t\tad5643_ref: %p\n", static_cast<void*>(&s->refDac));
    printf("\t\tad8402_pll: %p\n", static_cast<void*>(&s->loopPot));
    printf("\t\tad9162_dds: %p\n", static_cast<void*>(&s->nco));
    printf("\n");
    SRI_printInfo(&s->shiftRegister);
    AD7940_printInfo(&s->refAdc);
    AD7940_printInfo(&s->vcoAdc);
    AD5643_printInfo(&s->refDac);
    AD8402_printInfo(&s->loopPot);
}
