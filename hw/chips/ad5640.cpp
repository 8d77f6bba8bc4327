/*
 * Serves two DACs of different width with one set of functions that branch on the chip field. The
 * value setters scale and clamp, writeCode stores the result as the image, and AD5640_writeValue
 * sends the image in the frame length of the chip. A record must go through one of the init
 * functions before the other calls can use it.
 */
#include "hw/chips/ad5640.h"

#include <algorithm>
#include <cstdio>

#include "hw/spi/zrspi.h"

namespace {
constexpr uint32_t kAd5660 = 1;
constexpr uint32_t kMax14 = 0x3FFF;
constexpr uint32_t kMax16 = 0xFFFF;

bool is5660(const Ad5640Chip* rec)
{
    return rec->chip == kAd5660;
}

int initChip(Ad5640Chip* rec, SpiSlaveAddress slave, uint32_t board, uint32_t chip)
{
    rec->slave = slave;
    rec->board = board;
    rec->config = 0;
    rec->chip = chip;
    // The chip field must be set by now, since it decides the scaling and the frame length of this
    // first write.
    return AD5640_setValue(rec, 0);
}

int writeCode(Ad5640Chip* rec, uint32_t code)
{
    rec->image = code;  // power-down bits 0: normal operation
    return AD5640_writeValue(rec);
}
}  // namespace

int AD5640_init(Ad5640Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    zrspi_addSlave(slave, "AD5640 DAC");
    return initChip(rec, slave, board, 0);
}

int AD5660_init(Ad5640Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    return initChip(rec, slave, board, kAd5660);
}

int AD5640_setValue(Ad5640Chip* rec, uint32_t value)
{
    // The product is taken in 64 bits, as 0x40000000 * 4 would otherwise wrap to 0 and escape the
    // clamp. The full 14-bit value 0x3FFF gives 0xFFFC.
    if (is5660(rec))
        return writeCode(rec, uint32_t(std::min<uint64_t>(uint64_t(value) * 4, kMax16)));
    return writeCode(rec, std::min(value, kMax14));
}

int AD5640_setValue16(Ad5640Chip* rec, uint32_t value)
{
    if (is5660(rec))
        return writeCode(rec, std::min(value, kMax16));
    return writeCode(rec, std::min(value >> 2, kMax14));
}

int AD5640_setOpMode(Ad5640Chip* rec, uint32_t mode)
{
    // Only the two bits above the code change: on an AD5640 holding 0x2000, mode 3 gives 0x2000 |
    // 0xC000 = 0xE000. The next value set clears them again.
    uint32_t powerDown = mode >= 1 && mode <= 3 ? mode : 0;
    if (is5660(rec))
        rec->image = (rec->image & kMax16) | powerDown << 16;
    else
        rec->image = (rec->image & kMax14) | powerDown << 14;
    return AD5640_writeValue(rec);
}

int AD5640_reset(Ad5640Chip* rec)
{
    return AD5640_setValue(rec, 0);
}

int AD5640_setSpiConfiguration(Ad5640Chip* rec, uint32_t config)
{
    // Stored first so that the zero write already goes out in the new mode.
    rec->config = config;
    return AD5640_setValue(rec, 0);
}

int AD5640_writeValue(Ad5640Chip* rec)
{
    int rc = chip_sendWord(rec->slave, is5660(rec) ? 3 : 2, rec->config | 1, rec->image);
    if (rc != 0)
        AD5640_printErrMsg(rec, "writing value failed for");
    return rc;
}

uint32_t AD5640_getValue(const Ad5640Chip* rec)
{
    return rec->image & 0xFFFF;
}

Ad5640Chip* AD5640_setSpiClock(Ad5640Chip* rec, uint32_t code)
{
    rec->slave = chip_withSpiClock(rec->slave, code);
    return rec;
}

void AD5640_printErrMsg(const Ad5640Chip* rec, const char* text)
{
    chip_printErrMsg("AD5640", rec, text, &rec->board, rec->slave);
}

void AD5640_printInfo(const Ad5640Chip* rec)
{
    printf("AD5640: %p\n", static_cast<const void*>(rec));
    printf("\tboard = %u\n", rec->board);
    printf("\taddress = %u\n", rec->slave);
    printf("\tvalue = 0x%X\n", rec->image & (is5660(rec) ? kMax16 : kMax14));
    printf("\n");
}
