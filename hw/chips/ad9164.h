// AD9164 DAC used as a DDS on the synthesiser boards: its NCO runs on a
// constant amplitude word and the tuning word sets the output frequency,
// in one of three modes (normal 48-bit, 95-bit with modulus, hopping with
// 31 stored words).
//
// Registers have 15-bit addresses. A write carries 1 to 8 data bytes for
// consecutive registers: the chip receives the address of the last one
// first, then the data from the highest register down. A read is a bracket:
// select, the last register's address with bit 15 set, receive, deselect.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"
#include "hw/chips/ftw.h"

constexpr int AD9164_HOPF_NCOS = 31;
constexpr int AD9164_LANES = 8;
constexpr int AD9164_MAX_WRITE = 8;

enum Ad9164Mode : int32_t { AD9164_MODE_NORMAL = 0, AD9164_MODE_95BIT = 1, AD9164_MODE_HOPF = 2 };

// The JESD204 link as set up (image only until the start-up writes it).
struct Ad9164JesdLink {
    uint8_t laneCount;     // 1 to 8; 0 until set up
    uint8_t modeCode;      // from the converter count 1, 2, 3, 4, 6, 8, 12, 16, 24: 0 to 8
    uint8_t laneRateBand;  // 0: 6-12.5, 1: 3-6.25, 2: 1.5-3.125, 3: 0.75-1.5625 Gbit/s
    uint8_t did, bid;      // device and bank identity (0x450, 0x451)
    uint8_t lid0;          // lane identity of lane 0, 5 bits (0x452)
    uint8_t scrambling;    // non-zero: scrambled lanes (0x453 bit 7)
    uint8_t crossbar[4];   // lanes 0 to 7, two 3-bit fields a byte (0x308 to 0x30B)
    uint8_t serdinInvert;  // per-input polarity (0x334)
    uint8_t config[14];    // link configuration 0x450 to 0x45D as last written
};

// Register images (defaults after AD9164_init in brackets).
struct Ad9164Images {
    uint8_t spiConfig;       // 0x000 (0x00; bits 3-4 SDO)
    uint8_t syncMode;        // 0x03A (0x00)
    uint8_t txEnable;        // 0x03F (0xC0)
    uint8_t fscLow;          // 0x041 bits 0-1 of the full-scale code (3)
    uint8_t fscHigh;         // 0x042 bits 9-2 (0xFF)
    uint8_t clkPhaseTune;    // 0x07F (0)
    uint8_t clkDuty;         // 0x082 (0)
    uint8_t clkCrossing;     // 0x083 (0)
    uint8_t dllPhase;        // 0x096 (0)
    uint8_t interpMode;      // 0x110 (0x81)
    uint8_t datapath;        // 0x111 (0x00; 0x41 after the NCO sequence; bit 2 95-bit mode)
    uint8_t ftwLoad;         // 0x113 (0x00; 0x10 after the NCO sequence; bit 2 load at SYSREF)
    int16_t dcTestData;      // 0x14E high, 0x14F low (0)
    uint8_t decode;          // 0x150 (0x00; bit 1 NCO only)
    uint8_t shuffle;         // 0x151 (0)
    uint8_t cdrMode;         // 0x230 (0x28)
    uint8_t pllDivider;      // 0x289 (0x04)
    uint8_t serdesLink;      // 0x300 (0)
    uint8_t subclass;        // 0x458 (0x0F)
    uint8_t jesdVersion;     // 0x459 (0x01)
};

struct Ad9164Chip {
    SpiSlaveAddress slave;
    FTW main;                     // 48 bits, 3 GHz clock, 100 MHz out
    FTW hopf[AD9164_HOPF_NCOS];   // width 32 once programmed
    uint8_t selectedHopf;         // 0 to 31, default 1
    uint64_t remainder;           // low 47 bits of the 95-bit word; 0 in the other modes
    int32_t mode;                 // Ad9164Mode
    int32_t outputPathDivider;    // stored only (1)
    int32_t outputPathMultiplier; // stored only (1)
    Ad9164Images reg;
    uint8_t clkCrsAdj;            // stored copies of the clock settings
    uint8_t clkDutyPrg;
    int32_t dataInterface;        // 0 NCO only, 1 with the data interface
    uint16_t phase;               // NCO phase offset (0x11C low, 0x11D high)
    Ad9164JesdLink link;
};

