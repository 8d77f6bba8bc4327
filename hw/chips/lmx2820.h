// LMX2820 wide-band synthesiser of the version-4 synthesiser board: the
// shadow image of R0 to R113 with the firmware's defaults, bit-field presets
// and setters, the VCO plan, full assist from the per-board look-up tables,
// instant calibration with the lock poll, readback, and the two table files
// (loaded at configuration, saved after a VCO calibration).
//
// A write is 3 bytes (register, data high, data low); a read is a bracket:
// select, register | 0x80, 10 us, receive, deselect. SPI mode 0.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"
#include "hw/chips/chip_record.h"

constexpr int LMX2820_REGISTERS = 114;  // R0 to R113 in the image
constexpr int LMX2820_LUT_ROWS = 2048;
constexpr int LMX2820_PATH_SIZE = 60;
constexpr int LMX2820_NAME_SIZE = 20;

// Results: 0; -240 for a failed transfer; -224 for a register number, bit
// or argument out of range; -221 for full assist outside VCO mode 1; -200
// for a NULL buffer, a frame too long, or a table that cannot be loaded or
// saved.
constexpr int LMX2820_ERR_TRANSFER = -240;
constexpr int LMX2820_ERR_ARGUMENT = -224;
constexpr int LMX2820_ERR_MODE = -221;

enum Lmx2820VcoMode : int32_t {
    LMX2820_VCO_AUTO = 0,     // the chip's own calibration
    LMX2820_VCO_FULL_ASSIST = 1,  // values forced from the tables
    LMX2820_VCO_INSTANT = 2,  // instant-calibration preparation
};

struct Lmx2820VcoRow {
    uint64_t frequency;  // Hz
    uint8_t core;
    uint8_t capctrl;
    uint16_t daciset;  // 9 bits used
};

struct Lmx2820VcoLut {
    char path[LMX2820_PATH_SIZE];  // the instrument's own path (not resolved against a root)
    uint16_t count;                // rows loaded, 0 to 2048
    Lmx2820VcoRow rows[LMX2820_LUT_ROWS];
    Lmx2820VcoRow chosen;  // the row last looked up or read back
};

struct Lmx2820FilterRow {
    uint64_t frequency;  // Hz
    uint8_t pdIndex;
    uint8_t ampCapctrl;
    uint8_t pregenAmpCapctrl;
    uint8_t pregenAmpDacctrl;
    uint8_t amp1Dacctrl;
    uint8_t amp2Dacctrl;
    uint8_t amp3Dacctrl;
};

struct Lmx2820FilterLut {
    char path[LMX2820_PATH_SIZE];
    uint16_t count;
    Lmx2820FilterRow rows[LMX2820_LUT_ROWS];
    Lmx2820FilterRow chosen;
};

struct Lmx2820Chip {
    char name[LMX2820_NAME_SIZE];  // "LMX2820", used in the table paths
    SpiSlaveAddress writeSlave;    // writes and the chip select of reads
    SpiSlaveAddress readSlave;     // the receive part of reads
    uint16_t reg[LMX2820_REGISTERS];
    ZrFrequency reference;  // kept by the second instant-calibration preset
    ZrFrequency pfd;        // phase-detector frequency derived from it
    uint8_t calClkDiv;      // calibration-clock divider code 0 to 3
    int32_t oscDoubler;     // 2 with the input doubler on, else 1
    uint8_t mult;           // 1, 3 to 7
    uint32_t preR;          // 1 to 4095
    uint8_t postR;          // 1 to 255
    Lmx2820VcoLut vcoLut;
    int32_t vcoMode;  // Lmx2820VcoMode
    Lmx2820FilterLut filterLut;
};

