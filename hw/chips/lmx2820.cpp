/*
 * Drives an LMX2820 synthesiser from a register image held in the chip record. Preset functions
 * change only the record, while their set counterparts also send the affected registers, so
 * several presets can be gathered before one write. Configuration must come first: it fills the
 * image and loads the two lookup tables. For a frequency, the planning functions bring the wanted
 * output into the VCO range, a table row supplies core, capctrl and daciset, and these go into the
 * image and out over SPI. The instant-calibration functions program the N divider and fraction
 * instead, and the readback functions fetch what the chip settled on.
 */
#include "hw/chips/lmx2820.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "hw/spi/zrspi.h"
#include "platform/instrument_paths.h"

namespace {
constexpr uint32_t kMode = 0;
constexpr uint32_t kLastImageRegister = LMX2820_REGISTERS - 1;  // 113
// Reads reach beyond the image: R114 to R122 can be read back but have no image slot, so
// imageRegister refuses them.
constexpr uint32_t kLastReadRegister = 122;
constexpr uint64_t kVcoMin = 5'650'000'000;
constexpr uint64_t kVcoMax = 11'300'000'000;
constexpr uint64_t kVcoStep = 5'000'000;
constexpr uint32_t kReadWaitUs = 10;
constexpr uint32_t kReadbackWaitUs = 20'000;
constexpr uint32_t kResetWaitUs = 1'000;
constexpr uint32_t kPowerOnWaitUs = 10'000;
constexpr uint32_t kLockPollWaitUs = 2;
constexpr int kLockPollReads = 5;
constexpr double kTwoTo32 = 4294967296.0;

// A bit field of one register.
struct Field {
    uint8_t reg, lsb, width;
    // The shift is done in 32 bits before narrowing. kPfdHigh, with lsb 9 and width 2, gives 3 <<
    // 9 = 0x0600.
    constexpr uint16_t mask() const { return uint16_t(((1u << width) - 1) << lsb); }
};

constexpr Field kPowerDown{0, 0, 1}, kReset{0, 1, 1}, kFcalEn{0, 4, 1}, kDoublerCal{0, 6, 1},
    kPfdLow{0, 7, 2}, kPfdHigh{0, 9, 2}, kFastCal{0, 13, 1};
// These two overlap in bit 1 of R1, so storing 3 in kInstantCal also sets kInstantDoubler.
constexpr Field kInstantCal{1, 0, 2}, kInstantDoubler{1, 1, 1};
constexpr Field kQuickRecal{2, 0, 1}, kInstCalDelay{2, 1, 11}, kCalClkDiv{2, 12, 3};
constexpr Field kVcoCmpDly{6, 8, 8};
constexpr Field kForceCapctrl{10, 7, 1}, kForceDaciset{10, 11, 1};
constexpr Field kOsc2x{11, 4, 1}, kMult{12, 10, 3}, kPostR{13, 5, 8}, kPreR{14, 0, 12};
constexpr Field kPfdIn{15, 9, 2};
constexpr Field kDaciset{20, 0, 9}, kCapctrl{22, 0, 8}, kCore{22, 13, 3}, kForceVcoSel{23, 0, 1};
// Where a field exists once per output, the array is indexed with outputIndex, which keeps the
// index at 0 or 1.
constexpr Field kChannelDivider[2] = {{32, 6, 3}, {32, 9, 3}};
constexpr Field kMash{35, 7, 2}, kNDivider{36, 0, 15};
constexpr Field kPfdInOff{57, 0, 1}, kCalControl{70, 4, 4};
constexpr Field kOutSource[2] = {{78, 0, 2}, {79, 4, 2}};
constexpr Field kOutPowerDown[2] = {{78, 4, 1}, {79, 8, 1}};
constexpr Field kOutPower[2] = {{79, 1, 3}, {80, 6, 3}};
constexpr Field kDoublerOverrides{83, 1, 5};
// The field list is expanded twice: here into the k-prefixed constants, and further down into a
// preset and a set function for each entry. A new entry in the list therefore gets all three.
#define LMX2820_FIELD(name, reg, lsb, width) constexpr Field k##name{reg, lsb, width};
#include "hw/chips/lmx2820_fields.def"
#undef LMX2820_FIELD

// R38/R39, R42/R43, R44/R45: a 32-bit value, high half first.
constexpr uint8_t kDenominator = 38, kNumerator = 42, kInstantNumerator = 44;
constexpr uint8_t kLock = 74, kDacisetRead = 75, kTemperature = 76, kFilterRead1 = 121, kFilterRead2 = 122;

// The value is cut to the field width, so an oversized one cannot spill into neighbouring bits but
// does wrap: 8 in a 3-bit field stores 0. Callers that want a limit instead must clamp first.
void put(Lmx2820Chip* chip, Field f, uint32_t value)
{
    uint16_t& r = chip->reg[f.reg];
    r = uint16_t((r & ~f.mask()) | ((value << f.lsb) & f.mask()));
}

// Sends one image register as data low byte, data high byte, register number. There is no range
// check, so reg must be an image register; public functions that take a register number check it
// beforehand.
int writeReg(Lmx2820Chip* chip, uint32_t reg)
{
    uint16_t v = chip->reg[reg];
    const uint8_t buf[3] = {uint8_t(v), uint8_t(v >> 8), uint8_t(reg)};
    return zrspiSend(chip->writeSlave, 3, kMode, buf) == 0 ? 0 : LMX2820_ERR_TRANSFER;
}

// Writes the registers in order and returns the first failure; with
// stopAtFailure nothing is written after it.
int writeRegs(Lmx2820Chip* chip, std::initializer_list<uint8_t> regs, bool stopAtFailure = false)
{
    int rc = 0;
    for (uint8_t r : regs) {
        if (rc != 0 && stopAtFailure)
            break;
        // The write is an argument and so runs before chip_firstFailure is entered; a failure
        // already in rc does not suppress it.
        rc = chip_firstFailure(rc, writeReg(chip, r));
    }
    return rc;
}

// The whole register is sent, so other presets still pending in the same register go out with it.
// After a failed transfer the image keeps the new value.
int putWrite(Lmx2820Chip* chip, Field f, uint32_t value)
{
    put(chip, f, value);
    return writeReg(chip, f.reg);
}

// For 0x00012345 the register numbered high gets 0x0001 and the next one gets 0x2345.
void putWide(Lmx2820Chip* chip, uint8_t high, uint32_t value)
{
    chip->reg[high] = uint16_t(value >> 16);
    chip->reg[high + 1] = uint16_t(value);
}

// On failure *value is left alone, which is why callers initialise it before the call.
int readWord(Lmx2820Chip* chip, uint32_t reg, uint16_t* value)
{
    uint8_t buf[2] = {0, 0};
    int rc = LMX2820_read(chip, reg, 2, buf);
    if (rc == 0)
        *value = uint16_t(chip_loadWord(buf, 2));
    return rc;
}

bool imageRegister(uint32_t reg)
{
    return reg <= kLastImageRegister;
}

// Any nonzero output selects the second one, so a bad number cannot index past the two-entry field
// tables.
uint32_t outputIndex(uint32_t output)
{
    return output != 0 ? 1 : 0;
}

// The channel-divider field: log2 of half the divider (2 and 3 give 0).
uint32_t dividerField(uint32_t divider)
{
    // Divider 16 gives half = 8, which is shifted three times to reach 1, so the field is 3.
    // Divider 128 gives 6.
    uint32_t half = divider / 2;
    uint32_t field = 0;
    while (half > 1) {
        half >>= 1;
        field++;
    }
    return field & 7;
}

// Rescales the fraction to a denominator of 2^32: 1/4 becomes 1073741824. The conversion saturates
// because a ratio of 1 would need 2^32, one more than 32 bits can hold.
uint32_t instantNumerator(uint32_t numerator, uint32_t denominator)
{
    return chip_saturateU32(double(numerator) * kTwoTo32 / double(denominator));
}

// The fractional and instant-calibration registers of one setting.
void putFraction(Lmx2820Chip* chip, uint32_t denominator, uint32_t numerator, uint32_t instant)
{
    putWide(chip, kDenominator, denominator);
    putWide(chip, kNumerator, numerator);
    putWide(chip, kInstantNumerator, instant);
}

// R35, R2, R1 and the fraction written, then the calibration started (R0
// bit 4 set and cleared again); the first failure.
int startInstantCalibration(Lmx2820Chip* chip)
{
    // The fraction must be in the chip before R0 starts the calibration. The N divider is not in
    // this list, so callers write it beforehand with LMX2820_setNDivider.
    int rc = writeRegs(chip, {35, 2, 1, 38, 39, 42, 43, 44, 45});
    put(chip, kFcalEn, 1);
    rc = chip_firstFailure(rc, writeReg(chip, 0));
    // Clearing the bit in the image as well keeps later writes of R0, made for other fields, from
    // starting another calibration.
    put(chip, kFcalEn, 0);
    return chip_firstFailure(rc, writeReg(chip, 0));
}

void putVcoRow(Lmx2820Chip* chip, uint32_t core, uint32_t capctrl, uint32_t daciset)
{
    put(chip, kDaciset, daciset);
    // Core goes to bits 13 to 15 and capctrl to bits 0 to 7; bits 8 to 12 belong to neither and
    // are kept.
    chip->reg[22] = uint16_t(core << 13 | (chip->reg[22] & 0x1F00) | (capctrl & 0xFF));
}

void putForceBits(Lmx2820Chip* chip, uint32_t on)
{
    put(chip, kForceCapctrl, on);
    put(chip, kForceDaciset, on);
    put(chip, kForceVcoSel, on);
}

// Sorts the phase-detector frequency into ranges using its whole-hertz part only. The upper limits
// are exclusive: exactly 100 MHz gives high 0, while 150 MHz gives high 1. Below 10 MHz the low
// field takes over, so 7 MHz gives low 1 and 2 MHz gives low 3.
void putPfdFields(Lmx2820Chip* chip, const ZrFrequency* pfd)
{
    int64_t f = pfd->integer;
    put(chip, kPfdHigh, f > 200'000'000 ? 3 : f > 150'000'000 ? 2 : f > 100'000'000 ? 1 : 0);
    put(chip, kPfdLow, f > 100'000'000 || f >= 10'000'000 ? 0 : f >= 5'000'000 ? 1 : f >= 2'500'000 ? 2 : 3);
}

// The instant-calibration settings both presets share.
void putInstantCalibration(Lmx2820Chip* chip)
{
    // Sets bits 4 to 7, the same bits that kCalControl covers.
    chip->reg[70] = uint16_t(chip->reg[70] | 0xF0);
    put(chip, kInstantDoubler, 1);
    put(chip, kDoublerOverrides, 0);
    put(chip, kDoublerCal, 1);
    put(chip, kFcalEn, 0);
    put(chip, kFastCal, 0);
}
}  // namespace

