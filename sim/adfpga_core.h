// The digitiser FPGA's soft core as the board bus sees it (route 15): the
// command slave 251 (0xFB) takes one item per frame, its characters and a
// NUL; the reply slave 254 (0xFE) answers a read frame with the pending
// reply padded with NULs, or with zeros while none is pending. Bulk output
// goes to the sample device (sim/ssc_device.h).
//
// The model checks the firmware's side of the protocol and records what
// does not fit as anomalies: a frame without its NUL, bytes after the NUL,
// a command frame not clocked in mode 0, a read on the command slave, an
// item that fits no form of the vocabulary and an item while the FPGA is
// held in reset. Empty items (a list's ",,")
// are taken and ignored; one trailing newline of an item is taken (the
// console parser's send key passes its line's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_model.h"

constexpr uint8_t ADFPGA_CORE_COMMAND_ADDRESS = 0xFB;
constexpr uint8_t ADFPGA_CORE_REPLY_ADDRESS = 0xFE;

// Power-up state: "ping" answered at once, no reply pending, no handlers,
// logs cleared.
void adfpga_core_reset(void);

// Attaches the command and reply slaves to the board bus (after
// bus_reset); 0, or -1 when the bus has no room.
int adfpga_core_attach(void);
// The row kind of the simulated instrument's table: the addresses are the
// command and the reply slave, in that order; the core is reset first.
extern const SimModelKind adfpga_core_model;
// The command slave alone: with the FS option the FS board's model holds
// the reply slave's address and hands the soft core its read frames
// (sim/fs_fpga).
extern const SimModelKind adfpga_coreCommand_model;

// ---- the chip side, as the bus calls it
void adfpga_core_frameBegin(uint8_t address);
uint8_t adfpga_core_byte(uint8_t mosi, bool read);
void adfpga_core_frameEnd(void);
// The clock digit of the frame in progress (the bus log's "m0"). The bus
// does not tell its chip models, so on the bus the digit is checked from
// the bus log (adfpga_core_checkBusLog); the direct form below sets it.
void adfpga_core_frameMode(int modeDigit);

// The same, as the SPI client's replacement functions (zrspiRegister...):
// for benches and tests that go without the board bus. Frames are clocked
// as the kernel driver does, the buffer's last byte first and the first
// byte received stored last; the mode word's low digit is the clock digit.
int adfpga_core_spiSend(uint32_t slave, int len, uint32_t mode, const uint8_t* buf);
int adfpga_core_spiRecv(uint32_t slave, int aux, int len, uint32_t mode, uint8_t* buf);

// ---- the vocabulary: fixed items and printf forms ("dmas%d",
// "stage%dl%d"); %d and %u take decimal digits (%d a sign too), %c one
// character, %f and %8.6f a decimal with a fraction.
std::span<const char* const> adfpga_core_vocabulary(void);
// Index of the first form the item fits, -1 when none; the texts of the
// conversions go to *args when given.
int adfpga_core_matchItem(std::string_view item, std::vector<std::string>* args = nullptr);

// ---- handlers: what an item makes the soft core do. The captures'
// models attach the replies and streams of their items here. "ping" has a
// built-in handler that a handler of its own replaces.
typedef void (*AdfpgaItemHandler)(std::string_view item, const std::vector<std::string>& args, void* user);
// -1 when the form is not in the vocabulary.
int adfpga_core_setHandler(std::string_view form, AdfpgaItemHandler handler, void* user = nullptr);
// For handlers: sets the reply of the reply slave (after the reply delay);
// sends bytes out over the sample device.
void adfpga_core_reply(std::string_view text);
void adfpga_core_stream(const void* bytes, size_t n);

// ---- the board around it (sim/adfpga_board): while the FPGA is held in
// reset or booting, or has no soft core, items are ignored (not logged)
// and the reply slave reads zeros. Running from a time of the platform
// clock on; the power-up state is running.
void adfpga_core_setRunning(bool running, int64_t fromNs = 0);
bool adfpga_core_running(void);
// While the board holds the FPGA in reset an item is an anomaly (and
// ignored).
void adfpga_core_setHeldInReset(bool held);
// A boot starts the soft core afresh: no reply pending.
void adfpga_core_boot(void);

// ---- test hooks
void adfpga_core_setPingAnswered(bool answered);
// Replies set by handlers become ready this many virtual ns later.
void adfpga_core_setReplyDelay(int64_t ns);
// Sets a reply directly, ready after delayNs of the platform clock.
void adfpga_core_setReply(std::string_view text, int64_t delayNs = 0);

// ---- what happened
// Items in the order received (empty ones included).
std::vector<std::string> adfpga_core_items(void);
// Read frames on the reply slave (each one a receive of the firmware).
int adfpga_core_replyReads(void);
std::vector<std::string> adfpga_core_takeAnomalies(void);
// Records as anomalies the command frames of the bus log not clocked in
// mode 0 (the log must be on).
void adfpga_core_checkBusLog(void);