// Results: 0; -200 for a failed transfer or an argument outside its range
// (NULL data, more than 8 bytes, a hopping NCO above its count); -224 for
// link values outside their sets. Sequences stop at the first failure and
// return it; the images keep their new values.

// ---- what the boards call
// Fills the record: slave name, slave word, the main word of 100 MHz from
// 3 GHz, the defaults; no SPI traffic.
int AD9164_init(Ad9164Chip* chip, SpiSlaveAddress slave);
int AD9164_presetFrequencyIn(Ad9164Chip* chip, const ZrFrequency* f);
int AD9164_presetFrequencyOut(Ad9164Chip* chip, const ZrFrequency* f);
ZrFrequency AD9164_getFrequencyOut(const Ad9164Chip* chip);
ZrFrequency AD9164_getFrequencyIn(const Ad9164Chip* chip);
// Computes and writes the tuning word of the current mode.
int AD9164_applyPreset(Ad9164Chip* chip);
int AD9164_setMode95Bits(Ad9164Chip* chip);
// Nothing in normal mode; else 0x111 and, when that succeeded, the word,
// and 0x800 = 0 in any case.
int AD9164_setModeNormal(Ad9164Chip* chip);
// From normal mode only the mode changes (nothing is written).
int AD9164_setModeHopf(Ad9164Chip* chip);
// 1: 95-bit, 2: hopping, anything else: normal.
int AD9164_setMode(Ad9164Chip* chip, int32_t mode);
// DAC start-up, NCO sequence, then the current mode entered again.
int AD9164_powerUpNco(Ad9164Chip* chip);
int AD9164_configureDacStartup(Ad9164Chip* chip);
int AD9164_configureNcoSequence(Ad9164Chip* chip);
// 0x000 with its image | 0x81 (the reset bits clear themselves).
int AD9164_powerDown(Ad9164Chip* chip);
// The angle folded into [0, 2 pi), x 65536 / (2 pi), kept in 16 bits.
int AD9164_setPhase(Ad9164Chip* chip, double angle);
double AD9164_getPhase(const Ad9164Chip* chip);

