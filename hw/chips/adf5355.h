// ADF5355 wideband synthesiser: thirteen 32-bit registers R0..R12 (each
// image holds its address in bits 0-3), written as 4 bytes with mode 0 to
// the transmit slave, read back as 4 bytes with mode 1 from the receive
// slave; with the record's IO-update flag set every successful write or
// read is followed by the device's IO update. A VCO look-up table (core,
// band and bias by frequency) can steer the VCO selection; nothing in this
// system loads one, so the selection is calculated directly.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"
#include "hw/chips/chip_record.h"

struct Adf5355VcoEntry {
    uint64_t frequency;  // Hz; entries in ascending order
    uint8_t core;        // 1..8
    uint8_t band;
    uint8_t bias;
    uint8_t reserved[3];
    uint8_t startBand;  // the band from which a core-1 change is approached
    uint8_t reserved2;
};
static_assert(sizeof(Adf5355VcoEntry) == 16);

constexpr int ADF5355_REGISTERS = 13;
constexpr int ADF5355_LUT_ENTRIES = 1024;

struct Adf5355Chip {
    SpiSlaveAddress txSlave;
    SpiSlaveAddress rxSlave;
    uint8_t ioupdate;
    ZrFrequency target;
    ZrFrequency pfd;
    uint32_t mod1;
    uint32_t mod2;
    uint32_t reg[ADF5355_REGISTERS];
    uint16_t lutCount;  // 0: no table
    Adf5355VcoEntry lut[ADF5355_LUT_ENTRIES];
    Adf5355VcoEntry current;
    uint8_t readConf;
};

int ADF5355_init(Adf5355Chip* rec, SpiSlaveAddress slave);
// Clears the record, loads the register defaults and writes R12 down to R0.
int ADF5355_initIoupdate(Adf5355Chip* rec, SpiSlaveAddress txSlave, SpiSlaveAddress rxSlave, uint8_t ioupdateFlag);
int ADF5355_initCoreAndBand(Adf5355Chip* rec, SpiSlaveAddress txSlave, SpiSlaveAddress ignored, uint8_t ioupdateFlag);
int ADF5355_enableAutoCal(Adf5355Chip* rec);
int ADF5355_disableAutoCal(Adf5355Chip* rec);
int ADF5355_enableReadConfMode(Adf5355Chip* rec);
int ADF5355_disableReadConfMode(Adf5355Chip* rec);
// With the read-configuration flag set: the VCO's core and band, then its
// bias, read back into the current selection. Prints it; 0.
int ADF5355_readConfiguration(Adf5355Chip* rec);
// Fractional-N setting of the target on a 10 MHz phase detector.
int ADF5355_selectVco(Adf5355Chip* rec, const ZrFrequency* f);
// With a table (and the flag clear): the entry at or below the target into
// the current selection, nothing written; otherwise ADF5355_selectVco.
int ADF5355_presetLutFrequency(Adf5355Chip* rec, const ZrFrequency* f);
int ADF5355_applyLutFrequency(Adf5355Chip* rec);
int ADF5355_preApplyLutFrequency(Adf5355Chip* rec);
// A core-1 band change approached from the start band in growing steps.
int ADF5355_postApplyLutFrequency(Adf5355Chip* rec);
// Only with a table and the flag clear: R11's core, bias and band.
int ADF5355_manualConfiguration(Adf5355Chip* rec, const Adf5355VcoEntry* entry);
int ADF5355_manual(Adf5355Chip* rec, uint8_t core, uint8_t bias, uint8_t band);
int ADF5355_setConfiguration(Adf5355Chip* rec);
// Divider 1, 2, 4 ... 64 into R6; -224 for any other, nothing changed.
int ADF5355_setRfDvidier(Adf5355Chip* rec, uint32_t divider);
int ADF5355_presetRfDvidier(Adf5355Chip* rec, uint32_t divider);
// Gain 0..3 into R6; -224 above.
int ADF5355_setRfOutAOutputGain(Adf5355Chip* rec, uint32_t gain);
int ADF5355_presetRfOutAOutputGain(Adf5355Chip* rec, uint32_t gain);
int ADF5355_enableRfOutA(Adf5355Chip* rec);
int ADF5355_disableRfOutA(Adf5355Chip* rec);
int ADF5355_presetEnableRfOutA(Adf5355Chip* rec);
int ADF5355_presetDisableRfOutA(Adf5355Chip* rec);
int ADF5355_enableRfOutB(Adf5355Chip* rec);
int ADF5355_disableRfOutB(Adf5355Chip* rec);
int ADF5355_presetEnableRfOutB(Adf5355Chip* rec);
int ADF5355_presetDisableRfOutB(Adf5355Chip* rec);
int ADF5355_powerDown(Adf5355Chip* rec);
int ADF5355_powerUp(Adf5355Chip* rec);
int ADF5355_writeRegister(Adf5355Chip* rec, uint32_t image);
int ADF5355_readRegister(Adf5355Chip* rec, uint32_t* out);
int ADF5355_writeRegisterSync(Adf5355Chip* rec, uint32_t image);
int ADF5355_applyPresetSync(Adf5355Chip* rec);
int ADF5355_ioupdate(Adf5355Chip* rec);
uint8_t ADF5355_getCore(const Adf5355Chip* rec);
uint8_t ADF5355_getBand(const Adf5355Chip* rec);
uint8_t ADF5355_getBias(const Adf5355Chip* rec);
void ADF5355_setCore(Adf5355Chip* rec, uint8_t core);
void ADF5355_setBand(Adf5355Chip* rec, uint8_t band);
void ADF5355_setBiasb(Adf5355Chip* rec, uint8_t bias);
// From a read-back word: band bits 20-27 and core bits 28-30 / bias bits 20-23.
void ADF5355_setCoreAndBand(Adf5355Chip* rec, uint32_t word);
void ADF5355_setBias(Adf5355Chip* rec, uint32_t word);
int ADF5355_setSpiClock(Adf5355Chip* rec, uint32_t code);
uint64_t adf5355_getFvcoMin(void);
void ADF5355_printInBinary(uint32_t word, int flag);
void ADF5355_printInfo(const Adf5355Chip* rec);
