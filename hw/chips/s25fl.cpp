/*
 * Drives the flash through flash_access, with one slave for sending and one for receiving. A
 * program or erase goes in three steps: write enable, the command with its address, then
 * flash_pollBusy reading the status through statusOf until the chip is done or the time limit
 * passes. S25FL_init has to run first, because the family picks the command set and the page and
 * sector sizes bound writes and step the loops. The file operations are shared code that reaches
 * this chip through the table built by fileOps.
 */
#include "hw/chips/s25fl.h"

#include <algorithm>
#include <cstdio>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_error.h"
#include "hw/chips/config_flash.h"

namespace {
constexpr uint8_t kReadConfig = 0x35;
constexpr uint8_t kWriteRegisters = 0x01;
constexpr uint8_t kRead = 0x13;
constexpr uint8_t kPageProgram = 0x12;
constexpr uint8_t kEraseSector = 0xDC;
constexpr uint8_t kReadId = 0x9F;
constexpr uint8_t kWriteEnableVolatile = 0x50;
constexpr uint8_t kResetEnable = 0x66;
constexpr uint8_t kReset = 0x99;
constexpr uint8_t kSoftwareReset = 0xF0;
constexpr uint8_t kQuad = 0x02;
constexpr uint8_t kFamilyL = 0x60;
constexpr int kAddressBytes = 4;
constexpr int kErrRange = -224;

constexpr uint32_t kSmallSector = 64 * 1024;
constexpr uint32_t kLargeSector = 256 * 1024;
constexpr uint64_t kPageLimitUs = 100'000;

void setGeometry(S25flChip* rec, uint32_t pageSize, uint32_t sectorSize)
{
    rec->pageSize = pageSize;
    rec->sectorSize = sectorSize;
    printd("setting %ukB sectors, %uB pages\n", sectorSize / 1024, pageSize);
}

int commandOnly(S25flChip* rec, const uint8_t* command, int n)
{
    return flash_access(rec->txSlave, rec->rxSlave, command, n, nullptr, 0, nullptr, 0);
}

// Reads into a local byte first, so a failed transfer leaves the caller's value as it was.
int readRegister(S25flChip* rec, uint8_t command, uint8_t* value)
{
    uint8_t got = 0;
    int rc = flash_access(rec->txSlave, rec->rxSlave, &command, 1, nullptr, 0, &got, 1);
    if (rc == 0)
        *value = got;
    return rc;
}

// Adapter for flash_pollBusy, which knows the chip as a void pointer. After a failed read *status
// holds the status of an earlier read, so the return code has to be checked before it.
int statusOf(void* chip, uint8_t* status)
{
    auto* rec = static_cast<S25flChip*>(chip);
    int rc = S25FL_readStatusRegister(rec);
    *status = rec->status;
    return rc;
}

// This and the next two adapters give the S25FL functions the signatures of the FlashFileOps
// table; the chip pointer must be an S25flChip.
int writeSectorOf(void* chip, uint32_t address, const uint8_t* data, uint32_t n)
{
    return S25FL_writeSector(static_cast<S25flChip*>(chip), address, data, n);
}

int readOf(void* chip, uint32_t address, uint8_t* buf, uint32_t n)
{
    return S25FL_readData(static_cast<S25flChip*>(chip), address, buf, n);
}

int eraseSectorOf(void* chip, uint32_t address)
{
    return S25FL_eraseSector(static_cast<S25flChip*>(chip), address);
}

// Built anew for each file operation because it copies the sector size, which is known only after
// the identification.
FlashFileOps fileOps(const S25flChip* rec)
{
    return {rec->sectorSize,
            512,
            writeSectorOf,
            readOf,
            readOf,
            eraseSectorOf,
            "S25FL_writeBinary(): data integrity check failed, sector at 0x%X\n",
            "S25FL_writeBinary(): will erase and write sector again\n",
            "S25FL_writeBinary(): data integrity check failed S25FL_WRITE_ATTEMPTS times",
            "S25FL_compareBinary(): data integrity check failed",
            "S25FL_compareBinary(): invalid data in chunk starting at address 0x%X\n"};
}
}  // namespace