// ---- accessors and single registers
void AD9164_setSpiClock(Ad9164Chip* chip, uint32_t code);
int32_t AD9164_getOutputPathDivider(const Ad9164Chip* chip);
int AD9164_setOutputPathDivider(Ad9164Chip* chip, int32_t divider);
int32_t AD9164_getOutputPathMultiplier(const Ad9164Chip* chip);
int AD9164_setOutputPathMultiplier(Ad9164Chip* chip, int32_t multiplier);
int32_t AD9164_getMode(const Ad9164Chip* chip);
int AD9164_getFtw(const Ad9164Chip* chip, uint64_t* word, uint64_t* remainder);
int AD9164_set_selected_hopf_nco(Ad9164Chip* chip, uint32_t nco);
uint16_t AD9164_getAnalogFullscaleCurrent(const Ad9164Chip* chip);
// Held to 1023; 0x041 (bits 0-1) and 0x042 (bits 2-9) in one frame.
int AD9164_setAnalogFullscaleCurrent(Ad9164Chip* chip, uint32_t code);
int16_t AD9164_getDcTestData(const Ad9164Chip* chip);
int AD9164_setDcTestData(Ad9164Chip* chip, int16_t value);
uint8_t AD9164_getClkPhaseTune(const Ad9164Chip* chip);
uint8_t AD9164_getClkCrsAdj(const Ad9164Chip* chip);
uint8_t AD9164_getClkDutyPrg(const Ad9164Chip* chip);
uint8_t AD9164_getClkPhaseTuneMin(void);
uint8_t AD9164_getClkPhaseTuneMax(void);
uint8_t AD9164_getClkCrsAdjMin(void);
uint8_t AD9164_getClkCrsAdjMax(void);
uint8_t AD9164_getClkDutyPrgMin(void);
uint8_t AD9164_getClkDutyPrgMax(void);
int AD9164_setClkPhaseTune(Ad9164Chip* chip, uint32_t value);
int AD9164_setClkCrsAdj(Ad9164Chip* chip, uint32_t value);
int AD9164_setClkDutyPrg(Ad9164Chip* chip, uint32_t value);
int AD9164_enableNco(Ad9164Chip* chip);
int AD9164_disableNco(Ad9164Chip* chip);
int AD9164_setUpperSideband(Ad9164Chip* chip);
int AD9164_setLowerSideband(Ad9164Chip* chip);
int AD9164_setFilterBandwidth90pct(Ad9164Chip* chip);
int AD9164_setFilterBandwidth80pct(Ad9164Chip* chip);
int AD9164_enableInverseSincFilter(Ad9164Chip* chip);
int AD9164_disableInverseSincFilter(Ad9164Chip* chip);
int AD9164_enableShuffleDdr(Ad9164Chip* chip);
int AD9164_disableShuffleDdr(Ad9164Chip* chip);
int AD9164_enableShuffleMsb(Ad9164Chip* chip);
int AD9164_disableShuffleMsb(Ad9164Chip* chip);
int AD9164_enableShuffleIsb(Ad9164Chip* chip);
int AD9164_disableShuffleIsb(Ad9164Chip* chip);
int AD9164_enableSerdesLink(Ad9164Chip* chip);
int AD9164_disableSerdesLink(Ad9164Chip* chip);
int AD9164_activateTxEnablePinForControl(Ad9164Chip* chip);
int AD9164_deactivateTxEnablePinForControl(Ad9164Chip* chip);
int AD9164_enableFtwLoadAtSysref(Ad9164Chip* chip);
int AD9164_disableFtwLoadAtSysref(Ad9164Chip* chip);
int AD9164_enableSdo(Ad9164Chip* chip);
int AD9164_setDllPhase(Ad9164Chip* chip, uint32_t value);
int AD9164_setLmfcDelayVariablePart(Ad9164Chip* chip, uint32_t value);
int AD9164_setLmfcDelayFixedPart(Ad9164Chip* chip, uint32_t value);
int AD9164_setDacDecodeMixedMode(Ad9164Chip* chip);
int AD9164_setSyncModeOff(Ad9164Chip* chip);
int AD9164_setSyncModeContinuous(Ad9164Chip* chip);
int AD9164_setSyncModeOneshot(Ad9164Chip* chip);
int AD9164_slipSysrefSampleClock(Ad9164Chip* chip);
int AD9164_requestSync(Ad9164Chip* chip);
int AD9164_resetErrorCounters(Ad9164Chip* chip);
int AD9164_setModulationModeDataInterface(Ad9164Chip* chip);
int AD9164_setModulationModeNcoOnly(Ad9164Chip* chip);

// ---- register access
int AD9164_write(Ad9164Chip* chip, uint16_t address, int count, const uint8_t* data);
int AD9164_writeByte(Ad9164Chip* chip, uint16_t address, uint8_t value);
// Byte i of the buffer is register address + i.
int AD9164_read(Ad9164Chip* chip, uint16_t address, int count, uint8_t* buf);

// ---- readback, link, SYSREF, hopping, printing (ad9164_link.cpp)
struct Ad9164JesdStatus {
    uint8_t laneCount;
    uint8_t dllLock;         // 0x092
    uint8_t serdesPllLock;   // 0x281 bit 0
    uint8_t laneDeskew;      // 0x46C to 0x473, one bit per lane
    uint8_t badDisparity;
    uint8_t notInTable;
    uint8_t unexpectedK;
    uint8_t codeGroupSync;
    uint8_t frameSync;
    uint8_t goodChecksum;
    uint8_t initialLaneSync;
};

