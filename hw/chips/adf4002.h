// ADF4002 reference PLL of the generation-1 digitiser (from version 1):
// four 24-bit latches (R counter, N counter, function, initialisation),
// each written as 3 bytes with the record's SPI mode. With the record's
// IO-update flag set, every write of a latch but the synchronous forms is
// followed by the device's IO update. Write failures print the error block
// and leave the image as changed.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"
#include "hw/chips/chip_record.h"

struct Adf4002Chip {
    SpiSlaveAddress slave;
    uint32_t board;
    uint32_t spiMode;
    uint32_t ioupdate;  // non-zero: IO update after each latch write
    uint32_t R;
    uint32_t N;
    uint32_t rCounter;   // latch images, 24 bits each
    uint32_t nCounter;
    uint32_t funcLatch;
    uint32_t initLatch;
    ZrFrequency fRef;
    ZrFrequency fClk;
};

constexpr uint32_t ADF4002_N_MAX = 8191;
constexpr uint32_t ADF4002_R_MAX = 16383;

// Defaults, then the function latch (counter reset on), R, N, and the
// function latch again with the counter running.
void ADF4002_init(Adf4002Chip* rec, SpiSlaveAddress slave, uint32_t board);
void ADF4002_initSpiConf(Adf4002Chip* rec, SpiSlaveAddress slave, uint32_t board, uint32_t mode);
void ADF4002_initIoupdate(Adf4002Chip* rec, SpiSlaveAddress slave, uint32_t board, uint32_t mode, uint32_t flag);
// The default images with the counter running; no traffic.
void ADF4002_setDefaultValues(Adf4002Chip* rec);
// N latch, then R latch.
void ADF4002_setManualRNConfig(Adf4002Chip* rec, uint32_t R, uint32_t N);
// MUXOUT: 1 is the digital lock detect.
void ADF4002_setMUX(Adf4002Chip* rec, uint32_t mux);
// Both charge-pump current settings.
void ADF4002_setCpCurrent(Adf4002Chip* rec, uint32_t current);
void ADF4002_setCPPolarity(Adf4002Chip* rec, int positive);
void ADF4002_enableCPThreeState(Adf4002Chip* rec);
void ADF4002_disableCPThreeState(Adf4002Chip* rec);
void ADF4002_disableCPThreeStateSync(Adf4002Chip* rec);
void ADF4002_powerUp(Adf4002Chip* rec);
void ADF4002_powerDown(Adf4002Chip* rec);
void ADF4002_setCounterOperationReset(Adf4002Chip* rec);
void ADF4002_setCounterOperationNormal(Adf4002Chip* rec);
void ADF4002_writeFuncLatch(Adf4002Chip* rec);
void ADF4002_writeFuncLatchSync(Adf4002Chip* rec);
void ADF4002_writeRCounter(Adf4002Chip* rec);
void ADF4002_writeNCounter(Adf4002Chip* rec);
void ADF4002_writeInitLatch(Adf4002Chip* rec);
// Store the frequency, then ADF4002_calcNR's result.
int ADF4002_setPLLRef(Adf4002Chip* rec, const ZrFrequency* f);
int ADF4002_setPLLClk(Adf4002Chip* rec, const ZrFrequency* f);
// R and N from the reference and clock frequencies, written N then R;
// 0, or -221 when either frequency is zero.
int ADF4002_calcNR(Adf4002Chip* rec);
int ADF4002_ioupdate(Adf4002Chip* rec);
ZrFrequency* ADF4002_getPLLRef(Adf4002Chip* rec);
void ADF4002_printErrMsg(const Adf4002Chip* rec, const char* text);
int ADF4002_printInfo(const Adf4002Chip* rec);
