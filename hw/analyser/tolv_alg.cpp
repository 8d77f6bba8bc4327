// Analog board core: the revision table, the entry points and dispatchers,
// start-up, the record and path printouts, the operations the board does
// not have, and the control register's small helpers.
#include "hw/analyser/tolv_alg.h"

#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "hw/analyser/tolv_alg_revision.h"

// Gives each board operation one shared body, an alg_ function that takes a revision table and the
// board's state, and routes calls to it. The version stored in the board picks the table: ALG_4A
// for 0, ALG_4B for the rest. TOLV_ALG_init therefore has to run first, since it stores that
// version before it brings up the register and the chips. Switch settings live in the image inside
// s.sri: the bit helpers at the end write it, and the path printout decodes it. Operations the
// board lacks answer a fixed code and leave the state alone.
const AlgRevision ALG_4A = {
    .name = "TOLV_ALG_4A",
    .bandBase = 1'500'000'000,
    .clampOffset = 6.94,
    .clampSpan = 29.98,
    .clampTop = 1023.0,
    .supplyFloor = -6.5,
    .sw4Pair = false,
    .sw4CounterDirect = {1, {algClear(63)}},
    .sw4CounterDivided = {1, {algSet(63)}},
    .sw6Mix4 = {1, {algClear(65)}},
    .sw6Mix3 = {2, {algClear(64), algSet(65)}},
    .sw6Mix1 = {2, {algSet(64), algSet(65)}},
    .clearsIfMux27 = true,
    .drivesIfMux21 = false,
    .followsDutPath = false,
    .tellsPaths = false,
};

// Here SW4 is a pair of bits (sw4Pair), so both counter lists write 62 and 63: direct is 1|0,
// divided is 0|0. ALG_4A tells the two apart by bit 63 alone. The SW6 codes differ as well: mixer
// 3 is 64|65 = 1|1 here but 0|1 in ALG_4A, so a bit list must come from the table of the board at
// hand.
const AlgRevision ALG_4B = {
    .name = "TOLV_ALG_4B",
    .bandBase = 900'000'000,
    .clampOffset = 6.05,
    .clampSpan = 28.03,
    .clampTop = 1024.0,
    .supplyFloor = -5.5,
    .sw4Pair = true,
    .sw4CounterDirect = {2, {algSet(62), algClear(63)}},
    .sw4CounterDivided = {2, {algClear(62), algClear(63)}},
    .sw6Mix4 = {2, {algClear(64), algSet(65)}},
    .sw6Mix3 = {2, {algSet(64), algSet(65)}},
    .sw6Mix1 = {2, {algClear(64), algClear(65)}},
    .clearsIfMux27 = false,
    .drivesIfMux21 = true,
    .followsDutPath = true,
    .tellsPaths = true,
};

// ---- entry points of both revisions and the dispatchers
#define ALG_REV(ret, name, params, args)                                 \
    ret TOLV_ALG_4A_##name(AnalogBoardState* s ALG_WITH params)          \
    {                                                                    \
        return alg_##name(ALG_4A, *s ALG_WITH args);                     \
    }                                                                    \
    ret TOLV_ALG_4B_##name(AnalogBoardState* s ALG_WITH params)          \
    {                                                                    \
        return alg_##name(ALG_4B, *s ALG_WITH args);                     \
    }
// One line of the .def file yields three functions: the 4A and 4B entry points, which take the
// bare state, and the dispatcher, which takes the board. A new operation thus needs an alg_ body
// with the table and the state as its first two parameters.
#define ALG_OP(ret, name, params, args)                                          \
    ALG_REV(ret, name, params, args)                                             \
    ret TOLV_ALG_##name(AnalogBoard* board ALG_WITH params)                      \
    {                                                                            \
        return board->version == 0 ? TOLV_ALG_4A_##name(&board->state ALG_WITH args) \
                                   : TOLV_ALG_4B_##name(&board->state ALG_WITH args); \
    }
// For operations without a 4A entry point. On a version 0 board the dispatcher returns ret(), the
// zero value of the return type, and the state is not touched; an int result of 0 therefore does
// not prove that anything was done.
#define ALG_OP_4B(ret, name, params, args)                        \
    ret TOLV_ALG_4B_##name(AnalogBoardState* s ALG_WITH params)   \
    {                                                             \
        return alg_##name(ALG_4B, *s ALG_WITH args);              \
    }                                                             \
    ret TOLV_ALG_##name(AnalogBoard* board ALG_WITH params)       \
    {                                                             \
        if (board->version == 0)                                  \
            return ret();                                         \
        return TOLV_ALG_4B_##name(&board->state ALG_WITH args);   \
    }