int AD9164_readProductId(Ad9164Chip* chip, uint16_t* id);
int AD9164_readChipType(Ad9164Chip* chip, uint8_t* type);
int AD9164_readChipGrade(Ad9164Chip* chip, uint8_t* grade, uint8_t* revision);
int AD9164_readFtw(Ad9164Chip* chip, uint64_t* word);
int AD9164_readDynamicLinkLatency(Ad9164Chip* chip, uint8_t* latency);
int AD9164_readLinkStatus(Ad9164Chip* chip, uint8_t status[AD9164_LANES]);
// Degrees Celsius from the die sensor; the result is left alone when a
// transfer failed.
int AD9164_readTemperature(Ad9164Chip* chip, float* celsius);
int AD9164_readSysrefPhase(Ad9164Chip* chip, uint16_t* phase);
int AD9164_readSysrefCount(Ad9164Chip* chip, uint8_t* count);
int AD9164_readSysrefLmfcDelay(Ad9164Chip* chip, uint16_t* delay);
int AD9164_readSysrefJitter(Ad9164Chip* chip, uint8_t* flag);
// Up to 200 rounds of reading the SYSREF phase and slipping the sample
// clock until it is the wanted one; -240 after them.
int AD9164_findSysrefSamplePhase(Ad9164Chip* chip, uint16_t wanted);
int AD9164_checkJESD(Ad9164Chip* chip, Ad9164JesdStatus* status);
int AD9164_getSerdesPllLocked(Ad9164Chip* chip);
int AD9164_printIrqState(Ad9164Chip* chip);
int AD9164_printLaneState(Ad9164Chip* chip);
int AD9164_printLaneErrorCounter(Ad9164Chip* chip);
int AD9164_printLinkState(Ad9164Chip* chip);
int AD9164_printState(Ad9164Chip* chip);
// Image only: lanes 1 to 8, converters 1, 2, 3, 4, 6, 8, 12, 16 or 24, a
// lane rate in one of the bands (its CDR and PLL divider images), the
// subclass-1 and JESD204B flags (bit 5 of 0x458 / 0x459), identities and
// scrambling; -224 for anything outside these.
int AD9164_configureJesdSetup(Ad9164Chip* chip, uint32_t lanes, uint32_t converters, double laneRateGbps,
                              int subclass1, int jesdVersion1, uint8_t did, uint8_t bid, uint32_t lid0,
                              uint8_t scrambling);
int AD9164_setLanetoSerdin(Ad9164Chip* chip, uint32_t lane, uint32_t serdin);
int AD9164_setSerdinxInvert(Ad9164Chip* chip, uint32_t serdin, int invert);
int AD9164_configureJesdStartupPart1(Ad9164Chip* chip);
int AD9164_configureJesdStartupPart2(Ad9164Chip* chip);
int AD9164_configureJesdStartupPart3(Ad9164Chip* chip);
int AD9164_configureJesdStartupPart4(Ad9164Chip* chip);
int AD9164_powerUpJesdNcoPart1(Ad9164Chip* chip);
int AD9164_powerUpJesdNcoPart2(Ad9164Chip* chip);
int AD9164_powerUpJesdNcoPart3(Ad9164Chip* chip);
int AD9164_powerUpJesdNcoPart4(Ad9164Chip* chip);
// 0x000 = 0x81, then 0x000 read until its reset bit has cleared: at most
// 100 reads 1 ms apart (SPI-stream delay), else -365; -200 for a failed
// transfer.
int AD9164_setSoftReset(Ad9164Chip* chip);
// Hopping NCO n (0 to 30) to the output from that clock, written to
// 0x806 + 4n and read back.
int AD9164_set_frequency_specified_hopf_nco(Ad9164Chip* chip, uint32_t n, const ZrFrequency* out,
                                            ZrFrequency clock);
// In hopping mode: NCOs 0 to count - 1 programmed and each selected in turn.
int AD9164_applyPreset_required_NCOs(Ad9164Chip* chip, uint32_t count, const ZrFrequency* outs, ZrFrequency clock);

// ---- with the FS option: the FS FPGA supplies the data over its SPI bridge
// (bridge select, the streaming write's address bytes, the FS FPGA's send,
// deselect). The tuning word (0x809; then 0x800 = 1 over the normal SPI
// after a successful send) and the DC test data (0x14E).
int AD9164_setFrequency_unimod(Ad9164Chip* chip);
int AD9164_setDcTestData_unimod(Ad9164Chip* chip);
// The phase-memory factor to the FS FPGA, then its offset update on the
// bridge; stops at the first failure.
int AD9164_setPhase_phaseMemory(Ad9164Chip* chip, const int64_t* factor);
// FTW load at SYSREF off (0x113 bit 2), written on the bridge after the
// FS FPGA's phase-memory correction, then SYSREF armed; 0.
int AD9164_disableFtwLoadAtSysref_updatePhaseMemory(Ad9164Chip* chip);
