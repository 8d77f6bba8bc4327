/*
 * Keeps register images in the record and sends whole 24-bit words built from them. The format,
 * SDO and output setters go through writeControl, which changes bits of the control image and
 * resends it; AD5760_setValue writes the DAC register and then pulses the load. Nothing is read
 * back from the chip, so AD5760_getValue reports the image, even after a failed write.
 */
#include "hw/chips/ad5760.h"

#include <cstdio>

#include "hw/spi/zrspi.h"

namespace {
constexpr uint32_t kMode = 1;
constexpr uint32_t kSlaveFlag = 0x8000;
constexpr uint32_t kControlBinary = 0x10;
constexpr uint32_t kControlSdoOff = 0x20;
constexpr uint32_t kControlGround = 0x04;
constexpr uint32_t kControlTristate = 0x08;
constexpr uint32_t kSwLoad = 0x01;
constexpr uint32_t kSwReset = 0x04;

int writeControl(Ad5760Chip* rec, uint32_t set, uint32_t clear)
{
    // Clearing comes before setting, and the image changes even if the write fails. From 0x20003E,
    // AD5760_setOutputHiZ gives 0x20003A and AD5760_setOutputDac 0x200032.
    rec->control = (rec->control & ~clear) | set;
    return AD5760_writeRegister(rec, rec->control);
}
}  // namespace

int AD5760_init(Ad5760Chip* rec, SpiSlaveAddress slave)
{
    *rec = Ad5760Chip{};
    // The flag goes in first so that the slave is registered under the same word the first
    // transfers use.
    rec->slave = slave | kSlaveFlag;
    zrspi_addSlave(rec->slave, "AD5760");
    rec->dac = 0x100000;
    rec->control = 0x20000E;
    rec->clearcode = 0x300000;
    rec->swControl = 0x400000;
    AD5760_setDacFormatBinary(rec);
    AD5760_disableSdo(rec);
    // Every write carries the whole control image, so the last one tells
    // whether the chip holds all three settings.
    return AD5760_setOutputWeakGnd(rec);
}

int AD5760_writeRegister(Ad5760Chip* rec, uint32_t value)
{
    return chip_sendWord(rec->slave, 3, kMode, value & 0xFFFFFF);
}

int AD5760_setDacFormatBinary(Ad5760Chip* rec)
{
    return writeControl(rec, kControlBinary, 0);
}

int AD5760_setDacFormatTwosCompl(Ad5760Chip* rec)
{
    return writeControl(rec, 0, kControlBinary);
}

int AD5760_disableSdo(Ad5760Chip* rec)
{
    return writeControl(rec, kControlSdoOff, 0);
}

int AD5760_enableSdo(Ad5760Chip* rec)
{
    return writeControl(rec, 0, kControlSdoOff);
}

int AD5760_setOutputWeakGnd(Ad5760Chip* rec)
{
    return writeControl(rec, kControlGround | kControlTristate, 0);
}

int AD5760_setOutputHiZ(Ad5760Chip* rec)
{
    return writeControl(rec, kControlTristate, kControlGround);
}

int AD5760_setOutputDac(Ad5760Chip* rec)
{
    return writeControl(rec, 0, kControlGround | kControlTristate);
}

int AD5760_load(Ad5760Chip* rec)
{
    // The image keeps LDAC clear: a load is a pulse, not a setting.
    return AD5760_writeRegister(rec, rec->swControl | kSwLoad);
}

int AD5760_reset(Ad5760Chip* rec)
{
    if (AD5760_writeRegister(rec, rec->swControl | kSwReset) != 0)
        return CHIP_ERR_TRANSFER;
    // The reset bit is sent but not stored in the image; this second word takes it back.
    return AD5760_writeRegister(rec, rec->swControl & ~kSwReset);
}

int AD5760_setValue(Ad5760Chip* rec, uint32_t code)
{
    // The mask keeps the register address above the code and the low four bits; code 0x8000 gives
    // 0x180000.
    rec->dac = (rec->dac & 0xFFF0000F) | (code & 0xFFFF) << 4;
    int rc = AD5760_writeRegister(rec, rec->dac);
    // The load is sent even after a failed register write.
    return chip_firstFailure(rc, AD5760_load(rec));
}

uint32_t AD5760_getValue(const Ad5760Chip* rec)
{
    return (rec->dac >> 4) & 0xFFFF;
}

Ad5760Chip* AD5760_setSpiClock(Ad5760Chip* rec, uint32_t code)
{
    rec->slave = chip_withSpiClock(rec->slave, code);
    return rec;
}

int AD5760_printInfo(const Ad5760Chip* rec)
{
    printf("AD5760: %p\n", static_cast<const void*>(rec));
    printf("\taddress = %u\n", rec->slave);
    printf("\n");
    return 0;
}
