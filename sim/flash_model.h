// A serial NOR configuration flash with both command sets the firmware
// drives: the W25Q's (3-byte addresses, 16 MiB) and the S25FL's (4-byte
// addresses, 32 MiB; sub-family and geometry from its identification bytes).
// The digitiser board's decoder routes its flash slaves to two of them; the
// chip tests attach one on its own.
//
// Contents live in a file (every byte complemented, so a hole or a byte
// past the end reads 0xFF, and a fresh flash is an empty file); a program
// ANDs into it at once, an erase writes 0xFF, a chip erase truncates it.
// Program, erase and register writes need the write-enable latch and keep
// the chip busy for a while on the platform clock; on the fake clock each
// status read while busy moves it on by 2 us.
//
// Anomalies: an unknown command, a write without the latch, anything but a
// status read while busy, a read on the transmit slave, an address beyond
// the capacity (which wraps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class SimFlashFamily { W25Q, S25FL };

// How long the chip stays busy (ns).
struct SimFlashTimes {
    int64_t pageNs = 20'000;
    int64_t sector4kNs = 50'000'000;
    int64_t block64kNs = 100'000'000;  // also the S25FL's sectors
    int64_t chipNs = 2'000'000'000;
    int64_t registerNs = 5'000'000;
};

struct SimFlash;

// path NULL: an anonymous file, gone with the model. Otherwise the file is
// created when missing and kept.
SimFlash* simFlash_create(SimFlashFamily family, const char* path);
void simFlash_destroy(SimFlash* flash);

// ---- the chip side: one frame from chip select to deselect. onTransmit
// is set for bytes clocked on a transmit slave that is not also the
// receive slave.
void simFlash_frameBegin(SimFlash* flash);
uint8_t simFlash_byte(SimFlash* flash, uint8_t mosi, bool read, bool onTransmit);
void simFlash_frameEnd(SimFlash* flash);
// Puts the flash on the bus on its own (transmit and receive slave, the
// same or two); 0, or -1 when the bus has no room.
int simFlash_attach(SimFlash* flash, uint8_t tx, uint8_t rx);

// ---- settings
// W25Q: manufacturer and device (0xEF 0x17); S25FL: eight bytes
// (01 02 20 4D 00 80 00 00: the S family with 256 KiB sectors; second byte
// 0x60 the L family, fifth byte 1 the S family's 64 KiB sectors).
void simFlash_setId(SimFlash* flash, const std::vector<uint8_t>& id);
void simFlash_setTimes(SimFlash* flash, const SimFlashTimes& times);
SimFlashTimes simFlash_times(SimFlash* flash);
// S25FL: off keeps the quad bit of the configuration register from sticking.
void simFlash_setQuadSticks(SimFlash* flash, bool sticks);
// The next reads frames that read address get its byte with bit 0 flipped
// (a bad read-back); 0 frames ends it.
void simFlash_corruptReads(SimFlash* flash, uint32_t address, int frames);

// ---- contents (tests and the board's boot)
uint32_t simFlash_capacity(SimFlash* flash);
std::vector<uint8_t> simFlash_read(SimFlash* flash, uint32_t address, size_t n);
// As a page program would, without pages or latch: AND into the contents.
void simFlash_program(SimFlash* flash, uint32_t address, const std::vector<uint8_t>& data);
// Every byte 0xFF.
bool simFlash_blank(SimFlash* flash, uint32_t address, size_t n);
void simFlash_eraseAll(SimFlash* flash);

// ---- state
uint8_t simFlash_status(SimFlash* flash);  // status register 1: busy, latch
uint8_t simFlash_config(SimFlash* flash);  // S25FL configuration register
int simFlash_frames(SimFlash* flash);
std::vector<std::string> simFlash_takeAnomalies(SimFlash* flash);
