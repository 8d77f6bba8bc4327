// Board-3 frequency planning on the simulated instrument: the plan table
// (worked from the planners' algorithms) in the record and the image's
// divider fields, the frames of the fractional and integer plans, the lock
// waits, the fallbacks, the downconversion plan and the offsets.
#include <cmath>

#include <gtest/gtest.h>

#include "core/zrdebug.h"
#include "tests/hw_analyser/is3_fixture.h"

namespace {
// R1 as the planner computes it for a VCO with R = 1.
int r1Of(double vco)
{
    // For 12 GHz x is 0.2 and the result is 950 - 28 = 922. The cast truncates and the tests
    // compare exactly: for 18 GHz the double arithmetic ends just below 502 and gives 501. The
    // order of the operations therefore matters.
    const double x = (vco - 10e9) / 10e9;
    return int(950.0 - 700.0 * (x * x));
}

enum Planner { INTEGER, INTEGER_ALTERNATIVE, FRACTIONAL, OPTION_LO };

// Gives the four planners one signature, so that tables can choose one by value. The alternative
// planner is asked for with its last argument set to 1.
int plan(SynthBoard* board, Planner p, int64_t hz, int band)
{
    const ZrFrequency f = is3test_hz(hz);
    switch (p) {
    case INTEGER:
        return TOLV_IS_setFrequency(board, &f, band);
    case INTEGER_ALTERNATIVE:
        return TOLV_IS_setFrequencyAlternative(board, &f, band, 1);
    case FRACTIONAL:
        return TOLV_IS_setFRACFrequency(board, &f, band);
    case OPTION_LO:
        return TOLV_IS_setFrequencyOptionLO(board, &f, band);
    }
    return 0;
}

// Fields of the image on types above 5.
constexpr uint32_t RF_VCO = 33, FEEDBACK = 41, DDS = 49;
}  // namespace

// One request and what must be found after it. For planKind 2 the VCO is 6 GHz / r * n, LO1 is the
// VCO / d, and LO1 plus or minus the second LO gives the request. Integer12G: 6 / 4 * 7 = 10.5,
// and 10.5 + 1.5 = 12 GHz. In band 4 LO1 is doubled: 6 / 5 * 12 = 14.4, twice that is 28.8, and
// 1.2 more makes 30 GHz. For planKind 0 the divided VCO is the output itself: 12 GHz / 24 = 500
// MHz.
struct PlanCase {
    const char* name;
    Planner planner;
    int64_t hz;
    int band;
    int result;
    int planKind;
    int rfPath;
    uint32_t r, n, d;   // DDS divider, feedback divider, RF VCO divider in the image
    double lo1;         // lo1Frequency
    double secondLo;    // secondLoFrequency (the NCO's output for planKind 2, 0 for 0)
    int r1;             // loopResistorR1
    double frequency;   // the record's frequency
    double ncoOut;      // the NCO's output (-1: not checked)
    const char* print;  // a debug line the plan shows ("" none)
};

class Is3PlanTable : public Is3Test, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(Is3PlanTable, PlanInRecordAndImage)
{
    const PlanCase& c = GetParam();
    // RF must be on, since a plan made with RF off leaves the register and the record's frequency
    // alone.
    initRfOn();
    int result = 0;
    const std::string debug = sim_debugOutput([&] { result = plan(&board, c.planner, c.hz, c.band); });
    EXPECT_EQ(result, c.result) << debug;
    EXPECT_EQ(s().planKind, c.planKind);
    EXPECT_EQ(s().rfPath, c.rfPath);
    // The DDS divider is stored with its bits reversed against the other two fields, hence the
    // second argument.
    EXPECT_EQ(field(DDS, true), c.r);
    EXPECT_EQ(field(FEEDBACK), c.n);
    EXPECT_EQ(field(RF_VCO), c.d);
    EXPECT_DOUBLE_EQ(s().lo1Frequency, c.lo1);
    EXPECT_NEAR(s().secondLoFrequency, c.secondLo, 1.0);
    EXPECT_EQ(s().loopResistorR1, c.r1);
    EXPECT_EQ(is3test_value(s().frequency), c.frequency);
    if (c.ncoOut >= 0) {
        // Asks the NCO for its own frequency, which shows that it was really retuned and not only
        // that the record was filled.
        const ZrFrequency out = AD9164_getFrequencyOut(&s().nco);
        EXPECT_NEAR(is3test_value(out), c.ncoOut, 1.0);
    }
    if (*c.print) {
        EXPECT_NE(debug.find(c.print), std::string::npos) << debug;
    }
    EXPECT_EQ(alg_linesOf(take(), 0x00), std::vector<std::string>{});
}

