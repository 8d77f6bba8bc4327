// A board-3 synthesiser on the powered-up simulated instrument (fake clock,
// driver, SoC model, bus log on) of a root whose serial code names board-3
// synthesisers (family 2, board 3B), so the instrument's rows put the
// synthesiser boards' model on 60-66 and 70-76, with the IO-update strobe
// on the bus. The board record starts
// zeroed; init() runs the start-up (version 7, channel A) and forgets its
// frames.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "hw/analyser/tolv_is.h"
#include "hw/analyser/tolv_is3.h"
#include "tests/hw_analyser/alg_fixture.h"
#include "tests/sim/sim_fixture.h"

struct SimSynthBoard;

class Is3Test : public SimFixture {
protected:
    SynthBoard board{};
    std::string code = "200-000000E00-0000\n";

    void SetUp() override;
    void TearDown() override;

    SynthBoard3State& s() { return board.state.is3; }
    void init(uint32_t version = 7, uint32_t channel = 0);
    // init, then RF on, the log cleared.
    void initRfOn(uint32_t version = 7);
    // The log's lines since the last take (all, or one address's frames).
    std::vector<std::string> take();
    std::vector<std::string> take(uint8_t address);
    // The last frame to an address among lines ("" when none).
    static std::string lastTo(const std::vector<std::string>& lines, uint8_t address);
    // The line of the register's image as the bus log shows it.
    std::string imageLine() const;
    // Readings an ADC (+3 refAdc, +5 vcoAdc of board A) answers next (two
    // codes each); a code it answers whatever the model says.
    void queueReadings(uint8_t offset, std::initializer_list<uint16_t> readings);
    void setAdc(uint8_t offset, int code);
    SimSynthBoard* model(int channel = 0) const;
    int bit(uint32_t n) const { return SRI_getBit(&board.state.is3.shiftRegister, n); }
    uint32_t field(uint32_t low, bool msbFirst = false) const;
};

ZrFrequency is3test_hz(int64_t hz);
// The bytes of a frame line ("F 62 m0 > 00 d9" -> "00 d9").
std::string is3test_bytes(const std::string& line);
std::vector<std::string> is3test_bytes(const std::vector<std::string>& lines);
double is3test_value(const ZrFrequency& f);
