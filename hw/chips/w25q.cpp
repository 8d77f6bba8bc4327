/*
 * Turns flash operations into command frames and passes them to flash_access. A program or erase
 * goes in three steps: write enable, the command with its address, then a poll of status register
 * 1 through statusOf. Sector calls are built from page calls, and the whole-file calls hand
 * kFileOps, a table of adapters, to the shared flash code. The record carries the two slave
 * addresses, the type that picks the erase limit, and the last status byte, which
 * W25Q_writeStatusRegister sends back to the chip.
 */
#include "hw/chips/w25q.h"

#include <algorithm>
#include <cstdio>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_error.h"
#include "hw/chips/config_flash.h"

namespace {
constexpr uint8_t kReadStatus2 = 0x35;
constexpr uint8_t kReadStatus3 = 0x15;
constexpr uint8_t kWriteStatus = 0x01;
constexpr uint8_t kRead = 0x03;
constexpr uint8_t kPageProgram = 0x02;
constexpr uint8_t kEraseSector = 0x20;
constexpr uint8_t kEraseBlock = 0xD8;
constexpr uint8_t kReadId = 0x90;
constexpr int kAddressBytes = 3;

constexpr uint64_t kPageLimitUs = 100'000;
constexpr uint64_t kEraseLimitUs = 40'000'000;
constexpr uint64_t kEraseLimitType1Us = 200'000'000;

uint64_t eraseLimit(const W25qChip* rec)
{
    return rec->type == 1 ? kEraseLimitType1Us : kEraseLimitUs;
}

int commandOnly(W25qChip* rec, const uint8_t* command, int n)
{
    return flash_access(rec->txSlave, rec->rxSlave, command, n, nullptr, 0, nullptr, 0);
}

int readRegister(W25qChip* rec, uint8_t command, uint8_t* value)
{
    return flash_access(rec->txSlave, rec->rxSlave, &command, 1, nullptr, 0, value, 1);
}

// Adapter that lets flash_pollBusy read the status through a plain void pointer. After a failed
// read it hands out the status of the last good one together with the failure code.
int statusOf(void* chip, uint8_t* status)
{
    auto* rec = static_cast<W25qChip*>(chip);
    int rc = W25Q_readStatusRegister(rec);
    *status = rec->status;
    return rc;
}

// An address command (erase), then polling as the table says.
int commandAndPoll(W25qChip* rec, uint8_t command, uint32_t address, const FlashPoll& poll)
{
    // The chip drops its write enable after each program or erase, so the enable has to go out
    // anew just before every such command.
    uint8_t header[FLASH_HEADER_MAX];
    W25Q_sendCommand(rec, FLASH_WRITE_ENABLE);
    commandOnly(rec, header, flash_header(header, command, address, kAddressBytes));
    return flash_pollBusy(poll, zr_abstime_us(), statusOf, rec);
}

// The progress lines of the long erases (debug), around the erase itself.
int longErase(W25qChip* rec, const char* name, const char* what, uint8_t command, uint32_t address,
              const FlashPoll& poll)
{
    printd("%s(): W25Q_WRITE_ENABLE\n", name);
    W25Q_sendCommand(rec, FLASH_WRITE_ENABLE);
    printd("%s(): %s\n", name, command == FLASH_ERASE_CHIP ? "W25Q_ERASE_CHIP" : "W25Q_ERASE_SECTOR");
    // The preset single byte is the whole frame of a chip erase, which takes no address. For a
    // sector erase flash_header fills the buffer again with the command and its three address
    // bytes.
    uint8_t header[FLASH_HEADER_MAX] = {command};
    int n = command == FLASH_ERASE_CHIP ? 1 : flash_header(header, command, address, kAddressBytes);
    commandOnly(rec, header, n);
    printd("%s(): %s erase takes a while...", name, what);
    // The progress text has no newline, so a line-buffered stdout would hold it back until the
    // erase is over.
    fflush(stdout);
    int rc = flash_pollBusy(poll, zr_abstime_us(), statusOf, rec);
    printd(" done\n");
    return rc;
}

int writeSectorOf(void* chip, uint32_t address, const uint8_t* data, uint32_t n)
{
    return W25Q_writeSector(static_cast<W25qChip*>(chip), address, data, n);
}

int readSectorOf(void* chip, uint32_t address, uint8_t* buf, uint32_t n)
{
    return W25Q_readSector(static_cast<W25qChip*>(chip), address, buf, n);
}

int readPageOf(void* chip, uint32_t address, uint8_t* buf, uint32_t n)
{
    return W25Q_readPage(static_cast<W25qChip*>(chip), address, buf, n);
}

int eraseSectorOf(void* chip, uint32_t address)
{
    return W25Q_eraseSector(static_cast<W25qChip*>(chip), address);
}

// The initialisers are matched by position, so their order must follow FlashFileOps. The adapters
// cast their void pointer to W25qChip, hence this table may only be passed along with such a
// record, as the three binary calls below do.
const FlashFileOps kFileOps = {
    W25Q_SECTOR_BYTES,
    W25Q_SECTOR_BYTES,
    writeSectorOf,
    readSectorOf,
    readPageOf,
    eraseSectorOf,
    "W25Q_writeBinary(): data integrity check failed, sector at 0x%X\n",
    "W25Q_writeBinary(): will erase and write sector again\n",
    "W25Q_writeBinary(): data integrity check failed W25Q_WRITE_ATTEMPTS times",
    "W25Q_compareBinary(): data integrity check failed",
    "W25Q_compareBinary(): invalid data at sector 0x%X\n",
};
}  // namespace