constexpr double G = 1e9, M = 1e6;
// In the planKind 1 rows the NCO feeds the loop, so its output is frequency * d / n.
// Fractional10G: 10 * 2 / 4 = 5 GHz. Band 4 plans half the request: 30 GHz is recorded as 15, and
// 15 * 1 / 3 = 5 GHz. At 90 MHz the NCO supplies the output directly with all dividers at 1, while
// one hertz more needs the loop and puts the NCO near 3.78 GHz (90.000001 * 126 / 3).
const PlanCase PLANS[] = {
    {"Integer3G", INTEGER, 3'000'000'000, 2, 0, 2, 3, 1, 2, 3, 4 * G, 1 * G, r1Of(12 * G), 3 * G, 1 * G,
     "INTN:R = 1,N = 2, DivOut=3 VCO=12000.00MHz, LO1=4000.00MHz"},
    {"Integer3GAlternative", INTEGER_ALTERNATIVE, 3'000'000'000, 2, 0, 2, 3, 1, 3, 5, 3.6 * G, 600 * M, r1Of(18 * G),
     3 * G, 600 * M, "using alternative loop params"},
    {"Integer10G", INTEGER, 10'000'000'000, 3, 0, 2, 4, 1, 3, 2, 9 * G, 1 * G, r1Of(18 * G), 10 * G, 1 * G, ""},
    {"Integer12G", INTEGER, 12'000'000'000, 3, 0, 2, 4, 4, 7, 1, 10.5 * G, 1.5 * G, 900, 12 * G, 1.5 * G, ""},
    {"Integer18G", INTEGER, 18'000'000'000, 3, 0, 2, 4, 4, 11, 1, 16.5 * G, 1.5 * G, 300, 18 * G, 1.5 * G, ""},
    {"Integer30GBand4", INTEGER, 30'000'000'000, 4, 0, 2, 4, 5, 12, 1, 28.8 * G, 1.2 * G, 300, 30 * G, 1.2 * G, ""},
    {"Integer1GFixedPlan", INTEGER, 1'000'000'000, 1, 0, 2, 3, 1, 3, 10, 1.8 * G, 800 * M, r1Of(18 * G), 1 * G, 800 * M,
     "No valid dutPath selected dutPath = 1"},
    {"Integer1GBand0FailsThePpmTest", INTEGER, 1'000'000'000, 0, 0, 1, 0, 1, 4, 20, 0.0, -1.0, 500, 1 * G, 5 * G,
     " > SPECIAL CASE"},
    {"Integer500MDirect", INTEGER, 500'000'000, 0, 0, 0, 0, 1, 2, 24, 0.0, 0.0, r1Of(12 * G), 500 * M, -1, ""},
    {"Integer500MNoAlternative", INTEGER_ALTERNATIVE, 500'000'000, 0, 0, 0, 0, 1, 2, 24, 0.0, 0.0, r1Of(12 * G),
     500 * M, -1, ""},
    {"Fractional10G", FRACTIONAL, 10'000'000'000, 3, 0, 1, 2, 1, 4, 2, 0.0, -1.0, 500, 10 * G, 5 * G, " -> LOCKED"},
    {"Fractional30GBand4", FRACTIONAL, 30'000'000'000, 4, 0, 1, 2, 1, 3, 1, 0.0, -1.0, 500, 15 * G, 5 * G, ""},
    {"Fractional90MDdsDirect", FRACTIONAL, 90'000'000, 0, 0, 1, 0, 1, 1, 1, 0.0, 90 * M, 100, 90 * M, 90 * M,
     "DDS= =90.000 MHz"},
    {"Fractional90MPlus1", FRACTIONAL, 90'000'001, 0, 0, 1, 0, 1, 3, 126, 0.0, -1.0, 500, 90'000'001, 90'000'001.0 * 126 / 3,
     " > SPECIAL CASE"},
    {"OptionLo150M", OPTION_LO, 150'000'000, 1, 0, 1, 1, 1, 4, 127, 0.0, -1.0, 500, 150 * M, 150e6 * 127 / 4, ""},
};

// The row's name becomes part of the test's name. GoogleTest accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Plans, Is3PlanTable, ::testing::ValuesIn(PLANS),
                         [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

TEST_F(Is3Test, DdsDirectPlanSetsItsBits)
{
    initRfOn();
    plan(&board, FRACTIONAL, 90'000'000, 0);
    // These bits tell the direct output apart from a loop plan: 13 and 1 are set, while 0, 7, 16
    // and 22 are clear.
    EXPECT_EQ((std::vector<int>{bit(13), bit(1), bit(0), bit(7), bit(16), bit(22)}), (std::vector<int>{1, 1, 0, 0, 0, 0}));
}

TEST_F(Is3Test, Fractional3GInFrames)
{
    initRfOn();
    int result = -1;
    const std::string debug = sim_debugOutput([&] { result = plan(&board, FRACTIONAL, 3'000'000'000, 2); });
    EXPECT_EQ(result, 0);
    EXPECT_NE(debug.find(" -> LOCKED"), std::string::npos) << debug;
    const std::vector<std::string> lines = take();
    // The divider fields start at bit 1 of their bytes: 0x08 >> 1 is a feedback divider of 4 and
    // 0x0c >> 1 an RF divider of 6. The VCO is therefore 3 GHz * 6 = 18 GHz.
    EXPECT_EQ(is3test_bytes(lastTo(lines, 0x60)), "80 08 0c 00 a7 09 e0");
    // The second byte carries the feedback divider, and 0x10 >> 1 is 8. The plan passes through 8
    // before it settles on 4, so the frames in between are searched and not only the last one.
    bool feedback8 = false;
    for (const std::string& l : alg_linesOf(lines, 0x60))
        feedback8 = feedback8 || is3test_bytes(l).substr(3, 2) == "10";
    EXPECT_TRUE(feedback8);
    const std::vector<std::string> pot = alg_linesOf(lines, 0x62);
    ASSERT_EQ(pot.size(), 2u);
    // The plan sets R1 to 500, which is code 0x73 (115), and writes it to both channels of the
    // potentiometer.
    EXPECT_EQ(is3test_bytes(pot[0]), "00 73");
    EXPECT_EQ(is3test_bytes(pot[1]), "01 73");
    // The six bytes after 01 19 are the tuning word as a fraction of 2^48. 0xc0 leading gives
    // 0.75, and 0.75 * 6 GHz = 4.5 GHz, which is the 18 GHz VCO divided by 4.
    EXPECT_EQ(is3test_bytes(lastTo(lines, 0x66)), "01 19 c0 00 00 00 00 00");
    EXPECT_EQ(s().rfPath, 1);
    int64_t r1 = 0;
    TOLV_IS_test_execute_get(&board, 19, 0, 0, 0, &r1);
    EXPECT_EQ(r1, 500);
}

TEST_F(Is3Test, Integer3GInFrames)
{
    initRfOn();
    EXPECT_EQ(plan(&board, INTEGER, 3'000'000'000, 2), 0);
    const std::vector<std::string> lines = take();
    // Decoded like the fractional frame: 0x04 >> 1 is a feedback divider of 2, 0x06 >> 1 an RF
    // divider of 3.
    EXPECT_EQ(is3test_bytes(lastTo(lines, 0x60)), "80 04 06 00 e6 29 e2");
    const std::vector<std::string> pot = alg_linesOf(lines, 0x62);
    ASSERT_EQ(pot.size(), 2u);
    // R1 is 922 for the 12 GHz VCO, which gives the low code 0x07.
    EXPECT_EQ(is3test_bytes(pot[0]), "00 07");
    EXPECT_EQ(is3test_bytes(pot[1]), "01 07");
    // 0x2aaaaaaaaaaa is one sixth of 2^48, so the NCO runs at 6 GHz / 6 = 1 GHz, the second LO.
    EXPECT_EQ(is3test_bytes(lastTo(lines, 0x66)), "01 19 2a aa aa aa aa aa");
    EXPECT_EQ(TOLV_IS_usesLowbandMixer(&board), 1);
    EXPECT_EQ(TOLV_IS_isIntegerModeLowIFModeActive(&board), 1);
    EXPECT_EQ(TOLV_IS_getLO1Frequency(&board), 4e9);
    EXPECT_EQ(TOLV_IS_getIF(&board), -1.0);
}

TEST_F(Is3Test, LockWaitsByTheVcoReading)
{
    // The same reading can mean different results by planner: a failed lock is -240 in the
    // fractional plan and -113 in the integer and option LO plans.
    struct Case {
        Planner planner;
        uint16_t code;
        int result;
    };
    // 50 never locks; 16300 is above the fractional plan's window only.
    for (const Case& c : {Case{FRACTIONAL, 50, -240}, Case{FRACTIONAL, 16300, -240}, Case{INTEGER, 16300, 0},
                          Case{INTEGER, 50, -113}, Case{OPTION_LO, 50, -113}, Case{OPTION_LO, 16300, 0}}) {
        initRfOn();
        // The code is set after the start-up and holds for each later read of this ADC, so all
        // retries of the lock wait see the same value.
        setAdc(5, c.code);
        int result = 0;
        const std::string debug = sim_debugOutput([&] { result = plan(&board, c.planner, 3'000'000'000, 2); });
        EXPECT_EQ(result, c.result) << c.planner << " " << c.code << debug;
        if (c.planner == FRACTIONAL && c.code == 50) {
            EXPECT_NE(debug.find(" -> ERROR LOCK: 50"), std::string::npos) << debug;
        }
    }
}

TEST_F(Is3Test, LockFirstSeenOnTheTenthRetryFails)
{
    // A first reading, then nine jumping ones, then a steady one.
    initRfOn();
    // Eleven readings: the first, nine jumps of 2000 and the steady one, which is the tenth retry
    // and comes too late.
    queueReadings(5, {1000, 3000, 1000, 3000, 1000, 3000, 1000, 3000, 1000, 3000, 3000});
    EXPECT_EQ(plan(&board, FRACTIONAL, 3'000'000'000, 2), -240);
    // One jump fewer puts the steady reading on the ninth retry, and the same plan succeeds.
    queueReadings(5, {1000, 3000, 1000, 3000, 1000, 3000, 1000, 3000, 1000, 1000});
    EXPECT_EQ(plan(&board, FRACTIONAL, 3'000'000'000, 2), 0);
}

TEST_F(Is3Test, RfOffPlansNothing)
{
    init();
    take();
    EXPECT_EQ(plan(&board, INTEGER, 3'000'000'000, 2), 0);
    // The integer planner stores the band even with RF off. The other two leave it, which is why
    // it is still 2 after their requests for bands 3 and 4.
    EXPECT_EQ(s().dutBand, 2);
    EXPECT_EQ(plan(&board, FRACTIONAL, 3'000'000'000, 3), 0);
    EXPECT_EQ(plan(&board, OPTION_LO, 3'000'000'000, 4), 0);
    EXPECT_EQ(s().dutBand, 2);
    EXPECT_EQ(is3test_value(s().frequency), 100e6);
    EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(Is3Test, NoIntegerHitFallsBackToTheFractionalPlan)
{
    // 42 GHz in band 4: no integer plan, and the fractional plan's LO of
    // 21 GHz lies above the VCO's ceiling: nothing is programmed.
    initRfOn();
    int result = 0;
    const std::string debug = sim_debugOutput([&] { result = plan(&board, INTEGER, 42'000'000'000, 4); });
    EXPECT_EQ(result, -224);
    EXPECT_NE(debug.find("No integer-mode frequency found --> Fractional\n"), std::string::npos) << debug;
    EXPECT_EQ(take(), std::vector<std::string>{});
    // The kind is already recorded as fractional although the plan was refused, so planKind alone
    // doesn't show that something was programmed.
    EXPECT_EQ(s().planKind, 1);

    // 5.8 GHz in band 2 has no LO1 below 4.5 GHz within 1.2 GHz: its
    // fractional plan runs (D 3, a VCO of 17.4 GHz).
    EXPECT_EQ(plan(&board, INTEGER, 5'800'000'000, 2), 0);
    EXPECT_EQ(s().planKind, 1);
    EXPECT_EQ(s().dutBand, 2);
    EXPECT_EQ(is3test_value(s().frequency), 5.8e9);
    EXPECT_EQ(field(RF_VCO), 3u);
}

TEST_F(Is3Test, NoDividerRefusesWithNothingStored)
{
    initRfOn();
    const ZrFrequency before = s().frequency;
    EXPECT_EQ(plan(&board, FRACTIONAL, 41'000'000'000, 3), -224);
    EXPECT_EQ(plan(&board, OPTION_LO, 21'000'000'000, 3), -224);
    EXPECT_EQ(is3test_value(s().frequency), is3test_value(before));
    // The band is still the 0 left by the start-up and not the 3 of the two refused requests.
    EXPECT_EQ(s().dutBand, 0);
    EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(Is3Test, DownconversionPlanWithTheDefaults)
{
    init();
    testing::internal::CaptureStdout();
    const double fMeas = TOLV_IS_getDownconversionMeasurementFrequency(&board);
    const std::string out = testing::internal::GetCapturedStdout();
    // Worked through: 6 GHz / 5 = 1.2 GHz, times 11 is an LO of 13.2 GHz. Its sixth harmonic is
    // 79.2 GHz, which lies 800 MHz below the 80 GHz carrier.
    EXPECT_EQ(fMeas, 800e6);
    // The dividers are kept in the namespace and not in the board record, so zeroing the record
    // doesn't reset them.
    EXPECT_EQ(tolv_is3::r, 5);
    EXPECT_EQ(tolv_is3::n, 11);
    EXPECT_EQ(out,
              "TOLV_IS_3_TOLV_IS_3_setFrequency_downconversion:\n     fC=80.000 GHz, fLO=13.200 GHz, fPFD=1200 MHz, "
              "fMeas=800 MHz, R=5, N=11\n");
}

TEST_F(Is3Test, LutLookupByBisection)
{
    init();
    struct Case {
        int64_t hz;
        int32_t divider;
    };
    // An entry applies from its own frequency upwards: 10.6 GHz already gives 3, one hertz less
    // still gives 2. Requests below the first entry get the first divider and those above the last
    // get the last.
    for (const Case& c : {Case{1, 2}, Case{9'000'000'000, 2}, Case{10'599'999'999, 2}, Case{10'600'000'000, 3},
                          Case{15'899'999'999, 3}, Case{15'900'000'000, 4}, Case{40'000'000'000, 4}})
        EXPECT_EQ(TOLV_IS_2C_getLUTDivider(&board, is3test_hz(c.hz)), c.divider) << c.hz;
}

TEST_F(Is3Test, DividerFieldsClampAndNeedType3)
{
    init();
    struct Case {
        uint32_t value, stored;
    };
    // A field has seven bits, so values above 127 are held at 127. A divider of 0 becomes 1.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{127, 127}, Case{128, 127}, Case{0xFFFFFFFF, 127}, Case{90, 90}}) {
        TOLV_IS_2C_setRfVcoDivider(&board, c.value);
        TOLV_IS_2C_setPfdFeedbackDivider(&board, c.value);
        TOLV_IS_2C_setPfdDdsDivider(&board, c.value);
        EXPECT_EQ(field(RF_VCO), c.stored);
        EXPECT_EQ(field(FEEDBACK), c.stored);
        EXPECT_EQ(field(DDS, true), c.stored);
    }
    init(4);
    TOLV_IS_2C_setRfVcoDivider(&board, 5);
    // On version 4 the RF divider field starts at bit 25 and not at 33, so the field constants
    // above don't apply here.
    EXPECT_EQ(field(25), 5u);
    init(2);
    EXPECT_EQ(TOLV_IS_2C_setRfVcoDivider(&board, 5), -241);
    EXPECT_EQ(TOLV_IS_setResistancePllPotentiometer(&board, 5), -241);
}

// ---- offsets and the DDS nudge
TEST_F(Is3Test, OffsetOfABand4FractionalPlanReplansHalfOfIt)
{
    initRfOn();
    ASSERT_EQ(plan(&board, FRACTIONAL, 30'000'000'000, 4), 0);
    const int path = s().rfPath;
    // Band 4 doubles the output, so half the offset is planned, in whole hertz: 1001 / 2 becomes
    // 500.
    std::string debug = sim_debugOutput([&] { EXPECT_EQ(TOLV_IS_setFrequencyOffset(&board, 1001), 0); });
    EXPECT_NE(debug.find("(FRAC+HIGH): fPrev: 15000.000000MHz; offset: 0.000500MHz -> fNew: 15000.000500MHz"),
              std::string::npos)
        << debug;
    // The loop is planned for the new frequency; the record and the outputs stay.
    EXPECT_EQ(is3test_value(s().frequency), 15e9);
    EXPECT_EQ(s().rfPath, path);
    const ZrFrequency nco = AD9164_getFrequencyOut(&s().nco);
    // The plan has a feedback divider of 3 and an RF divider of 1, so the NCO must run at a third
    // of the new 15.0000005 GHz.
    EXPECT_NEAR(is3test_value(nco), (15e9 + 500) / 3, 1e-3);
}

TEST_F(Is3Test, OffsetOfAnIntegerPlanMovesTheSecondLoOnAnalogBoard4A)
{
    code = "200-00A000E00-0000\n";
    // SetUp() has already written the old serial code, so the instrument is taken down and built
    // again for the new one to count. The framework's own TearDown() then closes the second
    // instance.
    TearDown();
    SetUp();
    initRfOn();
    ASSERT_EQ(plan(&board, INTEGER, 3'000'000'000, 2), 0);
    take();
    EXPECT_EQ(TOLV_IS_setFrequencyOffset(&board, -2000), 0);
    const ZrFrequency nco = AD9164_getFrequencyOut(&s().nco);
    // The whole offset goes to the NCO, with its sign, while LO1 isn't planned again.
    EXPECT_EQ(is3test_value(nco), 1e9 - 2000);
    EXPECT_EQ(s().secondLoFrequency, 1e9);  // kept
    const std::vector<std::string> lines = take();
    EXPECT_FALSE(alg_linesOf(lines, 0x66).empty());
    EXPECT_EQ(lines.back(), "IOUPD");
}

TEST_F(Is3Test, DdsNudgeOf12kHz)
{
    initRfOn();
    ASSERT_EQ(plan(&board, INTEGER, 3'000'000'000, 2), 0);
    TOLV_IS_offsetDdsOutputFrequency(&board, 1);
    // The argument gives the direction: 1 adds 12 kHz and 0 subtracts it. The steps add up, so two
    // calls with 0 after one with 1 end at 12 kHz below the start.
    EXPECT_EQ(is3test_value(AD9164_getFrequencyOut(&s().nco)), 1e9 + 12e3);
    TOLV_IS_offsetDdsOutputFrequency(&board, 0);
    TOLV_IS_offsetDdsOutputFrequency(&board, 0);
    EXPECT_EQ(is3test_value(AD9164_getFrequencyOut(&s().nco)), 1e9 - 12e3);
}

TEST_F(Is3Test, DownconversionModeTakesThePlan)
{
    initRfOn();
    TOLV_IS_enableDownconversionMode(&board);
    // In this mode the plan and the ADC value are printed to stdout, so the debug capture used by
    // the other tests would miss them.
    testing::internal::CaptureStdout();
    EXPECT_EQ(plan(&board, INTEGER, 80'000'000'000, 4), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("R=5, N=11\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Get ADC_VCO value: 8000\n"), std::string::npos) << out;
    // The request's band 4 isn't stored; the record keeps the 0 of the start-up.
    EXPECT_EQ(s().dutBand, 0);
    EXPECT_EQ(field(DDS, true), 5u);
    EXPECT_EQ(field(FEEDBACK), 11u);
    EXPECT_EQ(field(RF_VCO), 1u);
    EXPECT_EQ((std::vector<int>{bit(7), bit(9), bit(14), bit(15), bit(22)}), (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(is3test_value(AD9164_getFrequencyOut(&s().nco)), 20e9);
}

TEST_F(Is3Test, IntegerPlanNear500kHzBelowWidensTheIf)
{
    initRfOn();
    ASSERT_EQ(plan(&board, INTEGER, 3'000'000'000, 3), 0);
    // The last IF is kept outside the board record and is written by hand here, so that the
    // widened range has a known upper end of 1800 MHz.
    tolv_is3::_lastIF = 1.8e9;
    std::string debug = sim_debugOutput([&] { plan(&board, INTEGER, 2'999'500'000, 3); });
    EXPECT_NE(debug.find("extending IFrange= IFmin=251.00MHz   IFmax=1800.00MHz"), std::string::npos) << debug;
    tolv_is3::_lastIF = 1e9;
    // Lies 500 kHz below the request just before it, so the order of these calls matters. The next
    // request goes 100 kHz up and must not widen the range.
    debug = sim_debugOutput([&] { plan(&board, INTEGER, 2'999'000'000, 3); });
    EXPECT_NE(debug.find("IFmin=249.00MHz"), std::string::npos) << debug;
    debug = sim_debugOutput([&] { plan(&board, INTEGER, 2'999'100'000, 3); });
    EXPECT_EQ(debug.find("extending"), std::string::npos) << debug;
}

TEST_F(Is3Test, Band0WithIntegerModeForbiddenIsFractional)
{
    initRfOn();
    TOLV_IS_disableIntegerMode(&board);
    std::string debug = sim_debugOutput([&] { EXPECT_EQ(plan(&board, INTEGER, 500'000'000, 0), 0); });
    EXPECT_NE(debug.find("integer mode disabled --> Fractional"), std::string::npos) << debug;
    // The table shows the same 500 MHz request as planKind 0 when integer mode is allowed.
    EXPECT_EQ(s().planKind, 1);
    // Above 1.52 GHz band 0 is always fractional.
    TOLV_IS_enableIntegerMode(&board);
    EXPECT_EQ(plan(&board, INTEGER, 1'600'000'000, 0), 0);
    EXPECT_EQ(s().planKind, 1);
}

TEST_F(Is3Test, PhaseRampRefusesZeroFrequencies)
{
    initRfOn();
    take();
    // An output frequency of 0 would make the start value infinite.
    s().frequency = is3test_hz(0);
    // The refusal must come before the first frame, as the empty log checks.
    EXPECT_EQ(TOLV_IS_setPhase(&board, 1.0), -224);
    EXPECT_EQ(take(), std::vector<std::string>{});
    // Plans again to give the NCO its 1 GHz and the record a valid frequency after the 0 written
    // above.
    ASSERT_EQ(plan(&board, INTEGER, 3'000'000'000, 2), 0);
    take();
    s().frequency = is3test_hz(1'000'000'000);  // the NCO's own frequency: the scalings agree
    EXPECT_EQ(TOLV_IS_setPhase(&board, M_PI), 0);
    EXPECT_NEAR(AD9164_getPhase(&s().nco), M_PI, 1e-3);
    EXPECT_FALSE(alg_linesOf(take(), 0x66).empty());
}

TEST_F(Is3Test, SmallOperationsByType)
{
    init(7);
    EXPECT_EQ(TOLV_IS_enableFrequencyRounding(&board), -224);
    // Version 7 refuses and keeps the start-up value of 8192. Version 6 further down accepts the
    // same call with one frame to the DAC at 0x64.
    EXPECT_EQ(TOLV_IS_setAbsoluteRoscTuning(&board, 100), -241);
    EXPECT_EQ(TOLV_IS_getAbsoluteRoscTuning(&board), 8192u);
    ZrFrequency list[4] = {};
    int32_t count = 0;
    // The last argument is the capacity of the list. Only two entries are written, at 1.52 and 4.5
    // GHz, and count tells how many.
    EXPECT_EQ(TOLV_IS_getFrequencyBands(&board, list, &count, 4), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(list[0].integer, 1'520'000'000);
    EXPECT_EQ(list[1].integer, 4'500'000'000);
    ZrFrequency min{};
    EXPECT_EQ(TOLV_IS_getFrequencyMin(&board, &min), 0);
    EXPECT_EQ(min.integer, 1'000'000);
    init(6);
    take();
    EXPECT_EQ(TOLV_IS_setAbsoluteRoscTuning(&board, 100), 0);
    EXPECT_EQ(alg_linesOf(take(), 0x64).size(), 1u);
    EXPECT_EQ(TOLV_IS_getAbsoluteRoscTuning(&board), 100u);
    init(0);
    // Rounding can be enabled on version 0, whereas version 7 answers -224 above.
    EXPECT_EQ(TOLV_IS_enableFrequencyRounding(&board), 0);
    EXPECT_EQ(TOLV_IS_isFrequencyRoundingEnabled(&board), 1);
    EXPECT_EQ(TOLV_IS_getResistancePllPotentiometer(&board), 0);
    EXPECT_EQ(TOLV_IS_enableRefOut(&board), -241);
    EXPECT_EQ(TOLV_IS_isRefOutEnabled(&board), 0);
}

TEST_F(Is3Test, Version9ReachesTheBoard4Code)
{
    // Called directly because this test needs only the version switch. The take() below does the
    // clearing that init() would have done.
    TOLV_IS_init(&board, 0, 9);
    // Board 4's start-up has its own frames; what follows sends none.
    take();
    EXPECT_EQ(TOLV_IS_enableFrequencyRounding(&board), -224);
    EXPECT_EQ(TOLV_IS_setDdsOutputMultiplier(&board, 1), -241);
    EXPECT_EQ(TOLV_IS_getOCXOType(&board), 1);
    EXPECT_EQ(TOLV_IS_2A_setInternalReference10MhzX100(&board), -241);
    EXPECT_EQ(take(), std::vector<std::string>{});
}