int S25FL_init(S25flChip* rec, SpiSlaveAddress tx, SpiSlaveAddress rx)
{
    *rec = S25flChip{};
    rec->txSlave = tx;
    rec->rxSlave = rx;
    // Every step runs; a failed identification is not hidden by the later ones.
    int rc = S25FL_readSectorArchitecture(rec);
    // The order matters: the reset and the quad enable choose their commands by the family just
    // identified, and the quad bit is set after the reset because a volatile setting would not
    // survive it.
    rc = chip_firstFailure(rc, S25FL_softReset(rec));
    return chip_firstFailure(rc, S25FL_enableQuadSPI(rec));
}

int S25FL_readSectorArchitecture(S25flChip* rec)
{
    uint8_t id[8] = {};
    int rc = flash_access(rec->txSlave, rec->rxSlave, &kReadId, 1, nullptr, 0, id, 8);
    printd("S25FL_readSectorArchitecture()  read bytes: 0x");
    for (uint8_t b : id)
        printd("%02X ", b);
    printd("\n");
    if (rc != 0) {
        // Nothing known of the chip: the S family's large sectors.
        rec->family = S25FL_FAMILY_S;
        rec->pageSize = 512;
        rec->sectorSize = kLargeSector;
        return rc;
    }
    // The second identification byte alone decides the family; a value other than 0x60 is taken as
    // S.
    if (id[1] == kFamilyL) {
        printd("S25FLxxxL family\n");
        rec->family = S25FL_FAMILY_L;
        setGeometry(rec, 256, kSmallSector);
        return 0;
    }
    printd("S25FLxxxS family\n");
    rec->family = S25FL_FAMILY_S;
    // Within the S family the fifth byte tells the sector layout: 0 means 256 KiB sectors with
    // 512-byte pages, 1 means 64 KiB with 256.
    switch (id[4]) {
    case 0:
        setGeometry(rec, 512, kLargeSector);
        return 0;
    case 1:
        setGeometry(rec, 256, kSmallSector);
        return 0;
    default:
        fprintf(stderr, "S25FL_readSectorArchitecture() error: unknown sector architecture.\n"
                        "Using default sector size 256kB\n");
        // The record gets a usable geometry although the call reports a failure, so later writes
        // and erases still have sizes to work with.
        rec->pageSize = 512;
        rec->sectorSize = kLargeSector;
        return CHIP_ERR_TRANSFER;
    }
}

// The S family resets on a single command, the L family needs the enable command directly before
// the reset command. The pauses give the chip time before the next command arrives.
int S25FL_softReset(S25flChip* rec)
{
    if (rec->family == S25FL_FAMILY_S) {
        printd("S25FL_S softReset()\n");
        S25FL_sendCommand(rec, kSoftwareReset);
        zrstuff_delay_us(100);
    } else {
        printd("S25FL_L softReset()\n");
        S25FL_sendCommand(rec, kResetEnable);
        zrstuff_delay_us(100);
        S25FL_sendCommand(rec, kReset);
        zrstuff_delay_us(100);
    }
    return 0;
}

int S25FL_enableQuadSPI(S25flChip* rec)
{
    printd("S25FL_enableQuadSPI()\n");
    // The L family takes the volatile write enable, so its quad bit lasts until the next reset or
    // power-down and has to be set again by each init.
    S25FL_sendCommand(rec, rec->family == S25FL_FAMILY_S ? FLASH_WRITE_ENABLE : kWriteEnableVolatile);
    // The command writes two registers in a row: 0x00 goes to status register 1 and the quad bit
    // to the configuration register, replacing all writable bits of both.
    const uint8_t frame[] = {kWriteRegisters, 0x00, kQuad};
    commandOnly(rec, frame, 3);
    // Limits are in microseconds, here 3 s. The wait has to come before the readback, as the chip
    // is still busy with the register write.
    const FlashPoll poll = {1'000, 3'000'000, "S25FL_enableQuadSPI(): timed out",
                            "S25FL_enableQuadSPI() error: timed out\n", false};
    int rc = flash_pollBusy(poll, zr_abstime_us(), statusOf, rec);
    if (rc != 0)
        return rc;
    rc = S25FL_readConfigurationRegister(rec);
    if (rc != 0)
        return rc;
    // Reading the bit back is the proof that the chip took the write; a finished poll shows only
    // that it is no longer busy.
    if (rec->config & kQuad) {
        printd("S25FL_enableQuadSPI() Success. Config Register readback: 0x%02X\n", rec->config);
        return 0;
    }
    fprintf(stderr, "S25FL_enableQuadSPI() error: configuration register readback mismatch\n");
    return CHIP_ERR_TRANSFER;
}

