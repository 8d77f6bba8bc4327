#include "hw/chips/ad7680.h"

#include "hw/spi/zrspi.h"

uint16_t AD7680_init(Ad7680Chip* rec, SpiSlaveAddress slave)
{
    rec->slave = slave;
    return AD7680_getValue(rec);
}

uint16_t AD7680_getValue(Ad7680Chip* rec)
{
    uint8_t buf[3];
    // 24 clocks: four leading zeros, the 16 bits, four trailing zeros.
    if (zrspiRecv(rec->slave, 0, 3, 0, buf) == 0)
        rec->value = uint16_t(chip_loadWord(buf, 3) >> 5);
    return rec->value;
}
