// The board-4 console test parser on scripted input (no console thread:
// the parser reads the descriptor itself), and its command table as the
// remote test commands reach it; its output goes through the debug
// printer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hw_analyser/console_script.h"
#include "tests/hw_analyser/is4_fixture.h"

namespace {
// Two ways in: run() types text at the parser, while command() calls the command table directly
// and so also shows words the text parser never sees.
class Is4Console : public ConsoleScript<Is4Test> {
protected:
    // The base SetUp goes first, since init() needs the board it prepares. init() also drops the
    // start-up frames, so a later take() holds the test's own traffic.
    void SetUp() override
    {
        ConsoleScript<Is4Test>::SetUp();
        init();
    }
    // feed() returns the printed text, so the parser's return code comes back through result.
    std::string run(const std::string& input, int* result)
    {
        return feed(input, [&] { *result = TOLV_IS_test(&board); });
    }
    // One command with debug output on; its printout.
    std::string command(int64_t cmd, int64_t x, int64_t y = 0, int64_t* out = nullptr)
    {
        // A refused command also returns 0 here, so the tests tell refusal by the printout, an
        // untouched out value and the absence of frames.
        return sim_debugOutput([&] { EXPECT_EQ(TOLV_IS_test_execute_get(&board, cmd, x, y, 0, out), 0); });
    }
};
}  // namespace

