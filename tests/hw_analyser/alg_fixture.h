// An analog board on the powered-up simulated instrument (fake clock,
// driver, SoC model, bus log on) of a root whose serial code names analog
// boards, so the instrument's rows put the analog boards' model on a0-a9
// and b0-b9. The board record starts zeroed; init() runs the board's
// start-up and forgets its frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hw/analyser/tolv_alg.h"
#include "hw/analyser/tolv_alg_revision.h"
#include "sim/analog_board.h"
#include "sim/bus.h"
#include "tests/sim/sim_fixture.h"

struct AlgFrame {
    std::string text;  // the bus log's line: "F a0 m0 > d4 00 00 62 a8 40 80 10 01"
    int64_t ns;        // virtual time of the frame
};

class AlgTest : public SimFixture {
protected:
    AnalogBoard board{};
    char revision = 'A';  // position 6 of the root's code: the model's revision

    void SetUp() override;
    void TearDown() override;

    // TOLV_ALG_init on the zeroed record, then the log cleared.
    void init(uint32_t version = 0, int channel = 0);
    // The log's lines since the last take (all, or one address's).
    std::vector<std::string> take();
    std::vector<std::string> take(uint8_t address);
    std::vector<AlgFrame> takeFrames();
    // The register frame of an image: "F a0 m0 > " and its bytes, byte 8 first.
    std::string registerLine(uint8_t address) const;
    bool bit(uint32_t n) const { return SRI_getBit(&board.state.sri, n) != 0; }
    // Board A's model.
    SimAnalogBoard* model() const { return simAnalogBoard_attached(0); }
};

// The lines of one address among lines.
std::vector<std::string> alg_linesOf(const std::vector<std::string>& lines, uint8_t address);
// Bits set among those listed (for compact expectations).
std::vector<uint32_t> alg_bitsSet(const AnalogBoardState& s, std::initializer_list<uint32_t> bits);
