/*
 * Handles two kinds of register: one the program writes from an image in the record, and one it
 * reads into the record. For the written kind, presets edit the image and a write sends its first
 * count bytes, so several presets can be gathered into one transfer. For the read kind,
 * SRO_readValue refreshes the stored bytes, and the value and print functions call it first. In
 * both, byte 0 is the least significant.
 */
#include "hw/chips/shift_register.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "hw/spi/zrspi.h"

namespace {
constexpr uint32_t kMaxBit = SRI_MAX_BYTES * 8 - 1;

// Limits count to the 16 bytes of the image, so later transfers and copies of count bytes stay
// inside it. A null initial leaves the image as it is, which is why both callers clear it
// beforehand.
void fillImage(ShiftRegisterIn* rec, const uint8_t* initial, uint32_t count)
{
    if (count > SRI_MAX_BYTES) {
        printf("SRI_init() error: can not handle more than %u bits (%u requested)\n", SRI_MAX_BYTES, count);
        printf("SRI_init() error: will handle lower %u bits only and ignore others\n", SRI_MAX_BYTES);
        count = SRI_MAX_BYTES;
    }
    rec->count = count;
    if (initial != nullptr && count != 0)
        memcpy(rec->image, initial, count);
}

// "0X|b(count-1)|...|b0|" and the closing empty line.
void printBytes(const uint8_t* bytes, uint32_t count)
{
    printf("\tvalue = 0X|");
    for (uint32_t i = count; i-- > 0;)
        printf("%X|", bytes[i]);
    printf("\n\n");
}

uint64_t bytesValue(const uint8_t* bytes, uint32_t count)
{
    uint64_t value = 0;
    // Starts at the highest byte, so {0x34, 0x12} gives 0x1234. At most eight bytes fit the
    // result; for longer registers the upper ones are left out, and count 0 gives 0.
    for (uint32_t i = std::min(count, uint32_t(8)); i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}
}  // namespace

int SRI_init(ShiftRegisterIn* rec, SpiSlaveAddress slave, const uint8_t* initial, uint32_t count)
{
    *rec = ShiftRegisterIn{};
    // The slave is registered before the write at the end of this function uses it.
    // SRI_init_unregistered does the same work without this step.
    zrspi_addSlave(slave, "ShiftRegisterIn");
    rec->slave = slave;
    fillImage(rec, initial, count);
    return SRI_writeValue(rec);
}

int SRI_init_unregistered(ShiftRegisterIn* rec, SpiSlaveAddress slave, const uint8_t* initial, uint32_t count)
{
    memset(rec->image, 0, sizeof rec->image);
    rec->slave = slave;
    fillImage(rec, initial, count);
    return SRI_writeValue(rec);
}

void SRI_presetBitValue(ShiftRegisterIn* rec, uint32_t n, int flag)
{
    // The limit is the size of the image, not count: a bit beyond count is stored and can be read
    // back, but is not sent.
    if (n > kMaxBit)
        return;
    // Bit 10 is bit 2 of image[1], mask 0x04.
    uint8_t bit = uint8_t(1u << (n % 8));
    if (flag)
        rec->image[n / 8] |= bit;
    else
        rec->image[n / 8] &= uint8_t(~bit);
}

void SRI_presetSetBit(ShiftRegisterIn* rec, uint32_t n)
{
    SRI_presetBitValue(rec, n, 1);
}

void SRI_presetClearBit(ShiftRegisterIn* rec, uint32_t n)
{
    SRI_presetBitValue(rec, n, 0);
}

// Replaces image[0] to image[7] whatever count is and leaves the upper eight bytes alone; 0x1234
// puts 0x34 in image[0] and 0x12 in image[1].
void SRI_presetValue(ShiftRegisterIn* rec, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        rec->image[i] = uint8_t(value >> (8 * i));
}

void SRI_presetChangeByte(ShiftRegisterIn* rec, uint32_t index, uint8_t mask, uint8_t value)
{
    // Bits of value outside the mask have no effect: 0xF0 with mask 0x0F and value 0x35 becomes
    // 0xF5.
    if (index < rec->count)
        rec->image[index] = uint8_t((rec->image[index] & ~mask) | (mask & value));
}

void SRI_presetAll(ShiftRegisterIn* rec, const uint8_t* bytes, uint32_t len)
{
    // Null clears the register's bytes; an array shorter than count changes the low bytes and
    // leaves the rest.
    if (bytes == nullptr)
        memset(rec->image, 0, rec->count);
    else
        memcpy(rec->image, bytes, std::min(len, rec->count));
}

int SRI_getBit(const ShiftRegisterIn* rec, uint32_t n)
{
    if (n > kMaxBit)
        return 0;
    return (rec->image[n / 8] >> (n % 8)) & 1;
}

uint64_t SRI_getValue(const ShiftRegisterIn* rec)
{
    return bytesValue(rec->image, 8);
}

int SRI_setBit(ShiftRegisterIn* rec, uint32_t n)
{
    SRI_presetSetBit(rec, n);
    return SRI_writeValue(rec);
}

int SRI_clearBit(ShiftRegisterIn* rec, uint32_t n)
{
    SRI_presetClearBit(rec, n);
    return SRI_writeValue(rec);
}

int SRI_setValue(ShiftRegisterIn* rec, uint64_t value)
{
    SRI_presetValue(rec, value);
    return SRI_writeValue(rec);
}

int SRI_changeByte(ShiftRegisterIn* rec, uint32_t index, uint8_t mask, uint8_t value)
{
    // An index out of range returns 0 without a transfer, whereas SRI_setBit with a bit number out
    // of range still sends the unchanged image.
    if (index >= rec->count)
        return 0;
    SRI_presetChangeByte(rec, index, mask, value);
    return SRI_writeValue(rec);
}

int SRI_writeValue(ShiftRegisterIn* rec)
{
    // The client gets a copy: the image is the shadow and stays ours.
    uint8_t buf[SRI_MAX_BYTES];
    memcpy(buf, rec->image, sizeof buf);
    if (zrspiSend(rec->slave, int(rec->count), 0, buf) == 0)
        return 0;
    printd("SRI_writeValue(): error\n");
    SRI_printErrMsg(rec, "writing value failed for");
    printd("SRI_writeValue(): error done\n");
    return CHIP_ERR_TRANSFER;
}

int SRI_applyPreset(ShiftRegisterIn* rec)
{
    return SRI_writeValue(rec);
}

int SRI_writeValue_async(ShiftRegisterIn* rec)
{
    if (zrspiSend_async(rec->slave, int(rec->count), 0, rec->image) == 0)
        return 0;
    printd("SRI_writeValue_async(): error\n");
    SRI_printErrMsg(rec, "writing value failed for");
    printd("SRI_writeValue_async(): error done\n");
    return CHIP_ERR_TRANSFER;
}

int SRI_applyPreset_async(ShiftRegisterIn* rec)
{
    return SRI_writeValue_async(rec);
}

// Changes the slave word in the record without any transfer, so the new clock applies from the
// next write; returning rec allows chained calls.
ShiftRegisterIn* SRI_setSpiClock(ShiftRegisterIn* rec, uint32_t code)
{
    rec->slave = chip_withSpiClock(rec->slave, code);
    return rec;
}

void SRI_printInfo(const ShiftRegisterIn* rec)
{
    printf("Shift Register: %p\n", static_cast<const void*>(rec));
    printf("\taddress = %u\n", rec->slave);
    printf("\tbytes = %u\n", rec->count);
    printBytes(rec->image, rec->count);
}

void SRI_printErrMsg(const ShiftRegisterIn* rec, const char* text)
{
    printd("SRI_printErrMsg()\n");
    printd("ERROR - %s: Shift Register\n", text);
    printd("\tIC: %p\n", static_cast<const void*>(rec));
    printd("\taddress: %u\n", rec->slave);
    printd("SRI_printErrMsg() done\n");
}

void SRO_init(ShiftRegisterOut* rec, SpiSlaveAddress slave, uint32_t board, uint32_t count)
{
    rec->slave = slave;
    rec->board = board;
    // bytes[] holds 8; a longer register would overrun it on every read.
    if (count > SRO_MAX_BYTES) {
        printf("SRO_init() error: can not handle more than %u bytes (%u requested)\n", SRO_MAX_BYTES, count);
        count = SRO_MAX_BYTES;
    }
    rec->count = count;
    rec->mode = 0;
}

int SRO_readValue(ShiftRegisterOut* rec)
{
    // Into a scratch buffer: a failed receive keeps the last good bytes.
    uint8_t buf[SRO_MAX_BYTES] = {};
    if (zrspiRecv(rec->slave, int(rec->board), int(rec->count), rec->mode, buf) != 0) {
        SRO_printErrMsg(rec, "reading value failed for");
        return CHIP_ERR_TRANSFER;
    }
    memcpy(rec->bytes, buf, rec->count);
    return 0;
}

// Does a transfer on every call. If it fails, the number comes from the bytes of an earlier read;
// call SRO_readValue directly where the result code matters.
uint64_t SRO_getValue64(ShiftRegisterOut* rec)
{
    SRO_readValue(rec);
    return bytesValue(rec->bytes, rec->count);
}

uint64_t SRO_getValue64_unshifted(ShiftRegisterOut* rec)
{
    // The lowest bit falls away: 0x0B becomes 0x05.
    return SRO_getValue64(rec) >> 1;
}

void SRO_printInfo(ShiftRegisterOut* rec)
{
    // Unlike SRI_printInfo, this reads the register first, so printing causes SPI traffic.
    SRO_readValue(rec);
    printf("Shift Register: %p\n", static_cast<const void*>(rec));
    printf("\tboard = %u\n", rec->board);
    printf("\taddress = %u\n", rec->slave);
    printf("\tbytes = %u\n", rec->count);
    printBytes(rec->bytes, rec->count);
}

void SRO_printErrMsg(const ShiftRegisterOut* rec, const char* text)
{
    chip_printErrMsg("Shift Register", rec, text, &rec->board, rec->slave);
}