TEST_F(Is4Console, PrintsTheMenuAndEndsWithItsInput)
{
    // Starts at -1 so that the 0 below proves the parser returned.
    int result = -1;
    const std::string out = run("30\n", &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find("0, 1\n4000000000, 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("24000000000, 7\n"), std::string::npos) << out;
    EXPECT_NE(out.find("   46          [temp] set R1 for loop       x = ohm for R1\n " + std::string(112, '-') +
                       "\n\n\n"),
              std::string::npos);
    EXPECT_NE(out.find("    3,x        Set shift register bit       x = 0...55\n " + std::string(112, '-') + "\n"),
              std::string::npos);
}

TEST_F(Is4Console, FieldsNotGivenKeepTheirValuesAndStartAtZero)
{
    int result = -1;
    // "14,200" sets the VCO-side divider (held to 127); "15,5" the other;
    // "21" alone reads R1 after "20,750"; "3" alone with x kept at 750 is
    // no register bit.
    const std::string out = run("14,200\n15,5\n20,750\n21\n3\n0\n20,10\n", &result);
    EXPECT_EQ(result, 0);
    // 200 is held to 127 and sits one bit up: 127 x 2 = 0xFE.
    EXPECT_EQ(s().shiftRegister.image[4], 0xFE);
    // The other divider is stored mirrored: 5 is 0000101, reversed 1010000, and one bit up that
    // makes 0xA0.
    EXPECT_EQ(s().shiftRegister.image[5], 0xA0);
    EXPECT_NE(out.find("Get loop filter POT R1 value: 750 Ohm\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Set shift register bit 750\n"), std::string::npos) << out;
    // The line "0" ends the parser, so the "20,10" behind it is not run and R1 stays at 750.
    EXPECT_EQ(s().loopResistorR1, 750);
}

TEST_F(Is4Console, CommandsAndTheirResultWords)
{
    int64_t value = -1;
    command(20, 750);
    command(21, 0, 0, &value);
    EXPECT_EQ(value, 750);
    // Drops the frames sent so far; the next take() then belongs to command 26.
    take();
    // x counts half decibels: 20 is 10.0 dB and goes out as the byte 0x14.
    std::string out = command(26, 20);
    EXPECT_NE(out.find("LF output attenuator set to 10.0dB\n"), std::string::npos) << out;
    EXPECT_EQ(lastBytes(take(), 0x69), "14");
    EXPECT_NE(command(27, 0).find("LF output attenuator: 10.0dB\n"), std::string::npos);
    command(28, 9);
    EXPECT_NE(command(29, 0).find("HF output attenuator: 4.5dB\n"), std::string::npos);
    command(38, 0, 0, &value);
    EXPECT_EQ(value, 25);
    take();
    // This command and the next two, 32 and 36, are expected to print a setting without sending a
    // frame for the x given.
    out = command(31, 7);
    EXPECT_NE(out.find("HF filter: HIGH\n"), std::string::npos) << out;
    EXPECT_EQ(take(), std::vector<std::string>{});
    out = command(32, 5);
    EXPECT_NE(out.find("LMX PFD Source: DDS\n"), std::string::npos) << out;
    EXPECT_EQ(take(), std::vector<std::string>{});
    out = command(36, 3);
    EXPECT_NE(out.find("Enable 100M OCXO\n"), std::string::npos) << out;
    EXPECT_EQ(take(), std::vector<std::string>{});
    command(5, 0, 0, &value);
    EXPECT_EQ(value, 1);
    take();
    command(46, 321);
    EXPECT_EQ(temporaryTestR1ForLoop, 321);
    // The override is a global that outlives the test. Left at 321 it would replace R1 in later
    // plans; -1 means no override.
    command(46, -1);
    EXPECT_EQ(temporaryTestR1ForLoop, -1);
    // A command of 2^32 + 1 is no command.
    value = -7;
    // Cut to 32 bits this number would become command 1, which sets the frequency. Empty output
    // and the kept -7 show that the full width is compared.
    EXPECT_EQ(command((int64_t(1) << 32) + 1, 1, 0, &value), "");
    EXPECT_EQ(value, -7);
    EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(Is4Console, OutsideValuesReachNothing)
{
    // -7 marks a value that no command has written.
    int64_t value = -7;
    std::string out = command(10, 5, 0, &value);
    EXPECT_NE(out.find("invalid input\n"), std::string::npos) << out;
    EXPECT_EQ(value, -7);
    out = command(9, -1, 1234);
    EXPECT_NE(out.find("invalid input\n"), std::string::npos) << out;
    out = command(11, 2, 1);
    EXPECT_NE(out.find("invalid input\n"), std::string::npos) << out;
    EXPECT_EQ(take(), std::vector<std::string>{});
    // A copy of the register image, because a wrongly accepted bit number would change it in
    // memory as well as on the wire.
    const std::vector<uint8_t> image(s().shiftRegister.image, s().shiftRegister.image + SYNTH_SHIFT_BYTES);
    // 128 lies past the last bit, 55; -1 turns huge when made unsigned; 2^40 becomes the valid bit
    // 0 when cut to 32 bits.
    for (int64_t bitNumber : {int64_t(128), int64_t(-1), int64_t(1) << 40}) {
        command(3, bitNumber);
        command(2, bitNumber);
    }
    EXPECT_EQ(std::vector<uint8_t>(s().shiftRegister.image, s().shiftRegister.image + SYNTH_SHIFT_BYTES), image);
    EXPECT_EQ(take(), std::vector<std::string>{});
    // A channel of 0 or 1 reaches the DAC.
    command(9, 1, 1234);
    EXPECT_EQ(is4test_count(take(), 0x64), 1u);
    command(10, 1, 0, &value);
    EXPECT_EQ(value, 1234);
}

TEST_F(Is4Console, CommandOnePicksTheBandByFrequency)
{
    // init() leaves RF off, and the planners send nothing in that state.
    TOLV_IS_2A_enableRf(&board);
    // The limits lie between 1.4 and 1.5 GHz and between 18.9 and 19 GHz. The cases run upwards,
    // so the last one leaves 19 GHz in band 4 for the check after the loop.
    struct {
        int64_t hz;
        int band;
    } cases[] = {{1'400'000'000, 0}, {1'500'000'000, 2}, {18'900'000'000, 3}, {19'000'000'000, 4}};
    for (const auto& c : cases) {
        command(1, c.hz);
        EXPECT_EQ(s().dutBand, c.band) << c.hz;
    }
    // Band 4 stores half the frequency.
    EXPECT_EQ(is3test_value(s().frequency), 9.5e9);
}
