// The FS option's FS FPGA and the FS board it sits on.
//
// The FS FPGA is reached over the FS link (platform/fs_link), not the board
// bus: it takes immediate frames and stream hand-overs, splits both into
// frames by the FS byte-stream table and plays them:
// - a register file (absolute numbers, up to 8 bytes each) takes writes
//   (op 0) and bit sets and clears (ops 2, 3); other commands are logged;
// - register 5 reads back its written bits ORed with settable status bits
//   (RLD0 and RLD1 at power-up), and bits 29-31 count the bytes the SPI
//   bridge last received; register 3 is a settable XADC word; register 4
//   holds the bytes received (first byte most significant); register 13
//   pops a queue the tests fill (0 when empty); the others read back as
//   written;
// - the SPI bridge reaches chips by (bus, address): a TC77 at bus 2,
//   address 0xF6 (25 degrees); every other chip is a sink that answers
//   zeros;
// - RAM writes are kept per selector (mode 0 starts at offset 0, any other
//   mode appends).
// It logs immediate frames in order and each stream hand-over as one entry.
//
// The FS board (route F) carries the FPGA's 1-byte control register at
// 0xFE and its configuration flash (a W25Q) at 0xFD, reachable only while
// the register's flash-access bit (bit 2) is set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_model.h"

struct SimFsFpga;
struct SimFsBoard;

// The FS FPGA's row (no bus addresses) and the FS board's row (0xFD, 0xFE).
extern const SimModelKind simFsFpga_model;
extern const SimModelKind simFsBoard_model;
// With a digitiser fitted the route's 0xFE is also the digitiser's reply
// slave and 0xFD its flash link: the board's row then holds 0xFE alone,
// write frames go to the FS register and read frames (from their first
// read byte, with the bytes before it) to the digitiser's soft core.
extern const SimModelKind simFsBoardShared_model;

// Attaches the FS link to the model (the simulated instrument does so
// unless TOLV_SIM_FS_LINK=0); the model's release detaches it.
void simFsFpga_connect(SimFsFpga* fpga);

// ---- what it received
std::vector<std::vector<uint8_t>> simFsFpga_frames(SimFsFpga* fpga);
std::vector<std::vector<uint8_t>> simFsFpga_streams(SimFsFpga* fpga);
// Frames that are neither register operations nor SPI-bridge traffic, in
// the order played.
std::vector<std::vector<uint8_t>> simFsFpga_commands(SimFsFpga* fpga);
void simFsFpga_clearLogs(SimFsFpga* fpga);
// Hex text of a frame ("d0 05 09").
std::string simFsFpga_hex(const std::vector<uint8_t>& bytes);
std::vector<std::string> simFsFpga_hex(const std::vector<std::vector<uint8_t>>& frames);

// ---- state
uint64_t simFsFpga_register(SimFsFpga* fpga, int reg);
std::vector<uint8_t> simFsFpga_ram(SimFsFpga* fpga, int selector);
// Bytes each chip behind the bridge received, in order.
std::vector<uint8_t> simFsFpga_spiReceived(SimFsFpga* fpga, int bus, uint8_t address);

// ---- settings
void simFsFpga_setStatus(SimFsFpga* fpga, uint32_t bits);
void simFsFpga_setXadc(SimFsFpga* fpga, uint32_t word);
void simFsFpga_queueReceive(SimFsFpga* fpga, uint32_t word);
// The next n register reads fail.
void simFsFpga_failReads(SimFsFpga* fpga, int n);
// While stalled, a stream hand-over waits (at most 60 s) before it plays.
void simFsFpga_stallStream(SimFsFpga* fpga, bool stalled);
// Waits (at most 60 s) until n hand-overs have been played; false if not.
bool simFsFpga_awaitStreams(SimFsFpga* fpga, size_t n);

// ---- the board
uint8_t simFsBoard_register(SimFsBoard* board);
// The configuration flash behind 0xFD (sim/flash_model).
struct SimFlash* simFsBoard_flash(SimFsBoard* board);
std::vector<std::string> simFsBoard_takeAnomalies(SimFsBoard* board);
