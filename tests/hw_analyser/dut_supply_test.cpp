// The DUT supply on the simulated instrument's supply rows (route 14): the
// frames of init, setpoints and switches, the refusals, the current
// reading, and the supply's coupling into the simulated DUT.
#include <cmath>
#include <string>
#include <vector>

#include "device/device_config.h"
#include "hw/analyser/tolv_dut_supply.h"
#include "platform/instrument_paths.h"
#include "sim/dut_model.h"
#include "sim/dut_supply.h"
#include "tests/hw_analyser/bus_lines.h"
#include "tests/sim/sim_fixture.h"

namespace {

// The built-in supply table of a variant (entry 0 by variant, 1 to 5 alike).
SupplyCalibration builtInTable(bool supply12V)
{
    SupplyCalibration c{};
    for (auto& output : c.outputs) {
        // An entry is a line through (x1, y1) and (x2, y2), led by the output voltage it holds
        // for. Entry 0 turns volts into a DAC code: 12.0 V on the 12 V supply gives 1600 + 11.5 /
        // 15.5 * 16590 = 13908.7, sent as 13909 (0x3655).
        output[0] = supply12V ? SupplyCalibrationEntry{0.0f, 0.5f, 1600.0f, 16.0f, 18190.0f}
                              : SupplyCalibrationEntry{0.0f, 0.26575f, 1000.0f, 5.0425f, 15000.0f};
        output[1] = {0.0f, 0.0f, 0.0f, 0.5f, 16383.0f};
        output[2] = {1.0f, 0.0f, 0.0f, 0.5f, 16383.0f};
        output[3] = {0.0f, 0.0f, 0.0f, 5.0f, 16383.0f};
        // Entries 4 and 5 turn amperes into ADC codes, so a reading goes through them backwards.
        // Both have the same points here, which makes the current independent of the voltage set
        // until a test changes them.
        output[4] = {0.0f, 0.0f, 200.1f, 1.0f, 32664.8f};
        output[5] = {1.0f, 0.0f, 200.1f, 1.0f, 32664.8f};
    }
    return c;
}

// The supply goes on using calibration after init, so a test can edit the table and the next
// setter or reading follows it. The table has to live as long as the supply.
class DutSupplyTest : public SimFixture {
protected:
    // The 12 V / 1 A supply at position 7 ('3'); '0' standard, '5' relay only.
    std::string code = "000-000306000-0000";
    std::string dutConf;  // the simulated DUT's settings file, when given
    SupplyCalibration calibration{};
    DutSupply supply{};
    int initResult = -1;

    void SetUp() override
    {
        // The serial code selects the supply variant, so it is written before the base SetUp and
        // device_config_init. A derived class has to choose it in its constructor.
        root.write(tolv_logicalPath(TOLV_PATH_DEV_SN), code + "\n");
        if (!dutConf.empty())
            root.write(tolv_logicalPath(TOLV_PATH_SIM_DUT_CONF), dutConf);
        instrument.boards = true;
        SimFixture::SetUp();
        device_config_init();
        ASSERT_EQ(zrspiOpen(), 0);
        calibration = builtInTable(device_config_isTolvDutSupply_12V_1A());
        // The result tells the variants apart: 1 for the 12 V supply, 0 for the standard one.
        initResult = TOLV_DUT_SUPPLY_init(&supply, &calibration);
        TOLV_DUT_SUPPLY_setDutRelayHigh(&supply);
    }

    SimDutSupply* model() const { return simDutSupply_attached(); }

    // The supply's frames (route 14) since the last call.
    std::vector<std::string> takeFrames()
    {
        std::vector<std::string> out;
        for (const std::string& line : busLines_split(bus_logText()))
            if (line.rfind("F e", 0) == 0)
                out.push_back(line);
        // Clears the whole log, so frames of other devices are dropped along with the ones
        // returned.
        bus_logClear();
        return out;
    }
};

class DutSupplyStandard : public DutSupplyTest {
protected:
    DutSupplyStandard() { code = "000-000006000-0000"; }
};

class DutSupplyRelayOnly : public DutSupplyTest {
protected:
    DutSupplyRelayOnly() { code = "000-000506000-0000"; }
};

class DutSupplyCoupled : public DutSupplyTest {
protected:
    DutSupplyCoupled() { dutConf = "supplycurrent 0.1\n"; }
};

}  // namespace

