/*
 * Keeps a copy of the chip's registers in the caller's record and sends that image whole for a
 * change. The init functions load one of two constant images and send it through LTC6950_update;
 * the charge-pump and divider functions reload the default image, edit it and send it again. Those
 * later calls take slave and board from the record, so an init has to come first.
 */
#include "hw/chips/ltc6950.h"

#include <cstring>

#include "hw/spi/zrspi.h"

const uint8_t reg_default[LTC6950_REGISTERS] = {0x00, 0x04, 0x30, 0x08, 0x0F, 0x3B, 0x00, 0x00,
                                                0x01, 0x00, 0x64, 0x44, 0x80, 0x84, 0x00, 0x01,
                                                0x00, 0x00, 0x80, 0x84, 0x00, 0x04, 0x00};
const uint8_t reg_debug[LTC6950_REGISTERS] = {0x00, 0x04, 0x30, 0x08, 0x0C, 0x3B, 0x00, 0x00,
                                              0x01, 0x00, 0x64, 0x44, 0x80, 0x84, 0x80, 0x84,
                                              0x00, 0x00, 0x80, 0x84, 0x00, 0x04, 0x00};

namespace {
constexpr int kChargePump = 0x06;
constexpr int kRHigh = 0x07;
constexpr int kRLow = 0x08;

int initWith(Ltc6950Chip* rec, SpiSlaveAddress slave, uint32_t board, const uint8_t* image)
{
    rec->slave = slave;
    rec->board = board;
    memcpy(rec->reg, image, sizeof rec->reg);
    return LTC6950_update(rec);
}

// Makes two transfers, the plain default image and then the edited one. The second is tried even
// when the first failed, and the first failure is the one returned.
int changeFromDefault(Ltc6950Chip* rec, int reg, uint8_t mask, uint8_t value)
{
    int rc = LTC6950_init(rec, rec->slave, rec->board);
    rec->reg[reg] = uint8_t((rec->reg[reg] & ~mask) | value);
    return chip_firstFailure(rc, LTC6950_update(rec));
}
}  // namespace

int LTC6950_init(Ltc6950Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    return initWith(rec, slave, board, reg_default);
}

int LTC6950_init_debug(Ltc6950Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    return initWith(rec, slave, board, reg_debug);
}

int LTC6950_update(Ltc6950Chip* rec)
{
    // Reversed for the client: the write command (register 0) goes out first.
    uint8_t buf[LTC6950_REGISTERS + 1];
    // reg[22] lands in buf[0] and reg[0] in buf[22], just below the command byte in buf[23].
    for (int i = 0; i < LTC6950_REGISTERS; i++)
        buf[LTC6950_REGISTERS - 1 - i] = rec->reg[i];
    buf[LTC6950_REGISTERS] = 0x00;
    if (zrspiSend(rec->slave, int(sizeof buf), 0, buf) == 0)
        return 0;
    LTC6950_printErrMsg(rec, "update failed for");
    return CHIP_ERR_TRANSFER;
}

int LTC6950_CP_sink(Ltc6950Chip* rec)
{
    return changeFromDefault(rec, kChargePump, 0x05, 0x05);
}

int LTC6950_CP_source(Ltc6950Chip* rec)
{
    return changeFromDefault(rec, kChargePump, 0x06, 0x06);
}

int LTC6950_set_R_div(Ltc6950Chip* rec, uint32_t r)
{
    int rc = LTC6950_init(rec, rec->slave, rec->board);
    // For r = 300 the high register gets 1 and the low one 44 (256 + 44); bits above the tenth are
    // dropped.
    rec->reg[kRHigh] = uint8_t((r >> 8) & 3);
    rec->reg[kRLow] = uint8_t(r & 0xFF);
    return chip_firstFailure(rc, LTC6950_update(rec));
}

void LTC6950_printErrMsg(const Ltc6950Chip* rec, const char* text)
{
    chip_printErrMsg("LTC6950", rec, text, &rec->board, rec->slave);
}
