/*
 * Reads a two-byte word from the sensor and keeps it as degrees in the record. The plain and the
 * async calls share readWith, which returns the stored temperature when a transfer fails; of the
 * two, the async path also prints an error.
 */
#include "hw/chips/tc77.h"

#include <cstdio>

#include "hw/spi/zrspi.h"

namespace {
// The word less its three status bits is the temperature in 1/128 degree.
float readWith(Tc77Chip* rec, decltype(zrspiRecv)* receiver, bool report)
{
    uint8_t buf[2];
    if (receiver(rec->slave, int(rec->board), 2, 0, buf) != 0) {
        if (report)
            TC77_printErrMsg(rec, "reading temperature failed for");
        return rec->temperature;
    }
    // The signed cast makes negative temperatures work: 0x0C87 is masked to 0x0C80 = 3200, giving
    // 25.0, and 0xF380 is -3200, giving -25.0.
    int16_t word = int16_t(uint16_t(chip_loadWord(buf, 2) & 0xFFF8));
    rec->temperature = float(word * 0.0078125);
    return rec->temperature;
}
}  // namespace

float TC77_init(Tc77Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    rec->board = board;
    rec->slave = slave;
    zrspi_addSlave(slave, "TC77");
    return TC77_readValue(rec);
}

float TC77_readValue(Tc77Chip* rec)
{
    return readWith(rec, zrspiRecv, false);
}

// Triggers a new reading and is not a plain getter of the stored value.
float TC77_getTemperature(Tc77Chip* rec)
{
    TC77_readValue(rec);
    return rec->temperature;
}

float TC77_readValue_async(Tc77Chip* rec)
{
    return readWith(rec, zrspiRecv_async, true);
}

float TC77_getTemperature_async(Tc77Chip* rec)
{
    TC77_readValue_async(rec);
    return rec->temperature;
}

void TC77_printErrMsg(const Tc77Chip* rec, const char* text)
{
    chip_printErrMsg("TC77", rec, text, &rec->board, rec->slave, true);
}

void TC77_printInfo(const Tc77Chip* rec)
{
    printf("TC77: %p\n", static_cast<const void*>(rec));
    printf("\tboard = %u\n", rec->board);
    printf("\taddress = %u\n", rec->slave);
    printf("\ttemperature = %f\n", double(rec->temperature));
    printf("\n");
}