TEST_F(DutSupplyTest, InitCreatesTheChipsInOrderAndRaisesTheRelay)
{
    EXPECT_EQ(initResult, 1);
    // The register, each DAC with a zero code and each ADC's first reading
    // (two conversions of the zero-current code 200), the second DAC
    // records, then the relay high.
    EXPECT_EQ(takeFrames(),
              (std::vector<std::string>{"F e8 m0 > 00", "F e9 m1 > 00 00", "F ea m1 < 01 90", "F ea m1 < 01 90",
                                        "F eb m1 > 00 00", "F ec m1 < 01 90", "F ec m1 < 01 90", "F e9 m1 > 00 00",
                                        "F eb m1 > 00 00", "F e8 m0 > 00"}));
    EXPECT_EQ(TOLV_DUT_SUPPLY_getVoltageMax(&supply), 15.0);
    EXPECT_EQ(TOLV_DUT_SUPPLY_getCurrentMax(&supply), 1.5);
    EXPECT_EQ(TOLV_DUT_SUPPLY_getVoltageMin(&supply), 0.0);
    // The relay reads high although the register holds 00: its bit is inverted, and 0x80 is the
    // low state.
    EXPECT_EQ(TOLV_DUT_SUPPLY_readDutRelay(&supply), 1);
    EXPECT_EQ(TOLV_DUT_SUPPLY_isEnabled(&supply, 1), 0);
}

TEST_F(DutSupplyStandard, TheStandardSupplyHasItsOwnLimits)
{
    EXPECT_EQ(initResult, 0);
    EXPECT_EQ(TOLV_DUT_SUPPLY_getVoltageMax(&supply), 5.2);
    EXPECT_EQ(TOLV_DUT_SUPPLY_getCurrentMax(&supply), 0.5);
}

