// LMX2820 model: a register file R0 to R122 per bus address. A 3-byte
// write frame (register, data high, data low) stores; a frame of
// register | 0x80 and a 2-byte receive returns the value high byte first.
// R0 to R113 read back as written, except the readback registers: R74 is
// lock state << 14 | capctrl << 5 | core << 2, the lock state taken per read
// from a queue the test scripts and then the chip's idle state (2, locked,
// unless a board model that embeds the chip says otherwise); R75 daciset, R76 the
// temperature code (518 at power-up), R121 and R122 the doubler filter
// fields; the registers above 113 otherwise read 0.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/sim_model.h"

struct SimLmx2820Chip {
    std::array<uint16_t, 123> reg{};
    std::deque<uint8_t> lockStates;
    uint8_t idleLock = 2;  // the lock state while none is queued
    uint8_t core = 0;
    uint8_t capctrl = 0;
    uint16_t daciset = 0;
    uint16_t temperature = 518;
    uint16_t r121 = 0;
    uint16_t r122 = 0;
};

struct SimLmx2820 {
    std::mutex mutex;
    std::map<uint8_t, SimLmx2820Chip> chips;  // per bus address
    // The open frame.
    uint8_t address = 0;
    int position = 0;
    uint8_t command = 0;
    uint8_t data[2] = {};
    uint16_t value = 0;
    std::vector<std::string> anomalies;
};

int simLmx2820_attach(SimLmx2820* model, std::span<const uint8_t> addresses);
// Lock states for the next reads of R74, in order.
void simLmx2820_queueLockStates(SimLmx2820* model, uint8_t address, std::initializer_list<uint8_t> states);
void simLmx2820_setVco(SimLmx2820* model, uint8_t address, uint8_t core, uint8_t capctrl, uint16_t daciset);
void simLmx2820_setTemperatureCode(SimLmx2820* model, uint8_t address, uint16_t code);
// The lock state R74 reads while none is queued.
void simLmx2820_setIdleLock(SimLmx2820* model, uint8_t address, uint8_t state);
void simLmx2820_setFilter(SimLmx2820* model, uint8_t address, uint16_t r121, uint16_t r122);
// The value last written to a register.
uint16_t simLmx2820_register(SimLmx2820* model, uint8_t address, uint8_t reg);
// Frames the chip would not take: a write of other than 3 bytes, a read of
// other than 2, a register above 122, a write byte inside a read.
std::vector<std::string> simLmx2820_takeAnomalies(SimLmx2820* model);
// What the bus sees of the model, for a board model that embeds it.
extern const BusChipOps simLmx2820_ops;
// The row kind of the simulated instrument's table.
extern const SimModelKind simLmx2820_model;
