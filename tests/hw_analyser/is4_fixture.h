// A board-4 synthesiser on the powered-up simulated instrument: the board-3
// fixture with a root whose serial code names board-4 synthesisers and a
// 4A analog board (family 2, board 4A), so the instrument's rows put the
// synthesiser boards' model (with the LMX2820) on 60-66 and 6a, 70-76 and
// 7a, the TC77 on 61 and 71. init() runs the start-up (version 9) and
// forgets its frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hw/analyser/tolv_is4.h"
#include "tests/hw_analyser/is3_fixture.h"

class Is4Test : public Is3Test {
protected:
    void SetUp() override
    {
        code = "200-00A000G00-0000\n";
        Is3Test::SetUp();
    }

    SynthBoard4State& s() { return board.state.is4; }
    void init(uint32_t channel = 0) { Is3Test::init(SYNTH_BOARD4, channel); }
    void initRfOn() { Is3Test::initRfOn(SYNTH_BOARD4); }
    // The bytes of the last frame to an address among lines ("" when none).
    static std::string lastBytes(const std::vector<std::string>& lines, uint8_t address);
    int bit(uint32_t n) const { return SRI_getBit(&board.state.is4.shiftRegister, n); }
    // The LMX2820 model's register of board A.
    uint16_t lmx(uint8_t reg) const;
    // The AD9164's output as its 48-bit word on the 6 GHz clock gives it.
    double ncoHz() const;
};

// The frame count to an address among lines.
size_t is4test_count(const std::vector<std::string>& lines, uint8_t address);
