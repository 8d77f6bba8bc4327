// W25Q serial configuration flash (3-byte addresses): the generation-1
// digitiser's and the FS FPGA board's. Geometry fixed: 256-byte pages,
// 4 KiB sectors, 64 KiB blocks. Every access is a select/deselect bracket
// (config_flash.h); busy polls run on the microsecond clock, and every
// time-out reaches the global error handler and standard error.
// Results: 0 or -200 unless stated.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

constexpr uint32_t W25Q_PAGE_BYTES = 256;
constexpr uint32_t W25Q_SECTOR_BYTES = 4096;
constexpr uint32_t W25Q_BLOCK_BYTES = 0x10000;

struct W25qChip {
    SpiSlaveAddress txSlave;
    SpiSlaveAddress rxSlave;
    uint8_t status;  // status register 1 as last read
    uint32_t type;   // 1: erase time-outs of 200 s, else 40 s
};

void W25Q_init(W25qChip* rec, SpiSlaveAddress tx, SpiSlaveAddress rx, uint32_t type);
int W25Q_sendCommand(W25qChip* rec, uint8_t command);
int W25Q_readStatusRegister(W25qChip* rec);
int W25Q_readAllStatusRegisters(W25qChip* rec, uint8_t* s1, uint8_t* s2, uint8_t* s3);
// Write enable, then status register 1 <- the record's status byte.
int W25Q_writeStatusRegister(W25qChip* rec);
int W25Q_readId(W25qChip* rec, uint8_t* manufacturer, uint8_t* device);
// n bytes from address in flash order; -200 after a failed receive.
int W25Q_readPage(W25qChip* rec, uint32_t address, uint8_t* buf, uint32_t n);
int W25Q_readSector(W25qChip* rec, uint32_t address, uint8_t* buf, uint32_t n);
// 1..256 bytes: write enable, page program, poll (100 ms).
int W25Q_writePage(W25qChip* rec, uint32_t address, const uint8_t* data, uint32_t n);
// 1..4096 bytes in pages; every page written, the last result returned.
int W25Q_writeSector(W25qChip* rec, uint32_t address, const uint8_t* data, uint32_t n);
int W25Q_eraseSector(W25qChip* rec, uint32_t address);
int W25Q_eraseBlock64k(W25qChip* rec, uint32_t address);
// 64 KiB blocks from the one that holds start until start + length is
// covered or an erase fails.
int W25Q_eraseRange(W25qChip* rec, uint32_t start, uint32_t length);
int W25Q_eraseChip(W25qChip* rec);
// The file at address in sectors, each read back and rewritten up to three
// times; the flash must be erased before.
int W25Q_writeBinary(W25qChip* rec, const char* path, uint32_t address);
int W25Q_compareBinary(W25qChip* rec, const char* path, uint32_t address);
// n bytes from address into a new file.
int W25Q_readBinary(W25qChip* rec, const char* path, uint32_t address, uint32_t n);
int W25Q_error(int code, const char* text);
