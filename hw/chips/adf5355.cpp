/*
 * Keeps an image of every register in the record; edits change fields of an image, and a write
 * sends the whole 32-bit word. The preset functions for R6 stop at the image, and their set,
 * enable and disable counterparts add the write. A frequency takes one of two routes: selectVco
 * computes the integer and fraction for R0 and R1, or presetLutFrequency picks a table entry that
 * the apply functions put into R11. Initialisation has to come first, since all later edits build
 * on the images it loads.
 */
#include "hw/chips/adf5355.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/zrstuff.h"
#include "device/device_ioupdate.h"
#include "hw/spi/zrspi.h"

namespace {
constexpr int kErrIllegal = -224;

// Entry n carries n in its low four bits, and the field edits below start at bit 4 or higher, so
// each word keeps its address. R0 starts with auto calibration on and an integer part of 400.
constexpr uint32_t kDefaults[ADF5355_REGISTERS] = {
    0x00201900, 0x00000001, 0x00000002, 0x00000003, 0x00008024, 0x00800025, 0x15000046,
    0x10000007, 0x102D0428, 0x05190A29, 0x00C0037A, 0x0061300B, 0xFFFF041C};
constexpr uint32_t kAutoCal = 1u << 21;        // R0
constexpr uint32_t kPowerDown = 1u << 6;       // R4
constexpr uint32_t kRfOutA = 1u << 6;          // R6
constexpr uint32_t kRfOutBOff = 1u << 10;      // R6
constexpr uint32_t kDividerShift = 21;         // R6 bits 21-23
constexpr uint32_t kGainShift = 4;             // R6 bits 4-5
constexpr uint64_t kPfdHz = 10'000'000;
constexpr uint64_t kFvcoMinHz = 3'400'000'000;

void setField(uint32_t& word, int low, int bits, uint32_t value)
{
    // Shifting a 32-bit value by 32 is undefined, hence the separate full-width case. Value bits
    // beyond the field are dropped.
    const uint32_t mask = (bits >= 32 ? ~0u : ((1u << bits) - 1)) << low;
    word = (word & ~mask) | ((value << low) & mask);
}

int writeReg(Adf5355Chip* rec, int n)
{
    return ADF5355_writeRegister(rec, rec->reg[n]);
}

// R11's core, bias and band of an entry.
void setVcoFields(Adf5355Chip* rec, uint8_t core, uint8_t bias, uint8_t band)
{
    // The core is stored one-hot: core 3 becomes 0x04, and a core outside 1..8 sets no bit. With
    // bias 5 and band 0x40 the default R11 becomes 0x0004540B.
    const uint32_t coreBit = core >= 1 && core <= 8 ? (1u << (core - 1)) & 0xFF : 0;
    setField(rec->reg[11], 16, 8, coreBit);
    setField(rec->reg[11], 12, 4, bias);
    setField(rec->reg[11], 4, 8, band);
}

// The exponent of a power of two: 8 gives 3 and 64 gives 6, while 0, 3 or 128 gives -1.
int divideCode(uint32_t divider)
{
    for (int code = 0; code <= 6; code++)
        if (divider == 1u << code)
            return code;
    return -1;
}

int applyBand(Adf5355Chip* rec, int band)
{
    // The intermediate band goes into a copy, so the current selection keeps the band being
    // approached.
    Adf5355VcoEntry entry = rec->current;
    entry.band = uint8_t(band);
    return ADF5355_manualConfiguration(rec, &entry);
}

bool approachesFromStartBand(const Adf5355Chip* rec)
{
    return rec->current.core == 1 && rec->current.band != rec->current.startBand;
}
}  // namespace

int ADF5355_init(Adf5355Chip* rec, SpiSlaveAddress slave)
{
    return ADF5355_initIoupdate(rec, slave, 0, 0);
}

