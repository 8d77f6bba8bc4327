/*
 * Sets the two wipers of a digital potentiometer, either from a resistance in ohm or from a raw
 * 8-bit code. Each setter builds a command word, and setWord records it per wiper before
 * AD8402_writeValue sends it, so the record keeps the requested word even when the transfer fails.
 */
#include "hw/chips/ad8402.h"

#include <cstdio>

#include "hw/spi/zrspi.h"

namespace {
constexpr uint32_t kWiper2 = 0x100;

int setWord(Ad8402Chip* rec, uint32_t* last, uint32_t word)
{
    *last = word;
    return AD8402_writeValue(rec, word);
}
}  // namespace

int AD8402_init(Ad8402Chip* rec, SpiSlaveAddress slave, uint32_t board, uint32_t rmax)
{
    zrspi_addSlave(slave, "AD8402 digital potentiometer");
    rec->slave = slave;
    rec->board = board;
    rec->rmax = rmax;
    // Needed before the first set, because the conversion from ohm subtracts it.
    rec->rwiper = 50;
    int rc = AD8402_setResistanceWB1(rec, 0);
    return chip_firstFailure(rc, AD8402_setResistanceWB2(rec, 0));
}

uint32_t AD8402_calcValueRWB(const Ad8402Chip* rec, uint32_t ohm)
{
    uint64_t r = ohm;
    if (r <= rec->rwiper)
        return 0;
    // This also covers an rmax of 0, so the division below never sees a zero divisor.
    if (r >= uint64_t(rec->rwiper) + rec->rmax)
        return 255;
    // With rmax 10000 and rwiper 50, 5050 ohm gives 5000 * 256 / 10000 = 128. The 64-bit r keeps
    // the product from overflowing.
    return uint32_t((r - rec->rwiper) * 256 / rec->rmax) & 0xFF;
}

int AD8402_setResistanceWB1(Ad8402Chip* rec, uint32_t ohm)
{
    return setWord(rec, &rec->word1, AD8402_calcValueRWB(rec, ohm));
}

int AD8402_setResistanceWB2(Ad8402Chip* rec, uint32_t ohm)
{
    return setWord(rec, &rec->word2, kWiper2 | AD8402_calcValueRWB(rec, ohm));
}

int AD8402_setValueWB1(Ad8402Chip* rec, uint32_t code)
{
    // Larger codes wrap instead of clamping: 256 becomes 0.
    return setWord(rec, &rec->word1, code & 0xFF);
}

int AD8402_setValueWB2(Ad8402Chip* rec, uint32_t code)
{
    return setWord(rec, &rec->word2, kWiper2 | (code & 0xFF));
}

int AD8402_writeValue(Ad8402Chip* rec, uint32_t word)
{
    int rc = chip_sendWord(rec->slave, 2, 0, word & 0xFFFF);
    if (rc != 0)
        AD8402_printErrMsg(rec, "writing value failed for");
    return rc;
}

Ad8402Chip* AD8402_setSpiClock(Ad8402Chip* rec, uint32_t code)
{
    rec->slave = chip_withSpiClock(rec->slave, code);
    return rec;
}

int AD8402_printErrMsg(const Ad8402Chip* rec, const char* text)
{
    return chip_printErrMsg("AD8402", rec, text, &rec->board, rec->slave);
}

void AD8402_printInfo(const Ad8402Chip* rec)
{
    printf("AD8402: %p\n", static_cast<const void*>(rec));
    printf("\tboard = %u\n", rec->board);
    printf("\taddress = %u\n", rec->slave);
    printf("\tmaximum Resistance = %d\n", int(rec->rmax));
    printf("\n");
}
