/*
 * Keeps a step attenuator's setting in the caller's record and sends it as one SPI byte. The
 * initialisers and the plain setter store the step and then write it through ADRF57X0_writeValue,
 * while the unimod setter goes through the FS FPGA instead. Initialise first: that registers the
 * slave and fills in the slave word the later calls use.
 */
#include "hw/chips/adrf57x0.h"

#include <algorithm>

#include "hw/spi/zrspi.h"
#include "hw/source/fs_fpga_front.h"
#include "core/zrstuff.h"

namespace {
int initChip(Adrf57x0Chip* rec, SpiSlaveAddress slave, uint8_t step)
{
    zrspi_addSlave(slave, "ADRF57X0");
    rec->slave = slave;
    rec->step = step;
    return ADRF57X0_writeValue(rec);
}
}  // namespace

int ADRF57X0_init(Adrf57x0Chip* rec, SpiSlaveAddress slave)
{
    return initChip(rec, slave, 0);
}

int ADRF57X0_initMaxAttenuation(Adrf57x0Chip* rec, SpiSlaveAddress slave)
{
    return initChip(rec, slave, ADRF57X0_MAX_STEPS);
}

int ADRF57X0_setAttenuation(Adrf57x0Chip* rec, uint32_t steps)
{
    // Limited before narrowing: 256 becomes 63, where a cast alone would give 0.
    rec->step = uint8_t(std::min<uint32_t>(steps, ADRF57X0_MAX_STEPS));
    return ADRF57X0_writeValue(rec);
}

int ADRF57X0_writeValue(Adrf57x0Chip* rec)
{
    return chip_sendWord(rec->slave, 1, 0, rec->step);
}

uint32_t ADRF57X0_getAttenuation(const Adrf57x0Chip* rec)
{
    return rec->step;
}

uint32_t ADRF57X0_getAttenuationMax(const Adrf57x0Chip*)
{
    return ADRF57X0_MAX_STEPS;
}

int ADRF57X0_setSpiClock(Adrf57x0Chip* rec, uint32_t code)
{
    rec->slave = chip_withSpiClock(rec->slave, code);
    return 0;
}

int ADRF57X0_setAttenuation_unimod(Adrf57x0Chip* rec, uint32_t steps)
{
    // Tested before anything is stored, so without the option the record keeps its old step.
    if (!fsBase.enabled)
        return -200;
    fsChipOps.unimodUpdate(uint8_t(getBfU32(rec->slave, 10, 9)));
    rec->step = uint8_t(std::min<uint32_t>(steps, ADRF57X0_MAX_STEPS));
    return FS_FPGA_chipSequence(rec->slave, nullptr, 0, fsChipOps.sendModulatorData);
}
