/*
 * Shifts the stored word out from its top byte down, looking it up anew for each byte, so a word
 * set during a frame shows in the bytes still to come. The frame count covers all addresses
 * together.
 */
#include "sim/chip_readback.h"

#include "sim/bus.h"

namespace {
void frameBegin(void* c, uint8_t address)
{
    auto* chip = static_cast<SimReadbackChip*>(c);
    std::lock_guard<std::mutex> lock(chip->mutex);
    chip->address = address;
    chip->position = 0;
    chip->frames++;
}

uint8_t byte(void* c, uint8_t, bool)
{
    auto* chip = static_cast<SimReadbackChip*>(c);
    std::lock_guard<std::mutex> lock(chip->mutex);
    // A three-byte word is shifted by 16, 8 and 0; after that the shift is negative and the byte
    // reads 0.
    int shift = 8 * (chip->bytes - 1 - chip->position++);
    return shift >= 0 ? uint8_t(chip->words[chip->address] >> shift) : 0;
}

const BusChipOps readbackOps = {frameBegin, byte, nullptr, nullptr, nullptr, nullptr};
}  // namespace

int simReadback_attach(SimReadbackChip* chip, std::span<const uint8_t> addresses, int bytes)
{
    chip->bytes = bytes;
    return bus_attach(addresses, &readbackOps, chip);
}

void simReadback_setWord(SimReadbackChip* chip, uint8_t address, uint32_t word)
{
    std::lock_guard<std::mutex> lock(chip->mutex);
    chip->words[address] = word;
}

int simReadback_frames(SimReadbackChip* chip)
{
    std::lock_guard<std::mutex> lock(chip->mutex);
    return chip->frames;
}
