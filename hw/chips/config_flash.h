// What the two configuration-flash families (W25Q, S25FL) share: the
// select/deselect bracket of every access, the busy poll on the
// microsecond clock, and the file operations (write with read-back and
// rewrites, compare, read to a file) over a family's own page, sector and
// erase functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hw/chips/chip_record.h"

// Manual chip select: the frames of a bracket go with this mode word.
constexpr uint32_t FLASH_SPI_MODE = 4;
// The largest receive of the client.
constexpr int FLASH_RECEIVE_MAX = 512;
// Command and address bytes before the data of a page program.
constexpr int FLASH_HEADER_MAX = 5;
constexpr int FLASH_PAGE_MAX = 512;
// One write and three rewrites.
constexpr int FLASH_WRITE_ATTEMPTS = 4;
constexpr uint8_t FLASH_WRITE_ENABLE = 0x06;
constexpr uint8_t FLASH_READ_STATUS_1 = 0x05;
constexpr uint8_t FLASH_ERASE_CHIP = 0xC7;
constexpr uint8_t FLASH_STATUS_BUSY = 0x01;

// One bracket: transmit slave selected, the command bytes (wire order) and
// then data bytes sent in one frame, receive slave selected, n bytes
// received in pieces of at most 512, deselect. 0, or -200 when a transfer
// failed (the bracket is closed in every case).
int flash_access(SpiSlaveAddress tx, SpiSlaveAddress rx, const uint8_t* command, int commandBytes,
                 const uint8_t* data, int dataBytes, uint8_t* received, int receiveBytes);
// Command byte and a big-endian address of addressBytes (3 or 4) bytes.
int flash_header(uint8_t* out, uint8_t command, uint32_t address, int addressBytes);

// Polls a status until its busy bit is clear; on the time-out after
// limitUs (counted from startUs) the handler text and the error line.
struct FlashPoll {
    uint32_t intervalUs;         // 0: back-to-back reads
    uint64_t limitUs;
    const char* handlerText;     // globalErrorHandler(-200, handlerText)
    const char* errorLine;       // on standard error
    bool continueOnReadFailure;  // keep polling with the last status
};
// readStatus fills *status, 0 or -200.
int flash_pollBusy(const FlashPoll& poll, uint64_t startUs, int (*readStatus)(void* chip, uint8_t* status),
                   void* chip);

// A family's operations for the file functions, with its texts.
struct FlashFileOps {
    uint32_t pieceBytes;    // one sector of the write, one piece of the compare
    uint32_t comparePiece;  // bytes per comparison
    int (*writeSector)(void* chip, uint32_t address, const uint8_t* data, uint32_t n);
    int (*read)(void* chip, uint32_t address, uint8_t* buf, uint32_t n);  // read-back and compare
    int (*readPiece)(void* chip, uint32_t address, uint8_t* buf, uint32_t n);  // to a file, <= 512 bytes
    int (*eraseSector)(void* chip, uint32_t address);
    const char* mismatchLine;   // "..., sector at 0x%X\n"
    const char* rewriteLine;
    const char* attemptsText;   // for the handler
    const char* compareText;    // for the handler
    const char* invalidLine;    // "... 0x%X\n"
};
int flash_writeBinary(const FlashFileOps& ops, void* chip, const char* path, uint32_t address);
int flash_compareBinary(const FlashFileOps& ops, void* chip, const char* path, uint32_t address);
int flash_readBinary(const FlashFileOps& ops, void* chip, const char* path, uint32_t address, uint32_t n);
