/*
 * Helpers that pick one address out of captured bus lines, or read the simulated chips' registers
 * directly, so tests can check both the traffic and its effect.
 */
#include "tests/hw_analyser/is4_fixture.h"

#include "sim/chip_ad9164.h"
#include "sim/chip_lmx2820.h"
#include "sim/synth_board.h"

std::string Is4Test::lastBytes(const std::vector<std::string>& lines, uint8_t address)
{
    return is3test_bytes(lastTo(lines, address));
}

uint16_t Is4Test::lmx(uint8_t reg) const
{
    return simLmx2820_register(simSynthBoard_lmx(model()), 0x6A, reg);
}

double Is4Test::ncoHz() const
{
    uint64_t word = 0;
    // Register 0x119 holds the top byte, so the loop runs downwards.
    for (int i = 5; i >= 0; --i)
        word = word << 8 | simAd9164_register(simSynthBoard_nco(model()), 0x66, uint16_t(0x114 + i));
    // The divisor is 2^48: a top byte of 0x80 with zeros below gives 3 GHz.
    return double(word) * 6e9 / 281474976710656.0;
}

size_t is4test_count(const std::vector<std::string>& lines, uint8_t address)
{
    return alg_linesOf(lines, address).size();
}
