/*
 * Packs register values and frames into the reversed buffers the SPI client takes, sends them and
 * maps the client's result to 0 or -200. It also prints the error block the chip drivers share.
 */
#include "hw/chips/chip_record.h"

#include <cstdio>

#include "hw/spi/zrspi.h"

int chip_printErrMsg(const char* chip, const void* record, const char* text, const uint32_t* board,
                     SpiSlaveAddress slave, bool blankLine)
{
    fprintf(stderr, "ERROR - %s: %s\n", text, chip);
    fprintf(stderr, "\tIC: %p\n", record);
    if (board != nullptr)
        fprintf(stderr, "\tboard: %u\n", *board);
    return fprintf(stderr, blankLine ? "\taddress: %u\n\n" : "\taddress: %u\n", slave);
}

void chip_storeWord(uint8_t* buf, int n, uint32_t value)
{
    for (int i = 0; i < n; ++i)
        buf[i] = uint8_t(value >> (8 * i));
}

uint32_t chip_loadWord(const uint8_t* buf, int n)
{
    // Starts from the last byte, the most significant: {0x34, 0x12} gives 0x12, then 0x1234.
    uint32_t value = 0;
    for (int i = n - 1; i >= 0; --i)
        value = value << 8 | buf[i];
    return value;
}

int chip_sendWord(SpiSlaveAddress slave, int n, uint32_t mode, uint32_t value)
{
    uint8_t buf[4];
    chip_storeWord(buf, n, value);
    return chip_transferResult(zrspiSend(slave, n, mode, buf));
}

int chip_sendFrame(SpiSlaveAddress slave, uint32_t mode, const uint8_t* wireOrder, int n)
{
    uint8_t buf[16];
    // Tested before the copy, since n indexes the fixed buffer; n = 0 passes and still reaches the
    // client.
    if (n < 0 || n > int(sizeof buf))
        return CHIP_ERR_TRANSFER;
    for (int i = 0; i < n; ++i)
        buf[n - 1 - i] = wireOrder[i];
    return chip_transferResult(zrspiSend(slave, n, mode, buf));
}