// ---- construction, power, whole image

int LMX2820_configure(Lmx2820Chip* chip, SpiSlaveAddress slave, uint32_t lutIndex)
{
    return LMX2820_configureCustomName(chip, slave, lutIndex, "LMX2820");
}

int LMX2820_init(Lmx2820Chip* chip, SpiSlaveAddress slave, uint32_t lutIndex)
{
    return LMX2820_configureCustomName(chip, slave, lutIndex, "LMX2820");
}

// Builds the whole record. The order matters: the record is cleared before anything is stored, the
// name must exist before the table paths are formatted from it, and the paths must exist before
// the tables load. The result is 0 whether or not the tables could be loaded.
int LMX2820_configureCustomName(Lmx2820Chip* chip, SpiSlaveAddress slave, uint32_t lutIndex, const char* name)
{
    // The slave is registered under the fixed part name; the custom name serves only the record
    // and the table paths.
    zrspi_addSlave(slave, "LMX2820");
    memset(chip, 0, sizeof *chip);
    chip->writeSlave = slave;
    chip->readSlave = slave;
    snprintf(chip->name, sizeof chip->name, "%s", name ? name : "");
    // Keeps the index in 0 to 255, so lutIndex 256 uses the same files as 0.
    int index = int(lutIndex % 256);
    snprintf(chip->vcoLut.path, sizeof chip->vcoLut.path, tolv_logicalPath(TOLV_PATH_DEV_LUT_PATTERN), chip->name,
             index);
    snprintf(chip->filterLut.path, sizeof chip->filterLut.path, tolv_logicalPath(TOLV_PATH_DEV_LUT_FILTER_PATTERN),
             chip->name, index);
    // Clears bits 15 and 16 of both slave words. It touches only this record's copies, after the
    // slave was registered with the unmasked word.
    chip->writeSlave &= ~(UINT32_C(3) << 15);
    chip->readSlave &= ~(UINT32_C(3) << 15);
    presetReservedRegisterValues(chip);
    presetDefaultRegisterValues(chip);
    // From here each divider and multiplier is set to 1 in both the image and its record field.
    // LMX2820_presetSettingsForInstantCalibration2 computes from the record fields, so the two
    // must agree.
    put(chip, kOsc2x, 0);
    chip->oscDoubler = 1;
    LMX2820_presetPllRpre(chip, 1);
    LMX2820_presetMult(chip, 1);
    LMX2820_presetPllR(chip, 1);
    chip->vcoMode = LMX2820_VCO_AUTO;
    LMX2820_LUT_tryLoadCsv(&chip->vcoLut);
    LMX2820_LUT_FILTER_tryLoadCsv(&chip->filterLut);
    return 0;
}

int LMX2820_resetRegisterSettings(Lmx2820Chip* chip)
{
    presetDefaultRegisterValues(chip);
    presetReservedRegisterValues(chip);
    return 0;
}

// The reset comes first because it returns the chip's registers to their defaults and would undo
// an image sent earlier. The final wait is taken even after a failure.
int LMX2820_powerOn(Lmx2820Chip* chip)
{
    int rc = LMX2820_reset(chip);
    rc = chip_firstFailure(rc, sendRegisterValuesToIc(chip));
    zrstuff_delay_us(kPowerOnWaitUs);
    return rc;
}