#include "hw/analyser/tolv_alg_revision.def"
#undef ALG_OP_4B
#undef ALG_OP
#undef ALG_REV

// ---- start-up
int TOLV_ALG_init(AnalogBoard* board, int channel, uint32_t version)
{
    printd("TOLV_ALG_init()\n");
    // Stored before anything else because the other dispatchers choose their revision by it. This
    // one is written by hand as it also has to take the version in.
    board->version = version;
    return version == 0 ? TOLV_ALG_4A_init(&board->state, channel) : TOLV_ALG_4B_init(&board->state, channel);
}

// Fills fields of the record and writes no register bit or chip, so it can run before SRI_init.
// Fields it does not name, such as operationMode, counterOn and dutTuneVoltage, keep what the
// record held.
void alg_setDefaults(const AlgRevision& r, AnalogBoardState& s)
{
    printd("%s_setDefaults() \n", r.name);
    s.dutFrequency = ZrFrequency{100'000'000, 0};
    s.lowBandThreshold = 0;
    s.counterPrescaler = 1;
    s.autoPrescalerOn = 1;
    // A value alg_setCounter cannot produce (it stores 1, 4, 16 or 32), so 64 marks a divider that
    // has not been set yet.
    s.counterDivider = 64;
    s.ifGainDb = 0;
    s.loopVddLimitInt = 5.0;
    s.loopVssLimitInt = 0.0;
    s.loopVddLimitExt = 5.0;
    s.loopVssLimitExt = 0.0;
    s.referenceInternal = 1;
    s.referencePath = 0;
    s.dutPath = DUT_HIGH;
    s.tuneSource = 1;
    s.tuneLoad = 3;
    // Differs from tuneLoad on purpose of the record: load 3 is wanted, while no load counts as
    // switched yet.
    s.tuneLoadApplied = 0;
}

// Works from the bottom up: chip selects, defaults, control register, chips, and last the board
// operations that need all of these. Moving a board operation further up would make it use a
// register or chip that has not been initialised.
int alg_init(const AlgRevision& r, AnalogBoardState& s, int channel)
{
    // Any channel other than 1 gets channel A's base. The chip selects below are offsets from it:
    // pots 3 and 4 sit at 164 on channel A and at 180 on channel B.
    s.spiBase = channel == 1 ? 176 : 160;
    alg_setDefaults(r, s);
    printd("TOLV_ALG_init(): version %s\n", r.name);

    SRI_init(&s.sri, s.spiBase, nullptr, ALG_BYTES);
    // The start-up levels are collected as presets and handed over by one SRI_applyPreset, instead
    // of bit by bit as alg_set does it.
    static constexpr uint32_t PRESET_ON[] = {0, 23, 30, 47, 36, 37, 41};
    for (uint32_t bit : PRESET_ON)
        SRI_presetSetBit(&s.sri, bit);
    SRI_presetClearBit(&s.sri, 17);
    SRI_applyPreset(&s.sri);
    alg_wait();

    AD7940_init(&s.ad7940_dut_pd, s.spiBase + 1, 0);
    AD7940_init(&s.ad7940_tune, s.spiBase + 6, 0);
    AD5293_init(&s.ad5293_pot1_lf, s.spiBase + 5, 2);
    AD5293_init(&s.ad5293_pot2_lf, s.spiBase + 5, 2);
    AD5293_init(&s.ad5293_pot3_aq, s.spiBase + 4, 2);
    AD5293_init(&s.ad5293_pot4_aq, s.spiBase + 4, 2);
    AD5293_init(&s.ad5293_pot5_clamp_pos, s.spiBase + 3, 0);
    AD5293_init(&s.ad5293_pot6_clamp_neg, s.spiBase + 3, 0);
    AD5760_init(&s.ad5760_dut_vtune, s.spiBase + 7);
    AD5643_init(&s.ad5643_pulse_th_amp_control, s.spiBase + 2);
    DAT31_initChipSelect(&s.dat31_dut_dat_lsb, s.spiBase + 8);
    ADRF57X0_init(&s.adrf5720_dut_dat_usb_lm, s.spiBase + 9);

    // The two pots of a pair were given the same chip select above, so they are linked as a chain
    // before the enable commands below are issued to them.
    AD5293_daisyChain(&s.ad5293_pot1_lf, &s.ad5293_pot2_lf);
    AD5293_daisyChain(&s.ad5293_pot3_aq, &s.ad5293_pot4_aq);
    AD5293_daisyChain(&s.ad5293_pot5_clamp_pos, &s.ad5293_pot6_clamp_neg);
    for (Ad5293Chip* pot : {&s.ad5293_pot1_lf, &s.ad5293_pot2_lf, &s.ad5293_pot3_aq, &s.ad5293_pot4_aq,
                            &s.ad5293_pot5_clamp_pos, &s.ad5293_pot6_clamp_neg})
        AD5293_enableSpiControl(pot);

    AD5760_setOutputDac(&s.ad5760_dut_vtune);
    // The voltage is the one already in the record when alg_init was called; alg_setDefaults does
    // not set it.
    alg_setDutTuneVout(r, s, s.dutTuneVoltage);
    AD5643_setOperatingMode(&s.ad5643_pulse_th_amp_control, 0, 0);
    AD5643_setOperatingMode(&s.ad5643_pulse_th_amp_control, 0, 1);
    AD5643_setValue(&s.ad5643_pulse_th_amp_control, 4000, 0);

    alg_enablePULSE(r, s, 0);
    alg_applyTuneMux(r, s);
    alg_wait();
    // Flag and bit 26 change together, so that the record agrees with the register.
    s.dutTuneVoltageOn = 0;
    alg_clear(s, 26);
    alg_setRefInternal(r, s);
    alg_disablePreamplifier(r, s);
    return 0;
}

