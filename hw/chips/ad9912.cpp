/*
 * Controls the AD9912 through a record holding its tuning word, power byte, phase and current
 * code. The preset and calculate calls work on the record alone; the set and apply calls change
 * the record and then send a frame, reporting a failed transfer. The usual frequency path is to
 * preset input and output, calculate, then apply. No writer here adds a register update, so the
 * caller issues AD9912_registerUpdate when buffered values have to take effect.
 */
#include "hw/chips/ad9912.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "hw/spi/zrspi.h"
#include "hw/source/fs_fpga_front.h"
#include "core/zrstuff.h"

namespace {
constexpr uint32_t kMode = 0;
constexpr uint8_t kPowerDefault = 0xD0;

constexpr const char* kPowerText = "writing power mode failed for";
constexpr const char* kFtwText = "writing FTW failed for";

// One frame in the order the chip receives it; the error block on failure.
int send(Ad9912Chip* rec, const char* text, std::initializer_list<uint8_t> wire)
{
    int rc = chip_sendFrame(rec->slave, kMode, wire.begin(), int(wire.size()));
    if (rc != 0)
        AD9912_printErrMsg(rec, text);
    return rc;
}

// Byte 0 is the least significant: byteOf(0x123456789ABC, 5) is 0x12.
uint8_t byteOf(uint64_t v, int n)
{
    return uint8_t(v >> (8 * n));
}

int sendPower(Ad9912Chip* rec)
{
    return send(rec, kPowerText, {0x00, 0x10, rec->power});
}

// Instruction 0x61AB starts at register 0x1AB and streams to descending addresses, hence bits
// 47-40 first. Bits above 47 are not sent.
int sendWord(Ad9912Chip* rec)
{
    uint64_t w = rec->ftw.word;
    return send(rec, kFtwText,
                {0x61, 0xAB, byteOf(w, 5), byteOf(w, 4), byteOf(w, 3), byteOf(w, 2), byteOf(w, 1), byteOf(w, 0)});
}

int sendSoftReset(Ad9912Chip* rec)
{
    return send(rec, "writing register soft reset failed for", {0x00, 0x00, uint8_t(rec->softReset)});
}

uint8_t withBits(uint8_t image, uint8_t mask, int flag)
{
    return flag ? uint8_t(image | mask) : uint8_t(image & ~mask);
}
}  // namespace

// Phase, fsc, registerUpdate and softReset keep whatever the memory held, so the owner of a new
// record has to set them before a frame uses them.
int AD9912_init(Ad9912Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    zrspi_addSlave(slave, "AD9912");
    rec->slave = slave;
    rec->board = board;
    FTW_init(&rec->ftw, 48);
    rec->power = kPowerDefault;
    return 0;
}

// Changes the image alone; the chip gets it with the next power frame.
void AD9912_setDefaultValues(Ad9912Chip* rec)
{
    rec->power = kPowerDefault;
}

// The clock code is part of the slave word, so it applies from the next frame on.
void AD9912_setSpiClock(Ad9912Chip* rec, uint32_t code)
{
    rec->slave = chip_withSpiClock(rec->slave, code);
}

// Nothing is sent here: the word follows from AD9912_calculatePreset and reaches the chip with
// AD9912_applyFtw.
void AD9912_presetDDSIn(Ad9912Chip* rec, const ZrFrequency* f)
{
    FTW_presetIn(&rec->ftw, f);
}

void AD9912_presetDDSOut(Ad9912Chip* rec, const ZrFrequency* f)
{
    FTW_presetOut(&rec->ftw, f);
}

ZrFrequency AD9912_getDDSIn(const Ad9912Chip* rec)
{
    return FTW_getIn(&rec->ftw);
}

ZrFrequency AD9912_getDDSOut(const Ad9912Chip* rec)
{
    return FTW_getOut(&rec->ftw);
}

int AD9912_setDDSIn(Ad9912Chip* rec, ZrFrequency f)
{
    FTW_setIn(&rec->ftw, f);
    return sendWord(rec);
}

int AD9912_setDDSOut(Ad9912Chip* rec, ZrFrequency f)
{
    FTW_setOut(&rec->ftw, f);
    return sendWord(rec);
}

void AD9912_calculatePreset(Ad9912Chip* rec)
{
    FTW_calcPreset(&rec->ftw);
}

void AD9912_calculateFtw(Ad9912Chip* rec, FTW* out)
{
    FTW_calcPreset(&rec->ftw);
    if (out != nullptr)
        *out = rec->ftw;
}

// Replaces the word and leaves the other members of the tuning-word record as they were. The
// pointer must not be null.
void AD9912_presetFtwOnly(Ad9912Chip* rec, const uint64_t* word)
{
    rec->ftw.word = *word;
}

void AD9912_getFtwOnly(const Ad9912Chip* rec, uint64_t* word)
{
    *word = rec->ftw.word;
}

int AD9912_setFtw(Ad9912Chip* rec, uint64_t word)
{
    rec->ftw.word = word;
    return sendWord(rec);
}

