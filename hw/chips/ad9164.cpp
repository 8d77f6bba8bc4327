/*
 * Keeps a record of a DAC's settings and turns changes to it into SPI register writes. Setters
 * mostly update a register image in the record and send the whole byte, so bits are changed
 * without a readback. Frequencies take two steps: a preset stores them, and AD9164_applyPreset
 * computes the tuning word for the stored mode and writes it. AD9164_init has to come first, as
 * later calls build on its images; AD9164_powerUpNco then brings up the output. Normal writes end
 * in AD9164_write, while the last functions go through the FS FPGA's bridge.
 */
#include "hw/chips/ad9164.h"

#include <cmath>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrmath.h"
#include "core/zrmath_wide.h"
#include "hw/chips/ad9164_regs.h"
#include "hw/source/fs_fpga_front.h"
#include "hw/spi/zrspi.h"

using namespace ad9164;

namespace {
constexpr uint32_t kMode = 0;
constexpr uint16_t kReadBit = 0x8000;
constexpr uint8_t kResetBits = 0x81;
constexpr uint8_t k95BitMode = 1u << 2;
constexpr uint8_t kNcoOnly = 1u << 1;

// The main NCO after init: 100 MHz from 3 GHz.
constexpr ZrFrequency kInitClock = {3'000'000'000, 0};
constexpr ZrFrequency kInitOut = {100'000'000, 0};

// The DAC start-up: single bytes in this order.
constexpr struct {
    // This is a sequence and not a map: 0x0D2 appears twice with different values, so sorting the
    // entries or merging duplicates would lose a step.
    uint16_t address;
    uint8_t value;
} kDacStartup[] = {
    {0x0D2, 0x52}, {0x0D2, 0xD2}, {0x606, 0x02}, {0x607, 0x00}, {0x604, 0x01}, {0x058, 0x03}, {0x090, 0x1E},
    {0x080, 0x00}, {0x040, 0x00}, {0x09E, 0x85}, {0x091, 0xE9}, {0x0E8, 0x20}, {0x152, 0x00},
};

// Little-endian bytes of a word at consecutive registers.
int writeWord(Ad9164Chip* chip, uint16_t address, int count, uint64_t word)
{
    // The count must stay within AD9164_MAX_WRITE, because the array is filled before AD9164_write
    // checks the length; callers here pass 2, 4 or 6. The word 0x1234 with count 2 becomes 0x34,
    // 0x12.
    uint8_t data[AD9164_MAX_WRITE];
    for (int i = 0; i < count; ++i)
        data[i] = uint8_t(word >> (8 * i));
    return AD9164_write(chip, address, count, data);
}

int writeMainWord(Ad9164Chip* chip)
{
    return writeWord(chip, FTW_WORD, 6, chip->main.word);
}

// The 95-bit word floor(f_out / f_in x 2^95) in binary128: bits 47-94 are
// the tuning word, bits 0-46 the remainder.
void word95(Ad9164Chip* chip)
{
    // Dividing first and then scaling by a power of two loses nothing more, since the scaling only
    // moves the exponent. For f_out / f_in = 1/4 the product is 2^93: the remainder is 0 and the
    // tuning word 2^46, a quarter of 2^48.
    ZrBinary128 in, out, q;
    ld_fromZrfreq(&in, &chip->main.f_in);
    ld_fromZrfreq(&out, &chip->main.f_out);
    ld_divide(&q, out, in);
    ld_multiplyByPow2(&q, q, 95);
    ZRMATH_UINT128 u;
    ld_toUint128(&u, q);
    // The remainder must be taken before the shift below, which changes u in place and drops these
    // 47 bits.
    chip->remainder = (u.w[0] | uint64_t(u.w[1]) << 32) & ((uint64_t(1) << 47) - 1);
    zrmath_shiftRight_uint128(&u, 47);
    chip->main.word = (u.w[0] | uint64_t(u.w[1]) << 32) & ((uint64_t(1) << 48) - 1);
}

// The common end of entering 95-bit or hopping mode. The caller must already have set chip->mode,
// on which AD9164_applyPreset branches, and the 95-bit flag in the datapath image, which goes out
// first.
int setModeEntryWrites(Ad9164Chip* chip, uint8_t select)
{
    int rc = AD9164_writeByte(chip, DATAPATH, chip->reg.datapath);
    if (rc == 0)
        rc = AD9164_applyPreset(chip);
    if (rc == 0)
        rc = AD9164_writeByte(chip, HOPF_SELECT, select);
    return rc;
}

// Other bits pass through unchanged: 0x41 with bits 0x04 gives 0x45 when set, and 0x45 goes back
// to 0x41 when cleared.
uint8_t withBits(uint8_t image, uint8_t bits, bool set)
{
    return set ? uint8_t(image | bits) : uint8_t(image & ~bits);
}

// The member pointer picks the image to edit. The byte sent is rebuilt from that image, so the
// image has to agree with the register, or the write changes other bits too. The image is updated
// before the transfer and stays so if it fails.
int changeBits(Ad9164Chip* chip, uint8_t Ad9164Images::*image, uint16_t address, uint8_t bits, bool set)
{
    chip->reg.*image = withBits(chip->reg.*image, bits, set);
    return AD9164_writeByte(chip, address, chip->reg.*image);
}

// The mode is ORed in without a mask, so it must fit in two bits; the callers pass 0, 1 or 2. The
// upper six bits of the image are kept.
int setSyncMode(Ad9164Chip* chip, uint8_t mode)
{
    chip->reg.syncMode = uint8_t((chip->reg.syncMode & ~3) | mode);
    return AD9164_writeByte(chip, SYNC_MODE, chip->reg.syncMode);
}

// Data interface (1) or NCO only (0): the decode bit and the
// interpolation mode written; nothing when already in that mode.
int enterModulationMode(Ad9164Chip* chip, int32_t dataInterface, const char* message)
{
    // AD9164_init leaves dataInterface at 0, so a first request for NCO only returns here.
    // AD9164_configureNcoSequence writes the matching decode bit and interpolation mode.
    if (chip->dataInterface == dataInterface)
        return 0;
    printd("%s", message);
    chip->dataInterface = dataInterface;
    int rc = changeBits(chip, &Ad9164Images::decode, DECODE, kNcoOnly, dataInterface == 0);
    // Only the low four bits change: the initial 0x81 becomes 0x86 with the data interface and
    // 0x80 for NCO only.
    chip->reg.interpMode = uint8_t((chip->reg.interpMode & ~0x0F) | (dataInterface ? 6 : 0));
    // The write is an argument of the call, so it is made even when the decode write failed.
    return chip_firstFailure(rc, AD9164_writeByte(chip, INTERP_MODE, chip->reg.interpMode));
}

// The same value to a run of single registers, stopping at the first failure.
int writeEach(Ad9164Chip* chip, uint16_t first, int count, uint8_t value)
{
    // Each register gets a frame of its own, in rising address order. A count of 0 writes nothing
    // and returns 0.
    int rc = 0;
    for (int i = 0; i < count && rc == 0; ++i)
        rc = AD9164_writeByte(chip, uint16_t(first + i), value);
    return rc;
}
}  // namespace

int AD9164_init(Ad9164Chip* chip, SpiSlaveAddress slave)
{
    printd("AD9164_init()\n");
    zrspi_addSlave(slave, "AD9164");
    *chip = Ad9164Chip{};
    // The slave is stored after the record has been cleared; set earlier, it would be wiped.
    chip->slave = slave;
    FTW_init(&chip->main, 48);
    FTW_presetIn(&chip->main, &kInitClock);
    FTW_presetOut(&chip->main, &kInitOut);
    // The word is computed into the record only. It reaches the chip with the NCO sequence or
    // AD9164_applyPreset.
    FTW_calcPreset(&chip->main);
    chip->selectedHopf = 1;
    chip->mode = AD9164_MODE_NORMAL;
    chip->outputPathDivider = 1;
    chip->outputPathMultiplier = 1;
    // The images that do not start at zero. Later bit changes start from these values and not from
    // a readback.
    Ad9164Images& r = chip->reg;
    r.txEnable = 0xC0;
    r.fscLow = 3;
    r.fscHigh = 0xFF;
    r.interpMode = 0x81;
    r.cdrMode = 0x28;
    r.pllDivider = 0x04;
    r.subclass = 0x0F;
    r.jesdVersion = 0x01;
    // Each byte holds the even lane's input in bits 0-2 and the next lane's in bits 3-5: 26 is 2 +
    // (3 << 3), lanes 2 and 3.
    const uint8_t crossbar[4] = {8, 26, 44, 62};  // lanes 0 to 7 to themselves
    memcpy(chip->link.crossbar, crossbar, sizeof crossbar);
    return 0;
}

// Stores the clock frequency only; the tuning word keeps its old value until AD9164_applyPreset.
// The output frequency below works the same way.
int AD9164_presetFrequencyIn(Ad9164Chip* chip, const ZrFrequency* f)
{
    FTW_presetIn(&chip->main, f);
    return 0;
}

int AD9164_presetFrequencyOut(Ad9164Chip* chip, const ZrFrequency* f)
{
    FTW_presetOut(&chip->main, f);
    return 0;
}

ZrFrequency AD9164_getFrequencyOut(const Ad9164Chip* chip)
{
    return FTW_getOut(&chip->main);
}

ZrFrequency AD9164_getFrequencyIn(const Ad9164Chip* chip)
{
    return FTW_getIn(&chip->main);
}

int AD9164_applyPreset(Ad9164Chip* chip)
{
    // word95 fills both the remainder and the main word, so FTW_calcPreset is not needed on this
    // path.
    if (chip->mode == AD9164_MODE_95BIT) {
        word95(chip);
        int rc = writeWord(chip, REMAINDER, 6, chip->remainder);
        return rc != 0 ? rc : writeMainWord(chip);
    }
    // Clearing the remainder keeps AD9164_getFtw from reporting the fraction of an earlier 95-bit
    // word.
    chip->remainder = 0;
    FTW_calcPreset(&chip->main);
    if (chip->mode == AD9164_MODE_HOPF) {
        // Hopping words have 32 bits, so the low 16 of the 48-bit word are dropped: 2^46 is sent
        // as 2^30, still a quarter of full scale. At a 3 GHz clock one step is then about 0.7 Hz.
        int rc = writeWord(chip, HOPF_WORD, 4, chip->main.word >> 16);
        return rc != 0 ? rc : AD9164_writeByte(chip, HOPF_SELECT, chip->selectedHopf);
    }
    return writeMainWord(chip);
}

// Unlike the other two modes there is no early return, so each call writes the modulus, the
// datapath byte and the words again.
int AD9164_setMode95Bits(Ad9164Chip* chip)
{
    chip->mode = AD9164_MODE_95BIT;
    // With modulus 2^47, remainder / modulus is the fraction of one step of the 48-bit word. This
    // must match the split at bit 47 in word95.
    int rc = writeWord(chip, MODULUS, 6, uint64_t(1) << 47);
    // The remainder is zeroed before the datapath byte goes out; AD9164_applyPreset, called from
    // setModeEntryWrites, then writes the computed one.
    if (rc == 0)
        rc = writeWord(chip, REMAINDER, 6, 0);
    chip->reg.datapath = uint8_t(chip->reg.datapath | k95BitMode);
    return rc != 0 ? rc : setModeEntryWrites(chip, 0);
}

int AD9164_setModeNormal(Ad9164Chip* chip)
{
    // A call in normal mode does not pick up new presets; those need AD9164_applyPreset.
    if (chip->mode == AD9164_MODE_NORMAL)
        return 0;
    printd("AD9164_setModeNormal(): enter NORMAL mode\n");
    chip->mode = AD9164_MODE_NORMAL;
    chip->reg.datapath = uint8_t(chip->reg.datapath & ~k95BitMode);
    int rc = AD9164_writeByte(chip, DATAPATH, chip->reg.datapath);
    if (rc == 0)
        rc = AD9164_applyPreset(chip);
    // The selection goes out whatever happened before.
    return chip_firstFailure(rc, AD9164_writeByte(chip, HOPF_SELECT, 0));
}

int AD9164_setModeHopf(Ad9164Chip* chip)
{
    if (chip->mode == AD9164_MODE_HOPF)
        return 0;
    // Only the stored mode changes here. The next AD9164_applyPreset branches on it and writes the
    // hopping word and the selection.
    if (chip->mode == AD9164_MODE_NORMAL) {
        printd("AD9164_setModeHopf(): enter HOPF mode\n");
        chip->mode = AD9164_MODE_HOPF;
        return 0;
    }
    // Coming from 95-bit mode, the datapath flag has to be cleared on the chip as well, so this
    // path does write. The mode is set first because setModeEntryWrites computes the word for it.
    chip->mode = AD9164_MODE_HOPF;
    chip->reg.datapath = uint8_t(chip->reg.datapath & ~k95BitMode);
    return setModeEntryWrites(chip, 1);
}

int AD9164_setMode(Ad9164Chip* chip, int32_t mode)
{
    if (mode == AD9164_MODE_95BIT)
        return AD9164_setMode95Bits(chip);
    if (mode == AD9164_MODE_HOPF)
        return AD9164_setModeHopf(chip);
    return AD9164_setModeNormal(chip);
}

int AD9164_configureDacStartup(Ad9164Chip* chip)
{
    // The SPI configuration is sent from its image, so the SDO bits set by AD9164_enableSdo are
    // written again at start-up.
    int rc = AD9164_writeByte(chip, SPI_CONFIG, chip->reg.spiConfig);
    for (const auto& step : kDacStartup) {
        if (rc != 0)
            break;
        rc = AD9164_writeByte(chip, step.address, step.value);
    }
    return rc;
}

int AD9164_configureNcoSequence(Ad9164Chip* chip)
{
    int rc = 0;
    // With the data interface, the interpolation mode set by enterModulationMode is left as it is.
    if (chip->dataInterface == 0) {
        chip->reg.interpMode = 0x80;
        rc = AD9164_writeByte(chip, INTERP_MODE, chip->reg.interpMode);
    }
    // Replaces the whole image: bit 6, the NCO enable, is set, while the 95-bit flag and earlier
    // sideband, filter and inverse sinc settings are dropped. Make those settings after this
    // sequence.
    chip->reg.datapath = 0x41;
    if (rc == 0)
        rc = AD9164_writeByte(chip, DATAPATH, chip->reg.datapath);
    chip->reg.decode = withBits(chip->reg.decode, kNcoOnly, chip->dataInterface == 0);
    if (rc == 0) {
        // The DC test data is the NCO's amplitude: 0x7FFF, a byte at a time.
        chip->reg.dcTestData = 0x7FFF;
        rc = AD9164_writeByte(chip, DECODE, chip->reg.decode);
        if (rc == 0)
            rc = AD9164_writeByte(chip, DC_TEST_DATA, 0x7F);
        if (rc == 0)
            rc = AD9164_writeByte(chip, DC_TEST_DATA + 1, 0xFF);
    }
    // This also replaces the whole image, so a load at SYSREF (bit 2) enabled earlier is off
    // afterwards.
    chip->reg.ftwLoad = 0x10;
    if (rc == 0)
        rc = AD9164_writeByte(chip, FTW_LOAD, chip->reg.ftwLoad);
    // Sends the word as last computed; presets stored since then are not in it.
    if (rc == 0)
        rc = writeMainWord(chip);
    return rc;
}

int AD9164_powerUpNco(Ad9164Chip* chip)
{
    int rc = AD9164_configureDacStartup(chip);
    if (rc == 0)
        rc = AD9164_configureNcoSequence(chip);
    if (rc != 0)
        return rc;
    // In 95-bit mode this restores the datapath flag that the NCO sequence has just cleared and
    // rewrites modulus and words. In normal mode it returns at once, as the main word is already
    // written.
    return AD9164_setMode(chip, chip->mode);
}

int AD9164_powerDown(Ad9164Chip* chip)
{
    // The reset bits go into this one write and not into the image, so a later write of the SPI
    // configuration does not reset the chip again.
    return AD9164_writeByte(chip, SPI_CONFIG, uint8_t(chip->reg.spiConfig | kResetBits));
}

int AD9164_setPhase(Ad9164Chip* chip, double angle)
{
    double folded = zrmath_fitAngleInto2rad(angle);
    // An angle of pi gives 32768. A product that reached 65536 would become 0 in the cast, which
    // is the same angle.
    chip->phase = uint16_t(chip_saturateU32(folded * 65536 / (2 * M_PI)));
    return writeWord(chip, NCO_PHASE, 2, chip->phase);
}

double AD9164_getPhase(const Ad9164Chip* chip)
{
    // Works from the stored code, so the angle comes back folded and in steps of 2 pi / 65536:
    // 16384 gives pi / 2.
    return chip->phase * 2 * M_PI / 65536;
}

// ---- accessors and single registers

void AD9164_setSpiClock(Ad9164Chip* chip, uint32_t code)
{
    // Changes only the stored slave word, which later transfers use.
    chip->slave = chip_withSpiClock(chip->slave, code);
}

int32_t AD9164_getOutputPathDivider(const Ad9164Chip* chip)
{
    return chip->outputPathDivider;
}

int AD9164_setOutputPathDivider(Ad9164Chip* chip, int32_t divider)
{
    chip->outputPathDivider = divider;
    return 0;
}

int32_t AD9164_getOutputPathMultiplier(const Ad9164Chip* chip)
{
    return chip->outputPathMultiplier;
}

int AD9164_setOutputPathMultiplier(Ad9164Chip* chip, int32_t multiplier)
{
    chip->outputPathMultiplier = multiplier;
    return 0;
}

int32_t AD9164_getMode(const Ad9164Chip* chip)
{
    return chip->mode;
}

// Either pointer may be null when that value is not wanted. The values come from the record,
// without SPI traffic.
int AD9164_getFtw(const Ad9164Chip* chip, uint64_t* word, uint64_t* remainder)
{
    if (word != nullptr)
        *word = chip->main.word;
    if (remainder != nullptr)
        *remainder = chip->remainder;
    return 0;
}

int AD9164_set_selected_hopf_nco(Ad9164Chip* chip, uint32_t nco)
{
    // The limit itself is accepted, giving 0 to 31; 0 is the selection written on entering normal
    // or 95-bit mode. The choice is only stored, and AD9164_applyPreset sends it in hopping mode.
    if (nco > AD9164_HOPF_NCOS)
        return CHIP_ERR_TRANSFER;
    chip->selectedHopf = uint8_t(nco);
    return 0;
}

uint16_t AD9164_getAnalogFullscaleCurrent(const Ad9164Chip* chip)
{
    // Joins the two images into the 10-bit code: the defaults 0xFF and 3 give 1020 + 3 = 1023.
    return uint16_t(chip->reg.fscHigh << 2 | (chip->reg.fscLow & 3));
}

int AD9164_setAnalogFullscaleCurrent(Ad9164Chip* chip, uint32_t code)
{
    // Without the limit, the cast of code >> 2 to a byte would wrap large codes to small ones.
    // Code 1001 splits into 1 for the low register and 250 for the high one.
    code = code > 1023 ? 1023 : code;
    chip->reg.fscLow = uint8_t((chip->reg.fscLow & ~3) | (code & 3));
    chip->reg.fscHigh = uint8_t(code >> 2);
    const uint8_t data[2] = {chip->reg.fscLow, chip->reg.fscHigh};
    return AD9164_write(chip, FSC, 2, data);
}

int16_t AD9164_getDcTestData(const Ad9164Chip* chip)
{
    return chip->reg.dcTestData;
}

int AD9164_setDcTestData(Ad9164Chip* chip, int16_t value)
{
    chip->reg.dcTestData = value;
    // The high byte belongs at the lower address here, the reverse of writeWord, so the bytes are
    // laid out by hand: 0x7FFF gives 0x7F, 0xFF.
    const uint8_t data[2] = {uint8_t(uint16_t(value) >> 8), uint8_t(value)};
    return AD9164_write(chip, DC_TEST_DATA, 2, data);
}

uint8_t AD9164_getClkPhaseTune(const Ad9164Chip* chip)
{
    return chip->reg.clkPhaseTune;
}

uint8_t AD9164_getClkCrsAdj(const Ad9164Chip* chip)
{
    return chip->clkCrsAdj;
}

uint8_t AD9164_getClkDutyPrg(const Ad9164Chip* chip)
{
    return chip->clkDutyPrg;
}

// These limits match the masks in the three setters below (0x3F, 0xF and 0x1F) and must change
// together with them.
uint8_t AD9164_getClkPhaseTuneMin(void)
{
    return 0;
}

uint8_t AD9164_getClkPhaseTuneMax(void)
{
    return 63;
}

uint8_t AD9164_getClkCrsAdjMin(void)
{
    return 0;
}

uint8_t AD9164_getClkCrsAdjMax(void)
{
    return 15;
}

uint8_t AD9164_getClkDutyPrgMin(void)
{
    return 0;
}

uint8_t AD9164_getClkDutyPrgMax(void)
{
    return 31;
}

int AD9164_setClkPhaseTune(Ad9164Chip* chip, uint32_t value)
{
    // Masked and not limited: 64 becomes 0, so callers should keep to the range given by the Min
    // and Max functions.
    chip->reg.clkPhaseTune = uint8_t(value & 0x3F);
    // Bit 5 picks the side in the message, in steps of 20 fF: 31 prints + 620, 32 prints - 20 and
    // 63 prints - 640.
    if (chip->reg.clkPhaseTune < 32)
        printd("AD9164_setClkPhaseTune(): CLK + = %dfF\n", chip->reg.clkPhaseTune * 20);
    else
        printd("AD9164_setClkPhaseTune(): CLK - = %dfF\n", chip->reg.clkPhaseTune * 20 - 620);
    return AD9164_writeByte(chip, CLK_PHASE_TUNE, chip->reg.clkPhaseTune);
}

int AD9164_setClkCrsAdj(Ad9164Chip* chip, uint32_t value)
{
    // The plain value is kept beside the image because the image also carries the fixed bit 7,
    // which the getter must not return. The duty setting below does the same with 0xC0.
    chip->clkCrsAdj = uint8_t(value & 0xF);
    chip->reg.clkCrossing = uint8_t(0x80 | chip->clkCrsAdj);
    printd("AD9164_setClkCrsAdj(): clock crossing adjustment = %d\n", chip->clkCrsAdj);
    return AD9164_writeByte(chip, CLK_CROSSING, chip->reg.clkCrossing);
}

int AD9164_setClkDutyPrg(Ad9164Chip* chip, uint32_t value)
{
    chip->clkDutyPrg = uint8_t(value & 0x1F);
    chip->reg.clkDuty = uint8_t(0xC0 | chip->clkDutyPrg);
    // The message treats bit 4 as the sign: 15 prints +15, 16 prints -1 and 31 prints -16.
    if (chip->clkDutyPrg < 16)
        printd("AD9164_setClkDutyPrg(): clock duty cycle offset = +%d\n", chip->clkDutyPrg);
    else
        printd("AD9164_setClkDutyPrg(): clock duty cycle offset = -%d\n", chip->clkDutyPrg - 15);
    return AD9164_writeByte(chip, CLK_DUTY, chip->reg.clkDuty);
}

// One bit of one register image, set or cleared and written.
#define AD9164_BIT_PAIR(on, off, member, address, bit)                                                     \
    int on(Ad9164Chip* chip) { return changeBits(chip, &Ad9164Images::member, address, 1u << (bit), true); } \
    int off(Ad9164Chip* chip) { return changeBits(chip, &Ad9164Images::member, address, 1u << (bit), false); }

// The first name sets the bit and the second clears it. Four pairs share the datapath image and
// three the shuffle image, so each call keeps what the others have set.
AD9164_BIT_PAIR(AD9164_enableNco, AD9164_disableNco, datapath, DATAPATH, 6)
AD9164_BIT_PAIR(AD9164_setUpperSideband, AD9164_setLowerSideband, datapath, DATAPATH, 1)
AD9164_BIT_PAIR(AD9164_setFilterBandwidth90pct, AD9164_setFilterBandwidth80pct, datapath, DATAPATH, 4)
AD9164_BIT_PAIR(AD9164_enableInverseSincFilter, AD9164_disableInverseSincFilter, datapath, DATAPATH, 7)
AD9164_BIT_PAIR(AD9164_enableShuffleDdr, AD9164_disableShuffleDdr, shuffle, SHUFFLE, 0)
AD9164_BIT_PAIR(AD9164_enableShuffleMsb, AD9164_disableShuffleMsb, shuffle, SHUFFLE, 2)
AD9164_BIT_PAIR(AD9164_enableShuffleIsb, AD9164_disableShuffleIsb, shuffle, SHUFFLE, 1)
AD9164_BIT_PAIR(AD9164_enableSerdesLink, AD9164_disableSerdesLink, serdesLink, SERDES_LINK, 0)
AD9164_BIT_PAIR(AD9164_activateTxEnablePinForControl, AD9164_deactivateTxEnablePinForControl, txEnable, TX_ENABLE, 2)
AD9164_BIT_PAIR(AD9164_enableFtwLoadAtSysref, AD9164_disableFtwLoadAtSysref, ftwLoad, FTW_LOAD, 2)
#undef AD9164_BIT_PAIR

int AD9164_enableSdo(Ad9164Chip* chip)
{
    return changeBits(chip, &Ad9164Images::spiConfig, SPI_CONFIG, 0x18, true);
}

int AD9164_setDllPhase(Ad9164Chip* chip, uint32_t value)
{
    // Values above 15 all become 16, so the result runs from 0 to 16.
    chip->reg.dllPhase = uint8_t((value > 15 ? 16 : value) & 0x1F);
    printd("AD9164_setDllPhase(): %d\n", chip->reg.dllPhase);
    return AD9164_writeByte(chip, DLL_PHASE, chip->reg.dllPhase);
}

int AD9164_setLmfcDelayVariablePart(Ad9164Chip* chip, uint32_t value)
{
    printd("AD9164_setLmfcDelayVariablePart(): %d\n", int(value & 0x1F));
    // No image is kept for either delay part, so the value cannot be read from the record. Only
    // five bits are used: 32 is sent as 0.
    return AD9164_writeByte(chip, LMFC_VAR, uint8_t(value & 0x1F));
}

int AD9164_setLmfcDelayFixedPart(Ad9164Chip* chip, uint32_t value)
{
    printd("AD9164_setLmfcDelayFixedPart(): %d\n", int(value & 0x1F));
    return AD9164_writeByte(chip, LMFC_FIXED, uint8_t(value & 0x1F));
}

int AD9164_setDacDecodeMixedMode(Ad9164Chip* chip)
{
    printd("AD9164_setDacDecodeMixedMode()\n");
    return AD9164_writeByte(chip, DECODE_MODE, 1);
}

int AD9164_setSyncModeOff(Ad9164Chip* chip)
{
    printd("AD9164_setSyncModeOff()\n");
    return setSyncMode(chip, 0);
}

int AD9164_setSyncModeContinuous(Ad9164Chip* chip)
{
    printd("AD9164_setSyncModeContinuous()\n");
    return setSyncMode(chip, 1);
}

int AD9164_setSyncModeOneshot(Ad9164Chip* chip)
{
    printd("AD9164_setSyncModeOneshot()\n");
    // The mode field passes through 0, so one-shot starts from the off state whichever mode was
    // set before. If that write fails, 2 is not sent.
    int rc = setSyncMode(chip, 0);
    return rc != 0 ? rc : setSyncMode(chip, 2);
}

int AD9164_slipSysrefSampleClock(Ad9164Chip* chip)
{
    int rc = AD9164_writeByte(chip, SYSREF_CLOCK, 0x1D);
    return rc != 0 ? rc : AD9164_writeByte(chip, SYSREF_CLOCK, 0x1E);
}

int AD9164_requestSync(Ad9164Chip* chip)
{
    // Bit 2 is raised and then lowered again while bit 0 stays set, so both writes are needed, in
    // this order.
    int rc = AD9164_writeByte(chip, SYNC_REQUEST, 5);
    return rc != 0 ? rc : AD9164_writeByte(chip, SYNC_REQUEST, 1);
}

int AD9164_resetErrorCounters(Ad9164Chip* chip)
{
    // The low three bits are set in all four registers before they are cleared in the first; bits
    // 3 to 5 stay set throughout.
    int rc = writeEach(chip, ERROR_CONTROL, 4, 0x3F);
    return rc != 0 ? rc : writeEach(chip, ERROR_CONTROL, 4, 0x38);
}

int AD9164_setModulationModeDataInterface(Ad9164Chip* chip)
{
    return enterModulationMode(chip, 1,
                               "AD9164_setModulationModeDataInterface(): enter AD9164_NCO_WITH_DATA_INTERFACE mode\n");
}

int AD9164_setModulationModeNcoOnly(Ad9164Chip* chip)
{
    return enterModulationMode(chip, 0, "AD9164_setModulationModeNcoOnly(): enter NCO_ONLY mode\n");
}

// ---- register access

int AD9164_write(Ad9164Chip* chip, uint16_t address, int count, const uint8_t* data)
{
    // The length is checked before the fixed frame is built.
    if (data == nullptr || count < 1 || count > AD9164_MAX_WRITE)
        return CHIP_ERR_TRANSFER;
    // The frame is stored in reverse wire order: data in register order, then the address, low
    // byte first. Bytes 0x7F, 0xFF for 0x14E are stored as 7F FF 4F 01 and travel as 01 4F FF 7F.
    uint8_t buf[AD9164_MAX_WRITE + 2];
    memcpy(buf, data, size_t(count));
    // The address names the last register of the run, and the mask keeps bit 15 clear, which would
    // otherwise mark a read.
    uint16_t last = uint16_t((address + count - 1) & 0x7FFF);
    buf[count] = uint8_t(last);
    buf[count + 1] = uint8_t(last >> 8);
    return chip_transferResult(zrspiSend(chip->slave, count + 2, kMode, buf));
}

int AD9164_writeByte(Ad9164Chip* chip, uint16_t address, uint8_t value)
{
    return AD9164_write(chip, address, 1, &value);
}

int AD9164_read(Ad9164Chip* chip, uint16_t address, int count, uint8_t* buf)
{
    // AD9164_MAX_WRITE does not apply here, as the data goes straight to the caller's buffer,
    // which must have room for count bytes.
    if (buf == nullptr || count < 1)
        return CHIP_ERR_TRANSFER;
    uint16_t last = uint16_t(((address + count - 1) & 0x7FFF) | kReadBit);
    const uint8_t command[2] = {uint8_t(last), uint8_t(last >> 8)};
    // The chip stays selected across both transfers, so the command and the received bytes form
    // one frame.
    zrspiSelectChip(chip->slave);
    int rc = zrspiSend(chip->slave, 2, kMode, command);
    if (rc == 0)
        rc = zrspiRecv(chip->slave, 0, count, kMode, buf);
    // Reached after a failed send too, so the chip is not left selected.
    zrspiDeselectChip();
    return chip_transferResult(rc);
}

// ---- with the FS option

namespace {
int bridgeWrite(Ad9164Chip* chip, uint16_t address, int (*action)(int path))
{
    // The high address byte comes first here, unlike the buffer in AD9164_write. No data is
    // passed: the action supplies it while the bridge is selected.
    const uint8_t instruction[2] = {uint8_t((address >> 8) & 0x7F), uint8_t(address)};
    return FS_FPGA_chipSequence(chip->slave, instruction, 2, action);
}
}  // namespace

int AD9164_setFrequency_unimod(Ad9164Chip* chip)
{
    int rc = bridgeWrite(chip, 0x809, fsChipOps.sendModulatorData);
    return rc != 0 ? rc : AD9164_writeByte(chip, 0x800, 1);
}

int AD9164_setDcTestData_unimod(Ad9164Chip* chip)
{
    return bridgeWrite(chip, 0x14E, fsChipOps.sendModulatorData);
}

int AD9164_setPhase_phaseMemory(Ad9164Chip* chip, const int64_t* factor)
{
    if (!fsBase.enabled)
        return -200;
    // The cast keeps the bit pattern of a negative factor: -1 is passed as two halves of
    // 0xFFFFFFFF.
    uint64_t word = uint64_t(*factor);
    int rc = fsChipOps.setPhmemfactor(uint32_t(word), uint32_t(word >> 32));
    return rc != 0 ? rc : FS_FPGA_chipSequence(chip->slave, nullptr, 0, fsChipOps.updatePhaseMemoryOffset);
}

int AD9164_disableFtwLoadAtSysref_updatePhaseMemory(Ad9164Chip* chip)
{
    chip->reg.ftwLoad &= uint8_t(~0x04);
    // Without the FS option only the image has changed; the cleared bit reaches the chip with a
    // later write of it.
    if (!fsBase.enabled)
        return 0;
    // The correction comes first, then the write, inside one bridge select.
    fsChipOps.selectChip(0, chip->slave);
    fsChipOps.updatePhaseMemoryCorrection(0);
    // Built by hand in the layout of AD9164_write, address 0x113 after the data, because it has to
    // go out through the FS FPGA's send while the bridge is selected.
    const uint8_t frame[3] = {chip->reg.ftwLoad, 0x13, 0x01};  // wire order 01 13 image
    fsChipOps.send(0, chip->slave, 3, frame);
    fsChipOps.deselectChip(0);
    // Arming comes last, after the frame that turns the load off has been sent and the bridge
    // released.
    fsChipOps.armSysref();
    return 0;
}
