// The simulated instrument as one assembly: power-up of the SoC model and
// the board bus, the kernel driver loaded into the kernel stand-in
// (sim/sim_power), and the models of the boards that the serial code names,
// attached from one table of rows (sim/instrument_rows.cpp). tolvmain
// powers it up in the PC build before its SPI client opens; the unit
// fixtures, tools/run and the system tests use the same assembly.
//
// With the bus-log file on, every line of the board-bus log (sim/bus.h's
// text form) is appended to $TOLV_ROOT/sim/bus.log as its entry ends,
// one write per line, so a reader sees each frame at once.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "sim/serial_code.h"
#include "sim/sim_model.h"
#include "sim/sim_power.h"

// A row's bus addresses (route << 4 | decoder); a row of more than
// SIM_ROW_ADDRESSES does not compile.
constexpr int SIM_ROW_ADDRESSES = 10;
struct SimAddresses {
    uint8_t count = 0;
    uint8_t list[SIM_ROW_ADDRESSES] = {};
    constexpr SimAddresses() = default;
    constexpr SimAddresses(std::initializer_list<uint8_t> addresses)
    {
        for (uint8_t a : addresses)
            list[count++] = a;
    }
    std::span<const uint8_t> span() const { return {list, count}; }
};

// One row: a model of a board on bus addresses, attached when the serial
// code says the board is fitted.
struct SimRow {
    const char* board;
    bool (*fitted)(const SimSerialCode& code);
    const SimModelKind* model;
    SimAddresses addresses;
};

// The instrument's table.
std::span<const SimRow> sim_instrument_rows(void);

struct SimInstrumentOptions {
    SimPowerOptions power;
    // Attach the rows' models; off: a bare bus, for tests that attach
    // models of their own.
    bool boards = true;
    // The main code to use in place of the root's code files.
    const char* code = nullptr;
    // Append the bus log to $TOLV_ROOT/sim/bus.log.
    bool busLogFile = false;
    // Install the pulse modulator's stand-ins ("zr_tpt_driver" and the
    // modulator it loads, sim/tpt_device); the analyser runs without them.
    bool pulseModulator = false;
    // Attach the FS link to the simulated FS FPGA when its row is fitted.
    bool fsLink = true;
};

// From the environment: TOLV_SIM_ZRKO=0 starts without the driver;
// TOLV_SIM_BUSLOG=1 keeps the bus log and appends it to the file;
// TOLV_SIM_PULM=1 installs the pulse modulator's stand-ins;
// TOLV_SIM_FS_LINK=0 leaves the FS link out.
SimInstrumentOptions sim_instrument_defaultOptions(void);

// Powers up (powering down first when already up), then attaches the
// fitted rows in table order. Returns the driver's load result, or -1
// when a fitted row could not be attached (no room, addresses the model
// refuses, an address an earlier row holds) or the log file could not be
// opened; a message on standard error says which. The rest is attached.
int sim_instrument_powerUp(const SimInstrumentOptions& options);
int sim_instrument_powerUp(const SimInstrumentOptions& options, std::span<const SimRow> rows);
int sim_instrument_powerUp(void);
// Unloads the driver, empties the bus, releases the models, closes the log
// file.
void sim_instrument_powerDown(void);

// The rows attached at the last power-up, in table order.
std::vector<const SimRow*> sim_instrument_fittedRows(void);
// The record of the model of this kind attached at a bus address; NULL
// when no such row was attached there.
void* sim_instrument_model(const SimModelKind& kind, uint8_t address);
// The record of the first row of this kind attached (rows without bus
// addresses too); NULL when none was.
void* sim_instrument_model(const SimModelKind& kind);
template <typename Model>
Model* sim_instrument_chip(const SimModelKind& kind, uint8_t address)
{
    return static_cast<Model*>(sim_instrument_model(kind, address));
}
template <typename Model>
Model* sim_instrument_chip(const SimModelKind& kind)
{
    return static_cast<Model*>(sim_instrument_model(kind));
}