int ADF5355_initIoupdate(Adf5355Chip* rec, SpiSlaveAddress txSlave, SpiSlaveAddress rxSlave, uint8_t ioupdateFlag)
{
    // This wipes the look-up table and its count too, so a table has to be loaded after
    // initialisation.
    memset(rec, 0, sizeof *rec);
    rec->txSlave = txSlave;
    rec->rxSlave = rxSlave;
    rec->ioupdate = ioupdateFlag;
    memcpy(rec->reg, kDefaults, sizeof rec->reg);
    int rc = 0;
    // R0 goes last because its default has auto calibration on, which needs the other registers in
    // place. The loop carries on after a failed write.
    for (int n = ADF5355_REGISTERS - 1; n >= 0; n--)
        rc = chip_firstFailure(rc, writeReg(rec, n));
    rec->readConf = 0;
    rec->lutCount = 0;
    return rc;
}

int ADF5355_initCoreAndBand(Adf5355Chip* rec, SpiSlaveAddress txSlave, SpiSlaveAddress, uint8_t ioupdateFlag)
{
    int rc = ADF5355_initIoupdate(rec, txSlave, 0, ioupdateFlag);
    rec->reg[0] &= ~kAutoCal;
    rc = chip_firstFailure(rc, writeReg(rec, 0));
    // R10's bits 29-31 hold 3 while R11's bias field is cleared and change to 1 afterwards, so the
    // R11 write has to stay between the two R10 writes.
    setField(rec->reg[10], 29, 3, 3);
    rc = chip_firstFailure(rc, writeReg(rec, 10));
    setField(rec->reg[11], 12, 4, 0);
    rc = chip_firstFailure(rc, writeReg(rec, 11));
    setField(rec->reg[10], 29, 3, 1);
    return chip_firstFailure(rc, writeReg(rec, 10));
}

int ADF5355_enableAutoCal(Adf5355Chip* rec)
{
    rec->reg[0] |= kAutoCal;
    writeReg(rec, 0);
    return 0;
}

int ADF5355_disableAutoCal(Adf5355Chip* rec)
{
    rec->reg[0] &= ~kAutoCal;
    writeReg(rec, 0);
    return 0;
}

// While the flag is set the table is out of use: presetLutFrequency falls back to selectVco, and
// manualConfiguration writes nothing.
int ADF5355_enableReadConfMode(Adf5355Chip* rec)
{
    ADF5355_enableAutoCal(rec);
    rec->readConf = 1;
    return 0;
}

int ADF5355_disableReadConfMode(Adf5355Chip* rec)
{
    ADF5355_disableAutoCal(rec);
    rec->readConf = 0;
    return 0;
}

