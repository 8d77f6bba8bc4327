#include "sim/chip_ad7940.h"

int simAd7940_attach(SimAd7940* model, std::span<const uint8_t> addresses)
{
    return simReadback_attach(&model->chip, addresses, 2);
}

void simAd7940_setCode(SimAd7940* model, uint8_t address, uint16_t code)
{
    simReadback_setWord(&model->chip, address, uint32_t(code & 0x3FFF) << 1);
}

const SimModelKind simAd7940_model = sim_heapModelKind<SimAd7940, simAd7940_attach>("AD7940");
