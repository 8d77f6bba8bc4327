// AD7940 model: a 14-bit code per address, answered as the 16-clock frame
// code << 1 (a leading zero, the code, a trailing zero). Codes queued for an
// address are answered first, one per frame; then the address's constant
// code again.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <span>

#include "sim/sim_model.h"

// The queue of one address: the next frame's code, else the constant.
struct SimAd7940Codes {
    uint16_t constant = 0;
    std::deque<uint16_t> queued;
    // The code of a frame that begins now (taken from the queue).
    uint16_t next();
};

struct SimAd7940 {
    std::mutex mutex;
    SimAd7940Codes codes[256];
    uint8_t address = 0;  // of the open frame
    uint16_t answer = 0;  // its code
    int position = 0;
};

int simAd7940_attach(SimAd7940* model, std::span<const uint8_t> addresses);
void simAd7940_setCode(SimAd7940* model, uint8_t address, uint16_t code);
// One code per frame, in order, before the constant again. A reading of
// the firmware (two conversions) takes two.
void simAd7940_queueCodes(SimAd7940* model, uint8_t address, std::span<const uint16_t> codes);
// The byte of the 16-clock frame of a code at position 0 or 1.
uint8_t simAd7940_frameByte(uint16_t code, int position);
// The row kind of the simulated instrument's table.
extern const SimModelKind simAd7940_model;
