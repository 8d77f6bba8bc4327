/*
 * Sends 24-bit command words to a two-channel DAC and caches the last code per channel to save SPI
 * traffic. The value setters go through sendCode, which clamps, consults the cache and calls
 * AD5643_write; the mode, reference and reset commands call AD5643_write directly. The skip works
 * only while a listener callback is installed, so a record from AD5643_init_unregistered sends
 * each set. AD5643_setValue_unimod takes another path and hands a header byte to the FS FPGA front
 * end.
 */
#include "hw/chips/ad5643.h"

#include <algorithm>
#include <cstdio>

#include "hw/spi/zrspi.h"
#include "hw/source/fs_fpga_front.h"
#include "core/zrdebug.h"

namespace {
constexpr uint32_t kMode = 1;
constexpr uint32_t kSlaveFlag = 0x8000;
constexpr uint32_t kMaxCode = 0x3FFF;
// Lies outside the clamped range 0 to 0x3FFF, so no code compares equal to it and the next set is
// sent.
constexpr int32_t kUnknown = -1;

enum Command : uint32_t {
    WriteInput = 0,
    WriteUpdate = 3,
    PowerMode = 4,
    Reset = 5,
    Reference = 7,
};

constexpr uint32_t kPowerDownTristate = 0x30;

// The cache holds channels 0 and 1; other addresses go out uncached.
int32_t* lastCode(Ad5643Chip* rec, uint32_t channel)
{
    return channel < 2 ? &rec->last[channel] : nullptr;
}

int sendCode(Ad5643Chip* rec, uint32_t command, uint32_t code, uint32_t channel, bool skipSame)
{
    code = std::min(code, kMaxCode);
    int32_t* last = lastCode(rec, channel);
    if (last != nullptr && skipSame && rec->listener.callback != nullptr && *last == int32_t(code))
        return 0;
    if (last != nullptr)
        *last = int32_t(code);
    // The 14-bit code sits at the top of the 16 data bits: 0x3FFF goes out as 0xFFFC.
    int rc = AD5643_write(rec, command, channel, code << 2);
    if (rc != 0 && last != nullptr)
        *last = kUnknown;  // the chip may not hold it: the next set must send
    return rc;
}

int initWrites(Ad5643Chip* rec)
{
    int rc = AD5643_reset(rec);
    rc = chip_firstFailure(rc, AD5643_setInternalReferenceSetup(rec, 1));
    rc = chip_firstFailure(rc, AD5643_setValue(rec, 0, 0));
    return chip_firstFailure(rc, AD5643_setValue(rec, 0, 1));
}
}  // namespace

int AD5643_init(Ad5643Chip* rec, SpiSlaveAddress slave)
{
    *rec = Ad5643Chip{};
    zrspi_addSlave(slave, "AD5643 DAC");
    rec->slave = slave | kSlaveFlag;
    // The cleared record has no callback yet, so the two zero writes cannot be skipped.
    int rc = initWrites(rec);
    // The client keeps no listener list (its hook takes no record); the
    // record is installed here so that the skip is active.
    rec->listener = Ad5643Listener{nullptr, AD5643_invalidateCallback, rec};
    return rc;
}

int AD5643_init_unregistered(Ad5643Chip* rec, SpiSlaveAddress slave)
{
    *rec = Ad5643Chip{};
    rec->slave = slave;
    int rc = initWrites(rec);
    rec->listener.callback = nullptr;
    return rc;
}

int AD5643_write(Ad5643Chip* rec, uint32_t command, uint32_t address, uint32_t data)
{
    // Command 3, address 1 and data 0xFFFC give 0x180000 | 0x10000 | 0xFFFC = 0x19FFFC. The masks
    // keep an oversized argument out of the neighbouring fields.
    uint32_t word = (command & 7) << 19 | (address & 7) << 16 | (data & 0xFFFF);
    int rc = chip_sendWord(rec->slave, 3, kMode, word);
    if (rc != 0)
        AD5643_printErrMsg(rec, "writing value failed for");
    return rc;
}

