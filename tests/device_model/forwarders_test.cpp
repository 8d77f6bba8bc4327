// Forwarders to the boards on the board fake: targets, results, fallbacks
// and the operations with a logic of their own.
#include <cmath>
#include <limits>

#include "hw/analyser/tolv_adfpga.h"
#include "tests/device_model/model_fixture.h"

namespace {

using Calls = std::vector<std::string>;

// Board B is addressed first and board A last, so the selection comes to rest on A. The third
// argument (20) belongs to A and the fourth (6) to B.
TEST_F(DeviceModel, TwoBoardSettersEndOnBoardA)
{
    EXPECT_EQ(Device_setAttenuationIndexChannelAB(d, 2, 20, 6), 0);
    EXPECT_EQ(fake_takeCalls(),
              (Calls{"TOLV_ALG_setDUTAttenuationIndex(B, 2, 6)", "TOLV_ALG_setDUTAttenuationIndex(A, 2, 20)"}));
    // The index and the pointer describe the same selection and have to agree, so both are
    // checked.
    EXPECT_EQ(d->selectedAlg, 0);
    EXPECT_EQ(d->currentAlg, &d->algA);
}

// A refusal of both boards is reported (it was 0), both boards still called.
TEST_F(DeviceModel, TwoBoardSettersReportARefusal)
{
    // The trailing parameter pack lets one rule serve the attenuation hook, which has a step
    // argument, and the preamplifier hooks, which have none. Index 3 is refused with -224, other
    // indexes pass.
    auto refuseIndex3 = [](AnalogBoard*, int index, auto...) { return index == 3 ? -224 : 0; };
    boardFake_on(TOLV_ALG_setDUTAttenuationIndex,
                 [=](AnalogBoard* b, int index, uint32_t steps) { return refuseIndex3(b, index, steps); });
    boardFake_on(TOLV_ALG_enablePreamplifierIndex, [=](AnalogBoard* b, int index) { return refuseIndex3(b, index); });
    boardFake_on(TOLV_ALG_disablePreamplifierIndex, [=](AnalogBoard* b, int index) { return refuseIndex3(b, index); });
    EXPECT_EQ(Device_setAttenuationIndex(d, 3, 5), -224);
    EXPECT_EQ(Device_setAttenuationIndexChannelAB(d, 3, 1, 2), -224);
    EXPECT_EQ(Device_enablePreamplifierIndex(d, 3), -224);
    EXPECT_EQ(Device_disablePreamplifierIndex(d, 3), -224);
    // The log holds the calls of all four operations above, so it is filtered by name. B's refusal
    // does not stop the call to A.
    EXPECT_EQ(model_callsOf(fake_takeCalls(), "TOLV_ALG_enablePreamplifierIndex"),
              (Calls{"TOLV_ALG_enablePreamplifierIndex(B, 3)", "TOLV_ALG_enablePreamplifierIndex(A, 3)"}));
    // Index 1 passes the same hooks, so the -224 of the calls before does not stick.
    EXPECT_EQ(Device_setAttenuationIndex(d, 1, 5), 0);
    EXPECT_EQ(d->selectedAlg, 0);
    // Only A refusing is reported too.
    boardFake_on(TOLV_ALG_setDUTAttenuationIndex,
                 [&](AnalogBoard* b, int, uint32_t) { return b == &d->algA ? -222 : 0; });
    // B answers 0 here and A -222, so the result has to take account of both boards and not just
    // the first one called.
    EXPECT_EQ(Device_setAttenuationIndex(d, 1, 5), -222);
}

TEST_F(DeviceModel, TimeDomainChannelsAndBuffers)
{
    // Channel setting 1 selects A only, while 0 and 2 both lead to the two-channel mode.
    Device_setPhaseNoiseChannels(d, 1);
    Device_setPhaseNoiseChannels(d, 0);
    Device_setPhaseNoiseChannels(d, 2);
    EXPECT_EQ(fake_takeCalls(), (Calls{"TOLV_ADFPGA_setTdChannelAOnly()", "TOLV_ADFPGA_setTdChannelBoth()",
                                       "TOLV_ADFPGA_setTdChannelBoth()"}));
    // For index 1 the size and the buffer query answer 0 without a digitiser call, as the empty
    // log below shows. Index 0 does reach the board.
    EXPECT_EQ(Device_getFNSize(d, 1), 0);
    uint16_t* samples = nullptr;
    EXPECT_EQ(Device_getPhaseNoiseFbuffer(d, 1, 2, &samples), 0);
    EXPECT_EQ(fake_takeCalls(), Calls{});
    boardFake_setResult(TOLV_ADFPGA_getTdBufferSize, 4096u);
    EXPECT_EQ(Device_getFNSize(d, 0), 4096);
    EXPECT_EQ(fake_takeCalls(), Calls{"TOLV_ADFPGA_getTdBufferSize(0)"});
    boardFake_setResult(TOLV_ADFPGA_isTdChannelBoth, 1);
    // The digitiser's yes-or-no answer comes back as a channel count: 1 for "both" is reported as
    // 2.
    EXPECT_EQ(Device_getPhaseNoiseChannels(d), 2);
}

// The client's seconds as the join's microseconds: negative and NaN are
// 0, beyond the join's range its largest value.
TEST_F(DeviceModel, CompleteJoinsWithTheTimeOut)
{
    struct Case {
        double seconds;
        const char* join;
        int joinResult;
        int result;
    };
    // 0.5 s times 1,000,000 gives 500000. The value 1e300 would overflow the 64-bit argument and
    // is held at 2^64 - 1 = 18446744073709551615. The second row has the same time but a failing
    // join.
    const Case cases[] = {
        {0.5, "TOLV_ADFPGA_joinTransferTask_timeout(null, 500000)", 0, 1},
        {0.5, "TOLV_ADFPGA_joinTransferTask_timeout(null, 500000)", -365, 0},
        {-1.0, "TOLV_ADFPGA_joinTransferTask_timeout(null, 0)", 0, 1},
        {std::nan(""), "TOLV_ADFPGA_joinTransferTask_timeout(null, 0)", 0, 1},
        {1e300, "TOLV_ADFPGA_joinTransferTask_timeout(null, 18446744073709551615)", 0, 1},
    };
    for (const Case& c : cases) {
        boardFake_setResult(TOLV_ADFPGA_joinTransferTask_timeout, c.joinResult);
        ZrTime t = c.seconds;
        // The result has the opposite sense of the join's: a join of 0 means complete and gives 1,
        // a failed join (-365) gives 0.
        EXPECT_EQ(Device_complete(d, &t), c.result) << c.seconds;
        EXPECT_EQ(fake_takeCalls(), Calls{c.join}) << c.seconds;
    }
    // The conversion is also checked directly: infinity ends at the same limit as 1e300, and 1.25
    // s keeps its fraction as 1250000.
    EXPECT_EQ(device_timeoutMicroseconds(std::numeric_limits<double>::infinity()), UINT64_MAX);
    EXPECT_EQ(device_timeoutMicroseconds(1.25), 1'250'000u);
}

TEST_F(DeviceModel, CommandTextsReachTheDigitiser)
{
    char text[] = "ping";
    EXPECT_EQ(Device_fpgaCommandsImmediate(d, text), 0);
    EXPECT_EQ(fake_takeCalls(), Calls{"TOLV_ADFPGA_fpgaCommandsImmediate(\"ping\")"});
    Device_setFpgaBytes(d, 800);
    Device_enableDemodMonoB(d);
    Device_resetFpga(d);
    // The B variant hands over 1 as its channel. The plain reset passes 1 as well, unlike the full
    // reset in AbortAndFullReset, which passes 0.
    EXPECT_EQ(fake_takeCalls(), (Calls{"TOLV_ADFPGA_setFpgaBytes(800)", "TOLV_ADFPGA_enableDemodMono(1)",
                                       "TOLV_ADFPGA_resetFpga(1)"}));
}

TEST_F(DeviceModel, DutPowerOfBoardA)
{
    // Starting from board B shows that the power reading itself goes back to A, which is checked
    // further down.
    Device_selectPhaseNoiseAlgBoardB(d);
    boardFake_on(TOLV_ALG_getDutPowerAdcValue, [](AnalogBoard*, uint16_t* reading, int* path) {
        *reading = 3674;
        *path = 2;
        return 0;
    });
    ZrPower* p = Device_getPower(d);
    // The result points into the device record, so a later reading overwrites it; the value is
    // checked before the next call.
    EXPECT_EQ(p, &d->dutPower);
    // Worked through: 2 * 3674 * 5 / 16384 = 2.2424, divided by 0.0195 = 114.9965, minus 125 =
    // about -10.0035 dBm.
    EXPECT_NEAR(*p, (2.0 * 3674) * 5 / 16384 / 0.0195 - 125, 1e-3);
    EXPECT_EQ(*Device_getPowerRaw(d), 3674.0f);
    EXPECT_EQ(d->selectedAlg, 0);
    // A failed reading leaves -100 dBm, the conversion skipped.
    boardFake_setResult(TOLV_ALG_getDutPowerAdcValue, -200);
    // This hook writes neither the reading nor the path, so the result has to follow from the
    // error code. The -10 dBm of the earlier call must not survive in the record.
    boardFake_on(TOLV_ALG_getDutPowerAdcValue, [](AnalogBoard*, uint16_t*, int*) { return -200; });
    EXPECT_EQ(*Device_getPower(d), -100.0f);
    EXPECT_EQ(*Device_quicklyGetPower(d, ZrFrequency{2'000'000'000, 0}), -100.0f);
}

// A reading the board leaves untouched is 0, not what the stack held.
TEST_F(DeviceModel, ReadingsStartAtZero)
{
    // A reading of 0 still carries the offsets: (0 - 0.04) * 30 / 4.01 - 7.04 = -7.3393.
    EXPECT_NEAR(Device_getIsTuneVoltage(d), -7.3393, 1e-4);
    testing::internal::CaptureStdout();
    // No hook fills the four readings, so each printed 0 is the start value of the variable handed
    // to the board.
    EXPECT_EQ(Device_diagAlgAdc1(d), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Tune ADC A: 0\nOffset ADC A: 0\nTune ADC B: 0\nOffset ADC B: 0\n");
    boardFake_on(TOLV_ALG_getTuneAdcValue, [](AnalogBoard*, int16_t* r) {
        *r = 8192;
        return 0;
    });
    // For 8192 the steps are 2.048, then 2.008 after the offset, 15.0224 after the scaling and
    // about 7.9824 at the end.
    EXPECT_NEAR(Device_getIsTuneVoltage(d), ((8192 * 4.096 / 16384 - 0.04) * 30 / 4.01) - 7.04, 1e-12);
}

TEST_F(DeviceModel, SynthesiserFallbacksAndGainStages)
{
    // The count depends on the device code: the standard code gives 6, a '2' at position 6 gives
    // 4. The standard code is put back before the synthesiser checks.
    EXPECT_EQ(Device_getDefaultGainStages(d), 6);
    model_useCode(model_codeWith(TOLV20G_CODE, 6, '2').c_str());
    EXPECT_EQ(Device_getDefaultGainStages(d), 4);
    model_useCode(TOLV20G_CODE);
    boardFake_setResult(TOLV_IS_getFtw, uint64_t(1000));
    // The step is relative: the current word is read, the signed step added and the sum written,
    // here 1000 - 10 = 990.
    EXPECT_EQ(Device_setFtwStep(d, -10), 0);
    EXPECT_TRUE(model_inOrder(fake_takeCalls(), {"TOLV_IS_getFtw(A)", "TOLV_IS_setFtw(A, 990)"}));
    // Without a current synthesiser each operation has its own fallback: -113 from the setters, 0
    // from the getters and -241 from the test. The log has to stay empty throughout.
    d->currentSynth = nullptr;
    EXPECT_EQ(Device_setFtw(d, 1), -113);
    EXPECT_EQ(Device_getFtw(d), 0u);
    EXPECT_EQ(Device_setFtwStep(d, 1), -113);
    EXPECT_EQ(Device_getVcoSensitivity(d), 0.0);
    EXPECT_EQ(Device_testIS_execute(d, 1, 2, 3, 4), -241);
    EXPECT_EQ(fake_takeCalls(), Calls{});
    // Selecting a board also sets the current synthesiser, which replaces the null pointer from
    // above.
    Device_selectPhaseNoiseAlgBoardB(d);
    EXPECT_EQ(Device_testIS_execute(d, 1, 2, 3, 4), 0);
    EXPECT_EQ(fake_takeCalls(), Calls{"TOLV_IS_test_execute(B, 1, 2, 3, 4)"});
}

TEST_F(DeviceModel, SupplyAndCurrentBoardRows)
{
    Device_setSupplyOutputVoltage(d, 1, 3.3);
    // The maximum is asked for without the supply number, so the 2 does not appear in the log.
    Device_getSupplyOutputVoltageMax(d, 2);
    Device_selectPhaseNoiseAlgBoardB(d);
    Device_setDutTuneOutputVoltage(d, 2.5);
    boardFake_setResult(TOLV_ALG_enableTransientACCoupling, -5);
    EXPECT_EQ(Device_enableTransientACCoupling(d), 0);  // always 0
    EXPECT_EQ(fake_takeCalls(),
              (Calls{"TOLV_DUT_SUPPLY_setVoltage(1, 3.3)", "TOLV_DUT_SUPPLY_getVoltageMax()",
                     "TOLV_ALG_setDutTuneVoltage(B, 2.5)", "TOLV_ALG_enableTransientACCoupling(B)"}));
    EXPECT_EQ(getMuxDivider(d), 64);
}

TEST_F(DeviceModel, AbortAndFullReset)
{
    EXPECT_EQ(Device_abort(d), 0);
    EXPECT_EQ(fake_takeCalls(), Calls{"TOLV_ADFPGA_abort()"});
    // Binding puts the LED call into the log. Only the switch-off is bound, so the LED being lit
    // after a passed test leaves no entry here.
    fake_bind(Device_disableLedReady);
    EXPECT_EQ(Device_resetFull(d), 0);
    // The start-up self test again: it passes at once.
    EXPECT_EQ(fake_takeCalls(), (Calls{"Device_disableLedReady()", "TOLV_ADFPGA_resetFpga(0)", "TOLV_ADFPGA_selftest()",
                                       "TOLV_IS_selftest(A)"}));
}

TEST_F(DeviceModel, InformationPrints)
{
    testing::internal::CaptureStdout();
    Device_printInfo(d);
    std::string out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start, so this checks what the
    // text begins with and not just what it contains.
    EXPECT_EQ(out.rfind("******************** Device contains:\n\tZRCONT board: ", 0), 0u) << out;
    EXPECT_NE(out.find("\tTOLV_IS board a: "), std::string::npos);
    // The 6G board is not part of the standard code, so its section must be left out.
    EXPECT_EQ(out.find("\tTOLV_IS6G board: "), std::string::npos);
    EXPECT_EQ(fake_takeCalls(), (Calls{"ZRCONT_printInfo()", "TOLV_ALG_printInfo(A)", "TOLV_ALG_printInfo(B)",
                                       "TOLV_IS_printInfo(A)", "TOLV_IS_printInfo(B)"}));
}

}  // namespace