// ---- printouts
void alg_printInfo(const AlgRevision& r, AnalogBoardState& s)
{
    printf("%s: %p\n", r.name, static_cast<void*>(&s));
    printf("\tcontains: \n");
    const struct {
        const char* name;
        const void* member;
    } members[] = {
        {"sri", &s.sri},
        {"ad5293_pot1_lf", &s.ad5293_pot1_lf},
        {"ad5293_pot2_lf", &s.ad5293_pot2_lf},
        {"ad5293_pot3_aq", &s.ad5293_pot3_aq},
        {"ad5293_pot4_aq", &s.ad5293_pot4_aq},
        {"ad5293_pot5_clamp_pos", &s.ad5293_pot5_clamp_pos},
        {"ad5293_pot6_clamp_neg", &s.ad5293_pot6_clamp_neg},
        {"ad5760_dut_vtune", &s.ad5760_dut_vtune},
        {"ad7940_tune", &s.ad7940_tune},
        {"ad7940_dut_pd", &s.ad7940_dut_pd},
        {"ad5643_pulse_th_amp_control", &s.ad5643_pulse_th_amp_control},
        {"dat31_dut_dat_lsb", &s.dat31_dut_dat_lsb},
        {"adrf5720_dut_dat_usb_lm", &s.adrf5720_dut_dat_usb_lm},
    };
    for (const auto& m : members)
        printf("\t\t%s: %p\n", m.name, m.member);
    SRI_printInfo(&s.sri);
    for (const Ad5293Chip* pot : {&s.ad5293_pot1_lf, &s.ad5293_pot2_lf, &s.ad5293_pot3_aq, &s.ad5293_pot4_aq,
                                  &s.ad5293_pot5_clamp_pos, &s.ad5293_pot6_clamp_neg})
        AD5293_printInfo(pot);
    AD7940_printInfo(&s.ad7940_tune);
    AD7940_printInfo(&s.ad7940_dut_pd);
    AD5760_printInfo(&s.ad5760_dut_vtune);
    AD5643_printInfo(&s.ad5643_pulse_th_amp_control);
    DAT31_printInfo(&s.dat31_dut_dat_lsb);
}

