/*
 * Holds no frame logic of its own: the value becomes a three-byte readback word, so 0x8000 turns
 * into 0x100000 and goes out as 10 00 00.
 */
#include "sim/chip_ad7680.h"

int simAd7680_attach(SimAd7680* model, std::span<const uint8_t> addresses)
{
    return simReadback_attach(&model->chip, addresses, 3);
}

void simAd7680_setValue(SimAd7680* model, uint8_t address, uint16_t value)
{
    simReadback_setWord(&model->chip, address, uint32_t(value) << 5);
}

const SimModelKind simAd7680_model = sim_heapModelKind<SimAd7680, simAd7680_attach>("AD7680");