TEST_F(DutSupplyTest, SetpointsWriteTheCalibratedCodeOfTheirOutput)
{
    calibration.outputs[1][0] = {0.0f, 0.0f, 100.0f, 5.0f, 16100.0f};
    bus_logClear();
    const struct {
        const char* what;
        int (*set)(DutSupply*);
        const char* frame;
    } cases[] = {
        {"12 V on output 1", [](DutSupply* s) { return TOLV_DUT_SUPPLY_setVoltage(s, 1, 12.0); }, "F eb m1 > 36 55"},
        {"2.5 V on output 2's line", [](DutSupply* s) { return TOLV_DUT_SUPPLY_setVoltage(s, 2, 2.5); },
         "F e9 m1 > 1f a4"},
        {"a negative code is 0", [](DutSupply* s) { return TOLV_DUT_SUPPLY_setVoltage(s, 1, -3.0); },
         "F eb m1 > 00 00"},
        {"raw DAC 1234", [](DutSupply* s) { return TOLV_DUT_SUPPLY_setVoltageDac(s, 1, 1234); }, "F eb m1 > 04 d2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.set(&supply), 0) << c.what;
        EXPECT_EQ(takeFrames(), std::vector<std::string>{c.frame}) << c.what;
    }
    // The raw DAC case ran last on output 1 but leaves the stored setpoint alone, and -3.0 is kept
    // as given though its code was limited.
    EXPECT_EQ(TOLV_DUT_SUPPLY_getVoltage(&supply, 1), -3.0);
    EXPECT_EQ(TOLV_DUT_SUPPLY_getVoltage(&supply, 2), 2.5);
}

TEST_F(DutSupplyTest, ACurrentLimitIsKeptAndPrintedButLeavesTheVoltageDacAlone)
{
    ASSERT_EQ(TOLV_DUT_SUPPLY_setVoltage(&supply, 1, 12.0), 0);
    takeFrames();
    int rc = -1;
    const std::string out = sim_debugOutput([&] { rc = TOLV_DUT_SUPPLY_setCurrent(&supply, 1, 0.5); });
    EXPECT_EQ(rc, 0);
    // 0.5 A is the x2 of the limit's line, so the code is its y2, 16383.
    EXPECT_NE(out.find("TOLV_DUT_SUPPLY_setCurrent(): DAC 16383\n"), std::string::npos) << out;
    EXPECT_EQ(takeFrames(), std::vector<std::string>{});
    EXPECT_EQ(simDutSupply_dacCode(model(), 1), 0x3655);
    EXPECT_EQ(TOLV_DUT_SUPPLY_getCurrent(&supply, 1), 0.5);
    EXPECT_EQ(TOLV_DUT_SUPPLY_getVoltage(&supply, 1), 12.0);
}

TEST_F(DutSupplyTest, EachOutputSwitchesItsOwnRegisterBit)
{
    bus_logClear();
    EXPECT_EQ(TOLV_DUT_SUPPLY_enable(&supply, 2), 0);
    EXPECT_EQ(TOLV_DUT_SUPPLY_enable(&supply, 1), 0);
    EXPECT_EQ(TOLV_DUT_SUPPLY_disable(&supply, 2), 0);
    TOLV_DUT_SUPPLY_setDutRelayLow(&supply);
    // Output 2 is bit 0, output 1 is bit 1 and the relay is bit 7, set for low. A frame carries
    // the whole register, so a switch has to keep the other bits: 01, 03, 02, then 02 | 80 = 82.
    EXPECT_EQ(takeFrames(),
              (std::vector<std::string>{"F e8 m0 > 01", "F e8 m0 > 03", "F e8 m0 > 02", "F e8 m0 > 82"}));
    EXPECT_EQ(TOLV_DUT_SUPPLY_isEnabled(&supply, 1), 1);
    EXPECT_EQ(TOLV_DUT_SUPPLY_isEnabled(&supply, 2), 0);
    EXPECT_EQ(TOLV_DUT_SUPPLY_readDutRelay(&supply), 0);
}

TEST_F(DutSupplyTest, AnotherOutputIsRefusedWithoutAFrame)
{
    bus_logClear();
    // Outputs are numbered 1 and 2. Setters and switches answer -114 for others, while the readers
    // have no error to give and return 0.
    EXPECT_EQ(TOLV_DUT_SUPPLY_enable(&supply, 3), -114);
    EXPECT_EQ(TOLV_DUT_SUPPLY_disable(&supply, 0), -114);
    EXPECT_EQ(TOLV_DUT_SUPPLY_setVoltage(&supply, 3, 1.0), -114);
    EXPECT_EQ(TOLV_DUT_SUPPLY_setCurrent(&supply, -1, 0.1), -114);
    EXPECT_EQ(TOLV_DUT_SUPPLY_setVoltageDac(&supply, 3, 1), -114);
    EXPECT_EQ(TOLV_DUT_SUPPLY_isEnabled(&supply, 3), 0);
    EXPECT_EQ(TOLV_DUT_SUPPLY_getVoltage(&supply, 3), 0.0);
    EXPECT_EQ(TOLV_DUT_SUPPLY_getCurrentAdc(&supply, 3), 0.0);
    EXPECT_EQ(TOLV_DUT_SUPPLY_measureCurrent(&supply, 0), 0.0);
    EXPECT_EQ(takeFrames(), std::vector<std::string>{});
}

TEST_F(DutSupplyRelayOnly, ARelayOnlySupplyRefusesEveryOutputButSwitchesTheRelay)
{
    bus_logClear();
    EXPECT_EQ(TOLV_DUT_SUPPLY_enable(&supply, 3), -241);  // the relay-only test comes first
    EXPECT_EQ(TOLV_DUT_SUPPLY_enable(&supply, 1), -241);
    EXPECT_EQ(TOLV_DUT_SUPPLY_setVoltage(&supply, 1, 1.0), -241);
    EXPECT_EQ(TOLV_DUT_SUPPLY_setCurrent(&supply, 1, 0.1), -241);
    EXPECT_EQ(TOLV_DUT_SUPPLY_setVoltageDac(&supply, 1, 1), -241);
    EXPECT_EQ(TOLV_DUT_SUPPLY_measureCurrent(&supply, 1), 0.0);
    EXPECT_EQ(TOLV_DUT_SUPPLY_getVoltageMax(&supply), 0.0);
    EXPECT_EQ(TOLV_DUT_SUPPLY_getCurrentMax(&supply), 0.0);
    EXPECT_EQ(takeFrames(), std::vector<std::string>{});
    EXPECT_EQ(TOLV_DUT_SUPPLY_setDutRelayLow(&supply), 0);
    EXPECT_EQ(takeFrames(), std::vector<std::string>{"F e8 m0 > 80"});
}

TEST_F(DutSupplyTest, AnEntryWithEqualPointsRefusesTheSetterAndReadsNoCurrent)
{
    ASSERT_EQ(TOLV_DUT_SUPPLY_setVoltage(&supply, 1, 5.0), 0);
    // Equal x values leave a setter nothing to divide by, and equal y values do the same to a
    // reading, which goes from code to amperes.
    calibration.outputs[0][0].x2 = calibration.outputs[0][0].x1;
    calibration.outputs[0][1].x2 = calibration.outputs[0][1].x1;
    calibration.outputs[0][4].y2 = calibration.outputs[0][4].y1;
    calibration.outputs[0][5].y2 = calibration.outputs[0][5].y1;
    takeFrames();
    EXPECT_EQ(TOLV_DUT_SUPPLY_setVoltage(&supply, 1, 12.0), -200);
    EXPECT_EQ(TOLV_DUT_SUPPLY_setCurrent(&supply, 1, 0.5), -200);
    EXPECT_EQ(takeFrames(), std::vector<std::string>{});
    // The refused setter leaves the earlier setpoint in place.
    EXPECT_EQ(TOLV_DUT_SUPPLY_getVoltage(&supply, 1), 5.0);
    EXPECT_EQ(TOLV_DUT_SUPPLY_measureCurrent(&supply, 1), 0.0);
}

TEST_F(DutSupplyTest, TheCurrentIsTheMeanOfAHundredReadingsAfterOneDropped)
{
    simDutSupply_setAdcCode(model(), 1, 8316);
    takeFrames();
    EXPECT_EQ(TOLV_DUT_SUPPLY_getCurrentAdc(&supply, 1), 8316.0);
    // One frame per reading: the dropped one and the hundred averaged. The current below is (8316
    // - 200.1) / 32464.7 = 0.24999 A.
    EXPECT_EQ(takeFrames().size(), 101u);
    EXPECT_NEAR(TOLV_DUT_SUPPLY_measureCurrent(&supply, 1), 0.24999, 1e-5);

    // The dropped reading is the first of 101 and never counts.
    std::vector<uint16_t> codes(101, 1000);
    // Counted among a hundred, this one would lift the mean to (16000 + 99 * 1000) / 100 = 1150.
    codes[0] = 16000;
    simDutSupply_queueAdcCodes(model(), 1, codes);
    EXPECT_EQ(TOLV_DUT_SUPPLY_getCurrentAdc(&supply, 1), 1000.0);

    simDutSupply_setAdcCode(model(), 1, 200);  // just below the zero-current reading
    // (200 - 200.1) / 32464.7 is slightly negative and comes back as exactly 0.
    EXPECT_EQ(TOLV_DUT_SUPPLY_measureCurrent(&supply, 1), 0.0);
}

TEST_F(DutSupplyTest, TheCurrentIsInterpolatedAtTheVoltageSet)
{
    // The current is worked out on both lines and then interpolated by voltage. Code 6000 is 5800
    // / 10000 = 0.58 A at 0 V and 5000 / 20000 = 0.25 A at 5 V, so 2.5 V gives 0.415 A.
    calibration.outputs[1][4] = {0.0f, 0.0f, 200.0f, 1.0f, 10200.0f};  // 10000 per A at 0 V
    calibration.outputs[1][5] = {5.0f, 0.0f, 1000.0f, 1.0f, 21000.0f};  // 20000 per A at 5 V
    simDutSupply_setAdcCode(model(), 2, 6000);
    const struct {
        double volts, amperes;
    } cases[] = {{5.0, 0.25}, {0.0, 0.58}, {2.5, 0.415}};
    for (const auto& c : cases) {
        ASSERT_EQ(TOLV_DUT_SUPPLY_setVoltage(&supply, 2, c.volts), 0);
        EXPECT_NEAR(TOLV_DUT_SUPPLY_measureCurrent(&supply, 2), c.amperes, 1e-5) << c.volts;
    }
}

TEST_F(DutSupplyCoupled, TheDutDrawsItsCurrentFromOutputOneWhileItFeedsIt)
{
    EXPECT_EQ(TOLV_DUT_SUPPLY_measureCurrent(&supply, 1), 0.0);  // off
    ASSERT_EQ(TOLV_DUT_SUPPLY_enable(&supply, 1), 0);
    // No voltage is set in this test; switching the output on is enough for the model to draw. One
    // ADC code is about 0.00003 A, so the tolerance spans about three.
    EXPECT_NEAR(TOLV_DUT_SUPPLY_measureCurrent(&supply, 1), 0.1, 1e-4);
    EXPECT_EQ(TOLV_DUT_SUPPLY_measureCurrent(&supply, 2), 0.0);  // output 2 feeds nothing
    TOLV_DUT_SUPPLY_setDutRelayLow(&supply);
    EXPECT_EQ(TOLV_DUT_SUPPLY_measureCurrent(&supply, 1), 0.0);
}

TEST_F(DutSupplyTest, TheDutSeesTheVoltageOfEachOutputThatIsOnBehindTheRelay)
{
    ASSERT_EQ(TOLV_DUT_SUPPLY_setVoltage(&supply, 1, 12.0), 0);
    ASSERT_EQ(TOLV_DUT_SUPPLY_setVoltage(&supply, 2, 5.0), 0);
    EXPECT_EQ(dutModel_supplyVoltage(1), 0.0);
    ASSERT_EQ(TOLV_DUT_SUPPLY_enable(&supply, 1), 0);
    // One DAC code is 15.5 / 16590 = 0.00093 V, so rounding the code costs up to half of that.
    EXPECT_NEAR(dutModel_supplyVoltage(1), 12.0, 1e-3);
    EXPECT_EQ(dutModel_supplyVoltage(2), 0.0);
    ASSERT_EQ(TOLV_DUT_SUPPLY_enable(&supply, 2), 0);
    EXPECT_NEAR(dutModel_supplyVoltage(2), 5.0, 1e-3);
    TOLV_DUT_SUPPLY_setDutRelayLow(&supply);
    EXPECT_EQ(dutModel_supplyVoltage(1), 0.0);
    EXPECT_EQ(dutModel_supplyVoltage(2), 0.0);
    // Relay low cut both outputs off without clearing their enable bits, so raising it brings
    // output 2 back with no new enable.
    TOLV_DUT_SUPPLY_setDutRelayHigh(&supply);
    ASSERT_EQ(TOLV_DUT_SUPPLY_disable(&supply, 1), 0);
    EXPECT_EQ(dutModel_supplyVoltage(1), 0.0);
    EXPECT_NEAR(dutModel_supplyVoltage(2), 5.0, 1e-3);
}