int AD5643_setValue(Ad5643Chip* rec, uint32_t code, uint32_t channel)
{
    return sendCode(rec, WriteUpdate, code, channel, true);
}

int AD5643_writeValue(Ad5643Chip* rec, uint32_t code, uint32_t channel)
{
    return sendCode(rec, WriteInput, code, channel, true);
}

int AD5643_setValue_mod(Ad5643Chip* rec, uint32_t code, uint32_t channel)
{
    return sendCode(rec, WriteUpdate, code, channel, false);
}

int AD5643_setOperatingMode(Ad5643Chip* rec, uint32_t mode, uint32_t channel)
{
    // Power commands pick the channel by bit, not by address: channel 1 gives 0x02, or 0x32 with
    // the three-state bits.
    uint32_t channelBit = 1u << (channel & 7);
    if (mode == 0)
        return AD5643_write(rec, PowerMode, 0, channelBit);
    if (mode == 1)
        return AD5643_write(rec, PowerMode, 0, channelBit | kPowerDownTristate);
    AD5643_printErrMsg(rec, "writing mode failed for");
    return CHIP_ERR_TRANSFER;
}

int AD5643_setInternalReferenceSetup(Ad5643Chip* rec, uint32_t setup)
{
    return AD5643_write(rec, Reference, 0, setup);
}

int AD5643_reset(Ad5643Chip* rec)
{
    // Done before the write, so the cache is unknown even if the reset fails.
    AD5643_invalidate(rec);
    return AD5643_write(rec, Reset, 0, 1);
}

void AD5643_invalidate(Ad5643Chip* rec)
{
    rec->last[0] = kUnknown;
    rec->last[1] = kUnknown;
}

void AD5643_invalidateCallback(void* rec)
{
    AD5643_invalidate(static_cast<Ad5643Chip*>(rec));
}

uint32_t AD5643_getValue(const Ad5643Chip* rec, uint32_t channel)
{
    // An unknown code, -1, reads as 0xFFFF, which no cached code can be; a channel above 1 reads
    // as 0.
    return channel < 2 ? uint32_t(rec->last[channel]) & 0xFFFF : 0;
}

void AD5643_setCalSet(Ad5643Chip* rec, uint32_t value, uint32_t channel)
{
    if (channel < 2)
        rec->cal[channel] = value;
}

uint32_t AD5643_getCalSet(const Ad5643Chip* rec, uint32_t channel)
{
    return channel < 2 ? rec->cal[channel] : 0;
}

Ad5643Chip* AD5643_setSpiClock(Ad5643Chip* rec, uint32_t code)
{
    rec->slave = chip_withSpiClock(rec->slave, code);
    return rec;
}

void AD5643_printErrMsg(const Ad5643Chip* rec, const char* text)
{
    chip_printErrMsg("AD5643", rec, text, nullptr, rec->slave);
}

void AD5643_printInfo(const Ad5643Chip* rec)
{
    printf("AD5643: %p\n", static_cast<const void*>(rec));
    printf("\taddress = %u\n", rec->slave);
    printf("\tvalue[0] = 0x%X\n", uint32_t(rec->last[0]));
    printf("\tvalue[1] = 0x%X\n", uint32_t(rec->last[1]));
    printf("\n");
}

int AD5643_setValue_unimod(Ad5643Chip* rec, uint32_t channel)
{
    printd("AD5643_setValue_unimod()\n");
    // 0x18 is WriteUpdate shifted left by 3, so channel 1 gives 0x19, the same top byte
    // AD5643_write would build.
    const uint8_t header = uint8_t((channel & 7) | 0x18);
    // The flag is ORed in again because AD5643_init_unregistered stores the slave without adding
    // it.
    return FS_FPGA_chipSequence(rec->slave | 0x8000, &header, 1, fsChipOps.sendModulatorData);
}
