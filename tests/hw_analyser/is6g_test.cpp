// The 6 GHz synthesiser board on a bare simulated bus with AD7940 models at
// each part's tune-voltage ADCs (base + 2, base + 5): the selector, the
// frequency plan's divider bands and its last shift-register frame, the
// DDS's full-scale current, the VCO sensitivities, the self test and the
// console menu with its end of input.
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/console_input.h"
#include "hw/analyser/tolv_is6g.h"
#include "sim/chip_ad7940.h"
#include "tests/hw_analyser/bus_lines.h"
#include "tests/sim/sim_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// A tune voltage of about 5 V on the loop's ADC (locked), and 0 V.
constexpr uint16_t kLockedCode = 5281, kUnlockedCode = 0;

ZrFrequency hz(int64_t value)
{
    return ZrFrequency{value, 0};
}

class Is6g : public SimFixture {
protected:
    Synth6GBoard board{};
    SimAd7940 adcs{};

    void SetUp() override
    {
        SimFixture::SetUp();
        const uint8_t addresses[] = {2, 5, 10, 13};
        ASSERT_EQ(simAd7940_attach(&adcs, addresses), 0);
        setLoop(0, kLockedCode);
        setLoop(1, kLockedCode);
        ASSERT_EQ(zrspiOpen(), 0);
        TOLV_IS6G_init(&board, TOLV_IS6G_BOTH);
        bus_logClear();
    }

    void setLoop(int part, uint16_t code) { simAd7940_setCode(&adcs, uint8_t(part * 8 + 2), code); }