int S25FL_sendCommand(S25flChip* rec, uint8_t command)
{
    commandOnly(rec, &command, 1);
    return 0;
}

int S25FL_readStatusRegister(S25flChip* rec)
{
    return readRegister(rec, FLASH_READ_STATUS_1, &rec->status);
}

int S25FL_readConfigurationRegister(S25flChip* rec)
{
    return readRegister(rec, kReadConfig, &rec->config);
}

// Both outputs are written even when the read fails, so look at the result before using them.
int S25FL_readId(S25flChip* rec, uint8_t* manufacturer, uint8_t* device)
{
    uint8_t id[2] = {};
    int rc = flash_access(rec->txSlave, rec->rxSlave, &kReadId, 1, nullptr, 0, id, 2);
    *manufacturer = id[0];
    *device = id[1];
    return rc;
}

int S25FL_readData(S25flChip* rec, uint32_t address, uint8_t* buf, uint32_t n)
{
    uint8_t header[FLASH_HEADER_MAX];
    // flash_header fills in the command and the four address bytes and returns the length to send.
    int h = flash_header(header, kRead, address, kAddressBytes);
    return flash_access(rec->txSlave, rec->rxSlave, header, h, nullptr, 0, buf, int(n));
}

// Programs up to one page. Flash programming wraps round inside a page, so address and n together
// must not cross a page boundary, and the target bytes must have been erased, since programming
// can only turn ones into zeros.
int S25FL_writePage(S25flChip* rec, uint32_t address, const uint8_t* data, uint32_t n)
{
    if (n < 1 || n > rec->pageSize) {
        fprintf(stderr, "S25FL_writePage() error: bytes: %d (pageSize: %d)\n", int(n), int(rec->pageSize));
        return CHIP_ERR_TRANSFER;
    }
    // The chip drops its write enable after a program or erase, so it is sent anew for each page.
    S25FL_sendCommand(rec, FLASH_WRITE_ENABLE);
    uint8_t header[FLASH_HEADER_MAX];
    int h = flash_header(header, kPageProgram, address, kAddressBytes);
    flash_access(rec->txSlave, rec->rxSlave, header, h, data, int(n), nullptr, 0);
    const FlashPoll poll = {0, kPageLimitUs, "S25FL_writePage(): page write timed out",
                            "S25FL_writePage() error: page write timed out\n", true};
    return flash_pollBusy(poll, zr_abstime_us(), statusOf, rec);
}

// Splits the data into pages without erasing first; the sector must already be erased and the
// address should be page-aligned. With 512-byte pages, n = 1000 becomes one write of 512 bytes and
// one of 488.
int S25FL_writeSector(S25flChip* rec, uint32_t address, const uint8_t* data, uint32_t n)
{
    if (n < 1 || n > rec->sectorSize) {
        fprintf(stderr, "S25FL_writeSector() error: bytes: %d (S25FL sectorSize: %d)\n", int(n),
                int(rec->sectorSize));
        return CHIP_ERR_TRANSFER;
    }
    int rc = 0;
    for (uint32_t at = 0; at < n; at += rec->pageSize)
        rc = S25FL_writePage(rec, address + at, data + at, std::min(n - at, rec->pageSize));
    return rc;
}

