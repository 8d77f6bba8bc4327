// MCP4131: 128-position digital potentiometer driving the controller
// board's fan, 16-bit words, mode 0. The word sent is the wiper: a write to
// wiper register 0.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

struct Mcp4131Chip {
    SpiSlaveAddress slave;
    uint32_t wiper;  // 0-127, 64 after init
};

// No SPI traffic.
void MCP4131_init(Mcp4131Chip* rec, SpiSlaveAddress slave);
void MCP4131_presetWiper(Mcp4131Chip* rec, uint32_t wiper);
uint32_t MCP4131_getWiper(const Mcp4131Chip* rec);
// Ratio 0..1 to wiper 0..127 (below 0 gives 0, above 1 gives 127).
void MCP4131_presetWiperRatio(Mcp4131Chip* rec, double ratio);
double MCP4131_getWiperRatio(const Mcp4131Chip* rec);

// Results: 0, or -200 after a failed write.
int MCP4131_setWiper(Mcp4131Chip* rec, uint32_t wiper);
int MCP4131_setWiperRatio(Mcp4131Chip* rec, double ratio);
int MCP4131_setWiperRatio_imm(Mcp4131Chip* rec, double ratio);
int MCP4131_sendPreset(Mcp4131Chip* rec);
int MCP4131_sendPreset_imm(Mcp4131Chip* rec);
