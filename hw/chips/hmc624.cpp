/*
 * Stores an attenuation code in the caller's record and sends its complement as one byte in the
 * record's transfer mode. Both initialisers differ only in name and mode, and the step functions
 * go through the setter, so the limit and the error report apply to them too.
 */
#include "hw/chips/hmc624.h"

#include <cstdio>

#include "hw/spi/zrspi.h"

namespace {
int write(Hmc624Chip* rec)
{
    // The code is at most 63, so the two top bits go out as ones: code 0 sends 0xFF and 63 sends
    // 0xC0.
    int rc = chip_sendWord(rec->slave, 1, rec->mode, uint8_t(~rec->code));
    if (rc != 0)
        HMC624_printErrMsg(rec, "writing value failed for");
    return rc;
}

void initAs(Hmc624Chip* rec, SpiSlaveAddress slave, const char* name, uint32_t mode)
{
    zrspi_addSlave(slave, name);
    rec->slave = slave;
    rec->mode = mode;
    rec->code = 0;
    // The result is dropped, so a failed first write shows only in the printed error block.
    write(rec);
}
}  // namespace

void HMC624_init(Hmc624Chip* rec, SpiSlaveAddress slave)
{
    initAs(rec, slave, "HMC624", 0);
}

void HMC624_initInvertedLE(Hmc624Chip* rec, SpiSlaveAddress slave)
{
    initAs(rec, slave, "HMC624 inv LE", 2);
}

int HMC624_setAttenuation(Hmc624Chip* rec, uint32_t code)
{
    rec->code = uint8_t(code > HMC624_CODE_MAX ? HMC624_CODE_MAX : code);
    return write(rec);
}

int HMC624_increaseAttenuation(Hmc624Chip* rec)
{
    return rec->code < HMC624_CODE_MAX ? HMC624_setAttenuation(rec, rec->code + 1u) : 0;
}

int HMC624_decreaseAttenuation(Hmc624Chip* rec)
{
    // Without the test, 0 - 1u would wrap to the largest uint32_t and the setter would limit it to
    // 63, a jump to full attenuation.
    return rec->code > 0 ? HMC624_setAttenuation(rec, rec->code - 1u) : 0;
}

uint8_t HMC624_getAttenuation(const Hmc624Chip* rec)
{
    return rec->code;
}

uint8_t HMC624_getAttenuationMax(const Hmc624Chip*)
{
    return HMC624_CODE_MAX;
}

int HMC624_setSpiClock(Hmc624Chip* rec, uint32_t code)
{
    // No transfer happens here; the next write carries the new clock code.
    rec->slave = chip_withSpiClock(rec->slave, code);
    return 0;
}

void HMC624_printErrMsg(const Hmc624Chip* rec, const char* text)
{
    chip_printErrMsg("HMC624", rec, text, nullptr, rec->slave);
}

void HMC624_printInfo(const Hmc624Chip* rec)
{
    printf("HMC624: %p\n", static_cast<const void*>(rec));
    printf("\taddress = %u\n", rec->slave);
    printf("\tvalue = 0x%X ( x 0.5dB)\n", rec->code);
    printf("\n");
}