    Lines frames(const char* address)
    {
        Lines out;
        const std::string prefix = std::string("F ") + address + " ";
        for (const std::string& line : busLines_split(bus_logText()))
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
};

TEST_F(Is6g, AnEmptySelectorSendsNothingAndReadsZero)
{
    Synth6GPart* cursor = nullptr;
    EXPECT_EQ(TOLV_IS6G_each(&board, 3, &cursor), 0);
    const ZrFrequency f = hz(1'000'000'000);
    TOLV_IS6G_setFrequency(&board, 3, &f);
    TOLV_IS6G_RFOn(&board, 3);
    TOLV_IS6G_powerUp(&board, 3);
    EXPECT_EQ(TOLV_IS6G_enableOCXO(&board, 3), 0);
    EXPECT_EQ(TOLV_IS6G_setDAC_Vout(&board, 3, 2.5f), 2.5f);
    EXPECT_EQ(TOLV_IS6G_getVtune_vco(&board, 3), 0.0f);
    EXPECT_EQ(TOLV_IS6G_getDAC_Vout(&board, 3), 0.0f);
    EXPECT_EQ(TOLV_IS6G_getVcoSensitivity(&board, 3), 0.0);
    EXPECT_EQ(bus_logText(), "");
    // Both: A, then B.
    std::vector<Synth6GPart*> seen;
    for (cursor = nullptr; TOLV_IS6G_each(&board, TOLV_IS6G_BOTH, &cursor);)
        seen.push_back(cursor);
    EXPECT_EQ(seen, (std::vector<Synth6GPart*>{&board.part[0], &board.part[1]}));
}

// The output divider by band and the loop divider by VCO frequency, seen in
// the last frame of part A's second register and in the DDS's frequency.
TEST_F(Is6g, TheFrequencyPlanByBand)
{
    struct Case {
        int64_t f;
        const char* lastFrame;
        int64_t ddsHz;
    };
    const Case cases[] = {
        {400'000'000, "F 01 m0 > 00", 400'000'000},     // DDS-direct: the 6 GHz section off
        {400'000'001, "F 01 m0 > 78", 266'666'667},     // b 8, V 3.2 GHz, u 12
        {1'000'000'000, "F 01 m0 > 5a", 250'000'000},   // b 4, V 4 GHz inside 3.9..4.1: u 16
        {2'600'000'000, "F 01 m0 > 4a", 325'000'000},   // b 2, V 5.2 GHz, not above: u 16
        {2'650'000'000, "F 01 m0 > 4c", 220'833'333},   // V 5.3 GHz: u 24
        {4'000'000'000, "F 01 m0 > 42", 250'000'000},   // b 1, V 4 GHz: u 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        bus_logClear();
        const ZrFrequency f = hz(c.f);
        TOLV_IS6G_setFrequency(&board, TOLV_IS6G_PART_A, &f);
        const Lines sr2 = frames("01");
        ASSERT_FALSE(sr2.empty());
        EXPECT_EQ(sr2.back(), c.lastFrame);
        EXPECT_EQ(board.part[0].ddsFrequency.integer, c.ddsHz);
        EXPECT_EQ(board.part[0].dds.fsc, TOLV_IS6G_fscCode(c.ddsHz));
        EXPECT_EQ(board.part[0].frequency.integer, c.f);
        EXPECT_TRUE(frames("09").empty()) << "part B was touched";
    }
    // With RF on, a new frequency switches the 6 GHz amplifier on at once.
    TOLV_IS6G_RFOn(&board, TOLV_IS6G_PART_A);
    bus_logClear();
    const ZrFrequency f = hz(1'000'000'000);
    TOLV_IS6G_setFrequency(&board, TOLV_IS6G_PART_A, &f);
    EXPECT_EQ(frames("01").back(), "F 01 m0 > da");
}

TEST(Is6gFsc, TheFullScaleCurrentByDdsFrequency)
{
    struct Case {
        int64_t hz;
        uint16_t code;
    };
    for (const Case& c : {Case{375'000'000, 800}, Case{349'000'001, 800}, Case{400'999'999, 800},
                          Case{250'000'000, 405}, Case{266'666'667, 420}, Case{401'000'000, 566}}) {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(TOLV_IS6G_fscCode(c.hz), c.code);
    }
}

TEST_F(Is6g, VcoSensitivitiesBelow10AreTheDefault)
{
    struct Case {
        const char* fileA;  // nullptr: no file
        double a;
    };
    for (const Case& c : {Case{"5.0\n", 250.0}, Case{"300.5\n", 300.5}, Case{nullptr, 250.0}, Case{"x\n", 250.0}}) {
        SCOPED_TRACE(c.fileA ? c.fileA : "none");
        if (c.fileA)
            root.write("/velmora/dev/vcosensa", c.fileA);
        else
            std::remove(root.at("/velmora/dev/vcosensa").c_str());
        root.write("/velmora/dev/vcosensb", "120\n");
        TOLV_IS6G_loadVcoSensitivity(&board, TOLV_IS6G_BOTH);
        EXPECT_EQ(TOLV_IS6G_getVcoSensitivity(&board, TOLV_IS6G_PART_A), c.a);
        EXPECT_EQ(TOLV_IS6G_getVcoSensitivity(&board, TOLV_IS6G_PART_B), 120.0);
    }
    const ZrFrequency f = hz(2'000'000'000);
    TOLV_IS6G_setFrequency(&board, TOLV_IS6G_PART_B, &f);
    EXPECT_DOUBLE_EQ(TOLV_IS6G_getFmSensitivity(&board, TOLV_IS6G_PART_B), 20 * 120.0);
}

TEST_F(Is6g, TheSelfTestNamesTheFirstUnlockedPart)
{
    struct Case {
        uint16_t a, b;
        int result;
    };
    for (const Case& c : {Case{kLockedCode, kLockedCode, 0}, Case{kUnlockedCode, kUnlockedCode, -3},
                          Case{kLockedCode, kUnlockedCode, -4}, Case{uint16_t(16383), kLockedCode, -3}}) {
        SCOPED_TRACE(c.result);
        setLoop(0, c.a);
        setLoop(1, c.b);
        const ZrFrequency before = hz(700'000'000);
        TOLV_IS6G_setFrequency(&board, TOLV_IS6G_BOTH, &before);
        EXPECT_EQ(TOLV_IS6G_selftest(&board), c.result);
        // The frequencies back, RF off again as it was.
        EXPECT_EQ(board.part[0].frequency.integer, 700'000'000);
        EXPECT_EQ(board.part[1].frequency.integer, 700'000'000);
        EXPECT_EQ(board.part[0].rfOn, 0);
        EXPECT_EQ(board.part[1].rfOn, 0);
    }
}

class Is6gMenu : public Is6g {
protected:
    // The menu on this input, which then ends; its result.
    int run(const std::string& input)
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        console_input_reset();
        console_input_setFd(fds[0]);
        EXPECT_EQ(write(fds[1], input.data(), input.size()), ssize_t(input.size()));
        close(fds[1]);
        int result = -1;
        sim_debugOutput([&] { result = TOLV_IS6G_test(&board); });
        console_input_reset();
        close(fds[0]);
        return result;
    }
};

TEST_F(Is6gMenu, TheOutputFrequencyItemRepeatsUntil0)
{
    EXPECT_EQ(run("18\n1000000000\n0\n-1\n"), 0);
    EXPECT_EQ(board.part[0].frequency.integer, 1'000'000'000);
    EXPECT_EQ(frames("01").back(), "F 01 m0 > 5a");
    // Several tokens on a line, part B selected, a word dropped.
    EXPECT_EQ(run("1 1 18 2600000000 0 x 7 1 -1"), 0);
    EXPECT_EQ(board.part[1].frequency.integer, 2'600'000'000);
}

// Without a -1 the menu leaves at the end of its input, whatever it asks.
TEST_F(Is6gMenu, TheEndOfInputLeavesTheMenuAtAnyPrompt)
{
    for (const char* input : {"", "18\n", "18\n1000000000\n", "4\n5000000\n", "5\n", "14\n2.5\n", "1\n", "1\n7\n",
                              "2\n", "9\n", "15\n", "17\n", "abc\n", "0\n"}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(run(input), 0);
    }
}

}  // namespace
