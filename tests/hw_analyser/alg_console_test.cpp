// The analog board's console test parser on scripted input (no console
// thread: the parser reads the descriptor itself).
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <unistd.h>

#include "core/console_input.h"
#include "tests/hw_analyser/alg_fixture.h"
#include "tests/hw_analyser/console_script.h"

namespace {

using Lines = std::vector<std::string>;

class AlgConsole : public ConsoleScript<AlgTest> {
protected:
    std::string run(const std::string& input, int* result)
    {
        return feed(input, [&] { *result = TOLV_ALG_test(&board); });
    }
};

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(AlgConsole, BitCommandsAndTheExit)
{
    init(0);
    int result = -1;
    const std::string out = run("2,26\n3,26\n3,70\n3,-5\n0\n3,26\n", &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find("Set shift register bit 26\n"), std::string::npos);
    EXPECT_NE(out.find("Read shift register bit 26: 1\n"), std::string::npos);
    EXPECT_NE(out.find("Read shift register bit 70: 0\n"), std::string::npos);
    EXPECT_NE(out.find("Read shift register bit -5: 0\n"), std::string::npos);
    EXPECT_NE(out.find("Leaving TOLV_ALG test parser\n"), std::string::npos);
    // The menu before every line, the line after "0" left unread.
    EXPECT_EQ(count(out, "TOLV_ALG_test() - TOLV_ALG_4A test parser\n"), 5u);
    EXPECT_EQ(count(out, "Read shift register bit 26"), 1u);
    const Lines frames = take(0xA0);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(bit(26));
    EXPECT_EQ(frames[0], registerLine(0xA0));
}

// Missing numbers keep the last line's; negative bit numbers change
// nothing; the menu shows the 4B code's name; end of input returns 0.
TEST_F(AlgConsole, ValuesPersistAndTheInputEnds)
{
    init(1);
    int result = -1;
    const std::string out = run("2,27\n3\n1\n3\n2,-3\n21,12\n30,2,7\n31\n15,3.5,-2.5\n", &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(count(out, "TOLV_ALG_test() - TOLV_ALG_4B test parser\n"), 10u);
    EXPECT_NE(out.find("Read shift register bit 27: 1\n"), std::string::npos);
    EXPECT_NE(out.find("Clear shift register bit 27\n"), std::string::npos);
    EXPECT_NE(out.find("Read shift register bit 27: 0\n"), std::string::npos);
    EXPECT_EQ(out.find("Leaving"), std::string::npos);
    EXPECT_EQ(board.state.attenuationLsbSteps, 12u);
    EXPECT_EQ(board.state.attenuationUsbSteps, 7u);
    EXPECT_NE(out.find("\n7\n"), std::string::npos);  // command 31 with x = 2 still
    EXPECT_NE(out.find("Set clamp potentiometer voltages: 3.500000V (pos), -2.500000V (neg)\n"), std::string::npos);
    EXPECT_EQ(board.state.ad5293_pot5_clamp_pos.wiper, unsigned((3.5 + 6.05) * 1023 / -28.03 + 1024));
}

// A line longer than 99 characters comes in pieces, each parsed.
TEST_F(AlgConsole, LongLinesComeInPieces)
{
    init(0);
    int result = -1;
    const std::string out = run("2,26" + std::string(120, ' ') + "\n0\n", &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(count(out, "TOLV_ALG_test() - TOLV_ALG_4A test parser\n"), 3u);
    EXPECT_EQ(count(out, "Leaving TOLV_ALG test parser\n"), 1u);
}

}  // namespace