int sendRegisterValuesToIc(Lmx2820Chip* chip)
{
    int rc = 0;
    // Runs downwards so that R0, which holds the power-down, reset and calibration bits, is
    // written after the registers it acts on. After a failure no more registers are sent, but the
    // short delays still run.
    for (int r = int(kLastImageRegister) - 1; r >= 0; --r) {
        if (rc == 0)
            rc = writeReg(chip, uint32_t(r));
        zrstuff_delay_us_spi(1);
    }
    return rc;
}

// Pulses the reset bit with a wait after each edge. The image bit is cleared even if the first
// write failed; otherwise the next write of R0 would reset the chip again.
int LMX2820_reset(Lmx2820Chip* chip)
{
    int rc = putWrite(chip, kReset, 1);
    zrstuff_delay_us(kResetWaitUs);
    put(chip, kReset, 0);
    if (rc == 0)
        rc = writeReg(chip, 0);
    zrstuff_delay_us(kResetWaitUs);
    return rc;
}

int LMX2820_powerup(Lmx2820Chip* chip)
{
    printd("LMX2820_powerup()\n");
    // Changes one bit of R0 and does not resend the image; LMX2820_powerOn is the full start-up.
    return putWrite(chip, kPowerDown, 0);
}

int LMX2820_powerdown(Lmx2820Chip* chip)
{
    printd("LMX2820_powerdown()\n");
    return putWrite(chip, kPowerDown, 1);
}

int LMX2820_setSpiWriteClock(Lmx2820Chip* chip, uint32_t code)
{
    // Write and read clocks live in separate slave words, so readback can run at a different speed
    // from writes.
    chip->writeSlave = chip_withSpiClock(chip->writeSlave, code);
    return 0;
}

int LMX2820_setSpiReadClock(Lmx2820Chip* chip, uint32_t code)
{
    chip->readSlave = chip_withSpiClock(chip->readSlave, code);
    return 0;
}

// ---- register access

int LMX2820_write2Byte(Lmx2820Chip* chip, uint32_t reg)
{
    return imageRegister(reg) ? writeReg(chip, reg) : LMX2820_ERR_ARGUMENT;
}

// Sends a command byte with bit 7 set to mark a read, then receives length bytes into buf, which
// the caller must size accordingly. Registers stop at 0x7F because bit 7 is taken by that mark.
int LMX2820_read(Lmx2820Chip* chip, uint32_t reg, int length, uint8_t* buf)
{
    if (buf == nullptr)
        return CHIP_ERR_TRANSFER;
    if (reg > 0x7F)
        return LMX2820_ERR_ARGUMENT;
    const uint8_t command = uint8_t(reg | 0x80);
    // The chip stays selected from the command to the end of the reply, since both belong to one
    // transaction. Each path after this point must reach the deselect below.
    zrspiSelectChip(chip->writeSlave);
    int rc = zrspiSend(chip->writeSlave, 1, kMode, &command);
    if (rc == 0) {
        zrstuff_delay_us(kReadWaitUs);
        rc = zrspiRecv(chip->readSlave, 0, length, kMode, buf);
    }
    zrspiDeselectChip();
    return rc == 0 ? 0 : LMX2820_ERR_TRANSFER;
}

// The range check sits in the preset; a bad register or bit returns before the image or the chip
// changes.
int LMX2820_setBit(Lmx2820Chip* chip, uint32_t reg, uint32_t bit)
{
    int rc = LMX2820_presetSetBit(chip, reg, bit);
    return rc != 0 ? rc : writeReg(chip, reg);
}

int LMX2820_clearBit(Lmx2820Chip* chip, uint32_t reg, uint32_t bit)
{
    int rc = LMX2820_presetClearBit(chip, reg, bit);
    return rc != 0 ? rc : writeReg(chip, reg);
}

int LMX2820_presetSetBit(Lmx2820Chip* chip, uint32_t reg, uint32_t bit)
{
    if (!imageRegister(reg) || bit > 15)
        return LMX2820_ERR_ARGUMENT;
    chip->reg[reg] = uint16_t(chip->reg[reg] | 1u << bit);
    return 0;
}

int LMX2820_presetClearBit(Lmx2820Chip* chip, uint32_t reg, uint32_t bit)
{
    if (!imageRegister(reg) || bit > 15)
        return LMX2820_ERR_ARGUMENT;
    chip->reg[reg] = uint16_t(chip->reg[reg] & ~(1u << bit));
    return 0;
}

int LMX2820_printRegister(Lmx2820Chip* chip, uint32_t reg)
{
    uint16_t value = 0;
    int rc = readWord(chip, reg, &value);
    if (rc == 0)
        printf("%u;%u\n", reg, unsigned(value));
    return rc;
}

int LMX2820_printAllRegisters(Lmx2820Chip* chip)
{
    int rc = 0;
    for (uint32_t r = 0; r <= kLastReadRegister; ++r) {
        uint16_t value = 0;
        // After the first failed read no more are tried, and the remaining registers print as 0.
        // The listing thus keeps its 123 lines, and only the return value tells a failure from a
        // real 0.
        if (rc == 0)
            rc = readWord(chip, r, &value);
        printf("%x;%x\n", r, rc == 0 ? unsigned(value) : 0u);
    }
    return rc;
}

// Sends raw bytes without consulting or updating the image, so a later write from the image can
// overwrite them. The frame is the data followed by two address bytes, which limits n to 1 to 8.
int LMX2820_write(Lmx2820Chip* chip, uint32_t address, int n, const uint8_t* data)
{
    // The length is checked before the fixed frame is built.
    uint8_t buf[10];
    if (data == nullptr || n < 1 || n + 2 > int(sizeof buf)) {
        printd("LMX2820_write() error: no data or too much data");
        return CHIP_ERR_TRANSFER;
    }
    memcpy(buf, data, size_t(n));
    // The frame carries the address of the last byte, cut to 15 bits: four bytes at 0x10 carry
    // 0x13.
    uint32_t last = (address + uint32_t(n) - 1) & 0x7FFF;
    buf[n] = uint8_t(last);
    buf[n + 1] = uint8_t(last >> 8);
    printd("LMX2820_write(): addr 0x%03X, data 0x", address);
    for (int i = n - 1; i >= 0; --i)
        printd("%02X", data[i]);
    printd("\n");
    printd("package data 0x%X, 0x%X, 0x%X, package length %u\n", buf[0], buf[1], buf[2], unsigned(n + 2));
    return zrspiSend(chip->writeSlave, n + 2, kMode, buf) == 0 ? 0 : LMX2820_ERR_TRANSFER;
}

int LMX2820_writeByte(Lmx2820Chip* chip, uint32_t reg)
{
    if (!imageRegister(reg))
        return LMX2820_ERR_ARGUMENT;
    const uint8_t low = uint8_t(chip->reg[reg]);
    return LMX2820_write(chip, reg, 1, &low);
}

// ---- register fields

