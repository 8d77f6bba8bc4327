// AD9164 model: a sparse register file over 15-bit addresses per bus
// address. A frame begins with the 2-byte address (bit 15 set for a read);
// the data that follows streams downwards from it, written or read. The
// reset bits 0x81 of register 0x000 clear themselves. Registers the chip
// reports (product, temperature, DLL and SERDES PLL lock, link status) are
// set by tests; registers never set read 0.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/sim_model.h"

struct SimAd9164 {
    std::mutex mutex;
    std::map<uint8_t, std::map<uint16_t, uint8_t>> chips;  // per bus address
    // The open frame.
    uint8_t address = 0;
    int position = 0;
    uint16_t command = 0;
    std::vector<std::string> anomalies;
};

int simAd9164_attach(SimAd9164* model, std::span<const uint8_t> addresses);
void simAd9164_setRegister(SimAd9164* model, uint8_t address, uint16_t reg, uint8_t value);
uint8_t simAd9164_register(SimAd9164* model, uint8_t address, uint16_t reg);
// Frames the chip would not take: shorter than the address, a write without
// data, bytes of the other direction, a stream below register 0.
std::vector<std::string> simAd9164_takeAnomalies(SimAd9164* model);
// What the bus sees of the model, for a board model that embeds it.
extern const BusChipOps simAd9164_ops;
// The row kind of the simulated instrument's table.
extern const SimModelKind simAd9164_model;
