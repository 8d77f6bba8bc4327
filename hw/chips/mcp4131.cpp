/*
 * Holds the wiper position in the record and sends it as one two-byte word. The preset functions
 * change the record without traffic, the set functions preset and then send. A failed send leaves
 * the new position in the record, so sending the preset again repeats it.
 */
#include "hw/chips/mcp4131.h"

#include "hw/spi/zrspi.h"

namespace {
constexpr uint32_t kWiperMax = 127;

uint32_t ratioToWiper(double ratio)
{
    if (!(ratio >= 0.0))  // also NaN
        return 0;
    if (ratio > 1.0)
        return kWiperMax;
    // The fraction is cut off, not rounded: 0.5 gives 63.5 and so wiper 63, which reads back as a
    // ratio of about 0.496.
    uint32_t wiper = uint32_t(ratio * kWiperMax);
    return wiper > kWiperMax ? kWiperMax : wiper;
}

// Both client functions must share one signature, since the plain and the _imm path differ in
// nothing but the sender passed here.
int send(Mcp4131Chip* rec, decltype(zrspiSend)* sender)
{
    uint8_t buf[2];
    chip_storeWord(buf, 2, rec->wiper & 0xFFFF);
    return chip_transferResult(sender(rec->slave, 2, 0, buf));
}
}  // namespace

void MCP4131_init(Mcp4131Chip* rec, SpiSlaveAddress slave)
{
    *rec = Mcp4131Chip{};
    zrspi_addSlave(slave, "MCP4131");
    rec->slave = slave;
    rec->wiper = 64;
}

void MCP4131_presetWiper(Mcp4131Chip* rec, uint32_t wiper)
{
    rec->wiper = wiper;
}

uint32_t MCP4131_getWiper(const Mcp4131Chip* rec)
{
    return rec->wiper;
}

void MCP4131_presetWiperRatio(Mcp4131Chip* rec, double ratio)
{
    rec->wiper = ratioToWiper(ratio);
}

double MCP4131_getWiperRatio(const Mcp4131Chip* rec)
{
    return rec->wiper / 127.0;
}

int MCP4131_setWiper(Mcp4131Chip* rec, uint32_t wiper)
{
    rec->wiper = wiper;
    return MCP4131_sendPreset(rec);
}

int MCP4131_setWiperRatio(Mcp4131Chip* rec, double ratio)
{
    MCP4131_presetWiperRatio(rec, ratio);
    return MCP4131_sendPreset(rec);
}

int MCP4131_setWiperRatio_imm(Mcp4131Chip* rec, double ratio)
{
    MCP4131_presetWiperRatio(rec, ratio);
    return MCP4131_sendPreset_imm(rec);
}

int MCP4131_sendPreset(Mcp4131Chip* rec)
{
    return send(rec, zrspiSend);
}

int MCP4131_sendPreset_imm(Mcp4131Chip* rec)
{
    return send(rec, zrspiSend_async);
}
