// TC77: 13-bit temperature sensor, read as a 2-byte frame with mode 0.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

struct Tc77Chip {
    SpiSlaveAddress slave;
    uint32_t board;     // aux word of the receive
    float temperature;  // last good reading, degrees Celsius
};

// Stores the record and reads once; the temperature.
float TC77_init(Tc77Chip* rec, SpiSlaveAddress slave, uint32_t board);
// One reading; a failed read stores nothing and gives the stored
// temperature. Only the async forms print the error block.
float TC77_readValue(Tc77Chip* rec);
float TC77_getTemperature(Tc77Chip* rec);
float TC77_readValue_async(Tc77Chip* rec);
float TC77_getTemperature_async(Tc77Chip* rec);
void TC77_printErrMsg(const Tc77Chip* rec, const char* text);
void TC77_printInfo(const Tc77Chip* rec);
