/*
 * Holds an attenuator's step in the caller's record and sends it as one byte, using the transfer
 * mode that the chosen initialiser stored. The setter and the single-step functions change the
 * step and then share DAT31_writeValue, which also reports failures. One of the initialisers has
 * to run before them.
 */
#include "hw/chips/dat31.h"

#include <algorithm>
#include <cstdio>

#include "hw/spi/zrspi.h"

namespace {
constexpr uint32_t kChipSelectMode = 0;
constexpr uint32_t kLatchMode = 2;
}  // namespace

int DAT31_initChipSelect(Dat31Chip* rec, SpiSlaveAddress slave)
{
    zrspi_addSlave(slave, "DAT31 (cs mode)");
    rec->slave = slave;
    rec->mode = kChipSelectMode;
    rec->step = 0;
    return DAT31_writeValue(rec);
}

int DAT31_init(Dat31Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    zrspi_addSlave(slave, "DAT31 (le mode)");
    rec->slave = slave;
    rec->board = board;
    rec->step = 0;
    rec->mode = kLatchMode;
    return DAT31_writeValue(rec);
}

int DAT31_setAttenuation(Dat31Chip* rec, uint32_t steps)
{
    // Limited before narrowing: 300 gives 63, where a bare cast would give 44.
    rec->step = uint8_t(std::min<uint32_t>(steps, DAT31_MAX_STEPS));
    return DAT31_writeValue(rec);
}

int DAT31_increaseAttenuation(Dat31Chip* rec)
{
    if (rec->step >= DAT31_MAX_STEPS)
        return 0;
    ++rec->step;
    return DAT31_writeValue(rec);
}

int DAT31_decreaseAttenuation(Dat31Chip* rec)
{
    // Without this test the unsigned byte would wrap from 0 to 255, far beyond the 6-bit range.
    if (rec->step == 0)
        return 0;
    --rec->step;
    return DAT31_writeValue(rec);
}

int DAT31_writeValue(Dat31Chip* rec)
{
    // The step is not rolled back on failure, so calling this again resends the same value.
    int rc = chip_sendWord(rec->slave, 1, rec->mode, rec->step);
    if (rc != 0)
        DAT31_printErrMsg(rec, "writing value failed for");
    return rc;
}

Dat31Chip* DAT31_setSpiClock(Dat31Chip* rec, uint32_t code)
{
    // Changes the record alone; the new code goes along with the next write.
    rec->slave = chip_withSpiClock(rec->slave, code);
    return rec;
}

void DAT31_printErrMsg(const Dat31Chip* rec, const char* text)
{
    chip_printErrMsg("DAT31", rec, text, &rec->board, rec->slave);
}

void DAT31_printInfo(const Dat31Chip* rec)
{
    printf("DAT31: %p\n", static_cast<const void*>(rec));
    printf("\tboard = %u\n", rec->board);
    printf("\taddress = %u\n", rec->slave);
    printf("\tvalue = %u\n", unsigned(rec->step));
    printf("\n");
}
