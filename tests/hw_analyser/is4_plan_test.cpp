// Board-4 synthesiser planners on the simulated instrument: the integer,
// dual-IF and fractional plans worked by hand, the LO option, the lock
// waits, RF off after a plan, offsets, downconversion, the phase ramp.
#include <gtest/gtest.h>

#include "core/zrdebug.h"
#include "sim/synth_board.h"
#include "tests/hw_analyser/is4_fixture.h"

namespace {
// One request and the plan worked out for it. Frequencies are in Hz and r1 is in ohms.
struct PlanRow {
    const char* name;
    int64_t hz;
    int band;
    int alternative;
    // 0 is a pure integer plan, 1 the fractional plan used when no integer one fits, 2 dual-IF.
    int planKind;
    uint8_t r, n;    // the external PFD's dividers
    uint16_t lmxN;   // the LMX2820's N at its 5 MHz calibration PFD
    // For dual-IF these are the two LOs that combine to the request. The fractional rows leave lo1
    // at 0 and carry the planned frequency in secondLo, halved in band 4; the integer row leaves
    // both at 0.
    double lo1, secondLo;
    int r1;
    const char* debug;  // a line the plan prints
};

// In the dual-IF and integer rows the VCO is 6 GHz x n / r, which must equal lmxN x 5 MHz. For 18
// GHz, 6 x 7 / 5 = 8.4 GHz = 1680 x 5 MHz; doubled it is the 16.8 GHz LO, and adding 1.2 GHz gives
// the request. Band 4 doubles the LO once more: 2 x 10.5 - 1 = 20 GHz. A new row should pass the
// same sums.
const PlanRow PLANS[] = {
    {"3 GHz dual-IF", 3'000'000'000, 2, 0, 2, 2, 3, 1800, 2.25e9, 750e6, 200, ">>>> INTN: DUALIF"},
    {"18 GHz doubler", 18'000'000'000, 3, 0, 2, 5, 7, 1680, 16.8e9, 1.2e9, 200, "/1x2 => fLO=16.80G"},
    {"20 GHz band 4", 20'000'000'000, 4, 0, 2, 4, 7, 2100, 10.5e9, 1e9, 200, "fLO=10.50G(x2 in ALG)"},
    {"30 GHz doubler", 30'000'000'000, 4, 0, 2, 5, 6, 1440, 14.4e9, 1.2e9, 200, "(x2 in ALG) / fIF=1.20G"},
    {"1 GHz fixed", 1'000'000'000, 1, 0, 2, 1, 1, 1200, 1.5e9, 500e6, 600, "GOOD! divR=1  divN=1  DivOut=4"},
    {"1 GHz band 0 by ppm", 1'000'000'000, 0, 0, 1, 1, 3, 1600, 0.0, 1e9, 900, "No integer-mode frequency found"},
    {"500 MHz integer", 500'000'000, 0, 1, 0, 3, 4, 1600, 0.0, 0.0, 900, ">>>> INTN: INTEGER"},
    {"100 MHz no hit", 100'000'000, 0, 0, 1, 1, 2, 1280, 0.0, 100e6, 900, " > SPECIAL CASE"},
    {"25 GHz no hit", 25'000'000'000, 4, 0, 1, 1, 2, 1250, 0.0, 12.5e9, 900, "No integer-mode frequency found"},
};

// Every test here starts with RF on, since the planners send nothing while it is off. The helpers
// differ in the planner they enter and return its code unchanged.
class Is4PlanTest : public Is4Test {
protected:
    void SetUp() override
    {
        Is4Test::SetUp();
        initRfOn();
    }
    int plan(const PlanRow& row)
    {
        const ZrFrequency f = is3test_hz(row.hz);
        return TOLV_IS_setFrequencyAlternative(&board, &f, row.band, row.alternative);
    }
    int frac(int64_t hz, int band)
    {
        const ZrFrequency f = is3test_hz(hz);
        return TOLV_IS_setFRACFrequency(&board, &f, band);
    }
    int optionLo(int64_t hz, int band)
    {
        const ZrFrequency f = is3test_hz(hz);
        return TOLV_IS_setFrequencyOptionLO(&board, &f, band);
    }
};
}  // namespace

// The rows share one board, so a value left over from the preceding plan would show up as a
// mismatch in the next row.
TEST_F(Is4PlanTest, IntegerAndDualIfPlansWorkedByHand)
{
    for (const PlanRow& row : PLANS) {
        SCOPED_TRACE(row.name);
        // Preset to -1 so that a plan that was never called cannot pass as 0.
        int rc = -1;
        const std::string debug = sim_debugOutput([&] { rc = plan(row); });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(s().planKind, row.planKind);
        EXPECT_EQ(TOLV_IS_4_getPFDDividerREF(), row.r);
        EXPECT_EQ(TOLV_IS_4_getPFDDividerVCO(), row.n);
        EXPECT_EQ(lmx(36), row.lmxN);
        EXPECT_EQ(s().lo1Frequency, row.lo1);
        EXPECT_EQ(s().secondLoFrequency, row.secondLo);
        EXPECT_EQ(s().loopResistorR1, row.r1);
        EXPECT_EQ(s().dutBand, row.band);
        EXPECT_NE(debug.find(row.debug), std::string::npos) << debug;
        take();
    }
}

// 25 GHz has no integer solution, so setFrequency falls back to the fractional plan.
TEST_F(Is4PlanTest, BandFourFractionalStoresHalfTheRequest)
{
    const ZrFrequency f = is3test_hz(25'000'000'000);
    EXPECT_EQ(TOLV_IS_setFrequency(&board, &f, 4), 0);
    EXPECT_EQ(is3test_value(s().frequency), 12.5e9);
    EXPECT_EQ(TOLV_IS_4_isHFFilter_midlow(), 1);
    // Half of 25 GHz is 12.5 GHz, made by doubling a 6.25 GHz VCO; the divider of 2 then asks the
    // DDS for 3.125 GHz.
    EXPECT_NEAR(ncoHz(), 3.125e9, 1e-3);
    EXPECT_EQ(lmx(78) & 3, 2);  // output A from the doubler
}

TEST_F(Is4PlanTest, FractionalPlansAndTheirFrames)
{
    std::string debug = sim_debugOutput([&] { EXPECT_EQ(frac(3'000'000'000, 2), 0); });
    std::vector<std::string> lines = take();
    // The second byte 80 is R = 1 mirrored and the third byte 04 is N = 2 one bit up.
    EXPECT_EQ(lastBytes(lines, 0x60), "00 80 04 26 a7 4b f2");
    // Register 0x0119 is the top byte of the DDS word, and 0x80 there is half of the 6 GHz clock:
    // 3 GHz. That equals the 6 GHz VCO (1200 x 5 MHz) divided by 2.
    EXPECT_EQ(lastBytes(lines, 0x66), "01 19 80 00 00 00 00 00");
    EXPECT_EQ(is3test_bytes(alg_linesOf(lines, 0x62)), (std::vector<std::string>{"00 0c", "01 0c"}));
    EXPECT_EQ(lmx(36), 1200);
    // R1 is read back through command 21, the way a remote user would see it.
    int64_t r1 = 0;
    TOLV_IS_test_execute_get(&board, 21, 0, 0, 0, &r1);
    EXPECT_EQ(r1, 900);
    EXPECT_EQ(s().rfPath, 3);
    EXPECT_NE(debug.find(" > Waiting for VCO lock: 8000 8000 -> LOCKED\n"), std::string::npos) << debug;

    debug = sim_debugOutput([&] { EXPECT_EQ(frac(30'000'000'000, 4), 0); });
    take();
    EXPECT_EQ(is3test_value(s().frequency), 15e9);
    EXPECT_EQ(lmx(36), 1500);
    EXPECT_EQ(TOLV_IS_4_getPFDDividerVCO(), 2);
    // 30 GHz is planned as 15 GHz from a doubled 7.5 GHz VCO (1500 x 5 MHz), and 7.5 / 2 = 3.75
    // GHz for the DDS.
    EXPECT_NEAR(ncoHz(), 3.75e9, 1e-3);
    EXPECT_EQ(TOLV_IS_4_isHFFilter_midhigh(), 1);
    EXPECT_EQ(s().rfPath, 4);
    EXPECT_NE(debug.find("fLO=15.00G(x2 in ALG)\n"), std::string::npos) << debug;

    EXPECT_EQ(frac(90'000'000, 0), 0);
    lines = take();
    EXPECT_EQ(s().rfPath, 0);
    // No access to 0x65 is expected for this low request, whereas the lock tests below feed their
    // readings through input 5.
    EXPECT_EQ(is4test_count(lines, 0x65), 0u);
    // The DDS runs at the requested frequency itself, not at a fraction of a VCO.
    EXPECT_NEAR(ncoHz(), 90e6, 1e-3);
}

TEST_F(Is4PlanTest, OptionLoPlansWithinTheVcoRange)
{
    EXPECT_EQ(optionLo(3'000'000'000, 2), 0);
    take();
    // With N = 3 and R = 1 a DDS at 3 GHz holds the VCO at 9 GHz.
    EXPECT_EQ(TOLV_IS_4_getPFDDividerVCO(), 3);
    EXPECT_EQ(TOLV_IS_4_getPFDDividerREF(), 1);
    EXPECT_NEAR(ncoHz(), 3e9, 1e-3);
    EXPECT_EQ(s().loopResistorR1, 500);
    EXPECT_EQ(s().rfPath, 1);
    EXPECT_EQ(s().planKind, 1);

    // Above 11.3 GHz no output divider is left: refused before anything.
    const ZrFrequency before = s().frequency;
    EXPECT_EQ(optionLo(15'000'000'000, 4), -224);
    EXPECT_EQ(take(), std::vector<std::string>{});
    EXPECT_EQ(is3test_value(s().frequency), is3test_value(before));
    // Still the band of the 3 GHz plan: a refused request must leave the earlier plan described
    // correctly.
    EXPECT_EQ(s().dutBand, 2);
}

TEST_F(Is4PlanTest, RfOffSwitchesOffWhatThePlanSwitchedOn)
{
    EXPECT_EQ(plan(PLANS[0]), 0);
    std::vector<std::string> lines = take();
    EXPECT_EQ(lastBytes(lines, 0x60), "00 40 06 26 e6 6b b2");
    EXPECT_EQ(is3test_bytes(alg_linesOf(lines, 0x62)), (std::vector<std::string>{"00 c0", "01 c0"}));
    EXPECT_EQ(s().rfPath, 3);
    EXPECT_EQ(TOLV_IS_isIntegerModeLowIFModeActive(&board), 1);
    EXPECT_EQ(TOLV_IS_2A_disableRf(&board), 0);
    // Against the frame before, 6b b2 becomes 68 90: bits 1 and 9 (LF amplifier) and 5 and 8 (HF
    // amplifier) go off. Dividers and routing stay, which is why switching RF on again can restore
    // the identical frame without a new plan.
    EXPECT_EQ(lastBytes(take(), 0x60), "00 40 06 26 e6 68 90");
    EXPECT_EQ(TOLV_IS_2A_enableRf(&board), 0);
    EXPECT_EQ(lastBytes(take(), 0x60), "00 40 06 26 e6 6b b2");

    EXPECT_EQ(plan(PLANS[6]), 0);
    // The 500 MHz plan uses the LF amplifier: bits 1 and 9 are set, 5 and 8 are clear.
    EXPECT_EQ(lastBytes(take(), 0x60), "00 c0 08 66 e6 4a 92");
    EXPECT_EQ(s().rfPath, 0);

    // RF off: the integer planner stores the request and sends nothing.
    TOLV_IS_2A_disableRf(&board);
    take();
    EXPECT_EQ(plan(PLANS[1]), 0);
    EXPECT_EQ(take(), std::vector<std::string>{});
    EXPECT_EQ(is3test_value(s().frequency), 18e9);
    // The fractional planner keeps silent with RF off as well.
    EXPECT_EQ(frac(3'000'000'000, 2), 0);
    EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(Is4PlanTest, LockFailuresByPlanner)
{
    // a0, then nine readings that never settle, then a lock on the tenth.
    const std::initializer_list<uint16_t> late = {50, 50, 50, 50, 50, 50, 50, 50, 50, 8000, 8000};
    // The same late lock gives different codes: the integer and option LO planners return -113,
    // the fractional one -240. Callers that compare codes depend on this difference.
    struct {
        int kind;  // 0 integer, 1 fractional, 2 option LO
        int rc;
        const char* message;
    } cases[] = {
        {0, -113, "ERROR LOCK  8000\n"},
        {1, -240, " -> ERROR LOCK: 8000\n"},
        {2, -113, " -> ERROR LOCK: 8000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Queued anew for each case, because the planner uses up the readings it takes.
        queueReadings(5, late);
        int rc = 0;
        const std::string debug = sim_debugOutput([&] {
            // PLANS[0] is also 3 GHz in band 2, so the three planners face the same request.
            rc = c.kind == 0 ? plan(PLANS[0]) : c.kind == 1 ? frac(3'000'000'000, 2) : optionLo(3'000'000'000, 2);
        });
        EXPECT_EQ(rc, c.rc);
        EXPECT_NE(debug.find(c.message), std::string::npos) << debug;
    }
    // Readings above 16200 lock only the integer planner.
    queueReadings(5, {16300, 16300});
    EXPECT_EQ(plan(PLANS[0]), 0);
    // Sets the standing reading instead of queueing some, so the fractional planner sees 16300
    // however often it reads. It refuses this although the value is steady.
    simSynthBoard_setCode(model(), 5, 16300);
    EXPECT_EQ(frac(3'000'000'000, 2), -240);
}

TEST_F(Is4PlanTest, OffsetsMoveThePlanAtItsOwnScale)
{
    ASSERT_EQ(frac(30'000'000'000, 4), 0);
    take();
    EXPECT_EQ(TOLV_IS_setFrequencyOffset(&board, 1000), 0);
    take();
    // The 1000 Hz is halved for band 4, again by the output doubler and again by N = 2, so the DDS
    // moves by 125 Hz.
    EXPECT_NEAR(ncoHz(), 3'750'000'125.0, 1e-3);
    EXPECT_EQ(lmx(36), 1500);
    EXPECT_EQ(TOLV_IS_4_isHFFilter_midhigh(), 1);
    // Nothing stored by the re-plan.
    EXPECT_EQ(is3test_value(s().frequency), 15e9);

    // After a dual-IF plan the 4A analog board moves the DDS alone.
    ASSERT_EQ(plan(PLANS[0]), 0);
    take();
    EXPECT_EQ(TOLV_IS_setFrequencyOffset(&board, -2000), 0);
    const std::vector<std::string> lines = take();
    // The first LO stays where it is, so the LMX2820 needs no frame and the DDS takes the full
    // -2000 Hz.
    EXPECT_EQ(is4test_count(lines, 0x6A), 0u);
    EXPECT_NEAR(ncoHz(), 749'998'000.0, 1e-3);
    // The stored second LO keeps its planned value; writing the offset into it would make repeated
    // offsets add up.
    EXPECT_EQ(s().secondLoFrequency, 750e6);
}

TEST_F(Is4PlanTest, DownconversionPlanOfTheDefaults)
{
    // The printed LO is 6 GHz x 11 / 5 = 13.2 GHz. Its sixth multiple is 79.2 GHz, which lies 800
    // MHz below the 80 GHz carrier.
    std::string debug = sim_debugOutput([&] { EXPECT_EQ(TOLV_IS_getDownconversionMeasurementFrequency(&board), 800e6); });
    EXPECT_NE(debug.find("fC=80.000 GHz => fLO=13.200 GHz"), std::string::npos) << debug;
    // The search leaves its dividers in these two globals; the plan below must program the same 5
    // and 11.
    EXPECT_EQ(r_IS4, 5);
    EXPECT_EQ(n_IS4, 11);
    TOLV_IS_enableDownconversionMode(&board);
    const ZrFrequency f = is3test_hz(4'000'000'000);
    EXPECT_EQ(TOLV_IS_setFrequency(&board, &f, 2), 0);
    take();
    EXPECT_NEAR(ncoHz(), 1e9, 1e-3);
    EXPECT_EQ(TOLV_IS_4_getPFDDividerREF(), 5);
    EXPECT_EQ(TOLV_IS_4_getPFDDividerVCO(), 11);
    EXPECT_EQ(TOLV_IS_4_2A_isHFAmpEnabled(), 1);
    // In this mode the band passed in is not the one recorded: 2 was asked for and 0 is stored.
    EXPECT_EQ(s().dutBand, 0);
}

TEST_F(Is4PlanTest, PhaseRampRefusesAZeroFrequency)
{
    ASSERT_EQ(frac(3'000'000'000, 2), 0);
    take();
    EXPECT_EQ(TOLV_IS_setPhase(&board, 1.0), 0);
    EXPECT_GT(is4test_count(take(), 0x66), 0u);
    // Written straight into the state, so that the phase call meets a zero without a planner being
    // involved.
    s().frequency = is3test_hz(0);
    EXPECT_EQ(TOLV_IS_setPhase(&board, 1.0), -224);
    EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(Is4PlanTest, LoopResistorLookUp)
{
    // The pair is looked up as given, not as a ratio: 1,2 gives 200, but 2,4 and 5,10 give 600. A
    // pair of zeros also gives 600.
    struct {
        int8_t r, n;
        int32_t ohm;
    } cases[] = {{1, 1, 600}, {1, 2, 200}, {2, 3, 200}, {2, 4, 600}, {3, 20, 200}, {4, 1, 200},
                 {5, 9, 200}, {5, 10, 600}, {8, 30, 600}, {0, 0, 600}};
    for (const auto& c : cases)
        EXPECT_EQ(lookupLoopResistor1(c.r, c.n), c.ohm) << int(c.r) << "," << int(c.n);
    // A test R1 overrides it.
    temporaryTestR1ForLoop = 333;
    // Without the override this plan picks 200 ohm for its dividers 2 and 3.
    EXPECT_EQ(plan(PLANS[0]), 0);
    EXPECT_EQ(s().loopResistorR1, 333);
    // Clears the global for later tests. The checks above are EXPECTs, so this line is reached
    // even when one of them fails.
    temporaryTestR1ForLoop = -1;
}

TEST_F(Is4PlanTest, FrequencyBandsLeaveOneSlotFree)
{
    ZrFrequency list[3] = {};
    int32_t count = 0;
    // A list of two takes one band and reports -321; with room for three both bands fit and the
    // call succeeds.
    EXPECT_EQ(TOLV_IS_getFrequencyBands(&board, list, &count, 2), -321);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(is3test_value(list[0]), 1.52e9);
    count = 0;
    EXPECT_EQ(TOLV_IS_getFrequencyBands(&board, list, &count, 3), 0);
    EXPECT_EQ(is3test_value(list[1]), 4.5e9);
    EXPECT_EQ(TOLV_IS_2C_getLUTDivider(&board, is3test_hz(9'000'000'000)), 2);
    // A frequency far below the table yields 0 instead of a usable divider.
    EXPECT_EQ(TOLV_IS_2C_getLUTDivider(&board, is3test_hz(100)), 0);
}

TEST_F(Is4PlanTest, DdsNudgeAndTheDualIfTestSearch)
{
    ASSERT_EQ(plan(PLANS[0]), 0);
    take();
    // An argument of 1 steps up by 12 kHz and 0 steps down. The steps add up: one up and two down
    // end 12 kHz below 750 MHz.
    EXPECT_EQ(TOLV_IS_offsetDdsOutputFrequency(&board, 1), 0);
    std::vector<std::string> lines = take();
    EXPECT_NEAR(ncoHz(), 750'012'000.0, 1e-3);
    // Without a closing strobe the new word would be sent but not put into force.
    EXPECT_EQ(lines.back(), "IOUPD");
    TOLV_IS_offsetDdsOutputFrequency(&board, 0);
    TOLV_IS_offsetDdsOutputFrequency(&board, 0);
    EXPECT_NEAR(ncoHz(), 749'988'000.0, 1e-3);
    take();

    // The test search prints one line per frequency, 1 MHz to 32.768 GHz.
    const std::string debug = sim_debugOutput([&] { TOLV_IS_test_execute(&board, 45, 0, 0, 0); });
    size_t tested = 0;
    // Restarting one character past the last hit keeps the search from finding the same line
    // again.
    for (size_t at = debug.find("testing fDUT="); at != std::string::npos; at = debug.find("testing fDUT=", at + 1))
        ++tested;
    // The frequency doubles from 1 MHz, and 2^15 MHz is 32.768 GHz, which makes 16 lines.
    EXPECT_EQ(tested, 16u);
    // The search works on half the request: 18 - 16.384 = 1.616 GHz, printed as 1.62. The VCO is 6
    // x 3 / 2 = 9 GHz.
    EXPECT_NE(debug.find("testing fDUT=32.768G: \tdualIF calculation(32.768G): fLO=18.00G /1x2, fIF=fDDS=1.62G => "
                         "fVCO=9.00G, r=2, n=3"), std::string::npos)
        << debug;
    // The search calculates and prints; it must not touch the board.
    EXPECT_EQ(take(), std::vector<std::string>{});
}

// The LMX2820 takes the highest whole gigahertz that leaves the DDS at least 500 MHz: 8.7 GHz
// splits into 8 GHz and 700 MHz.
TEST_F(Is4PlanTest, FullAssistCleanupSplitsTheVcoIntoGigahertzAndDds)
{
    const ZrFrequency vco = is3test_hz(8'700'000'000);
    // This printout is caught on standard output, not through the debug printer used by the other
    // tests.
    testing::internal::CaptureStdout();
    updatePllFrequency(&s(), &vco);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("  updatePllFrequency(): freqCoreMainVCO=8700.000MHz\n"), std::string::npos) << out;
    EXPECT_NE(out.find("     LMX2820 Channel A & B Freq: 8000000000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("     DDS Freq: 700000000\n"), std::string::npos) << out;
    EXPECT_NEAR(ncoHz(), 700e6, 1e-3);
    // The split works only with the DDS feeding the PFD and the PFD tuning the VCO, so both routes
    // are checked.
    EXPECT_EQ(TOLV_IS_4_isPFD_DDS(), 1);
    EXPECT_EQ(TOLV_IS_4_isVCOTune_PFD(), 1);
    // Below 6.5 GHz no gigahertz step leaves 500 MHz: 5 GHz and the rest.
    const ZrFrequency low = is3test_hz(5'800'000'000);
    testing::internal::CaptureStdout();
    updatePllFrequency(&s(), &low);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("     DDS Freq: 800000000\n"), std::string::npos);
}