namespace {
// "|%d|%d" of two bits of the image.
int bitOf(const AnalogBoardState& s, uint32_t n)
{
    return alg_bit(s, n) ? 1 : 0;
}

// Reports LO1 as connected when both SW6 bits match the pair the mixer needs. For MIX4, which
// wants 0|1, an image with 64 = 0 and 65 = 1 prints "LO1 internal"; 1|1 prints "nothing
// connected!".
void printLo1(const AnalogBoardState& s, const char* mixer, int want64, int want65)
{
    const int b64 = bitOf(s, 64), b65 = bitOf(s, 65);
    if (b64 == want64 && b65 == want65)
        printd("    %s: SW6[%d|%d] -> LO1 internal\n", mixer, b64, b65);
    else
        printd("    %s: SW6[%d|%d] -> nothing connected!\n", mixer, b64, b65);
}
}  // namespace

// Decodes the switches from the register image and does not consult dutPath, so it shows what was
// last written to the switches even where the recorded path says something else.
void alg_printPathInfo(const AlgRevision&, AnalogBoardState& s)
{
    const int sw1 = bitOf(s, 67), sw2a = bitOf(s, 68), sw2b = bitOf(s, 69);
    printd("  DUT Path: SW1[%d]", sw1);
    // With SW1 and both SW2 bits at 0 the signal goes to MIX5, which has an external LO and
    // bypasses SW3 and SW4, hence the early return. It also means that the last branch of the SW2
    // chain below can only be 1|1.
    if (sw1 == 0 && sw2a == 0 && sw2b == 0) {
        printd(" -> SW2[%d|%d] (0-24G) -> MIX5 (ext 2.2-18G) -> SW_IFMUX[%d|%d]\n", 0, 0, bitOf(s, 27), bitOf(s, 21));
        printd("  Reference Path:\n");
        printd("    MIX5: LO1 external\n");
        return;
    }
    // The mixers on the path, each with its LO line below.
    bool mix1 = false, mix2 = false, mix3 = false, mix4 = false;
    // SW1 decides alone: once it is set, the SW2 bits no longer matter to the path.
    if (sw1) {
        printd(" -> MIX4 (20-40G)");
        mix4 = true;
    } else if (sw2a == 1 && sw2b == 0) {
        printd(" -> SW2[%d|%d] (0-24G) -> NO MIX (0-24G)", 1, 0);
    } else if (sw2a == 0 && sw2b == 1) {
        printd(" -> SW2[%d|%d] (0-24G) -> MIX1 (2-4.5G)", 0, 1);
        mix1 = true;
    } else {
        printd(" -> SW2[%d|%d] (0-24G) -> MIX3 (4.5-20G)", 1, 1);
        mix3 = true;
    }
    // The pairs are read as ALG_4B writes them: 1|0 is its direct counter list and 0|0 its divided
    // one. Of the two with bit 63 set, 0|1 is the direct IF and 1|1 goes through MIX2.
    const int sw4a = bitOf(s, 62), sw4b = bitOf(s, 63);
    printd(" -> SW3[%d|%d] -> SW4[%d|%d]", bitOf(s, 70), bitOf(s, 71), sw4a, sw4b);
    if (sw4a == 0 && sw4b == 0) {
        printd(" -> CNT_DIV -> SEL_DUT_SRC[%d] -> Counter\n", bitOf(s, 17));
    } else if (sw4a == 1 && sw4b == 0) {
        printd(" -> CNT_DIR -> SEL_DUT_SRC[%d] -> Counter\n", bitOf(s, 17));
    } else if (sw4a == 0) {
        printd(" -> IF_DIR -> SW_IF_MUX[%d|%d]\n", bitOf(s, 27), bitOf(s, 21));
    } else {
        printd(" -> MIX2 -> SW_IF_MUX[%d|%d]\n", bitOf(s, 27), bitOf(s, 21));
        mix2 = true;
    }
    printd("  Reference Path:\n");
    // At most one of MIX1, MIX3 and MIX4 is on the path; MIX2 may follow any of them and then adds
    // a second LO line.
    if (mix1)
        printLo1(s, "MIX1", 0, 0);
    if (mix3)
        printLo1(s, "MIX3", 1, 1);
    if (mix4)
        printLo1(s, "MIX4", 0, 1);
    if (mix2)
        printd(alg_bit(s, 19) ? "    MIX2: LO2 external\n" : "    MIX2: LO2 internal\n");
}

// ---- what every version answers alike
int TOLV_ALG_getDeviceStatus(AnalogBoard*)
{
    return 0;
}

int TOLV_ALG_setOpenMode(AnalogBoard*)
{
    return 0;
}

int TOLV_ALG_isFMDiscriminatorEnabled(AnalogBoard*)
{
    return 0;
}