// ---- construction, power, whole image
// Both: LMX2820_configureCustomName with the name "LMX2820"; 0.
int LMX2820_configure(Lmx2820Chip* chip, SpiSlaveAddress slave, uint32_t lutIndex);
int LMX2820_init(Lmx2820Chip* chip, SpiSlaveAddress slave, uint32_t lutIndex);
// Clears the record, keeps at most 19 characters of the name, builds the
// table paths from it and the index (mod 256), sets the default image and
// loads both tables (their fallback rows when a load fails); no SPI
// traffic; 0 whatever the loads give.
int LMX2820_configureCustomName(Lmx2820Chip* chip, SpiSlaveAddress slave, uint32_t lutIndex, const char* name);
int LMX2820_resetRegisterSettings(Lmx2820Chip* chip);
void presetDefaultRegisterValues(Lmx2820Chip* chip);
void presetReservedRegisterValues(Lmx2820Chip* chip);
// Reset pulse, the whole image R112 down to R0, 10 ms; the first failure.
int LMX2820_powerOn(Lmx2820Chip* chip);
int sendRegisterValuesToIc(Lmx2820Chip* chip);
int LMX2820_reset(Lmx2820Chip* chip);
int LMX2820_powerup(Lmx2820Chip* chip);
int LMX2820_powerdown(Lmx2820Chip* chip);
int LMX2820_setSpiWriteClock(Lmx2820Chip* chip, uint32_t code);
int LMX2820_setSpiReadClock(Lmx2820Chip* chip, uint32_t code);

// ---- register access (registers above 113 give -224)
int LMX2820_write2Byte(Lmx2820Chip* chip, uint32_t reg);
int LMX2820_read(Lmx2820Chip* chip, uint32_t reg, int length, uint8_t* buf);
int LMX2820_setBit(Lmx2820Chip* chip, uint32_t reg, uint32_t bit);
int LMX2820_clearBit(Lmx2820Chip* chip, uint32_t reg, uint32_t bit);
int LMX2820_presetSetBit(Lmx2820Chip* chip, uint32_t reg, uint32_t bit);
int LMX2820_presetClearBit(Lmx2820Chip* chip, uint32_t reg, uint32_t bit);
int LMX2820_printRegister(Lmx2820Chip* chip, uint32_t reg);
int LMX2820_printAllRegisters(Lmx2820Chip* chip);
// The long-address frame form: data bytes, then address + n - 1 as a 15-bit
// address; at most 8 data bytes.
int LMX2820_write(Lmx2820Chip* chip, uint32_t address, int n, const uint8_t* data);
int LMX2820_writeByte(Lmx2820Chip* chip, uint32_t reg);

// ---- register fields
#define LMX2820_FIELD(name, reg, lsb, width)                        \
    int LMX2820_preset##name(Lmx2820Chip* chip, uint32_t value); \
    int LMX2820_set##name(Lmx2820Chip* chip, uint32_t value);
#include "hw/chips/lmx2820_fields.def"
#undef LMX2820_FIELD

int LMX2820_presetFcalEn(Lmx2820Chip* chip, uint32_t value);
// Starts the chip's calibration (R0 bit 4); nothing in VCO mode 1.
int LMX2820_setFcalEn(Lmx2820Chip* chip);
int LMX2820_disableFastCal(Lmx2820Chip* chip);
int LMX2820_disableQuickRecal(Lmx2820Chip* chip);
// Calibration-clock divider code from the reference: 3 above 800 MHz, 2
// above 400 MHz, 1 above 200 MHz, else 0; the preset returns it.
int LMX2820_presetOscinRegisterSettings(Lmx2820Chip* chip, const ZrFrequency* reference);
int LMX2820_setOscinRegisterSettings(Lmx2820Chip* chip, const ZrFrequency* reference);
// Phase-detector dependent fields of R0.
int LMX2820_presetPfdRegisterSettings(Lmx2820Chip* chip, const ZrFrequency* pfd);
int LMX2820_setPfdRegisterSettings(Lmx2820Chip* chip, const ZrFrequency* pfd);
int LMX2820_setVcoCmpDly(Lmx2820Chip* chip, uint32_t value);
int LMX2820_presetOsc_2x(Lmx2820Chip* chip, uint32_t on);
int LMX2820_setOsc_2x(Lmx2820Chip* chip, uint32_t on);
// 3 to 7 as given, anything else 1.
int LMX2820_presetMult(Lmx2820Chip* chip, uint32_t mult);
int LMX2820_setMult(Lmx2820Chip* chip, uint32_t mult);
int LMX2820_presetPllR(Lmx2820Chip* chip, uint32_t r);
int LMX2820_setPllR(Lmx2820Chip* chip, uint32_t r);
// Above 4095 becomes 4095.
int LMX2820_presetPllRpre(Lmx2820Chip* chip, uint32_t r);
int LMX2820_setPllRpre(Lmx2820Chip* chip, uint32_t r);
int LMX2820_setEnablePfdIn(Lmx2820Chip* chip);
int LMX2820_setDisablePfdIn(Lmx2820Chip* chip);
int LMX2820_forceDacisetTo250(Lmx2820Chip* chip);
int LMX2820_forceCapCtrl(Lmx2820Chip* chip, uint32_t capctrl);
int LMX2820_forceVcoSel(Lmx2820Chip* chip, uint32_t core);
int LMX2820_disableForceVcoSel(Lmx2820Chip* chip);
int LMX2820_setMashToThirdOrder(Lmx2820Chip* chip);
int LMX2820_setNDivider(Lmx2820Chip* chip, uint32_t n);
int LMX2820_setPllNumAndDen(Lmx2820Chip* chip, uint32_t numerator, uint32_t denominator);
// Output selector: 0 output A, anything else output B.
// Divider 2 gives field 0, 4 gives 1, ..., 128 gives 6 (log2 of half).
int LMX2820_presetChannelDivider(Lmx2820Chip* chip, uint32_t output, uint32_t divider);
int LMX2820_setChannelDivider(Lmx2820Chip* chip, uint32_t output, uint32_t divider);
int LMX2820_presetChannelOutSource(Lmx2820Chip* chip, uint32_t output, uint32_t source);
int LMX2820_setChannelOutSource(Lmx2820Chip* chip, uint32_t output, uint32_t source);
// on non-zero powers the output up, zero powers it down.
int LMX2820_presetChannelPowerOperationMode(Lmx2820Chip* chip, uint32_t output, uint32_t on);
int LMX2820_setChannelPowerOperationMode(Lmx2820Chip* chip, uint32_t output, uint32_t on);
// The preset masks to 3 bits, the setter holds to 7.
int LMX2820_presetChannelPower(Lmx2820Chip* chip, uint32_t output, uint32_t power);
int LMX2820_setChannelPower(Lmx2820Chip* chip, uint32_t output, uint32_t power);