// Fills the record without touching the chip. The status stays 0 until a register read succeeds,
// so writing the status register before that would send 0.
void W25Q_init(W25qChip* rec, SpiSlaveAddress tx, SpiSlaveAddress rx, uint32_t type)
{
    rec->txSlave = tx;
    rec->rxSlave = rx;
    rec->type = type;
    rec->status = 0;
}

int W25Q_sendCommand(W25qChip* rec, uint8_t command)
{
    commandOnly(rec, &command, 1);
    return 0;
}

// The record changes only when the read succeeds; after a failure it still holds the earlier
// status.
int W25Q_readStatusRegister(W25qChip* rec)
{
    uint8_t value = 0;
    int rc = readRegister(rec, FLASH_READ_STATUS_1, &value);
    if (rc == 0)
        rec->status = value;
    return rc;
}

int W25Q_readAllStatusRegisters(W25qChip* rec, uint8_t* s1, uint8_t* s2, uint8_t* s3)
{
    int rc = W25Q_readStatusRegister(rec);
    *s1 = rec->status;
    // Registers 2 and 3 are read even when an earlier read failed.
    rc = chip_firstFailure(rc, readRegister(rec, kReadStatus2, s2));
    rc = chip_firstFailure(rc, readRegister(rec, kReadStatus3, s3));
    printd("W25Q_readAllStatusRegisters(): 1: 0x%02X, 2: 0x%02X, 3: 0x%02X\n", *s1, *s2, *s3);
    return rc;
}

int W25Q_writeStatusRegister(W25qChip* rec)
{
    W25Q_sendCommand(rec, FLASH_WRITE_ENABLE);
    // Outside a bracket, with the client's own chip select.
    const uint8_t frame[] = {kWriteStatus, rec->status};
    chip_sendFrame(rec->txSlave, 0, frame, 2);
    return 0;
}

int W25Q_readId(W25qChip* rec, uint8_t* manufacturer, uint8_t* device)
{
    // The three zero bytes are the address. With address 0 the chip answers with the manufacturer
    // byte first and the device byte second.
    const uint8_t command[] = {kReadId, 0x00, 0x00, 0x00};
    uint8_t id[2] = {};
    int rc = flash_access(rec->txSlave, rec->rxSlave, command, 4, nullptr, 0, id, 2);
    *manufacturer = id[0];
    *device = id[1];
    return rc;
}

int W25Q_readPage(W25qChip* rec, uint32_t address, uint8_t* buf, uint32_t n)
{
    uint8_t header[FLASH_HEADER_MAX];
    int h = flash_header(header, kRead, address, kAddressBytes);
    return flash_access(rec->txSlave, rec->rxSlave, header, h, nullptr, 0, buf, int(n));
}

// Cuts the range into pages and stops at the first failed one. For n = 600 the reads are 256, 256
// and 88 bytes; n = 0 reads nothing and gives 0.
int W25Q_readSector(W25qChip* rec, uint32_t address, uint8_t* buf, uint32_t n)
{
    int rc = 0;
    for (uint32_t at = 0; at < n && rc == 0; at += W25Q_PAGE_BYTES)
        rc = W25Q_readPage(rec, address + at, buf + at, std::min(n - at, W25Q_PAGE_BYTES));
    return rc;
}