// The chip erases the whole sector that contains the address, whatever the offset within it.
int S25FL_eraseSector(S25flChip* rec, uint32_t address)
{
    S25FL_sendCommand(rec, FLASH_WRITE_ENABLE);
    uint8_t header[FLASH_HEADER_MAX];
    commandOnly(rec, header, flash_header(header, kEraseSector, address, kAddressBytes));
    const FlashPoll poll = {10'000, 3'000'000, "S25FL_eraseSector(): timed out",
                            "S25FL_eraseSector() error: sector erase timed out\n", false};
    return flash_pollBusy(poll, zr_abstime_us(), statusOf, rec);
}

int S25FL_eraseRange(S25flChip* rec, uint32_t start, uint32_t length)
{
    // The zero test comes first because it keeps the modulo from dividing by zero on a record
    // without geometry.
    if (rec->sectorSize == 0 || start % rec->sectorSize != 0) {
        fprintf(stderr, "S25FL_eraseRange() error: range not aligned returned %d\n", kErrRange);
        return kErrRange;
    }
    printd("S25FL_eraseRange(): Memory range erase takes a while...\n");
    int rc = 0;
    // Counting in 64 bits lets a range end at the top of the address space: 0xFFFC0000 + 0x40000
    // would wrap to 0 in 32 bits and nothing would be erased. A partial last sector is erased
    // whole, so length 100000 with 64 KiB sectors erases two; length 0 erases none and returns 0.
    for (uint64_t at = start; at < uint64_t(start) + length; at += rec->sectorSize) {
        rc = S25FL_eraseSector(rec, uint32_t(at));
        // Stops at the first failure; the sectors before it stay erased.
        if (rc != 0) {
            fprintf(stderr, "S25FL_eraseRange() error: S25FL_eraseSector() returned %d\n", rc);
            break;
        }
    }
    printd(" done\n");
    return rc;
}

int S25FL_eraseChip(S25flChip* rec)
{
    // A busy flash ignores an erase command, so the status is read first; a failed read counts as
    // busy.
    int rc = S25FL_readStatusRegister(rec);
    if (rc != 0 || (rec->status & FLASH_STATUS_BUSY)) {
        fprintf(stderr, "S25FL_eraseChip(): error: chip busy\n");
        return CHIP_ERR_TRANSFER;
    }
    printd("S25FL_eraseChip(): S25FL_WRITE_ENABLE\n");
    S25FL_sendCommand(rec, FLASH_WRITE_ENABLE);
    printd("S25FL_eraseChip(): S25FL_ERASE_CHIP\n");
    S25FL_sendCommand(rec, FLASH_ERASE_CHIP);
    printd("S25FL_eraseChip(): Chip erase takes a while...");
    fflush(stdout);
    // A full erase may take minutes, hence the limit of 370 s against 3 s for one sector.
    const FlashPoll poll = {1'000'000, 370'000'000, "S25FL_eraseChip(): chip erase timed out",
                            "S25FL_eraseChip() error: chip erase timed out\n", false};
    rc = flash_pollBusy(poll, zr_abstime_us(), statusOf, rec);
    printd(" done\n");
    return rc;
}

// rec travels beside the table as the void pointer that the adapters cast back.
int S25FL_writeBinary(S25flChip* rec, const char* path, uint32_t address)
{
    return flash_writeBinary(fileOps(rec), rec, path, address);
}

int S25FL_compareBinary(S25flChip* rec, const char* path, uint32_t address)
{
    return flash_compareBinary(fileOps(rec), rec, path, address);
}

int S25FL_readBinary(S25flChip* rec, const char* path, uint32_t address, uint32_t n)
{
    return flash_readBinary(fileOps(rec), rec, path, address, n);
}

uint32_t S25FL_getPageSize(const S25flChip* rec)
{
    return rec->pageSize;
}

uint32_t S25FL_getSectorSize(const S25flChip* rec)
{
    return rec->sectorSize;
}

int S25FL_error(int code, const char* text)
{
    return globalErrorHandler(code, text);
}