// ---- frequency planning and VCO tuning
uint64_t LMX2820_getVcoFrequencyMin(void);
uint64_t LMX2820_getVcoFrequencyMax(void);
uint64_t LMX2820_getVcoFrequencyStep(void);
// The table row of a VCO frequency: floor((f - 5.65 GHz) / 5 MHz) in
// double, limited to 0 to 2047.
int LMX2820_LUT_rowIndex(const ZrFrequency* vco);
// VCO frequency, output doubler (1 or 2) and channel divider (1 to 128) for
// an output frequency; in VCO mode 1 the VCO row becomes the chosen row.
// chip may be NULL.
int LMX2820_getVcoFrequency2(Lmx2820Chip* chip, ZrFrequency f, ZrFrequency* vco, int32_t* doubler, int32_t* divider);
// Returns the row index.
int lookUpFreqRegisterSettings(Lmx2820Chip* chip, const ZrFrequency* vco);
int LMX2820_lookUpFilterRegisterSettings(Lmx2820FilterRow* result, Lmx2820Chip* chip, const ZrFrequency* vco);
int LMX2820_presetFrequency(Lmx2820Chip* chip, const ZrFrequency* vco);
int LMX2820_presetFilterSettings(Lmx2820Chip* chip, const ZrFrequency* vco);
int LMX2820_setFrequency(Lmx2820Chip* chip, const ZrFrequency* vco);
// VCO mode 1 only (else -221): the rows into R20, R22 and the doubler
// registers, written; the first failure.
int LMX2820_setFrequencyFullAssist2(Lmx2820Chip* chip, const ZrFrequency* vco);
int LMX2820_setFrequencyFullAssist(Lmx2820Chip* chip, const ZrFrequency* vco);
int LMX2820_ForceVcoSelCapCtrlDacIset(Lmx2820Chip* chip, uint32_t core, uint32_t capctrl, uint32_t daciset);
int LMX2820_disableForceVcoSelCapCtrlDacIset(Lmx2820Chip* chip);
int LMX2820_disableForceCapCtrl(Lmx2820Chip* chip);
// The plan in double precision (halving from 11.3 GHz inclusive); the
// divider index is the divider's place in 2, 4, ..., 128, or -1.
int LMX2820_getVcoFrequency(Lmx2820Chip* chip, ZrFrequency f, double* vco, int32_t* doubler, int32_t* divider,
                            int32_t* dividerIndex);