#define LMX2820_FIELD(name, reg, lsb, width)                             \
    int LMX2820_preset##name(Lmx2820Chip* chip, uint32_t value)       \
    {                                                                 \
        put(chip, k##name, value);                                    \
        return 0;                                                     \
    }                                                                 \
    int LMX2820_set##name(Lmx2820Chip* chip, uint32_t value) { return putWrite(chip, k##name, value); }
#include "hw/chips/lmx2820_fields.def"
#undef LMX2820_FIELD

// The FcalEn pair is written by hand because its setter takes no value and depends on the VCO
// mode.
int LMX2820_presetFcalEn(Lmx2820Chip* chip, uint32_t value)
{
    put(chip, kFcalEn, value);
    return 0;
}

// With full assist the table supplies the VCO settings, so nothing is written and 0 is returned.
int LMX2820_setFcalEn(Lmx2820Chip* chip)
{
    return chip->vcoMode == LMX2820_VCO_FULL_ASSIST ? 0 : putWrite(chip, kFcalEn, 1);
}

int LMX2820_disableFastCal(Lmx2820Chip* chip)
{
    return putWrite(chip, kFastCal, 0);
}

int LMX2820_disableQuickRecal(Lmx2820Chip* chip)
{
    return putWrite(chip, kQuickRecal, 0);
}

// Returns the chosen exponent, not a status code. The clock is divided by 2 to that power: 500 MHz
// gives 2, a division by 4 to 125 MHz. LMX2820_runInstantCalibration2 uses the stored copy to
// scale its delay.
int LMX2820_presetOscinRegisterSettings(Lmx2820Chip* chip, const ZrFrequency* reference)
{
    int64_t f = reference->integer;
    chip->calClkDiv = f > 800'000'000 ? 3 : f > 400'000'000 ? 2 : f > 200'000'000 ? 1 : 0;
    put(chip, kCalClkDiv, chip->calClkDiv);
    return chip->calClkDiv;
}

int LMX2820_setOscinRegisterSettings(Lmx2820Chip* chip, const ZrFrequency* reference)
{
    LMX2820_presetOscinRegisterSettings(chip, reference);
    return writeReg(chip, kCalClkDiv.reg);
}

int LMX2820_presetPfdRegisterSettings(Lmx2820Chip* chip, const ZrFrequency* pfd)
{
    putPfdFields(chip, pfd);
    return 0;
}

int LMX2820_setPfdRegisterSettings(Lmx2820Chip* chip, const ZrFrequency* pfd)
{
    putPfdFields(chip, pfd);
    return writeReg(chip, 0);
}

int LMX2820_setVcoCmpDly(Lmx2820Chip* chip, uint32_t value)
{
    return putWrite(chip, kVcoCmpDly, value);
}

int LMX2820_presetOsc_2x(Lmx2820Chip* chip, uint32_t on)
{
    put(chip, kOsc2x, on ? 1 : 0);
    chip->oscDoubler = on ? 2 : 1;
    return 0;
}

int LMX2820_setOsc_2x(Lmx2820Chip* chip, uint32_t on)
{
    LMX2820_presetOsc_2x(chip, on);
    return writeReg(chip, kOsc2x.reg);
}

// Only 3 to 7 are accepted as multipliers; anything else, such as 2 or 8, falls back to 1. The
// record keeps the value actually used.
int LMX2820_presetMult(Lmx2820Chip* chip, uint32_t mult)
{
    chip->mult = uint8_t(mult >= 3 && mult <= 7 ? mult : 1);
    put(chip, kMult, chip->mult);
    return 0;
}

int LMX2820_setMult(Lmx2820Chip* chip, uint32_t mult)
{
    LMX2820_presetMult(chip, mult);
    return writeReg(chip, kMult.reg);
}

int LMX2820_presetPllR(Lmx2820Chip* chip, uint32_t r)
{
    chip->postR = uint8_t(r);
    put(chip, kPostR, r);
    return 0;
}

int LMX2820_setPllR(Lmx2820Chip* chip, uint32_t r)
{
    LMX2820_presetPllR(chip, r);
    return writeReg(chip, kPostR.reg);
}

int LMX2820_presetPllRpre(Lmx2820Chip* chip, uint32_t r)
{
    // Clamped to the 12-bit field; without this 4096 would be stored as 0 in the register while
    // the record said 4096.
    chip->preR = r > 4095 ? 4095 : r;
    put(chip, kPreR, chip->preR);
    return 0;
}

int LMX2820_setPllRpre(Lmx2820Chip* chip, uint32_t r)
{
    LMX2820_presetPllRpre(chip, r);
    return writeReg(chip, kPreR.reg);
}

int LMX2820_setEnablePfdIn(Lmx2820Chip* chip)
{
    // The two fields sit in different registers and always change as opposites, so both registers
    // are sent.
    put(chip, kPfdIn, 3);
    put(chip, kPfdInOff, 0);
    return writeRegs(chip, {15, 57});
}

int LMX2820_setDisablePfdIn(Lmx2820Chip* chip)
{
    put(chip, kPfdIn, 0);
    put(chip, kPfdInOff, 1);
    return writeRegs(chip, {15, 57});
}

// Sets value and force bit in the image first, then sends R10 with the force bit ahead of R20 with
// the value. The force bit stays set until a mode change or a disable call clears it.
int LMX2820_forceDacisetTo250(Lmx2820Chip* chip)
{
    put(chip, kDaciset, 250);
    put(chip, kForceDaciset, 1);
    return writeRegs(chip, {10, 20});
}

int LMX2820_forceCapCtrl(Lmx2820Chip* chip, uint32_t capctrl)
{
    put(chip, kCapctrl, capctrl);
    put(chip, kForceCapctrl, 1);
    return writeRegs(chip, {10, 22});
}

int LMX2820_forceVcoSel(Lmx2820Chip* chip, uint32_t core)
{
    put(chip, kCore, core);
    put(chip, kForceVcoSel, 1);
    return writeRegs(chip, {23, 22});
}

int LMX2820_disableForceVcoSel(Lmx2820Chip* chip)
{
    return putWrite(chip, kForceVcoSel, 0);
}

int LMX2820_setMashToThirdOrder(Lmx2820Chip* chip)
{
    return putWrite(chip, kMash, 3);
}

int LMX2820_setNDivider(Lmx2820Chip* chip, uint32_t n)
{
    return putWrite(chip, kNDivider, n & 0x7FFF);
}

int LMX2820_setPllNumAndDen(Lmx2820Chip* chip, uint32_t numerator, uint32_t denominator)
{
    // All four halves are sent even if only one changed, so numerator and denominator in the chip
    // stay a matching pair.
    putWide(chip, kNumerator, numerator);
    putWide(chip, kDenominator, denominator);
    return writeRegs(chip, {38, 39, 42, 43});
}

int LMX2820_presetChannelDivider(Lmx2820Chip* chip, uint32_t output, uint32_t divider)
{
    put(chip, kChannelDivider[outputIndex(output)], dividerField(divider));
    return 0;
}

int LMX2820_setChannelDivider(Lmx2820Chip* chip, uint32_t output, uint32_t divider)
{
    return putWrite(chip, kChannelDivider[outputIndex(output)], dividerField(divider));
}

int LMX2820_presetChannelOutSource(Lmx2820Chip* chip, uint32_t output, uint32_t source)
{
    put(chip, kOutSource[outputIndex(output)], source);
    return 0;
}

int LMX2820_setChannelOutSource(Lmx2820Chip* chip, uint32_t output, uint32_t source)
{
    return putWrite(chip, kOutSource[outputIndex(output)], source);
}

int LMX2820_presetChannelPowerOperationMode(Lmx2820Chip* chip, uint32_t output, uint32_t on)
{
    // The register bit means power-down, so the on flag is inverted.
    put(chip, kOutPowerDown[outputIndex(output)], on ? 0 : 1);
    return 0;
}

int LMX2820_setChannelPowerOperationMode(Lmx2820Chip* chip, uint32_t output, uint32_t on)
{
    return putWrite(chip, kOutPowerDown[outputIndex(output)], on ? 0 : 1);
}

int LMX2820_presetChannelPower(Lmx2820Chip* chip, uint32_t output, uint32_t power)
{
    // Only the low three bits are used here: 8 becomes 0.
    put(chip, kOutPower[outputIndex(output)], power & 7);
    return 0;
}

int LMX2820_setChannelPower(Lmx2820Chip* chip, uint32_t output, uint32_t power)
{
    // Clamps instead of wrapping: 9 is written as 7.
    return putWrite(chip, kOutPower[outputIndex(output)], power > 7 ? 7 : power);
}

// ---- frequency planning and VCO tuning

uint64_t LMX2820_getVcoFrequencyMin(void)
{
    return kVcoMin;
}

uint64_t LMX2820_getVcoFrequencyMax(void)
{
    return kVcoMax;
}

uint64_t LMX2820_getVcoFrequencyStep(void)
{
    return kVcoStep;
}

// Converts a VCO frequency to a table row, one row per 5 MHz from 5.65 GHz. 6 GHz is 350 MHz above
// the start and gives row 70; anything between two steps takes the lower row. The result is
// clamped to the table, so callers index with it unchecked.
int LMX2820_LUT_rowIndex(const ZrFrequency* vco)
{
    double row = floor((zrfreq2double(vco, nullptr) - double(kVcoMin)) / double(kVcoStep));
    // Written as a negated comparison so that a NaN also ends up at row 0.
    if (!(row > 0))
        return 0;
    return row >= LMX2820_LUT_ROWS - 1 ? LMX2820_LUT_ROWS - 1 : int(row);
}

// Finds the VCO frequency for output f. Above 11.3 GHz the VCO runs at half with the doubler;
// below 5.65 GHz the divider doubles until the product reaches the range, so 1 GHz gives divider 8
// and a VCO at 8 GHz. Null outputs are skipped.
int LMX2820_getVcoFrequency2(Lmx2820Chip* chip, ZrFrequency f, ZrFrequency* vco, int32_t* doubler, int32_t* divider)
{
    static constexpr ZrFrequency kHalvingAbove = {int64_t(kVcoMax), 0};
    ZrFrequency v = f;
    int32_t dbl = 1, div = 1;
    if (zrfreqCompare(&f, &kHalvingAbove) > 0) {
        zrfreqDivideByInt32(&v, &f, 2);
        dbl = 2;
    } else if (f.integer < int64_t(kVcoMin)) {
        for (div = 2; div <= 128; div *= 2) {
            zrfreqMultiplyByInt32(&v, &f, div);
            if (v.integer >= int64_t(kVcoMin))
                break;
        }
        // When even 128 is not enough the loop leaves div at 256; v was last computed with 128, so
        // this brings the two back in line.
        div = div > 128 ? 128 : div;
    }
    // In full-assist mode planning has a side effect: it replaces the chosen table row in the
    // record. Pass a null chip for a pure calculation.
    if (chip != nullptr && chip->vcoMode == LMX2820_VCO_FULL_ASSIST)
        lookUpFreqRegisterSettings(chip, &v);
    if (vco != nullptr)
        *vco = v;
    if (doubler != nullptr)
        *doubler = dbl;
    if (divider != nullptr)
        *divider = div;
    return 0;
}

// Copies the row into chosen, where LMX2820_presetFrequency picks it up, and returns the row
// index, not a status.
int lookUpFreqRegisterSettings(Lmx2820Chip* chip, const ZrFrequency* vco)
{
    int idx = LMX2820_LUT_rowIndex(vco);
    const Lmx2820VcoRow& row = chip->vcoLut.rows[idx];
    chip->vcoLut.chosen = row;
    printd("Chosen lut_point -> idx: %i  freq: %llu   core: %u   capctrl: %u   daciset: %u\n", idx,
           (unsigned long long)row.frequency, unsigned(row.core), unsigned(row.capctrl), unsigned(row.daciset));
    return idx;
}

// The table has the same row spacing as the VCO table, so both share LMX2820_LUT_rowIndex. The
// copy through result is optional.
int LMX2820_lookUpFilterRegisterSettings(Lmx2820FilterRow* result, Lmx2820Chip* chip, const ZrFrequency* vco)
{
    int idx = LMX2820_LUT_rowIndex(vco);
    const Lmx2820FilterRow& row = chip->filterLut.rows[idx];
    chip->filterLut.chosen = row;
    if (result != nullptr)
        *result = row;
    printd("Chosen filter lut_point -> idx: %i;%llu;%u;%u;%u;%u;%u;%u;%u\n", idx, (unsigned long long)row.frequency,
           unsigned(row.pdIndex), unsigned(row.pregenAmpDacctrl), unsigned(row.pregenAmpCapctrl),
           unsigned(row.amp1Dacctrl), unsigned(row.amp2Dacctrl), unsigned(row.amp3Dacctrl), unsigned(row.ampCapctrl));
    return 0;
}

int LMX2820_presetFrequency(Lmx2820Chip* chip, const ZrFrequency* vco)
{
    lookUpFreqRegisterSettings(chip, vco);
    const Lmx2820VcoRow& row = chip->vcoLut.chosen;
    putVcoRow(chip, row.core, row.capctrl, row.daciset);
    return 0;
}

int LMX2820_presetFilterSettings(Lmx2820Chip* chip, const ZrFrequency* vco)
{
    Lmx2820FilterRow r;
    LMX2820_lookUpFilterRegisterSettings(&r, chip, vco);
    // The row describes a single doubler. Its amplifier fields are filled and it is powered, while
    // the other is powered down, so exactly one is active in the image.
    if (r.pdIndex != 0) {  // doubler 2
        put(chip, kDblr2PregenAmpDacctrl, r.pregenAmpDacctrl);
        put(chip, kDblr2PregenAmpCapctrl, r.pregenAmpCapctrl);
        put(chip, kDblr2Amp2Dacctrl, r.amp2Dacctrl);
        put(chip, kDblr2AmpCapctrl, r.ampCapctrl);
        put(chip, kDblr2Amp3Dacctrl, r.amp3Dacctrl);
        put(chip, kDblr2Amp1Dacctrl, r.amp1Dacctrl);
        put(chip, kDblr1Pd, 1);
        put(chip, kDblr2Pd, 0);
    } else {  // doubler 1
        put(chip, kDblr1PregenAmpCapctrl, r.pregenAmpCapctrl);
        put(chip, kDblr1Amp1Dacctrl, r.amp1Dacctrl);
        put(chip, kDblr1Amp2Dacctrl, r.amp2Dacctrl);
        put(chip, kDblr1AmpCapctrl, r.ampCapctrl);
        put(chip, kDblr1PregenAmpDacctrl, r.pregenAmpDacctrl);
        put(chip, kDblr1Amp3Dacctrl, r.amp3Dacctrl);
        put(chip, kDblr1Pd, 0);
        put(chip, kDblr2Pd, 1);
    }
    return 0;
}

// Works in any VCO mode and stops at the first failed write, unlike the full-assist variants,
// which refuse other modes and attempt each register.
int LMX2820_setFrequency(Lmx2820Chip* chip, const ZrFrequency* vco)
{
    LMX2820_presetFrequency(chip, vco);
    return writeRegs(chip, {22, 20}, true);
}

// The mode is checked before the image is touched. A filter field moved to another register would
// need that register added to the list below.
int LMX2820_setFrequencyFullAssist2(Lmx2820Chip* chip, const ZrFrequency* vco)
{
    if (chip->vcoMode != LMX2820_VCO_FULL_ASSIST)
        return LMX2820_ERR_MODE;
    LMX2820_presetFrequency(chip, vco);
    LMX2820_presetFilterSettings(chip, vco);
    return writeRegs(chip, {22, 20, 88, 87, 86, 84, 83});
}

int LMX2820_setFrequencyFullAssist(Lmx2820Chip* chip, const ZrFrequency* vco)
{
    if (chip->vcoMode != LMX2820_VCO_FULL_ASSIST)
        return LMX2820_ERR_MODE;
    LMX2820_presetFrequency(chip, vco);
    return writeRegs(chip, {22, 20});
}

// Takes the three values from the caller instead of the table and leaves vcoMode alone. The force
// bits in R23 and R10 go out ahead of the values in R20 and R22.
int LMX2820_ForceVcoSelCapCtrlDacIset(Lmx2820Chip* chip, uint32_t core, uint32_t capctrl, uint32_t daciset)
{
    putForceBits(chip, 1);
    putVcoRow(chip, core, capctrl, daciset);
    return writeRegs(chip, {23, 10, 20, 22});
}

int LMX2820_disableForceVcoSelCapCtrlDacIset(Lmx2820Chip* chip)
{
    putForceBits(chip, 0);
    return writeRegs(chip, {23, 10});
}

int LMX2820_disableForceCapCtrl(Lmx2820Chip* chip)
{
    return putWrite(chip, kForceCapctrl, 0);
}

// The floating-point counterpart of LMX2820_getVcoFrequency2. Here exactly 11.3 GHz is already
// halved. dividerIndex is -1 when no channel divider is used; otherwise the divider is 2 << index,
// so 1 GHz gives index 2 and divider 8.
int LMX2820_getVcoFrequency(Lmx2820Chip* chip, ZrFrequency f, double* vco, int32_t* doubler, int32_t* divider,
                            int32_t* dividerIndex)
{
    static constexpr double kDividers[] = {2, 4, 8, 16, 32, 64, 128};
    double v = zrfreq2double(&f, nullptr);
    int32_t dbl = 1, div = 1, index = -1;
    if (v >= double(kVcoMax)) {
        v /= 2;
        dbl = 2;
    } else if (v < double(kVcoMin)) {
        double in = v;
        for (index = 0; index < 7; ++index) {
            v = in * kDividers[index];
            if (v >= double(kVcoMin))
                break;
        }
        // If no divider reaches the range the index has run to 7, one past the table; it is pulled
        // back to 128 and v recomputed to match.
        index = index > 6 ? 6 : index;
        v = in * kDividers[index];
        div = int32_t(kDividers[index]);
    }
    if (chip != nullptr && chip->vcoMode == LMX2820_VCO_FULL_ASSIST) {
        ZrFrequency z;
        double2zrfreq(&v, &z);
        lookUpFreqRegisterSettings(chip, &z);
    }
    if (vco != nullptr)
        *vco = v;
    if (doubler != nullptr)
        *doubler = dbl;
    if (divider != nullptr)
        *divider = div;
    if (dividerIndex != nullptr)
        *dividerIndex = index;
    return 0;
}

int LMX2820_getReferenceFrequencyFixedIntN(ZrFrequency f, uint32_t n, double* reference)
{
    double vco = 0;
    // A null chip keeps this calculation from replacing a chosen table row.
    LMX2820_getVcoFrequency(nullptr, f, &vco, nullptr, nullptr, nullptr);
    if (reference != nullptr)
        *reference = vco / n;
    return 0;
}

int LMX2820_getReferenceFrequencyIntN(ZrFrequency f, double wanted, double* reference, uint32_t* n)
{
    double vco = 0;
    LMX2820_getVcoFrequency(nullptr, f, &vco, nullptr, nullptr, nullptr);
    // Rounds to the nearest whole N and then derives the reference from it. An output of 6 GHz
    // with 110 MHz wanted gives 54.5, so N is 55 and the reference about 109.09 MHz.
    double N = round(vco / wanted);
    if (reference != nullptr)
        *reference = vco / N;
    if (n != nullptr)
        *n = chip_saturateU32(N + 0.5);
    return 0;
}

int LMX2820_getFrequencyBands(ZrFrequency* result, int32_t capacity, int32_t* count, const ZrFrequency* edges,
                              int32_t edgeCount, ZrFrequency lowest, ZrFrequency highest)
{
    // Each edge gives up to nine candidates (seven divisions, itself and its double), so 113 edges
    // fill 1017 of these slots.
    constexpr int32_t kScratch = 1024;
    ZrFrequency candidates[kScratch];
    int32_t n = 0;
    auto appendAll = [&](auto transform) {
        for (int32_t i = 0; edges != nullptr && i < edgeCount; ++i) {
            ZrFrequency c = edges[i];
            transform(c);
            // Zero and negative results are dropped, so they cannot become band edges.
            if (c.integer > 0 || (c.integer == 0 && c.fraction != 0))
                zrfreqArrayAppend(candidates, kScratch, &n, c);
        }
    };
    // The largest division comes first, so the passes rise in scale; the filter below relies on
    // this order.
    for (int32_t d = 128; d >= 2; d /= 2)
        appendAll([d](ZrFrequency& c) { zrfreqDivideByInt32(&c, &c, d); });
    appendAll([](ZrFrequency&) {});
    appendAll([](ZrFrequency& c) { zrfreqMultiplyByInt32(&c, &c, 2); });

    for (int32_t i = 0; i < n; ++i) {
        const ZrFrequency& c = candidates[i];
        bool keep = zrfreqCompare(&c, &highest) <= 0;
        // A candidate survives only if it is smaller than each later one, which leaves a strictly
        // rising list without duplicates. Edges 10 and 30 with their doubles arrive as 10, 30, 20,
        // 60; 30 is dropped because 20 follows. The last candidate has no successor and is
        // compared with highest alone.
        if (keep && i < n - 1) {
            keep = zrfreqCompare(&c, &lowest) >= 0;
            for (int32_t j = i + 1; keep && j < n; ++j)
                keep = zrfreqCompare(&c, &candidates[j]) < 0;
        }
        // The count is not reset in this function, so the caller must set it before the call.
        if (keep && result != nullptr && count != nullptr)
            zrfreqArrayAppend(result, capacity, count, c);
    }
    return 0;
}

// ---- VCO mode and calibration

int LMX2820_presetVcoMode(Lmx2820Chip* chip, int32_t mode)
{
    // The mode and the force bits must change together, because full assist relies on the chip
    // taking the table's values.
    chip->vcoMode = mode;
    putForceBits(chip, mode == LMX2820_VCO_FULL_ASSIST ? 1 : 0);
    return 0;
}

int32_t LMX2820_getVCOMode(const Lmx2820Chip* chip)
{
    return chip->vcoMode;
}

int LMX2820_setVCOModeAuto(Lmx2820Chip* chip)
{
    printd("LMX2820_setVCOModeAuto()\n");
    put(chip, kPfdInOff, 1);
    putForceBits(chip, 0);
    chip->vcoMode = LMX2820_VCO_AUTO;
    // Stops at the first failure, yet the record already holds the new mode and image by then;
    // repeating the call sends all three registers again.
    return writeRegs(chip, {57, 23, 10}, true);
}

int LMX2820_setVCOModeManual(Lmx2820Chip* chip)
{
    printd("LMX2820_setVCOModeManual()\n");
    put(chip, kPfdInOff, 0);
    putForceBits(chip, 1);
    chip->vcoMode = LMX2820_VCO_FULL_ASSIST;
    return writeRegs(chip, {57, 23, 10}, true);
}

int LMX2820_presetSettingsForInstantCalibration(Lmx2820Chip* chip, const ZrFrequency* pfd)
{
    putInstantCalibration(chip);
    put(chip, kMash, 1);
    put(chip, kOsc2x, 0);
    put(chip, kInstCalDelay, 250);
    putPfdFields(chip, pfd);
    return 0;
}

int LMX2820_presetPfdRegSettingsForCalibration(Lmx2820Chip* chip, const ZrFrequency* pfd, uint32_t doublerCal)
{
    put(chip, kDoublerCal, doublerCal ? 1 : 0);
    putPfdFields(chip, pfd);
    // With this bit clear, writing R0 afterwards does not start a calibration. The
    // fast-calibration bit depends on vcoMode, so the mode has to be set before this call.
    put(chip, kFcalEn, 0);
    put(chip, kFastCal, chip->vcoMode == LMX2820_VCO_INSTANT ? 0 : 1);
    return 0;
}

int LMX2820_setPfdRegSettingsForCalibration(Lmx2820Chip* chip, const ZrFrequency* pfd, uint32_t doublerCal)
{
    LMX2820_presetPfdRegSettingsForCalibration(chip, pfd, doublerCal);
    return writeReg(chip, 0);
}

int LMX2820_trigInstantCal(Lmx2820Chip* chip, uint32_t flag)
{
    // Flag 0 clears the VCO calibration bit, any other value the doubler calibration bit; the
    // remaining R0 bits go out as the image has them.
    put(chip, flag == 0 ? kFcalEn : kDoublerCal, 0);
    return writeReg(chip, 0);
}

// Splits x / d into N and a fraction. For 6025 MHz over 100 MHz, N is 60, the fraction
// 25000000/100000000 and the instant numerator 1073741824. Only the whole-hertz parts are used.
int LMX2820_setFrequencyInstantCalibration(Lmx2820Chip* chip, const ZrFrequency* x, const ZrFrequency* d)
{
    printd("LMX2820_setFrequencyInstantCalibration\n");
    int64_t dividend = x->integer, divisor = d->integer;
    // A divisor of 0 (or one that is 0 in 32 bits) would divide by zero.
    if (divisor <= 0 || uint32_t(divisor) == 0)
        return LMX2820_ERR_ARGUMENT;
    int rc = LMX2820_setNDivider(chip, chip_saturateU32(double(dividend / divisor)));
    put(chip, kFcalEn, 0);
    put(chip, kDoublerCal, 0);
    auto num = uint32_t(dividend % divisor);
    auto den = uint32_t(divisor);
    uint32_t instant = instantNumerator(num, den);
    printd("    Pll num: %u\n", num);
    printd("    Pll den: %u\n", den);
    printd("    Num/Den: %f\n", double(num) / double(den));
    printd("    Instant cal Pll num: %u\n", instant);
    putFraction(chip, den, num, instant);
    put(chip, kMash, 3);
    // R0 goes last, once the divider and fraction are in place. A failed N-divider write is
    // reported, but the rest is still sent.
    return chip_firstFailure(rc, writeRegs(chip, {38, 39, 42, 43, 44, 45, 35, 0}));
}

// Returns 1 for success and 0 for failure, the reverse of the status codes used elsewhere. Write
// errors are not passed on; they show only through the lock state.
int LMX2820_runInstantCalibration_customDiv(Lmx2820Chip* chip, uint32_t n, uint32_t numerator, uint32_t denominator)
{
    constexpr uint32_t kDelay = 125;
    put(chip, kMash, 3);
    put(chip, kInstCalDelay, kDelay);
    put(chip, kInstantCal, 3);
    LMX2820_setNDivider(chip, n);
    uint32_t instant = instantNumerator(numerator, denominator);
    putFraction(chip, denominator, numerator, instant);
    printd("instcalDly %u\n", kDelay);
    printd("n %u\n", n);
    printd("pllNum %u\n", numerator);
    printd("pllDen %u\n", denominator);
    printd("instcalPllNum %u\n", instant);
    startInstantCalibration(chip);

    int state = 0, reads = 0;
    // Polls at most five times, pausing 2 us after each read. State 0 means keep waiting, and
    // state 3 ends the loop but counts as a failure.
    do {
        state = LMX2820_getLockDetect(chip);
        zrstuff_delay_us(kLockPollWaitUs);
        reads++;
    } while (state == 0 && reads < kLockPollReads);
    if (state != 0 && state != 3 && reads < kLockPollReads) {
        printd("LMX INSTANT CALIBRATION : Calibration Sucessful, lockStatus %d\n", state);
        return 1;
    }
    printd("LMX INSTANT CALIBRATION : Calibration failed , lockStatus %d\n", state);
    return 0;
}

// Records the reference and derives the phase-detector frequency that
// LMX2820_runInstantCalibration2 needs. Doubler, pre-R, multiplier and post-R must be preset
// before this call, because later changes to them do not update pfd.
int LMX2820_presetSettingsForInstantCalibration2(Lmx2820Chip* chip, const ZrFrequency* reference)
{
    chip->vcoMode = LMX2820_VCO_INSTANT;
    chip->reference = *reference;
    ZrFrequency p;
    // 100 MHz with the doubler on, pre-R 1, multiplier 1 and post-R 2 gives 200 MHz and then 100
    // MHz.
    zrfreqMultiplyByInt32(&p, reference, chip->oscDoubler);
    zrfreqDivideByInt32(&p, &p, int32_t(chip->preR));
    zrfreqMultiplyByInt32(&p, &p, chip->mult);
    zrfreqDivideByInt32(&p, &p, chip->postR);
    chip->pfd = p;
    printf("freqPfd %lli\n", (long long)p.integer);
    putInstantCalibration(chip);
    putPfdFields(chip, &chip->pfd);
    LMX2820_presetOscinRegisterSettings(chip, reference);
    return 0;
}

int LMX2820_runInstantCalibration2(Lmx2820Chip* chip, float delayFactor)
{
    // No reference recorded, or a pre-R of 0, leaves no phase-detector
    // frequency to divide by.
    if (chip->pfd.integer < 1)
        return LMX2820_ERR_ARGUMENT;
    // The delay follows the reference in MHz after its clock division. A factor of 4.7 at 100 MHz
    // with exponent 0 gives 2.5 * 100 = 250.
    float scaled = float(double(delayFactor) * 2.5 / 4.7);
    float delay = scaled * float(chip->reference.integer / 1'000'000) / float(1u << chip->calClkDiv);
    uint16_t instcalDelay = chip_saturateU16(double(delay));
    printf("instcalDly %u\n", unsigned(instcalDelay));

    auto pfd = uint64_t(chip->pfd.integer);
    // Calibration is always set up for the bottom of the VCO range. A 100 MHz phase detector gives
    // n = 56 with 50 MHz left over; 50 MHz gives 113 with no rest, so no fraction is needed.
    uint64_t n = kVcoMin / pfd;
    uint64_t rest = kVcoMin - n * pfd;
    printf("n: %i\n", int(uint16_t(n)));
    uint32_t numerator = 0, denominator = 1, instant = 0;
    if (rest == 0) {
        put(chip, kMash, 1);
    } else {
        put(chip, kMash, 3);
        float q = float(rest) / float(pfd);
        // Turns the rest into a decimal fraction by multiplying by ten until q is whole: 0.5
        // becomes 5/10. Nine rounds are the limit because 10^9 still fits in 32 bits and 10^10
        // does not.
        for (int i = 0; i < 9 && q != float(chip_saturateU32(double(q))); ++i) {
            q *= 10;
            denominator *= 10;
        }
        numerator = chip_saturateU32(double(q));
        instant = instantNumerator(numerator, denominator);
    }
    printf("pllNum %i\n", int(numerator));
    printf("pllDen %i\n", int(denominator));
    printf("instcalPllNum %u\n", instant);
    put(chip, kInstCalDelay, instcalDelay & 0x7FF);
    put(chip, kInstantCal, 3);
    // The divider is written before startInstantCalibration, whose own list does not include R36.
    int rc = LMX2820_setNDivider(chip, uint32_t(uint16_t(n)));
    putFraction(chip, denominator, numerator, instant);
    return chip_firstFailure(rc, startInstantCalibration(chip));
}

// ---- readback

int LMX2820_getLockDetect(Lmx2820Chip* chip)
{
    // A read that delivers nothing answers state 0 (not locked).
    uint16_t value = 0;
    // The result of the read is dropped on purpose; value stays 0 on failure. The state is the top
    // two bits, so it ranges from 0 to 3.
    readWord(chip, kLock, &value);
    return int(value >> 14);
}

// Reads lock state, core and capctrl from R74 and daciset from R75. The outputs are optional and
// are written only if both reads succeed.
int LMX2820_getRbRegisterValues(Lmx2820Chip* chip, uint8_t* lock, uint8_t* core, uint8_t* capctrl, uint16_t* daciset)
{
    uint16_t r74 = 0, r75 = 0;
    int rc = readWord(chip, kLock, &r74);
    if (rc == 0)
        rc = readWord(chip, kDacisetRead, &r75);
    if (rc == 0) {
        // The values read back replace those in the chosen row, while its frequency stays from the
        // last table lookup.
        Lmx2820VcoRow& chosen = chip->vcoLut.chosen;
        chosen.core = uint8_t(r74 >> 2 & 7);
        chosen.capctrl = uint8_t(r74 >> 5 & 0xFF);
        chosen.daciset = uint16_t(r75 & 0x1FF);
        if (lock != nullptr)
            *lock = uint8_t(r74 >> 14);
        if (core != nullptr)
            *core = chosen.core;
        if (capctrl != nullptr)
            *capctrl = chosen.capctrl;
        if (daciset != nullptr)
            *daciset = chosen.daciset;
    }
    // The wait is taken after a failed read too, so the call lasts at least 20 ms either way.
    zrstuff_delay_us(kReadbackWaitUs);
    return rc;
}

int LMX2820_getFrequencyConfiguration(Lmx2820Chip* chip, Lmx2820VcoRow* row)
{
    uint8_t lock, core, capctrl;
    uint16_t daciset;
    // The locals start uninitialised and are filled only on success, so the early return below
    // must stay ahead of their use.
    int rc = LMX2820_getRbRegisterValues(chip, &lock, &core, &capctrl, &daciset);
    if (rc != 0)
        return rc;
    if (row != nullptr) {
        row->core = core;
        row->capctrl = capctrl;
        row->daciset = daciset;
    }
    printd("Core is: %u\n", unsigned(core));
    printd("Capctrl is: %u\n", unsigned(capctrl));
    printd("Daciset is %u\n\n", unsigned(daciset));
    return 0;
}

int LMX2820_getFilterConfiguration(Lmx2820Chip* chip, Lmx2820FilterRow* row)
{
    uint16_t r121 = 0, r122 = 0;
    int rc = readWord(chip, kFilterRead1, &r121);
    if (rc == 0)
        rc = readWord(chip, kFilterRead2, &r122);
    zrstuff_delay_us(kReadbackWaitUs);
    if (rc != 0 || row == nullptr)
        return rc;
    // Unpacks in the layout of a filter table row, so a measured setting can be compared with or
    // stored as one. The row's frequency is not touched.
    row->pdIndex = uint8_t(r121 >> 9 & 1);
    row->pregenAmpDacctrl = uint8_t(r121 >> 10 & 7);
    row->pregenAmpCapctrl = uint8_t(r122 & 0xF);
    row->amp1Dacctrl = uint8_t(r122 >> 4 & 3);
    row->amp2Dacctrl = uint8_t(r122 >> 6 & 3);
    row->amp3Dacctrl = uint8_t(r122 >> 8 & 3);
    row->ampCapctrl = uint8_t(r122 >> 10 & 0x1F);
    return 0;
}

double LMX2820_getTemperature(Lmx2820Chip* chip)
{
    uint16_t code = 0;
    // NaN marks a failed read, because a number could be mistaken for a temperature. A code of 518
    // gives 0.85 * 518 - 415 = 25.3.
    if (readWord(chip, kTemperature, &code) != 0)
        return NAN;
    return 0.85 * (code & 0x7FF) - 415;
}