int ADF5355_readConfiguration(Adf5355Chip* rec)
{
    if (rec->readConf) {
        setField(rec->reg[10], 26, 3, 1);
        writeReg(rec, 10);
        setField(rec->reg[7], 12, 3, 6);
        writeReg(rec, 7);
        setField(rec->reg[4], 27, 3, 7);
        writeReg(rec, 4);
        // Writing R0 with this bit set starts a calibration; the wait lets it finish before its
        // result is read back.
        rec->reg[0] |= kAutoCal;
        writeReg(rec, 0);
        zrstuff_delay_us_spi(100'000);
        setField(rec->reg[7], 12, 3, 7);
        writeReg(rec, 7);
        // Zeroed because readRegister leaves the word untouched on failure; core and band then
        // become 0.
        uint32_t word = 0;
        ADF5355_readRegister(rec, &word);
        ADF5355_setCoreAndBand(rec, word);
        // Moving this R10 field from 1 to 3 makes the next read deliver the bias instead of core
        // and band.
        setField(rec->reg[10], 26, 3, 3);
        writeReg(rec, 10);
        setField(rec->reg[7], 12, 3, 7);
        writeReg(rec, 7);
        word = 0;
        ADF5355_readRegister(rec, &word);
        ADF5355_setBias(rec, word);
    }
    printf("VCO configuration: Core -> %u    Bias -> %u   Band -> %u\n", rec->current.core, rec->current.bias,
           rec->current.band);
    return 0;
}

int ADF5355_selectVco(Adf5355Chip* rec, const ZrFrequency* f)
{
    rec->mod2 = 1;
    rec->mod1 = 1u << 24;
    rec->target = *f;
    rec->pfd = ZrFrequency{int64_t(kPfdHz), 0};
    setField(rec->reg[4], 15, 10, 1);
    setField(rec->reg[4], 25, 1, 0);
    writeReg(rec, 10);
    setField(rec->reg[2], 4, 14, rec->mod2);
    double target = 0, pfd = 0;
    zrfreq2double(&rec->target, &target);
    zrfreq2double(&rec->pfd, &pfd);
    // For example 4.005 GHz over 10 MHz is 400.5: R0 gets 400 and R1 gets 0.5 * 2^24 = 8388608.
    const double n = target / pfd;
    const double whole = std::floor(n);
    setField(rec->reg[1], 4, 24, chip_saturateU32((n - whole) * double(1u << 24)));
    // The fraction goes out before R0, whose write makes the chip take up the new divider value.
    writeReg(rec, 1);
    setField(rec->reg[0], 4, 16, chip_saturateU32(whole));
    writeReg(rec, 0);
    zrstuff_delay_us(10'000);
    return 0;
}

int ADF5355_presetLutFrequency(Adf5355Chip* rec, const ZrFrequency* f)
{
    if (rec->readConf || rec->lutCount == 0)
        return ADF5355_selectVco(rec, f);
    const uint64_t hz = f->integer > 0 ? uint64_t(f->integer) : 0;
    unsigned index = 0;
    // Builds the index bit by bit from the top; ten bits cover 1024 entries. With 6 entries and a
    // target above them all, 4 is taken, 6 is out of range and 5 is taken. A target below the
    // first entry keeps index 0, and of equal frequencies the last one wins.
    for (unsigned bit = 1u << 9; bit != 0; bit >>= 1) {
        const unsigned candidate = index | bit;
        if (candidate < rec->lutCount && rec->lut[candidate].frequency <= hz)
            index = candidate;
    }
    rec->target = *f;
    rec->current = rec->lut[index];
    return 0;
}

// Writes the entry in one step. The pre and post functions write nothing unless the core is 1 and
// the band differs from the start band, so other entries need this call.
int ADF5355_applyLutFrequency(Adf5355Chip* rec)
{
    return ADF5355_manualConfiguration(rec, &rec->current);
}

// First half of the stepped change: moves to the start band, from which postApplyLutFrequency then
// climbs.
int ADF5355_preApplyLutFrequency(Adf5355Chip* rec)
{
    if (!approachesFromStartBand(rec))
        return 0;
    printf("ADF5355_preApplyLutFrequency: band /  Preapplying band  %d / %d\n", rec->current.band,
           rec->current.startBand);
    return applyBand(rec, rec->current.startBand);
}

int ADF5355_postApplyLutFrequency(Adf5355Chip* rec)
{
    if (!approachesFromStartBand(rec))
        return 0;
    // In int: a byte would wrap past 255 and never reach the target.
    const int target = rec->current.band;
    int step = 4;
    // The steps are 4, 8 and then 16 each time. From start band 10 to band 100 the writes are 12,
    // 16, 24, 40, 56, 72 and 88, with 100 after the loop. A target no more than 2 above the start
    // band, or below it, skips the loop.
    for (int band = rec->current.startBand + 2; band < target; band += step, step = step < 10 ? step * 2 : step) {
        printf("ADF5355_postApplyLutFrequency: Preapplying band =%d\n", band);
        applyBand(rec, band);
    }
    printf("ADF5355_postApplyLutFrequency: Preapplying band =%d\n", target);
    return applyBand(rec, target);
}

int ADF5355_manualConfiguration(Adf5355Chip* rec, const Adf5355VcoEntry* entry)
{
    if (rec->readConf || rec->lutCount == 0)
        return 0;
    setVcoFields(rec, entry->core, entry->bias, entry->band);
    return writeReg(rec, 11);
}

int ADF5355_manual(Adf5355Chip* rec, uint8_t core, uint8_t bias, uint8_t band)
{
    // Auto calibration goes off first, otherwise the chip would choose its own core, band and
    // bias. Unlike manualConfiguration, this needs no table and ignores the read-back flag.
    rec->reg[0] &= ~kAutoCal;
    int rc = writeReg(rec, 0);
    setField(rec->reg[10], 29, 3, 1);
    rc = chip_firstFailure(rc, writeReg(rec, 10));
    setVcoFields(rec, core, bias, band);
    rc = chip_firstFailure(rc, writeReg(rec, 11));
    setField(rec->reg[10], 29, 3, 3);
    rc = chip_firstFailure(rc, writeReg(rec, 10));
    // R11 is repeated once R10's field is back at 3, and R0 closes the sequence.
    for (int n : {11, 2, 1, 0})
        rc = chip_firstFailure(rc, writeReg(rec, n));
    return rc;
}

// Sends the current selection, such as one stored by readConfiguration, by the route that needs no
// table.
int ADF5355_setConfiguration(Adf5355Chip* rec)
{
    return ADF5355_manual(rec, rec->current.core, rec->current.bias, rec->current.band);
}

int ADF5355_presetRfDvidier(Adf5355Chip* rec, uint32_t divider)
{
    const int code = divideCode(divider);
    if (code < 0)
        return kErrIllegal;
    // Divider 8 is stored as code 3. It reaches the chip with the next write of R6, whichever
    // function makes it.
    setField(rec->reg[6], kDividerShift, 3, uint32_t(code));
    return 0;
}

int ADF5355_setRfDvidier(Adf5355Chip* rec, uint32_t divider)
{
    int rc = ADF5355_presetRfDvidier(rec, divider);
    return rc != 0 ? rc : writeReg(rec, 6);
}

int ADF5355_presetRfOutAOutputGain(Adf5355Chip* rec, uint32_t gain)
{
    if (gain > 3)
        return kErrIllegal;
    setField(rec->reg[6], kGainShift, 2, gain);
    return 0;
}

int ADF5355_setRfOutAOutputGain(Adf5355Chip* rec, uint32_t gain)
{
    int rc = ADF5355_presetRfOutAOutputGain(rec, gain);
    return rc != 0 ? rc : writeReg(rec, 6);
}

int ADF5355_presetEnableRfOutA(Adf5355Chip* rec)
{
    rec->reg[6] |= kRfOutA;
    return 0;
}

int ADF5355_presetDisableRfOutA(Adf5355Chip* rec)
{
    rec->reg[6] &= ~kRfOutA;
    return 0;
}

// Output B has a disable bit, so enabling clears it, the reverse of output A.
int ADF5355_presetEnableRfOutB(Adf5355Chip* rec)
{
    rec->reg[6] &= ~kRfOutBOff;
    return 0;
}

int ADF5355_presetDisableRfOutB(Adf5355Chip* rec)
{
    rec->reg[6] |= kRfOutBOff;
    return 0;
}

int ADF5355_enableRfOutA(Adf5355Chip* rec)
{
    ADF5355_presetEnableRfOutA(rec);
    return writeReg(rec, 6);
}

int ADF5355_disableRfOutA(Adf5355Chip* rec)
{
    ADF5355_presetDisableRfOutA(rec);
    return writeReg(rec, 6);
}

int ADF5355_enableRfOutB(Adf5355Chip* rec)
{
    ADF5355_presetEnableRfOutB(rec);
    return writeReg(rec, 6);
}

int ADF5355_disableRfOutB(Adf5355Chip* rec)
{
    ADF5355_presetDisableRfOutB(rec);
    return writeReg(rec, 6);
}

int ADF5355_powerDown(Adf5355Chip* rec)
{
    rec->reg[4] |= kPowerDown;
    return writeReg(rec, 4);
}

int ADF5355_powerUp(Adf5355Chip* rec)
{
    rec->reg[4] &= ~kPowerDown;
    return writeReg(rec, 4);
}

// No IO update follows, whatever the record's flag says; a caller that needs one has to trigger
// it.
int ADF5355_writeRegisterSync(Adf5355Chip* rec, uint32_t image)
{
    return chip_sendWord(rec->txSlave, 4, 0, image);
}

int ADF5355_writeRegister(Adf5355Chip* rec, uint32_t image)
{
    int rc = ADF5355_writeRegisterSync(rec, image);
    if (rc == 0)
        ADF5355_ioupdate(rec);
    return rc;
}

int ADF5355_readRegister(Adf5355Chip* rec, uint32_t* out)
{
    uint8_t buf[4] = {};
    int rc = chip_transferResult(zrspiRecv(rec->rxSlave, 0, 4, 1, buf));
    if (rc == 0) {
        *out = chip_loadWord(buf, 4);
        ADF5355_ioupdate(rec);
    }
    return rc;
}

// Sends the R6 image, so several presets of divider, gain and outputs take effect with one
// transfer. Like the other synchronous form, it leaves the IO update to the caller.
int ADF5355_applyPresetSync(Adf5355Chip* rec)
{
    uint8_t buf[4];
    chip_storeWord(buf, 4, rec->reg[6]);
    return zrspiSend(rec->txSlave, 4, 0, buf);
}

int ADF5355_ioupdate(Adf5355Chip* rec)
{
    if (rec->ioupdate)
        Device_ioupdate();
    return 0;
}

uint8_t ADF5355_getCore(const Adf5355Chip* rec)
{
    return rec->current.core;
}

uint8_t ADF5355_getBand(const Adf5355Chip* rec)
{
    return rec->current.band;
}

uint8_t ADF5355_getBias(const Adf5355Chip* rec)
{
    return rec->current.bias;
}

// The setters for core, band and bias change only the record; an apply function or
// setConfiguration has to carry the values to the chip.
void ADF5355_setCore(Adf5355Chip* rec, uint8_t core)
{
    rec->current.core = core;
}

void ADF5355_setBand(Adf5355Chip* rec, uint8_t band)
{
    rec->current.band = band;
}

void ADF5355_setBiasb(Adf5355Chip* rec, uint8_t bias)
{
    rec->current.bias = bias;
}

void ADF5355_setCoreAndBand(Adf5355Chip* rec, uint32_t word)
{
    // The cast keeps bits 20-27 only: 0x34500000 gives band 0x45 and core 3.
    rec->current.band = uint8_t(word >> 20);
    rec->current.core = uint8_t((word >> 28) & 7);
}

void ADF5355_setBias(Adf5355Chip* rec, uint32_t word)
{
    rec->current.bias = uint8_t((word >> 20) & 0xF);
}

int ADF5355_setSpiClock(Adf5355Chip* rec, uint32_t code)
{
    // Only the transmit address gets the new clock; reads go on using the receive address as it
    // was.
    rec->txSlave = chip_withSpiClock(rec->txSlave, code);
    return 0;
}

uint64_t adf5355_getFvcoMin(void)
{
    return kFvcoMinHz;
}

void ADF5355_printInBinary(uint32_t word, int flag)
{
    for (int bit = 31; bit >= 0; bit--) {
        putchar(word >> bit & 1 ? '1' : '0');
        if (bit % 4 == 0)
            putchar(' ');
    }
    // A non-zero flag decodes the word as setCoreAndBand does, core then band; zero decodes it as
    // setBias does.
    if (flag)
        printf("   %u   %u  ", (word >> 28) & 7, (word >> 20) & 0xFF);
    else
        printf("   %u  ", (word >> 20) & 0xF);
    printf(" %u\n", word);
}

void ADF5355_printInfo(const Adf5355Chip* rec)
{
    printf("ADF5355: %p\n", static_cast<const void*>(rec));
    printf("\taddress = %u\n", rec->txSlave);
    printf("\n");
}
