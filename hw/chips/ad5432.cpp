/*
 * Drives a 10-bit DAC through a single 16-bit word kept in the record: AD5432_setValue builds the
 * word, AD5432_writeValue sends it, and AD5432_getValue decodes the code from it without SPI
 * traffic.
 */
#include "hw/chips/ad5432.h"

#include <cstdio>

#include "hw/spi/zrspi.h"

namespace {
constexpr uint32_t kMode = 1;
constexpr uint16_t kDaisyChainOff = 0x9000;
constexpr uint16_t kLoadUpdate = 0x1000;
constexpr uint32_t kCodes = 1024;
}  // namespace

int AD5432_init(Ad5432Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    zrspi_addSlave(slave, "AD5432");
    rec->slave = slave;
    rec->board = board;
    return AD5432_reset(rec);
}

int AD5432_reset(Ad5432Chip* rec)
{
    rec->word = kDaisyChainOff;
    // The zero set below is an argument of chip_firstFailure, so it goes out even when this first
    // write failed.
    int rc = AD5432_writeValue(rec);
    return chip_firstFailure(rc, AD5432_setValue(rec, 0));
}

int AD5432_setValue(Ad5432Chip* rec, uint32_t value)
{
    if (value >= kCodes)
        return 0;
    // Code 1023 becomes 0x1000 | 0xFFC = 0x1FFC; the range check above keeps the shifted code out
    // of the control bits.
    rec->word = uint16_t(kLoadUpdate | value << 2);
    return AD5432_writeValue(rec);
}

int AD5432_writeValue(Ad5432Chip* rec)
{
    int rc = chip_sendWord(rec->slave, 2, kMode, rec->word);
    if (rc != 0)
        AD5432_printErrMsg(rec, "writing value failed for");
    return rc;
}

uint32_t AD5432_getValue(const Ad5432Chip* rec)
{
    return (rec->word >> 2) & 0x3FF;
}

void AD5432_printErrMsg(const Ad5432Chip* rec, const char* text)
{
    chip_printErrMsg("AD5432", rec, text, &rec->board, rec->slave);
}

void AD5432_printInfo(const Ad5432Chip* rec)
{
    printf("AD5432: %p\n", static_cast<const void*>(rec));
    printf("\tboard = %u\n", rec->board);
    printf("\taddress = %u\n", rec->slave);
    printf("\tvalue = 0x%X\n", rec->word & 0xFFFu);
    printf("\n");
}
