// The board-3 console test parser on scripted input (no console thread:
// the parser reads the descriptor itself), and its command table as the
// remote test commands reach it.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <unistd.h>

#include "core/console_input.h"
#include "tests/hw_analyser/is3_fixture.h"
#include "tests/hw_analyser/console_script.h"

namespace {

// Console and remote commands end in the same table: run feeds text to the parser, while command
// calls one entry directly and returns what it printed.
class Is3Console : public ConsoleScript<Is3Test> {
protected:
    std::string run(const std::string& input, int* result)
    {
        return feed(input, [&] { *result = TOLV_IS_test(&board); });
    }
    std::string command(int64_t cmd, int64_t x, int64_t y = 0, int64_t* out = nullptr)
    {
        testing::internal::CaptureStdout();
        // The return value is 0 for unknown and refused commands too; those show in the text, or
        // in its absence.
        EXPECT_EQ(TOLV_IS_test_execute_get(&board, cmd, x, y, 0, out), 0);
        return testing::internal::GetCapturedStdout();
    }
};

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST_F(Is3Console, PrintsTheTableAndEndsWithItsInput)
{
    init();
    int result = -1;
    const std::string out = run("26\n", &result);
    EXPECT_EQ(result, 0);
    // No 0 line was given, so the parser ended because its input did, still with result 0. The
    // heading comes twice: before command 26 and again before the next line is looked for.
    EXPECT_EQ(count(out, "TOLV_IS_3_test() - TOLV_IS test parser\n"), 2u);
    EXPECT_NE(out.find("9000000000, 2\n10600000000, 3\n15900000000, 4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("   26          Print LUT\n " + std::string(112, '-') + "\n\n\n"), std::string::npos);
    EXPECT_NE(out.find("    8\t       Get ADC_REF_PLL value\n"), std::string::npos);
}

TEST_F(Is3Console, FieldsNotGivenKeepTheirValues)
{
    init();
    int result = -1;
    // 20,1 switches RF on; "3" alone then sets bit 1 again (x kept), "2,22"
    // clears bit 22, and the exit ends before the last line runs.
    const std::string out = run("20,1\n3\n2,22\n0\n3,40\n", &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(s().rfOn, 1);
    EXPECT_NE(out.find("Set shift register bit 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Clear shift register bit 22\n"), std::string::npos);
    EXPECT_EQ(bit(40), 0);
}

TEST_F(Is3Console, DacChannelsOtherThan0And1AreRefused)
{
    init();
    take();
    int64_t r = 42;
    for (int64_t cmd : {9, 10, 11}) {
        const std::string out = command(cmd, 5, 100, &r);
        EXPECT_NE(out.find("invalid input\n"), std::string::npos) << cmd << out;
    }
    // A refused command does not write its output, so r keeps the value it had.
    EXPECT_EQ(r, 42);
    EXPECT_EQ(take(), std::vector<std::string>{});
    EXPECT_NE(command(9, 1, 4000).find("Set DAC_REF_PLL value\n"), std::string::npos);
    // One write for the accepted channel, against none for the refused ones above.
    EXPECT_EQ(take(0x64).size(), 1u);
    EXPECT_EQ(command(10, 1, 0, &r), "Get DAC_REF_PLL value: 4000\n");
    EXPECT_EQ(r, 4000);
}

TEST_F(Is3Console, BitNumbersOutsideTheRegisterChangeNothing)
{
    init();
    take();
    const std::string before = imageLine();
    // Cut to 32 bits, 1 << 40 would be 0 and a valid bit number, so the range has to be tested on
    // the full value. The message is printed even when no bit is set.
    for (int64_t x : {int64_t(-1), int64_t(200), int64_t(128), int64_t(1) << 40}) {
        EXPECT_NE(command(3, x).find("Set shift register bit"), std::string::npos);
        command(2, x);
    }
    EXPECT_EQ(imageLine(), before);
    EXPECT_EQ(take(), std::vector<std::string>{});
    // Bits above 55 reach the image only, as the register sends 7 bytes.
    command(3, 100);
    EXPECT_EQ(imageLine(), before);
}

TEST_F(Is3Console, CommandsOutsideTheTableDoNothing)
{
    init();
    take();
    int64_t r = 7;
    // Cut to 32 bits, (1 << 32) + 1 would turn into command 1, the frequency. 0 ends the console
    // parser but does nothing here.
    for (int64_t cmd : {int64_t(0), int64_t(27), int64_t(-1), (int64_t(1) << 32) + 1}) {
        EXPECT_EQ(command(cmd, 1, 1, &r), "");
        EXPECT_EQ(r, 7);
    }
    EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(Is3Console, ReadBacksAndSwitches)
{
    init();
    int64_t r = -1;
    EXPECT_EQ(command(17, 0, 0, &r), "Get ADC_VCO value: 8000\n");
    EXPECT_EQ(r, 8000);
    EXPECT_EQ(command(8, 0, 0, &r), "Get ADC_REF_PLL value: 8000\n");
    EXPECT_EQ(command(25, 0, 0, &r), "Get VCO divider mode: 0\n");
    command(24, 1);
    EXPECT_EQ(TOLV_IS_isVCODividerBase2ModeEnabled(&board), 1);
    command(24, 2);  // only 0 and 1 switch
    EXPECT_EQ(s().vcoDividerBase2, 1);
    command(6, 1);
    EXPECT_EQ(command(7, 0, 0, &r), "Get reference output state: 1\n");
    EXPECT_EQ(bit(20), 1);
    command(22, 0);
    EXPECT_EQ(s().integerMode, 0);
    // 5 leaves integer mode off, so a nonzero value is not simply taken as on.
    command(22, 5);
    EXPECT_EQ(s().integerMode, 0);
    command(18, 250);
    EXPECT_EQ(command(19, 0, 0, &r), "Get loop filter POT R1 value: 250 Ohm\n");
    command(4, 1);
    EXPECT_EQ(s().referenceMode, 3u);
    EXPECT_EQ(command(5, 0, 0, &r), "Get reference lock state: 1\n");
    EXPECT_EQ(r, 1);
}

TEST_F(Is3Console, FrequencyCommandPicksTheBand)
{
    struct Case {
        int64_t hz;
        int band;
    };
    for (const Case& c : {Case{1'000'000'000, 0}, Case{1'500'000'000, 2}, Case{4'500'000'000, 3},
                          Case{19'000'000'000, 4}}) {
        // Starts over for each case, so the band seen comes from this frequency and not from the
        // one before. 4.5 GHz and 19 GHz do not fit in 32 bits, so the command has to carry x at
        // its full width.
        initRfOn();
        command(1, c.hz);
        EXPECT_EQ(s().dutBand, c.band) << c.hz;
        EXPECT_EQ(s().planKind, 1);
    }
}
