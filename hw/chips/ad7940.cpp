/*
 * Reads a 14-bit ADC over SPI and keeps the last good code in the record. Both initialisation and
 * AD7940_getValue convert twice, because the first result is stale; AD7940_readValue does a single
 * conversion and reports whether it worked.
 */
#include "hw/chips/ad7940.h"

#include <cstdio>

#include "hw/spi/zrspi.h"

namespace {
int initChip(Ad7940Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    rec->slave = slave;
    rec->board = board;
    AD7940_readValue(rec);
    // Only this second read decides the result; a failure of the first is ignored.
    return AD7940_readValue(rec);
}
}  // namespace

int AD7940_init(Ad7940Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    return initChip(rec, slave, board);
}

int AD7940_init_unregistered(Ad7940Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    return initChip(rec, slave, board);
}

int AD7940_readValue(Ad7940Chip* rec)
{
    uint8_t buf[2];
    if (zrspiRecv(rec->slave, int(rec->board), 2, 1, buf) != 0)
        return CHIP_ERR_TRANSFER;
    // 16 clocks: a leading zero, the 14 bits, a trailing one.
    rec->value = uint16_t((chip_loadWord(buf, 2) >> 1) & 0x3FFF);
    return 0;
}

uint16_t AD7940_getValue(Ad7940Chip* rec)
{
    AD7940_readValue(rec);
    // If this read fails, the code from the first one is returned, or an older one if both failed.
    AD7940_readValue(rec);
    return rec->value;
}

Ad7940Chip* AD7940_setSpiClock(Ad7940Chip* rec, uint32_t code)
{
    rec->slave = chip_withSpiClock(rec->slave, code);
    return rec;
}

void AD7940_printInfo(const Ad7940Chip* rec)
{
    printf("AD7940: %p\n", static_cast<const void*>(rec));
    printf("\tboard = %u\n", rec->board);
    printf("\taddress = %u\n", rec->slave);
    printf("\tvalue = %u\n", unsigned(rec->value));
    printf("\n");
}

void AD7940_printErrMsg(const Ad7940Chip* rec, const char* text)
{
    chip_printErrMsg("AD7940", rec, text, &rec->board, rec->slave);
}
