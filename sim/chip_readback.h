// Read-back chip models share one form: per bus address a word that the
// chip clocks out most significant byte first in every frame (bytes past
// the word read 0); what the master sends is ignored.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

struct SimReadbackChip {
    std::mutex mutex;
    int bytes = 2;                     // length of the word
    std::array<uint32_t, 256> words{};  // per bus address
    uint8_t address = 0;               // of the open frame
    int position = 0;                  // bytes clocked in the open frame
    int frames = 0;
};

// -1 when the bus's table is full.
int simReadback_attach(SimReadbackChip* chip, std::span<const uint8_t> addresses, int bytes);
void simReadback_setWord(SimReadbackChip* chip, uint8_t address, uint32_t word);
int simReadback_frames(SimReadbackChip* chip);