ZrFrequency TOLV_ALG_getFrequencyMin(AnalogBoard*)
{
    return ZrFrequency{900'000, 0};
}

ZrFrequency TOLV_ALG_getFrequencyMax(AnalogBoard*)
{
    // In whole hertz, 43 GHz does not fit into 32 bits, so callers must keep the integer part in a
    // 64-bit type.
    return ZrFrequency{43'000'000'000, 0};
}

// The capacitor list by version: 4D has its own capacitors.
int TOLV_ALG_getLoopCListStr(AnalogBoard* board, char* text)
{
    // The caller's buffer must hold 48 bytes, and the text fills it exactly: each value takes 11
    // characters (4.7e-7 becomes 0.000000470), four of them make 44, plus three commas and the
    // terminator. A capacitor of 10 or more, or another digit, would be cut off.
    if (board->version >= 3)
        snprintf(text, 48, "%.9f,%.9f,%.9f,%.9f", 4.7e-7, 1e-6, 4.7e-6, 3e-5);
    else
        snprintf(text, 48, "%.9f,%.9f,%.9f,%.9f", 1e-8, 4.7e-8, 2.2e-6, 9.4e-6);
    return 0;
}

// What the board does not have: -241, nothing changed (an output is left
// as it was).
int TOLV_ALG_setRefExternalAttAMP(AnalogBoard*)
{
    return ALG_NOT_ON_BOARD;
}

int TOLV_ALG_setPrescalerThresholdFrequency(AnalogBoard*, uint32_t)
{
    return ALG_NOT_ON_BOARD;
}

int TOLV_ALG_enableFMDiscriminator(AnalogBoard*)
{
    return ALG_NOT_ON_BOARD;
}

int TOLV_ALG_disableFMDiscriminator(AnalogBoard*)
{
    return ALG_NOT_ON_BOARD;
}

int TOLV_ALG_getOffsetAdcValue(AnalogBoard*, int16_t*)
{
    return ALG_NOT_ON_BOARD;
}

#define ALG_STUB(name)                \
    int TOLV_ALG_##name(AnalogBoard*) \
    {                                 \
        return ALG_NOT_ON_BOARD;      \
    }
ALG_STUB(setCalibrationDriverVout)
ALG_STUB(setRefTuneSourceNone)
ALG_STUB(setRefTuneLoadIntExt)
ALG_STUB(setRefExtAttenuation)
ALG_STUB(setDUT_RFinDirect)
ALG_STUB(setDUT_RFinAmp)
ALG_STUB(setDUT_RFinDiv)
ALG_STUB(clearDutCntMux)
ALG_STUB(setDutCntMux)
ALG_STUB(setPrescalerAuto)
ALG_STUB(setPrescalerManual)
ALG_STUB(getRefPowerAdcValue)
#undef ALG_STUB

// ---- the control register and the ADCs
void alg_set(AnalogBoardState& s, uint32_t bit)
{
    SRI_setBit(&s.sri, bit);
}

void alg_clear(AnalogBoardState& s, uint32_t bit)
{
    SRI_clearBit(&s.sri, bit);
}

void alg_write(AnalogBoardState& s, uint32_t bit, bool on)
{
    if (on)
        alg_set(s, bit);
    else
        alg_clear(s, bit);
}

// Writes in list order, one bit at a time. A list may name a bit twice; the later entry then
// decides its final level, so entries must not be sorted or merged.
void alg_apply(AnalogBoardState& s, std::span<const AlgBit> bits)
{
    for (const AlgBit& b : bits)
        alg_write(s, b.bit, b.on);
}

// Answers from the image in the record, which is the only source since the hardware register
// cannot be read back.
bool alg_bit(const AnalogBoardState& s, uint32_t bit)
{
    return SRI_getBit(&s.sri, bit) != 0;
}

void alg_wait(void)
{
    zrstuff_delay_us(ALG_WAIT_US);
}

// Reads twice and keeps the value left by the second read. The first error wins: results 0 and -5
// return -5, while -3 and -5 return -3. The code is stored even after an error, so callers have to
// check the result before they use it.
int alg_readAdc(Ad7940Chip* adc, uint16_t* code)
{
    int first = AD7940_readValue(adc);
    int second = AD7940_readValue(adc);
    *code = adc->value;
    return first != 0 ? first : second;
}
