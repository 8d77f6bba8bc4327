// S25FL serial configuration flash (4-byte addresses) of the generation-2
// digitiser, in two sub-families: L (64 KiB sectors, 256-byte pages) and S
// (256 KiB sectors with 512-byte pages, or 64 KiB with 256), told apart by
// the identification that S25FL_init reads. Brackets, polls and file
// operations as the W25Q's (config_flash.h). Results: 0 or -200 unless
// stated.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

constexpr uint32_t S25FL_FAMILY_L = 0;
constexpr uint32_t S25FL_FAMILY_S = 1;

struct S25flChip {
    SpiSlaveAddress txSlave;
    SpiSlaveAddress rxSlave;
    uint8_t status;       // status register 1 as last read
    uint8_t config;       // configuration register 1 as last read
    uint32_t sectorSize;  // bytes: 65536 or 262144, 0 before init
    uint32_t pageSize;    // bytes: 256 or 512
    uint32_t family;      // S25FL_FAMILY_L or _S
};

// Identification, software reset, quad enable; every step runs, the first
// failure is returned.
int S25FL_init(S25flChip* rec, SpiSlaveAddress tx, SpiSlaveAddress rx);
// Sub-family and geometry from the eight identification bytes; -200 for an
// unknown sector architecture or a failed read (256 KiB sectors, 512-byte
// pages then).
int S25FL_readSectorArchitecture(S25flChip* rec);
int S25FL_softReset(S25flChip* rec);
int S25FL_enableQuadSPI(S25flChip* rec);
int S25FL_sendCommand(S25flChip* rec, uint8_t command);
int S25FL_readStatusRegister(S25flChip* rec);
int S25FL_readConfigurationRegister(S25flChip* rec);
int S25FL_readId(S25flChip* rec, uint8_t* manufacturer, uint8_t* device);
int S25FL_readData(S25flChip* rec, uint32_t address, uint8_t* buf, uint32_t n);
int S25FL_writePage(S25flChip* rec, uint32_t address, const uint8_t* data, uint32_t n);
int S25FL_writeSector(S25flChip* rec, uint32_t address, const uint8_t* data, uint32_t n);
int S25FL_eraseSector(S25flChip* rec, uint32_t address);
// -224 for a start that is not a multiple of the sector size.
int S25FL_eraseRange(S25flChip* rec, uint32_t start, uint32_t length);
int S25FL_eraseChip(S25flChip* rec);
int S25FL_writeBinary(S25flChip* rec, const char* path, uint32_t address);
int S25FL_compareBinary(S25flChip* rec, const char* path, uint32_t address);
int S25FL_readBinary(S25flChip* rec, const char* path, uint32_t address, uint32_t n);
uint32_t S25FL_getPageSize(const S25flChip* rec);
uint32_t S25FL_getSectorSize(const S25flChip* rec);
int S25FL_error(int code, const char* text);
