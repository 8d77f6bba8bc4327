// The board bus behind the SoC's SPI controllers. SPI1's bus address is
// route << 4 | decoder (the low 8 bits of a slave word); chip models claim
// sets of addresses. SPI0 has its own one-device bus.
//
// Frames: one opens at the first byte clocked with the decoder on a chip
// (not 15) and lasts while the decoder stays on addresses that one chip
// model claims; route lines that drop between the transfers of a bracket do
// not end it. The decoder is looked at only when it has settled (a byte is
// clocked, the driver busy-waits, a request ends), so values passed while
// pins change one by one are glitches. A decoder value held across a busy
// wait with no byte clocked, then released, is a latch strobe: it delivers
// the bytes shifted on that route with no chip selected (the load modes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// What a chip model sees. byte gets MOSI and whether the master reads
// (PB4 low) and returns MISO; byteAt, when given, is called in its place
// with the address the decoder shows for that byte (a frame of a bracket
// may move between the addresses its model claims). Any pointer may be
// NULL.
struct BusChipOps {
    void (*frameBegin)(void* chip, uint8_t address);
    uint8_t (*byte)(void* chip, uint8_t mosi, bool read);
    void (*frameEnd)(void* chip);
    void (*latch)(void* chip, uint8_t address, const uint8_t* bytes, size_t n);
    void (*ioUpdate)(void* chip);
    uint8_t (*byteAt)(void* chip, uint8_t address, uint8_t mosi, bool read);
};

// Power-up state: no chips, empty log, nothing selected. The log keeps
// whether it is enabled.
void bus_reset(void);
// Attaches a chip model to SPI1 addresses; -1 when the table is full.
int bus_attach(std::span<const uint8_t> addresses, const BusChipOps* ops, void* chip);
void bus_attachSpi0(const BusChipOps* ops, void* chip);
void bus_detachAll(void);

// ---- called by the SoC model
void bus_spi1Lines(int decoder, int route);
uint8_t bus_spi1Byte(uint8_t mosi, bool read, int modeDigit);
void bus_spi0Select(bool selected);
uint8_t bus_spi0Byte(uint8_t mosi, int modeDigit);
void bus_busyWait(unsigned long us);
void bus_settle(void);
void bus_ioUpdate(void);
void bus_trigger(int level);

// ---- the bus log: a bounded ring of frames, latches, IO updates and
// trigger changes, with virtual time and thread. Off unless enabled.
enum class BusLogKind { Frame, Spi0Frame, Latch, IoUpdate, Trigger };
struct BusLogEntry {
    BusLogKind kind;
    uint8_t address;
    int modeDigit;  // CSR mode bits: 1 = CPOL 0, 8 = NCPHA 1
    int level;      // trigger level
    std::vector<uint8_t> bytes;
    std::vector<bool> reads;  // per byte: clocked while the master read
    int64_t ns;               // virtual time of the first byte or event
    int thread;               // small number of the thread, 1 first
    uint64_t sequence;        // order of beginning
};
void bus_logEnable(bool on);
bool bus_logEnabled(void);
// A sink sees every entry as it is logged (a frame when it ends), whether
// or not the ring is enabled, under the bus's lock: it must not call the
// bus. NULL removes it; bus_reset keeps it.
typedef void (*BusLogSink)(const BusLogEntry& entry, void* user);
void bus_logSetSink(BusLogSink sink, void* user);
void bus_logClear(void);
std::vector<BusLogEntry> bus_logEntries(void);

// Text form, one line per entry in time order, bytes in the order the chip
// sees them:
//   F a7 m1 > 1f fd b0      frame (clock digit: 1 = CPOL 0, 8 = NCPHA 1)
//   F a1 m1 < 1f fe         read frame
//   F fa m0 > 8a < 12 34    bracket of a write and a read
//   L a8 > 00               latch strobe with the bytes it delivered
//   IOUPD                   IO-update pulse
//   TRIG 0|1                trigger output change
//   F spi0 m8 < 12 34       SPI0 frame
// With BUS_LOG_TIMES each line starts with the microseconds since the
// first entry, "+1000 ".
constexpr unsigned BUS_LOG_TIMES = 1;
std::string bus_logText(unsigned flags = 0);
std::string bus_entryText(const BusLogEntry& entry);