int LMX2820_getReferenceFrequencyFixedIntN(ZrFrequency f, uint32_t n, double* reference);
int LMX2820_getReferenceFrequencyIntN(ZrFrequency f, double wanted, double* reference, uint32_t* n);
int LMX2820_getFrequencyBands(ZrFrequency* result, int32_t capacity, int32_t* count, const ZrFrequency* edges,
                              int32_t edgeCount, ZrFrequency lowest, ZrFrequency highest);

// ---- VCO mode and calibration
int LMX2820_presetVcoMode(Lmx2820Chip* chip, int32_t mode);
int32_t LMX2820_getVCOMode(const Lmx2820Chip* chip);
int LMX2820_setVCOModeAuto(Lmx2820Chip* chip);
int LMX2820_setVCOModeManual(Lmx2820Chip* chip);
int LMX2820_presetSettingsForInstantCalibration(Lmx2820Chip* chip, const ZrFrequency* pfd);
int LMX2820_presetPfdRegSettingsForCalibration(Lmx2820Chip* chip, const ZrFrequency* pfd, uint32_t doublerCal);
int LMX2820_setPfdRegSettingsForCalibration(Lmx2820Chip* chip, const ZrFrequency* pfd, uint32_t doublerCal);
int LMX2820_trigInstantCal(Lmx2820Chip* chip, uint32_t flag);
// N = x / d, NUM = x mod d, DEN = d, with the instant-calibration
// numerator; the integer parts of the two records are read. d of 0 or
// below, or a denominator that is 0 in 32 bits, gives -224 and no write.
int LMX2820_setFrequencyInstantCalibration(Lmx2820Chip* chip, const ZrFrequency* x, const ZrFrequency* d);
// 1 when the lock poll saw a lock, else 0.
int LMX2820_runInstantCalibration_customDiv(Lmx2820Chip* chip, uint32_t n, uint32_t numerator, uint32_t denominator);
int LMX2820_presetSettingsForInstantCalibration2(Lmx2820Chip* chip, const ZrFrequency* reference);
// -224 and no write while the phase-detector frequency is below 1 Hz.
int LMX2820_runInstantCalibration2(Lmx2820Chip* chip, float delayFactor);

// ---- readback: a failed read leaves outputs and rows alone (-240)
int LMX2820_getLockDetect(Lmx2820Chip* chip);
int LMX2820_getRbRegisterValues(Lmx2820Chip* chip, uint8_t* lock, uint8_t* core, uint8_t* capctrl, uint16_t* daciset);
int LMX2820_getFrequencyConfiguration(Lmx2820Chip* chip, Lmx2820VcoRow* row);
int LMX2820_getFilterConfiguration(Lmx2820Chip* chip, Lmx2820FilterRow* row);
// Degrees Celsius; NaN after a failed read.
double LMX2820_getTemperature(Lmx2820Chip* chip);

// ---- look-up tables (lmx2820_lut.cpp)
int LMX2820_LUT_tryLoadCsv(Lmx2820VcoLut* lut);
int LMX2820_LUT_FILTER_tryLoadCsv(Lmx2820FilterLut* lut);
int LMX2820_LUT_loadCsvLut(Lmx2820VcoLut* lut);
int LMX2820_LUT_FILTER_loadCsvLut(Lmx2820FilterLut* lut);
// Written to a temporary file of the same folder and renamed over the
// table: a failure leaves the old table and gives -200.
int LMX2820_LUT_saveLut2Csv(const Lmx2820VcoLut* lut);
int LMX2820_LUT_FILTER_saveLut2Csv(const Lmx2820FilterLut* lut);
// The VCO table into the FS FPGA's RAM; -200 without an FS interface.
int LMX2820_LUT_writeFcpVcoLut(const Lmx2820VcoLut* lut);
void LMX2820_LUT_setFallback(Lmx2820VcoLut* lut);
void LMX2820_LUT_FILTER_setFallback(Lmx2820FilterLut* lut);
int LMX2820_loadLUT(Lmx2820Chip* chip, uint32_t* count);
const char* LMX2820_getLUTFilename(const Lmx2820Chip* chip);
// Saves the given table to its own path, then reloads the chip's table
// from the chip's path; the save's result.
int LMX2820_saveLUT(Lmx2820Chip* chip, const Lmx2820VcoLut* lut);
int LMX2820_saveLutFilter(Lmx2820Chip* chip, const Lmx2820FilterLut* lut);
int LMX2820_printLUT(const Lmx2820Chip* chip);
int LMX2820_printLutFilter(const Lmx2820Chip* chip);