int W25Q_writePage(W25qChip* rec, uint32_t address, const uint8_t* data, uint32_t n)
{
    // Only the count is checked here. The chip wraps round to the start of the same page when a
    // program runs past the page end, so address plus n must stay within one page.
    if (n < 1 || n > W25Q_PAGE_BYTES) {
        fprintf(stderr, "W25Q_writePage() error: bytes: %d (W25Q_PAGE_BYTES: %d)\n", int(n), int(W25Q_PAGE_BYTES));
        return CHIP_ERR_TRANSFER;
    }
    W25Q_sendCommand(rec, FLASH_WRITE_ENABLE);
    uint8_t header[FLASH_HEADER_MAX];
    int h = flash_header(header, kPageProgram, address, kAddressBytes);
    flash_access(rec->txSlave, rec->rxSlave, header, h, data, int(n), nullptr, 0);
    const FlashPoll poll = {0, kPageLimitUs, "W25Q_writePage(): page write timed out",
                            "W25Q_writePage() error: page write timed out\n", true};
    return flash_pollBusy(poll, zr_abstime_us(), statusOf, rec);
}

int W25Q_writeSector(W25qChip* rec, uint32_t address, const uint8_t* data, uint32_t n)
{
    if (n < 1 || n > W25Q_SECTOR_BYTES) {
        fprintf(stderr, "W25Q_writeSector() error: bytes: %d (W25Q_SECTOR_BYTES: %d)\n", int(n),
                int(W25Q_SECTOR_BYTES));
        return CHIP_ERR_TRANSFER;
    }
    int rc = 0;
    // The pieces are cut by offset from the start of data, not by flash address, so address has to
    // lie on a page boundary for each piece to stay within its page.
    for (uint32_t at = 0; at < n; at += W25Q_PAGE_BYTES)
        rc = W25Q_writePage(rec, address + at, data + at, std::min(n - at, W25Q_PAGE_BYTES));
    return rc;
}

int W25Q_eraseSector(W25qChip* rec, uint32_t address)
{
    const FlashPoll poll = {1'000'000, eraseLimit(rec), "W25Q_eraseSector(): sector erase timed out",
                            "W25Q_eraseSector() error: sector erase timed out\n", false};
    return longErase(rec, "W25Q_eraseSector", "Sector", kEraseSector, address, poll);
}

int W25Q_eraseBlock64k(W25qChip* rec, uint32_t address)
{
    const FlashPoll poll = {1'000, eraseLimit(rec), "W25Q_eraseBlock64k(): 64k block erase timed out",
                            "W25Q_eraseBlock64k() error: 64k block erase timed out\n", false};
    return commandAndPoll(rec, kEraseBlock, address, poll);
}

int W25Q_eraseRange(W25qChip* rec, uint32_t start, uint32_t length)
{
    printd("W25Q_eraseRange(): Memory range erase takes a while...\n");
    // The sum is taken in 64 bits, so a range that reaches the top of the 32-bit space neither
    // wraps to a small end nor keeps the loop from ending.
    const uint64_t end = uint64_t(start) + length;
    int rc = 0;
    // The mask rounds start down to its 64 KiB block, so data that lies before start in that block
    // is erased too. Start 0x1F000 with length 0x2000 ends at 0x21000 and erases the blocks at
    // 0x10000 and 0x20000.
    for (uint64_t block = start & ~(W25Q_BLOCK_BYTES - 1); block < end; block += W25Q_BLOCK_BYTES) {
        rc = W25Q_eraseBlock64k(rec, uint32_t(block));
        if (rc != 0) {
            fprintf(stderr, "W25Q_eraseRange() error: W25Q_eraseBlock64k() returned %d\n", rc);
            break;
        }
    }
    printd(" done\n");
    return rc;
}

int W25Q_eraseChip(W25qChip* rec)
{
    const FlashPoll poll = {1'000'000, eraseLimit(rec), "W25Q_eraseChip(): chip erase timed out",
                            "W25Q_eraseChip() error: chip erase timed out\n", false};
    // The address 0 is a filler: longErase sends only the command byte for a chip erase.
    return longErase(rec, "W25Q_eraseChip", "Chip", FLASH_ERASE_CHIP, 0, poll);
}

int W25Q_writeBinary(W25qChip* rec, const char* path, uint32_t address)
{
    return flash_writeBinary(kFileOps, rec, path, address);
}

int W25Q_compareBinary(W25qChip* rec, const char* path, uint32_t address)
{
    return flash_compareBinary(kFileOps, rec, path, address);
}

int W25Q_readBinary(W25qChip* rec, const char* path, uint32_t address, uint32_t n)
{
    return flash_readBinary(kFileOps, rec, path, address, n);
}

int W25Q_error(int code, const char* text)
{
    return globalErrorHandler(code, text);
}
