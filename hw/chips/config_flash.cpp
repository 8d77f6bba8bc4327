/*
 * Frames single flash accesses, polls a busy chip, and moves images between files and flash
 * through the callbacks in FlashFileOps. A write loads one piece of the file into fileSector, has
 * it written, reads it back into readBack and compares the two, erasing and rewriting on a
 * mismatch. Both buffers are static, so two file writes must not overlap. Errors come back as
 * return codes, and the file loops close their file before returning them.
 */
#include "hw/chips/config_flash.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/zrstuff.h"
#include "device/device_error.h"
#include "hw/spi/zrspi.h"

namespace {
constexpr int kFrameMax = FLASH_HEADER_MAX + FLASH_PAGE_MAX;
// The largest sector of the families (S25FL, 256 KiB): the file's piece and
// its read-back. Flash operations run one at a time (initialisation, an
// update, the loader), so one pair serves them all.
constexpr uint32_t kSectorMax = 256 * 1024;
uint8_t fileSector[kSectorMax];
uint8_t readBack[kSectorMax];

// Reads up to n bytes; a short read is completed until n or the end.
size_t readPiece(FILE* f, uint8_t* buf, size_t n)
{
    // fread may deliver less than asked, so only a return of 0 ends the loop early. Callers take a
    // result of 0 as the end of the file.
    size_t got = 0;
    while (got < n) {
        size_t r = fread(buf + got, 1, n - got, f);
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

bool sameBytes(const uint8_t* a, const uint8_t* b, size_t n)
{
    return memcmp(a, b, n) == 0;
}

// Written, read back and compared; a read that fails counts as a mismatch.
int writeAndCheck(const FlashFileOps& ops, void* chip, uint32_t address, uint32_t n, bool* matches)
{
    // When the write itself fails, *matches is left as it was, so the caller has to look at the
    // result first.
    int rc = ops.writeSector(chip, address, fileSector, n);
    if (rc != 0)
        return rc;
    *matches = ops.read(chip, address, readBack, n) == 0 && sameBytes(fileSector, readBack, n);
    return 0;
}
}  // namespace

int flash_header(uint8_t* out, uint8_t command, uint32_t address, int addressBytes)
{
    out[0] = command;
    // Most significant byte first: address 0x012345 with 3 bytes gives 01 23 45 after the command.
    for (int i = 0; i < addressBytes; i++)
        out[1 + i] = uint8_t(address >> (8 * (addressBytes - 1 - i)));
    return 1 + addressBytes;
}

int flash_access(SpiSlaveAddress tx, SpiSlaveAddress rx, const uint8_t* command, int commandBytes,
                 const uint8_t* data, int dataBytes, uint8_t* received, int receiveBytes)
{
    const int n = commandBytes + dataBytes;
    if (n <= 0 || n > kFrameMax || receiveBytes < 0)
        return CHIP_ERR_TRANSFER;
    // Reversed for the client: the command byte goes out first.
    uint8_t frame[kFrameMax];
    // Command bytes fill the top of the frame and data the bottom, each reversed. With 4 command
    // and 2 data bytes, command[0] lands in frame[5], command[3] in frame[2], data[0] in frame[1]
    // and data[1] in frame[0].
    for (int i = 0; i < commandBytes; i++)
        frame[n - 1 - i] = command[i];
    for (int i = 0; i < dataBytes; i++)
        frame[dataBytes - 1 - i] = data[i];

    zrspiSelectChip(tx);
    int rc = chip_transferResult(zrspiSend(tx, n, FLASH_SPI_MODE, frame));
    if (rc == 0 && receiveBytes > 0) {
        zrspiSelectChip(rx);
        // The chip stays selected between pieces, so one read command covers them all: 1000 bytes
        // arrive as 512 and then 488.
        for (int at = 0; at < receiveBytes && rc == 0;) {
            int piece = std::min(receiveBytes - at, FLASH_RECEIVE_MAX);
            uint8_t buf[FLASH_RECEIVE_MAX];
            rc = chip_transferResult(zrspiRecv(rx, 0, piece, FLASH_SPI_MODE, buf));
            // The first byte received is the last in the buffer.
            for (int i = 0; i < piece; i++)
                received[at + i] = buf[piece - 1 - i];
            at += piece;
        }
    }
    // Reached after a failed transfer too, as the steps above record the error in rc instead of
    // returning.
    zrspiDeselectChip();
    return rc;
}

int flash_pollBusy(const FlashPoll& poll, uint64_t startUs, int (*readStatus)(void* chip, uint8_t* status),
                   void* chip)
{
    // Starts as busy, so if the very first read fails and polling is to continue, the chip is not
    // taken for ready.
    uint8_t status = FLASH_STATUS_BUSY;
    for (;;) {
        int rc = readStatus(chip, &status);
        if (rc != 0 && !poll.continueOnReadFailure)
            return rc;
        // Looked at before the clock, so a chip that turns ready just past the limit still counts
        // as done.
        if (!(status & FLASH_STATUS_BUSY))
            return 0;
        if (zr_abstime_us() - startUs > poll.limitUs) {
            globalErrorHandler(CHIP_ERR_TRANSFER, poll.handlerText);
            fputs(poll.errorLine, stderr);
            return CHIP_ERR_TRANSFER;
        }
        if (poll.intervalUs)
            zrstuff_delay_us(poll.intervalUs);
    }
}

// Returns 0 once the whole file is written and verified. The size check also matters for zero: a
// piece of 0 bytes would read nothing and look like a finished file.
int flash_writeBinary(const FlashFileOps& ops, void* chip, const char* path, uint32_t address)
{
    // A chip whose geometry is not known yet writes nothing.
    if (ops.pieceBytes == 0 || ops.pieceBytes > kSectorMax)
        return CHIP_ERR_TRANSFER;
    FILE* f = fopen(path, "rb");
    if (!f)
        return CHIP_ERR_TRANSFER;
    int rc = 0;
    // The last piece may be shorter than a sector; only its n bytes are written and compared.
    for (size_t n; rc == 0 && (n = readPiece(f, fileSector, ops.pieceBytes)) > 0; address += ops.pieceBytes) {
        bool matches = false;
        rc = writeAndCheck(ops, chip, address, uint32_t(n), &matches);
        // attempt counts the writes already made. Mismatches 1 to 3 each lead to an erase and a
        // rewrite; the fourth gives up. An error from the erase or the write ends the loop at
        // once, without another try.
        for (int attempt = 1; rc == 0 && !matches; attempt++) {
            if (attempt == FLASH_WRITE_ATTEMPTS) {
                globalErrorHandler(CHIP_ERR_TRANSFER, ops.attemptsText);
                rc = CHIP_ERR_TRANSFER;
                break;
            }
            fprintf(stderr, ops.mismatchLine, address);
            fputs(ops.rewriteLine, stderr);
            rc = ops.eraseSector(chip, address);
            if (rc == 0)
                rc = writeAndCheck(ops, chip, address, uint32_t(n), &matches);
        }
    }
    fclose(f);
    return rc;
}

int flash_compareBinary(const FlashFileOps& ops, void* chip, const char* path, uint32_t address)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return CHIP_ERR_TRANSFER;
    int rc = 0;
    uint8_t fromFile[4096], fromFlash[4096];
    // Limited to the stack buffers, whatever size the family asks for. The address advances by
    // this same limited piece, which keeps file and flash in step.
    const uint32_t piece = std::min<uint32_t>(ops.comparePiece, sizeof fromFile);
    for (size_t n; rc == 0 && (n = readPiece(f, fromFile, piece)) > 0; address += piece) {
        // Unread data never passes for the image.
        if (ops.read(chip, address, fromFlash, uint32_t(n)) != 0 || !sameBytes(fromFile, fromFlash, n)) {
            // Only the first differing piece is reported, because rc then ends the loop. The
            // printed address is the start of that piece, not of the differing byte.
            globalErrorHandler(CHIP_ERR_TRANSFER, ops.compareText);
            fprintf(stderr, ops.invalidLine, address);
            rc = CHIP_ERR_TRANSFER;
        }
    }
    fclose(f);
    return rc;
}

int flash_readBinary(const FlashFileOps& ops, void* chip, const char* path, uint32_t address, uint32_t n)
{
    FILE* f = fopen(path, "wb");
    if (!f)
        return CHIP_ERR_TRANSFER;
    int rc = 0;
    uint8_t buf[FLASH_RECEIVE_MAX];
    // With n = 0 the file is created empty and the result is 0. After an error the file stays
    // behind with the pieces written so far.
    for (uint32_t at = 0; at < n && rc == 0; at += FLASH_RECEIVE_MAX) {
        uint32_t piece = std::min<uint32_t>(n - at, FLASH_RECEIVE_MAX);
        rc = ops.readPiece(chip, address + at, buf, piece);
        if (rc == 0 && fwrite(buf, 1, piece, f) != piece)
            rc = CHIP_ERR_TRANSFER;
    }
    fclose(f);
    return rc;
}
