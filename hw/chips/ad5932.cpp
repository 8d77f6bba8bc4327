/*
 * Programs a frequency synthesizer whose settings live in the record: a control image, an FTW with
 * reference, output and start word, and an increment. Callers change one of these, and the
 * matching frame is rebuilt from the record and passed to send, which prints an error block on
 * failure. The FTW must be initialised before a frequency is set; the init functions do this, then
 * apply the defaults and send all three frames.
 */
#include "hw/chips/ad5932.h"

#include <cstdio>

#include "hw/spi/zrspi.h"

namespace {
// Sine output and DAC enable are set in this default, MSBOUT is clear.
constexpr uint16_t kDefaultControl = 0x0EFB;
constexpr int64_t kDefaultReferenceHz = 50'000'000;
constexpr int64_t kDefaultOutputHz = 5'000'000;
constexpr int32_t kWordBits = 24;

int send(Ad5932Chip* rec, int n, uint32_t value)
{
    int rc = chip_sendWord(rec->slave, n, rec->mode, value);
    if (rc != 0)
        AD5932_printErrMsg(rec, "writing value failed for");
    return rc;
}

// Two 12-bit halves behind their register addresses, low half first.
uint32_t pairFrame(uint32_t lowAddress, uint32_t highAddress, uint32_t value)
{
    // Word 0x123456 with addresses 0xC000 and 0xD000 gives 0xC456D123. Bits above 23 are dropped
    // by the masks.
    return (lowAddress | (value & 0xFFF)) << 16 | highAddress | ((value >> 12) & 0xFFF);
}

int initWithMode(Ad5932Chip* rec, SpiSlaveAddress slave, uint32_t board, uint8_t mode)
{
    zrspi_addSlave(slave, "AD5932");
    *rec = Ad5932Chip{};
    // The mode is needed before the first frame, as send reads it from the record.
    rec->mode = mode;
    rec->slave = slave;
    rec->board = board;
    FTW_init(&rec->ftw, kWordBits);
    AD5932_setDefaultValues(rec);
    AD5932_writeCtrlReg(rec);
    AD5932_writeStartFreq(rec);
    return AD5932_writeDeltaFreq(rec);
}

void changeControl(Ad5932Chip* rec, uint16_t bit, bool set)
{
    // Powering down from the default 0x0EFB gives 0x0AFB.
    rec->control = set ? uint16_t(rec->control | bit) : uint16_t(rec->control & ~bit);
    // The result is dropped, so callers of the switches below learn of a failure only from the
    // message send prints.
    AD5932_writeCtrlReg(rec);
}
}  // namespace

int AD5932_init(Ad5932Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    return initWithMode(rec, slave, board, 1);
}

int AD5932_init_cpolinv(Ad5932Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    return initWithMode(rec, slave, board, 1);
}

int AD5932_init_cpolnorm(Ad5932Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    return initWithMode(rec, slave, board, 0);
}

void AD5932_setDefaultValues(Ad5932Chip* rec)
{
    rec->control = kDefaultControl;
    rec->increment = 0;
    FTW_setIn(&rec->ftw, ZrFrequency{kDefaultReferenceHz, 0});
    FTW_setOut(&rec->ftw, ZrFrequency{kDefaultOutputHz, 0});
}

int AD5932_setRefFreq(Ad5932Chip* rec, ZrFrequency reference)
{
    FTW_setIn(&rec->ftw, reference);
    return AD5932_writeStartFreq(rec);
}

int AD5932_setStartFreq(Ad5932Chip* rec, ZrFrequency output)
{
    // A new start frequency thus also ends an earlier AD5932_powerDown.
    rec->control |= AD5932_CTRL_DAC_ENABLE;
    FTW_setOut(&rec->ftw, output);
    AD5932_writeCtrlReg(rec);
    return AD5932_writeStartFreq(rec);
}

int AD5932_setPow2Divider(Ad5932Chip* rec, uint32_t n)
{
    int shift = 0;
    // Counts floor(log2 n): 8 takes three steps and gives word 0x200000, one eighth of the
    // reference; 5 takes two and divides by 4. From 2^25 on the word is 0.
    for (uint32_t v = n; v >= 2; v >>= 1)
        ++shift;
    rec->ftw.word = (uint64_t(1) << kWordBits) >> shift;
    AD5932_writeCtrlReg(rec);
    return AD5932_writeStartFreq(rec);
}

void AD5932_enableMsbout(Ad5932Chip* rec)
{
    changeControl(rec, AD5932_CTRL_MSBOUT, true);
}

void AD5932_disableMsbout(Ad5932Chip* rec)
{
    changeControl(rec, AD5932_CTRL_MSBOUT, false);
}

void AD5932_setSineOut(Ad5932Chip* rec)
{
    changeControl(rec, AD5932_CTRL_SINE, true);
}

void AD5932_setTriangleOut(Ad5932Chip* rec)
{
    changeControl(rec, AD5932_CTRL_SINE, false);
}

void AD5932_powerUp(Ad5932Chip* rec)
{
    changeControl(rec, AD5932_CTRL_DAC_ENABLE, true);
}

void AD5932_powerDown(Ad5932Chip* rec)
{
    changeControl(rec, AD5932_CTRL_DAC_ENABLE, false);
}

int AD5932_writeCtrlReg(Ad5932Chip* rec)
{
    return send(rec, 2, rec->control);
}

int AD5932_writeStartFreq(Ad5932Chip* rec)
{
    return send(rec, 4, pairFrame(0xC000, 0xD000, uint32_t(rec->ftw.word)));
}

int AD5932_writeDeltaFreq(Ad5932Chip* rec)
{
    return send(rec, 4, pairFrame(0x2000, 0x3000, rec->increment));
}

void AD5932_printInfo(const Ad5932Chip* rec)
{
    printf("AD5932: %p\n", static_cast<const void*>(rec));
    printf("\tboard = %u\n", rec->board);
    printf("\taddress = %u\n", rec->slave);
    printf("\tctrl register = 0x%X\n", unsigned(rec->control & 0xFFF));
    printf("\tFTW instance = %p\n", static_cast<const void*>(&rec->ftw));
    printf("\n");
}

void AD5932_printErrMsg(const Ad5932Chip* rec, const char* text)
{
    chip_printErrMsg("AD5932", rec, text, &rec->board, rec->slave);
}