int AD9912_applyFtwOnly(Ad9912Chip* rec, const uint64_t* word)
{
    rec->ftw.word = *word;
    return sendWord(rec);
}

// A null pointer sends the stored word again. Otherwise the whole record is replaced, so the one
// passed in must also be 48 bits wide.
int AD9912_applyFtw(Ad9912Chip* rec, const FTW* ftw)
{
    if (ftw != nullptr)
        rec->ftw = *ftw;
    return sendWord(rec);
}

int AD9912_applyFast16bitFtwOnly(Ad9912Chip* rec, const uint64_t* word)
{
    // The record takes the full word while the chip keeps its old lower 32 bits, so the two agree
    // only if those bits did not change. For 0x123456789ABC the data bytes are 0x12 and 0x34.
    rec->ftw.word = *word;
    return send(rec, kFtwText, {0x21, 0xAB, byteOf(*word, 5), byteOf(*word, 4)});
}

void AD9912_getFtwLut(Ad9912Chip* rec, ZrFrequency f, uint64_t k, uint64_t* result, int16_t s)
{
    FTW_calcFtwLut(f, k, result, s);
    rec->ftw.word = *result;
}

// The code is sent unmasked, 0x01FF as 0x01 and 0xFF, so the caller keeps it within 10 bits.
int AD9912_setFsc(Ad9912Chip* rec, uint16_t code)
{
    rec->fsc = code;
    return send(rec, "writing FSC failed for", {0x24, 0x0C, uint8_t(code >> 8), uint8_t(code)});
}

int AD9912_setPhase_sync(Ad9912Chip* rec, double angle)
{
    // One turn is 16384 steps: pi / 2 gives 4096, sent as 0x10 and 0x00.
    rec->phase = uint16_t(chip_saturateU32(angle * 16384 / (2 * M_PI)));
    return send(rec, "writing phase word failed for", {0x21, 0xAD, uint8_t(rec->phase >> 8), uint8_t(rec->phase)});
}

// Converts the stored word back, without asking the chip; 4096 gives pi / 2.
double AD9912_getPhase(const Ad9912Chip* rec)
{
    return rec->phase * 2 * M_PI / 16384;
}

// After AD9912_powerDown has made 0xD2 of the default 0xD0, this returns to 0xD0.
int AD9912_powerUp(Ad9912Chip* rec)
{
    rec->power = uint8_t(rec->power & ~0x03);
    return sendPower(rec);
}

int AD9912_powerDown(Ad9912Chip* rec)
{
    rec->power = uint8_t(rec->power | 0x02);
    return sendPower(rec);
}

int AD9912_enableSysclkPLL(Ad9912Chip* rec, int flag)
{
    rec->power = withBits(rec->power, 0x04, flag);
    return sendPower(rec);
}

int AD9912_enableCMOSdriver(Ad9912Chip* rec, int flag)
{
    rec->power = withBits(rec->power, 0x06, flag);
    return sendPower(rec);
}

// The high instruction byte is fixed at 0, so only registers 0x00 to 0xFF can be reached. A write
// to register 0x10 does not change the power image, and the next power frame overrides it.
int AD9912_sendByte(Ad9912Chip* rec, uint32_t address, uint8_t data)
{
    rec->byteAddress = address;
    rec->byteData = data;
    return send(rec, kPowerText, {0x00, uint8_t(address), data});
}

// No function here assigns registerUpdate; the caller stores the value first.
int AD9912_registerUpdate(Ad9912Chip* rec)
{
    return send(rec, "writing register update mode failed for", {0x00, 0x05, uint8_t(rec->registerUpdate)});
}

int AD9912_resetSpi(Ad9912Chip* rec)
{
    rec->power = uint8_t(rec->power | 0x02);
    int rc = sendSoftReset(rec);
    rec->power = uint8_t(rec->power & ~0x02);
    return chip_firstFailure(rc, sendSoftReset(rec));
}

void AD9912_printErrMsg(const Ad9912Chip* rec, const char* text)
{
    chip_printErrMsg("AD9912", rec, text, &rec->board, rec->slave);
}

void AD9912_printInfo(const Ad9912Chip* rec)
{
    printf("AD9912: %p\n", static_cast<const void*>(rec));
    printf("\taddress = %u\n", rec->slave);
    printf("\tboard = %u\n", rec->board);
    printf("\tpower = 0x%X\n", unsigned(rec->power));
    printf("\tFTW instance = %p\n", static_cast<const void*>(&rec->ftw));
    printf("\n");
}

int AD9912_setFrequency_unimod(Ad9912Chip* rec)
{
    if (!fsBase.enabled)
        return -200;
    fsChipOps.unimodUpdate(uint8_t(getBfU32(rec->slave, 10, 9)));
    // The select is held until the modulator data is out, because instruction and data form one
    // streaming write; releasing it in between would end the write before its data.
    zrspiSelectChip(rec->slave);
    const uint8_t instruction[2] = {0x61, 0xAB};
    chip_sendFrame(rec->slave, kMode, instruction, 2);
    int rc = fsChipOps.sendModulatorData(0);
    zrspiDeselectChip();
    return rc;
}
