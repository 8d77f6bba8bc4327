/*
 * Turns a temperature into a two-byte word and leaves the frames to the readback model.
 */
#include "sim/chip_tc77.h"

#include <algorithm>
#include <cmath>

int simTc77_attach(SimTc77* model, std::span<const uint8_t> addresses)
{
    return simReadback_attach(&model->chip, addresses, 2);
}

void simTc77_setTemperature(SimTc77* model, uint8_t address, double celsius)
{
    // Clamping first keeps the product with 8 within 16 signed bits (-32768 to 32760). 25 degrees
    // is 400 sixteenths, then 0x0C80; -1 degree ends as 0xFF87.
    int64_t sixteenths = std::clamp<int64_t>(std::llround(celsius * 16), -4096, 4095);
    uint16_t word = uint16_t(uint16_t(sixteenths * 8) | 7);
    simReadback_setWord(&model->chip, address, word);
}

namespace {
// The instrument's sensors read room temperature until a test sets another.
void roomTemperature(SimTc77* model, std::span<const uint8_t> addresses)
{
    for (uint8_t address : addresses)
        simTc77_setTemperature(model, address, 25.0);
}
}  // namespace

const SimModelKind simTc77_model = sim_heapModelKind<SimTc77, simTc77_attach, roomTemperature>("TC77");
