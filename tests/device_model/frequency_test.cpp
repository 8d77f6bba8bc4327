// Frequency, RF, self test, status text and VCO calibration of the analyser
// on the board fake, waits on the fake clock.
#include <climits>
#include <cmath>
#include <cstring>

#include "device/device_config.h"
#include "device/device_ident.h"
#include "hw/analyser/tolv_adfpga.h"
#include "hw/analyser/tolv_is.h"
#include "measure/meas_records.h"
#include "tests/support/deadline.h"
#include "tests/support/temp_root.h"
#include "tests/device_model/model_fixture.h"

namespace {

using Calls = std::vector<std::string>;

// A frequency of whole hertz, with the second member at 0.
// ThePhaseDetectorFrequencyIsItsWholeHertz builds its own value because it needs that member to be
// non-zero.
ZrFrequency hz(int64_t value)
{
    return ZrFrequency{value, 0};
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The analog boards' DUT paths as the fake answers them: A 4, B 3.
void dutPathsFourAndThree(DeviceRecord* d)
{
    // Two different answers make a mix-up visible: if a synthesiser were tuned with the other
    // board's path, the logged argument would change.
    boardFake_on(TOLV_ALG_getDUTPath, [d](AnalogBoard* board) { return board == &d->algA ? 4 : 3; });
}

using Frequency = Settled;

using NamedCall = std::pair<const char*, std::function<double()>>;

// The operations that plan a synthesiser frequency, each on f.
std::vector<NamedCall> frequencySetters(DeviceRecord* d, ZrFrequency* f)
{
    // The lambdas copy the two pointers, not the frequency behind them, so f has to outlive the
    // list and is read when a call is made. The double result type lets integer status codes and
    // floating-point getters share one list.
    return {
        {"setFrequency", [=] { return Device_setFrequency(d, f); }},
        {"setFrequencyOneChannel", [=] { return Device_setFrequencyOneChannel(d, f); }},
        {"setFrequencyOneChannelAlternative", [=] { return Device_setFrequencyOneChannelAlternative(d, f, 1); }},
        {"setISFrequency", [=] { return Device_setISFrequency(d, f); }},
        {"setFreqVariable", [=] { return Device_setFreqVariable(d, f); }},
        {"setISFrequencyOffset", [=] { return Device_setISFrequencyOffset(d, 1, 100); }},
        {"setOffsettedFrequency", [=] { return Device_setOffsettedFrequency(d, f, 1); }},
        {"setFRACFrequency", [=] { return setFRACFrequency(d, f, 10'000'000); }},
    };
}

// RF off: the frequency is stored and reaches the analog boards only; RF
// switched on afterwards leaves the synthesisers at their old tuning.
TEST_F(Frequency, WithRfOffOnlyTheAnalogBoardsFollow)
{
    ZrFrequency f = hz(10'000'000'000);
    std::string debug;
    debug = debugOf([&] { EXPECT_EQ(Device_setFrequency(d, &f), 0); });
    // Taking the log also empties it, so the check after the RF switch below sees that operation's
    // calls alone.
    Calls calls = fake_takeCalls();
    EXPECT_EQ(d->frequency.integer, 10'000'000'000);
    EXPECT_TRUE(model_inOrder(calls, {"TOLV_ALG_setFrequency(A, 10000000000)", "TOLV_ALG_setFrequency(B, 10000000000)",
                                      "ZRCONT_ioupdate()"}))
        << ::testing::PrintToString(calls);
    // The prefix covers every synthesiser call, including the TOLV_IS_2A_ ones, so neither tuning
    // nor switching may have happened.
    EXPECT_TRUE(model_callsOf(calls, "TOLV_IS_").empty()) << ::testing::PrintToString(calls);
    // Both analog boards are covered by one common IO update, not one update per board.
    EXPECT_EQ(model_callsOf(calls, "ZRCONT_ioupdate").size(), 1u);
    EXPECT_TRUE(has(debug, "Device_setFrequency: frequency 10.000000 [GHz]   f_prescaled 10.000000 [GHz]  \n"
                           "RF disabled -> no set!\n"))
        << debug;

    EXPECT_EQ(Device_enableRf(d), 0);
    calls = fake_takeCalls();
    // Switching RF on does not make up for the skipped tuning. To bring the synthesisers to the
    // stored frequency, it has to be set again with RF on.
    EXPECT_TRUE(model_callsOf(calls, "TOLV_IS_set").empty()) << ::testing::PrintToString(calls);
    EXPECT_EQ(model_callsOf(calls, "TOLV_IS_2A_enableRf").size(), 2u);
}

// RF on: A, then B, at the mixer frequency with each board's DUT path; a
// lock failure of A is a debug line, B is still tuned, the result 0.
TEST_F(Frequency, WithRfOnBothSynthesisersAreTunedInTurn)
{
    Device_enableRf(d);
    dutPathsFourAndThree(d);
    // The calls made by switching RF on are dropped, so the order check starts with the frequency
    // setting.
    fake_takeCalls();
    ZrFrequency f = hz(10'000'000'000);
    EXPECT_EQ(Device_setFrequency(d, &f), 0);
    EXPECT_TRUE(model_inOrder(fake_takeCalls(), {"TOLV_ALG_setFrequency(A, 10000000000)",
                                                 "TOLV_IS_setFrequency(A, 10000000000, 4)",
                                                 "TOLV_IS_setFrequency(B, 10000000000, 3)", "ZRCONT_ioupdate()"}));

    // The init capture copies the fixture's record pointer into the hook. A answers -240 and B 0,
    // so the two outcomes can be told apart in the debug text.
    boardFake_on(TOLV_IS_setFrequency,
                 [d = d](SynthBoard* synth, const ZrFrequency*, int) { return synth == d->synthA ? -240 : 0; });
    std::string debug = debugOf([&] { EXPECT_EQ(Device_setFrequency(d, &f), 0); });
    EXPECT_TRUE(has(debug, "RF enabled -> TOLV_IS_setFrequency()\n"
                           "setFrequency: -------------------> error locking channel A\n"))
        << debug;
    EXPECT_FALSE(has(debug, "error locking channel B"));
    // With the "(B" in the filter A's failed call drops out, and what is left shows that B was
    // tuned exactly once with its own path 3.
    EXPECT_EQ(model_callsOf(fake_takeCalls(), "TOLV_IS_setFrequency(B"), Calls{"TOLV_IS_setFrequency(B, 10000000000, 3)"});
    // The requested frequency stays stored although A did not lock.
    EXPECT_EQ(d->frequency.integer, 10'000'000'000);
}

// Fractional planning for the AN and FN paths on analog boards other than
// 4A; integer-first planning otherwise.
TEST_F(Frequency, ThePlanningFollowsBoardRevisionAndPath)
{
    struct Case {
        char algRevision;  // position 6 of the code
        int pathType;
        const char* plan;
    };
    // The two revisions are run on the same paths 6 and 7 to isolate the effect of the board. The
    // last row keeps revision B but leaves those paths, which brings the integer-first plan back.
    const Case cases[] = {
        {'A', 6, "TOLV_IS_setFrequency(A"},     {'A', 7, "TOLV_IS_setFrequency(A"},
        {'B', 6, "TOLV_IS_setFRACFrequency(A"}, {'B', 7, "TOLV_IS_setFRACFrequency(A"},
        {'B', 3, "TOLV_IS_setFrequency(A"},
    };
    for (const Case& c : cases) {
        std::string code = model_codeWith(TOLV20G_CODE, 6, c.algRevision);
        // Every row starts the device with its own code. RF and the path type are set again after
        // that, because without RF the setter would stop before the planning under test.
        start(code.c_str());
        settle();
        Device_enableRf(d);
        d->pathType = c.pathType;
        fake_takeCalls();
        ZrFrequency f = hz(3'000'000'000);
        Device_setFrequency(d, &f);
        // The names differ before the bracket, so a call of the other planning operation does not
        // match and the count becomes 0.
        EXPECT_EQ(model_callsOf(fake_takeCalls(), c.plan).size(), 1u) << code << " path " << c.pathType;
    }
}

// TRAN and SPEC hand the frequency to the one-channel operation: only the
// selected analog board is set.
TEST_F(Frequency, TranAndSpecSetOnlyTheSelectedBoard)
{
    // Path type 5 is TRAN and 9 is SPEC. Board B is selected because A is the usual selection, and
    // a setter that ignored the selection would go unnoticed with A.
    for (int pathType : {5, 9}) {
        settle();
        d->pathType = pathType;
        Device_selectPhaseNoiseAlgBoardB(d);
        ZrFrequency f = hz(4'000'000'000);
        EXPECT_EQ(Device_setFrequency(d, &f), 0);
        Calls calls = fake_takeCalls();
        // The whole filtered list is compared, so an extra call to board A would fail the test as
        // well.
        EXPECT_EQ(model_callsOf(calls, "TOLV_ALG_setFrequency"), Calls{"TOLV_ALG_setFrequency(B, 4000000000)"})
            << pathType;
        EXPECT_EQ(d->frequency.integer, 4'000'000'000);
    }
    // TRAN tunes the selected synthesiser whatever the RF flag says.
    d->pathType = 5;
    Device_selectPhaseNoiseAlgBoardB(d);
    ZrFrequency f = hz(4'000'000'000);
    Device_setFrequencyOneChannel(d, &f);
    // RF has not been switched on in this test, yet B is tuned. The last argument is the DUT path,
    // which no hook scripts here.
    EXPECT_EQ(model_callsOf(fake_takeCalls(), "TOLV_IS_setFrequency"), Calls{"TOLV_IS_setFrequency(B, 4000000000, 0)"});
}

// The other tuning operations and forwarders, each with the board calls it
// makes (the mixer frequency scripted apart from the DUT frequency, RF on).
TEST_F(Frequency, TheOtherTuningOperationsAndForwarders)
{
    Device_enableRf(d);
    // The mixer answers 4 GHz while the DUT frequency is 7 GHz, so the argument in the log tells
    // which of the two an operation passes on.
    boardFake_on(TOLV_ALG_getFrequencyMixer, [](AnalogBoard*) { return ZrFrequency{4'000'000'000, 0}; });
    dutPathsFourAndThree(d);
    fake_takeCalls();
    ZrFrequency f = hz(7'000'000'000);
    struct Case {
        const char* name;
        std::function<int()> call;
        Calls calls;
    };
    // The rows share one device, and each compares its complete log in order. The first row reads
    // the mixer but still tunes to 7 GHz, whereas the alternative one-channel row tunes to the
    // mixer's 4 GHz. The row without an IO update would fail if one were added.
    const Case cases[] = {
        {"setISFrequency: the DUT frequency itself, outputs on",
         [&] { return Device_setISFrequency(d, &f); },
         {"TOLV_ALG_setFrequency(A, 7000000000)", "TOLV_ALG_setFrequency(B, 7000000000)",
          "TOLV_ALG_getFrequencyMixer(A)", "TOLV_IS_2A_enableRf(A)", "TOLV_IS_2A_enableRf(B)",
          "TOLV_ALG_getDUTPath(A)", "TOLV_IS_setFRACFrequency(A, 7000000000, 4)", "TOLV_ALG_getDUTPath(B)",
          "TOLV_IS_setFRACFrequency(B, 7000000000, 3)", "ZRCONT_ioupdate()"}},
        {"setFreqVariable: no IO update",
         [&] { return Device_setFreqVariable(d, &f); },
         {"TOLV_ALG_setFrequency(A, 7000000000)", "TOLV_ALG_setFrequency(B, 7000000000)",
          "TOLV_ALG_getFrequencyMixer(A)", "TOLV_IS_setDUTFrequency(A, 7000000000)",
          "TOLV_IS_setDUTFrequency(B, 7000000000)"}},
        {"setFrequencyOneChannelAlternative on 4A",
         [&] { return Device_setFrequencyOneChannelAlternative(d, &f, 2); },
         {"TOLV_ALG_setFrequency(A, 7000000000)", "TOLV_ALG_getDUTPath(A)", "TOLV_ALG_getFrequencyMixer(A)",
          "TOLV_IS_setFrequencyAlternative(A, 4000000000, 4, 2)", "ZRCONT_ioupdate()"}},
        {"muteTOLVISOneChannel", [&] { return Device_muteTOLVISOneChannel(d); }, {"TOLV_IS_3A_fastPowerDown(A)"}},
        {"setTOLVDownconversionFrequency: A, then B",
         [&] { return Device_setTOLVDownconversionFrequency(d, 2.5e9); },
         {"TOLV_IS_setDownconversionFrequency(A, 2.5e+09)", "TOLV_IS_setDownconversionFrequency(B, 2.5e+09)"}},
        {"enableTOLVDownconversionMode",
         [&] { return Device_enableTOLVDownconversionMode(d); },
         {"TOLV_IS_enableDownconversionMode(A)", "TOLV_IS_enableDownconversionMode(B)"}},
        {"setFN_DIAG", [&] { return Device_setFN_DIAG(d, 3.0); }, {"TOLV_IS_setFN_DIAG(A)", "TOLV_IS_setFN_DIAG(B)"}},
        {"configPulse: the PN record's setting on A, then B",
         [&] {
             // The setting is read from the global PN record and not passed as an argument, so it
             // has to be written before the call.
             configPN.pulse = 1;
             return Device_configPulse(d);
         },
         {"TOLV_ALG_enablePULSE(A, 1)", "TOLV_ALG_enablePULSE(B, 1)"}},
        {"setMuxDivider: the current board", [&] { return Device_setMuxDivider(d, 16); }, {"TOLV_ALG_setCounter(A, 16)"}},
        {"setDivThresFrequency: the boards' -241 ignored",
         [&] { return Device_setDivThresFrequency(d, 1000); },
         {"TOLV_ALG_setPrescalerThresholdFrequency(A, 1000)", "TOLV_ALG_setPrescalerThresholdFrequency(B, 1000)"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), 0) << c.name;
        EXPECT_EQ(fake_takeCalls(), c.calls) << c.name;
    }
    // None of the rows, muting included, may clear the RF flag or replace the stored DUT
    // frequency.
    EXPECT_EQ(d->rfOn, 1);
    EXPECT_EQ(d->frequency.integer, 7'000'000'000);
}

// The DDS step on generations 2 and 3: each synthesiser moved with the
// other board selected, board A at the end; elsewhere the frequency is set.
TEST_F(Frequency, TheOffsettedFrequencyByGeneration)
{
    ZrFrequency f = hz(6'000'000'000);
    EXPECT_EQ(Device_setOffsettedFrequency(d, &f, 1), 0);
    // With the standard code the call acts as an ordinary frequency setting: one call for each
    // analog board, and the value is stored.
    EXPECT_EQ(model_callsOf(fake_takeCalls(), "TOLV_ALG_setFrequency").size(), 2u);
    EXPECT_EQ(d->frequency.integer, 6'000'000'000);

    // An 'F' at position 10 of the code makes the synthesisers generation 3; the other tests that
    // need this generation use the same change.
    std::string generation3 = model_codeWith(TOLV20G_CODE, 10, 'F');
    start(generation3.c_str());
    settle();
    // The stored 5 GHz differs from the 6 GHz in f, so the last check can tell that the DDS step
    // leaves the record alone.
    d->frequency = hz(5'000'000'000);
    std::vector<int> selected;
    boardFake_on(TOLV_IS_offsetDdsOutputFrequency, [&](SynthBoard*, int) {
        // The selection has to be noted during the board call, because afterwards just the final
        // state can be seen.
        selected.push_back(d->selectedAlg);
        return 0;
    });
    EXPECT_EQ(Device_setOffsettedFrequency(d, &f, 0), 0);
    EXPECT_EQ(fake_takeCalls(),
              (Calls{"TOLV_IS_offsetDdsOutputFrequency(A, 0)", "TOLV_IS_offsetDdsOutputFrequency(B, 0)"}));
    // Board B (1) is selected while synthesiser A moves, then board A (0) while B moves. This
    // order also leaves A selected at the end.
    EXPECT_EQ(selected, (std::vector<int>{1, 0}));
    EXPECT_EQ(d->selectedAlg, 0);
    EXPECT_EQ(d->frequency.integer, 5'000'000'000);
}

// APN tunes the selected synthesiser whatever the RF flag says.
TEST_F(Frequency, ApnTunesTheSelectedChannelWithRfOff)
{
    // Path type 10 is APN. RF stays off and B is selected, so a call to B shows that neither the
    // flag nor a default channel decides.
    d->pathType = 10;
    Device_selectPhaseNoiseAlgBoardB(d);
    ZrFrequency f = hz(2'000'000'000);
    std::string debug = debugOf([&] { EXPECT_EQ(Device_setFrequencyOneChannel(d, &f), 0); });
    EXPECT_EQ(model_callsOf(fake_takeCalls(), "TOLV_IS_"), Calls{"TOLV_IS_setFrequency(B, 2000000000, 0)"});
    EXPECT_TRUE(has(debug, "SPECIAL CASE APN ************************\n   set B frequency 2.000000 [GHz]\n")) << debug;
}

// RF on: the controller's hook, 300 us, B then A, 100 us, board A selected.
TEST_F(Frequency, EnableRfSwitchesBThenA)
{
    // From here on waits enter the log as wait(microseconds), which lets their place between the
    // board calls be checked.
    boardFake_logWaits();
    Device_selectPhaseNoiseAlgBoardB(d);
    EXPECT_EQ(Device_enableRf(d), 0);
    // The controller comes first and its 300 us pass before a synthesiser is switched. With B
    // before A the selection ends on A without a further step.
    EXPECT_EQ(fake_takeCalls(), (Calls{"ZRCONT_enableRF()", "wait(300)", "TOLV_IS_2A_enableRf(B)",
                                       "TOLV_IS_2A_enableRf(A)", "wait(100)"}));
    EXPECT_EQ(d->rfOn, 1);
    EXPECT_EQ(d->selectedAlg, 0);
    EXPECT_EQ(d->currentSynth, d->synthA);
    EXPECT_EQ(Device_disableRf(d), 0);
    // Switching off runs the other way round: the synthesisers go first and the controller last,
    // and no waits are involved.
    EXPECT_EQ(fake_takeCalls(),
              (Calls{"TOLV_IS_2A_disableRf(B)", "TOLV_IS_2A_disableRf(A)", "ZRCONT_disableRF()"}));
    EXPECT_EQ(d->rfOn, 0);
}

// One RF flag for both LOs: the one-channel switches leave it alone.
TEST_F(Frequency, BothLoPredicatesReportTheOneRfFlag)
{
    // The empty first step checks the state before any switching. Over the seven steps the flag
    // reads 0, 0, 1, 1, 1, 0, 0: only the two-channel switches change it, so LO1 still reports 0
    // after its own enable.
    const std::function<void()> steps[] = {
        [] {},
        [&] { Device_enableTOLVLO1(d); },
        [&] { Device_enableRf(d); },
        [&] { Device_disableTOLVLO2(d); },
        [&] { Device_disableTOLVLO1(d); },
        [&] { Device_disableRf(d); },
        [&] { Device_enableTOLVLO2(d); },
    };
    for (const auto& step : steps) {
        step();
        EXPECT_EQ(Device_isTOLVLO1Enabled(d), d->rfOn);
        EXPECT_EQ(Device_isTOLVLO2Enabled(d), d->rfOn);
    }
    std::string debug = debugOf([&] {
        Device_enableTOLVLO2(d);
        Device_isTOLVLO1Enabled(d);
    });
    // The text is compared as a whole, with its wording as printed. The first two lines come from
    // the enable and the third from the query.
    EXPECT_EQ(debug, "program IS2 LO to stat on\nenableRf: IS B\nget IS1 LO stat\n");
}

// A channel's RF off: nothing on generation-4 synthesisers; on generation 3
// channel 2 is switched off and board B stays selected.
TEST_F(Frequency, DisableRfOneChannelByGeneration)
{
    // On the standard code the switch-off is accepted with 0 but has no effect, not even on the
    // selection.
    EXPECT_EQ(Device_disableRfOneChannel(d, 2), 0);
    EXPECT_EQ(fake_takeCalls(), Calls{});
    EXPECT_EQ(d->selectedAlg, 0);
    // The switch-on does work on this generation, and it returns to board A after switching B.
    EXPECT_EQ(Device_enableRfOneChannel(d, 2), 0);
    EXPECT_EQ(fake_takeCalls(), Calls{"TOLV_IS_2A_enableRf(B)"});
    EXPECT_EQ(d->selectedAlg, 0);

    std::string generation3 = model_codeWith(TOLV20G_CODE, 10, 'F');
    start(generation3.c_str());
    settle();
    EXPECT_EQ(Device_disableRfOneChannel(d, 2), 0);
    EXPECT_EQ(fake_takeCalls(), Calls{"TOLV_IS_2A_disableRf(B)"});
    // Unlike the switch-on, this leaves B selected, so operations on the current board that follow
    // would go to B.
    EXPECT_EQ(d->selectedAlg, 1);
    EXPECT_EQ(d->currentSynth, d->synthB);
    // Channel 3 does not exist: the answer is still 0, but no board is called.
    EXPECT_EQ(Device_disableRfOneChannel(d, 3), 0);
    EXPECT_EQ(fake_takeCalls(), Calls{});
}

// A client's offset: truncated, clamped to the int32 range, NaN 0.
TEST_F(Frequency, TheDebugOffsetIsClampedToInt32)
{
    // Truncation goes towards zero, so -2.7 becomes -2 and not -3. 1e12 lies above 2147483647 and
    // is cut to it; converting such a value or NaN to an integer without the clamp would be
    // undefined in C++.
    const std::pair<double, const char*> cases[] = {
        {1.9, "TOLV_IS_setFrequencyOffset(A, 1)"},
        {-2.7, "TOLV_IS_setFrequencyOffset(A, -2)"},
        {1e12, "TOLV_IS_setFrequencyOffset(A, 2147483647)"},
        {-1e12, "TOLV_IS_setFrequencyOffset(A, -2147483648)"},
        {std::nan(""), "TOLV_IS_setFrequencyOffset(A, 0)"},
        {INFINITY, "TOLV_IS_setFrequencyOffset(A, 2147483647)"},
    };
    for (const auto& [offset, call] : cases) {
        EXPECT_EQ(Device_setDebugOffset(d, offset), 0);
        EXPECT_EQ(fake_takeCalls(), Calls{call}) << offset;
    }
    // The first argument after the record picks the synthesiser: 2 is B, and 3 is accepted without
    // a call. That is why two calls leave one log entry.
    EXPECT_EQ(Device_setISFrequencyOffset(d, 2, -5), 0);
    EXPECT_EQ(Device_setISFrequencyOffset(d, 3, -5), 0);
    EXPECT_EQ(fake_takeCalls(), Calls{"TOLV_IS_setFrequencyOffset(B, -5)"});
}

// The phase-detector frequency's whole hertz; 0.0 for no record.
TEST_F(Frequency, ThePhaseDetectorFrequencyIsItsWholeHertz)
{
    // The fake hands out a pointer to this record, so it is static and stays valid. Its second
    // member is non-zero to show that the result leaves it out.
    static ZrFrequency pd{50'000'000, 0x8000000000000000ull};
    boardFake_setResult(TOLV_IS_getpdFrequency, &pd);
    EXPECT_EQ(Device_getPdFrequency(d), 50'000'000.0);
    // The cast gives the null the pointer type of the function's result.
    boardFake_setResult(TOLV_IS_getpdFrequency, static_cast<ZrFrequency*>(nullptr));
    EXPECT_EQ(Device_getPdFrequency(d), 0.0);
}

// ---- self test
struct SelfTest : Settled {
    // The base class prepares the device first; the bindings follow so that the log holds the
    // calls of the test. With waits logged, the blink pauses can be counted.
    void SetUp() override
    {
        Settled::SetUp();
        fake_bind(Device_enableLedReady);
        fake_bind(Device_disableLedReady);
        boardFake_logWaits();
    }
};

TEST_F(SelfTest, AFailingDigitiserGivesSixRunsAndFiveBlinks)
{
    boardFake_setResult(TOLV_ADFPGA_selftest, -1);
    EXPECT_EQ(initialSelftest(d), -1);
    Calls calls = fake_takeCalls();
    // A pause lies between two runs and none follows the last, so six runs give five pauses.
    EXPECT_EQ(model_callsOf(calls, "TOLV_ADFPGA_selftest").size(), 6u);
    // Synthesiser A is tested after a passing digitiser only, so it does not get a turn in any of
    // the six runs.
    EXPECT_EQ(model_callsOf(calls, "TOLV_IS_selftest").size(), 0u);
    EXPECT_EQ(model_callsOf(calls, "wait(500000)").size(), 5u);
    // One blink: on, half a second, off, the next run.
    EXPECT_TRUE(model_inOrder(calls, {"TOLV_ADFPGA_selftest()", "Device_disableLedReady()", "Device_enableLedReady()",
                                      "wait(500000)", "Device_disableLedReady()", "TOLV_ADFPGA_selftest()"}))
        << ::testing::PrintToString(calls);
    // After the last failure the LED stays off, and the failing code is kept in the record.
    EXPECT_EQ(calls.back(), "Device_disableLedReady()");
    EXPECT_EQ(d->selftestResult, -1);
}

TEST_F(SelfTest, ThePassingRunEndsTheStartUpTest)
{
    int runs = 0;
    // Runs 1 and 2 fail with -7 and run 3 passes, which makes two pauses. The cast gives the hook
    // the 16-bit type of the self test.
    boardFake_on(TOLV_ADFPGA_selftest, [&](DigitizerBoard*) { return int16_t(++runs < 3 ? -7 : 0); });
    EXPECT_EQ(initialSelftest(d), 0);
    Calls calls = fake_takeCalls();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(model_callsOf(calls, "wait(500000)").size(), 2u);
    // A pass ends the blinking with the LED lit.
    EXPECT_EQ(calls.back(), "Device_enableLedReady()");
}

// The first board that fails decides; synthesiser B takes no part.
TEST_F(SelfTest, TheDigitiserThenSynthesiserA)
{
    // B would answer -9. The result -3 and the log without a B entry show that B is not consulted.
    boardFake_on(TOLV_IS_selftest, [d = d](SynthBoard* s) { return int16_t(s == d->synthA ? -3 : -9); });
    EXPECT_EQ(Device_selftest(d), -3);
    EXPECT_EQ(fake_takeCalls(), (Calls{"TOLV_ADFPGA_selftest()", "TOLV_IS_selftest(A)", "Device_disableLedReady()"}));
    // 0x10005 is 65541; cut to 16 bits it leaves 5. That is still non-zero, so it counts as a
    // failure and synthesiser A is skipped.
    boardFake_setResult(TOLV_ADFPGA_selftest, 0x10005);  // the low 16 bits
    EXPECT_EQ(Device_selftest(d), 5);
    EXPECT_EQ(fake_takeCalls(), (Calls{"TOLV_ADFPGA_selftest()", "Device_disableLedReady()"}));
}

TEST_F(SelfTest, NoBoardsPassAndLightTheLed)
{
    // The device is started again without boards after the fixture's set-up, and the LED functions
    // are bound anew for it.
    start(NO_CODE);
    settle();
    fake_bind(Device_enableLedReady);
    fake_bind(Device_disableLedReady);
    // With nothing to test the first run passes at once, so the log has no pause and no LED
    // switch-off.
    EXPECT_EQ(initialSelftest(d), 0);
    EXPECT_EQ(fake_takeCalls(), Calls{"Device_enableLedReady()"});
}

// ---- status text
// On a fresh root: its code, and the firmware version of an installed
// firmware.
struct StatusText : Settled {
    // As a member, the root exists before SetUp runs and goes away after TearDown, so the code is
    // read while it is in place.
    TempRoot root;
    void SetUp() override
    {
        Settled::SetUp();
        device_config_readSN();
        // 0 stands for an installed firmware, which makes the version appear in the text. The
        // variable is global, so TearDown sets it back to -1 for the tests that follow.
        device_config_fwStatus = 0;
    }
    void TearDown() override
    {
        device_config_fwStatus = -1;
        Settled::TearDown();
    }
};

TEST_F(StatusText, TheStatusTextNamesDeviceAndBoards)
{
    boardFake_controllerTemperature = 35.0f;
    // Board B is selected beforehand so that the check for A after the call means something.
    Device_selectPhaseNoiseAlgBoardB(d);
    static char text[DEVICE_STATUS_TEXT_SIZE];
    EXPECT_EQ(Device_getDeviceStatus(d, text), 0);
    const std::string expected = " > device: MODEL 4500 (225-00A316G00-0001)\n     FW: 0.4.181\n     IP: 0.0.0.0\n"
                                 "     Controller Temperature: 35.0degC\n > Internal Self Test: 0 (0:ok)\n"
                                 "     ALG Board A: 0 (0:ok)\n     ALG Board B: 0 (0:ok)\n     FPGA Board: 0 (0:ok)\n";
    // Just the beginning is compared; what the text holds after the FPGA line is left open.
    EXPECT_EQ(std::string(text).substr(0, expected.size()), expected);
    EXPECT_EQ(d->selectedAlg, 0);
    // Building the text is not a plain read of stored values: it runs the self test and asks both
    // analog boards and the digitiser.
    EXPECT_TRUE(model_inOrder(fake_takeCalls(), {"ZRCONT_getTemperature()", "TOLV_ADFPGA_selftest()",
                                                 "TOLV_ALG_getDeviceStatus(A)", "TOLV_ALG_getDeviceStatus(B)",
                                                 "TOLV_ADFPGA_getDeviceStatus()"}));

    // A board's failure shows as its number.
    boardFake_on(TOLV_ALG_getDeviceStatus, [d = d](AnalogBoard* b) { return b == &d->algB ? -5 : 0; });
    // The "(0:ok)" is a fixed legend and stays behind a failing number too. A's line keeps its 0,
    // so the boards' results do not mix.
    Device_getDeviceStatus(d, text);
    EXPECT_TRUE(has(text, "     ALG Board A: 0 (0:ok)\n     ALG Board B: -5 (0:ok)\n")) << text;
}

// Through the bounded writer the text is cut, NUL-terminated inside the
// buffer, nothing written behind it.
TEST_F(StatusText, TheStatusTextIsCutAtTheBuffer)
{
    // The uncut text serves as the reference for the shortened ones.
    static char whole[DEVICE_STATUS_TEXT_SIZE];
    device_writeStatusText(d, whole, DEVICE_STATUS_TEXT_SIZE);
    // Size 1 has room for the terminator alone and gives an empty text; size 20 gives 19
    // characters and size 200 gives 199.
    for (int size : {1, 20, 200}) {
        // The 16 extra '#' characters behind the stated size act as a guard: a write past the end
        // would change them.
        std::vector<char> buffer(size_t(size) + 16, '#');
        EXPECT_EQ(device_writeStatusText(d, buffer.data(), size), 0);
        // The search is bounded by the size. A missing terminator would give the full size here
        // instead of one less, and fail the next check.
        const size_t length = strnlen(buffer.data(), size_t(size));
        EXPECT_EQ(length, size_t(size - 1)) << size;
        EXPECT_EQ(std::string(buffer.data() + size, 16), std::string(16, '#')) << size;
        // The shortened text has to be an exact beginning of the full one.
        EXPECT_EQ(std::string(buffer.data()), std::string(whole).substr(0, length));
    }
}

// ---- VCO calibration
struct VcoCalibration : Settled {
    // The calibration runs in a thread of its own that uses the device. It is released from the
    // latch and waited for before the base class takes the device down, also when a test broke off
    // early with the thread still held.
    void TearDown() override
    {
        EXPECT_TRUE(boardFake_vcoRelease());
        EXPECT_TRUE(test_waitUntil([&] { return Device_isVcoCalibrationRunning(d) == 0; }));
        Settled::TearDown();
    }
};

// A second start while one runs is refused and cancels a stop made in
// between; the progress reads truncated; the end leaves 100 and success.
TEST_F(VcoCalibration, StartStopAndProgress)
{
    // The hold has to be set before the start. It stops the fake calibration at a latch, so the
    // running state can be examined without a race.
    boardFake_vco.hold = true;
    EXPECT_EQ(Device_createVcoCalibration(d), 0);
    // An assertion that ends the test, because without a thread at the latch the following checks
    // would depend on timing.
    ASSERT_TRUE(boardFake_vcoWaitAtLatch());
    EXPECT_EQ(Device_isVcoCalibrationRunning(d), 1);
    EXPECT_EQ(Device_isVcoCalibrationSuccessful(d), 0);
    EXPECT_EQ(Device_getVcoCalibrationCompletion(d), 37.0);
    EXPECT_EQ(Device_stopVcoCalibration(d), 0);
    EXPECT_EQ(d->vcoCalibration.stopRequested, 1);
    // The refused start answers -1 but still takes back the stop request. The run therefore goes
    // on to 100 and success below.
    EXPECT_EQ(Device_createVcoCalibration(d), -1);
    EXPECT_EQ(d->vcoCalibration.stopRequested, 0);
    ASSERT_TRUE(boardFake_vcoRelease());
    // The end is reached in the other thread, so progress and success are read after the running
    // flag has dropped.
    ASSERT_TRUE(test_waitUntil([&] { return Device_isVcoCalibrationRunning(d) == 0; }));
    EXPECT_EQ(Device_getVcoCalibrationCompletion(d), 100.0);
    EXPECT_EQ(Device_isVcoCalibrationSuccessful(d), 1);
    // The thread switched RF on itself, and calibrated synthesiser A.
    Calls calls = fake_takeCalls();
    EXPECT_TRUE(model_inOrder(calls, {"ZRCONT_enableRF()", "TOLV_IS_2A_enableRf(A)", "TOLV_IS_createVcoCalibration(A, ptr)"}))
        << ::testing::PrintToString(calls);
    EXPECT_EQ(d->rfOn, 1);
}

// A stop request the board honours ends the run without success.
TEST_F(VcoCalibration, AHonouredStopEndsWithoutSuccess)
{
    boardFake_vco.hold = true;
    ASSERT_EQ(Device_createVcoCalibration(d), 0);
    ASSERT_TRUE(boardFake_vcoWaitAtLatch());
    // No second start follows here, so the request is still standing when the board goes on from
    // the latch.
    Device_stopVcoCalibration(d);
    ASSERT_TRUE(boardFake_vcoRelease());
    ASSERT_TRUE(test_waitUntil([&] { return Device_isVcoCalibrationRunning(d) == 0; }));
    EXPECT_EQ(Device_isVcoCalibrationSuccessful(d), 0);
    // The request is cleared with the end of the run; if it stayed, it would also stop the new
    // start below.
    EXPECT_EQ(d->vcoCalibration.stopRequested, 0);
    EXPECT_EQ(Device_createVcoCalibration(d), 0);
}

// While the calibration runs nothing plans a synthesiser frequency: -221
// before any board call; queries and RF switching still go through.
TEST_F(VcoCalibration, NoPlanningWhileItRuns)
{
    boardFake_vco.hold = true;
    ASSERT_EQ(Device_createVcoCalibration(d), 0);
    ASSERT_TRUE(boardFake_vcoWaitAtLatch());
    // By the time the thread waits at the latch, its own RF and calibration calls are in the log.
    // Dropping them here lets the later check demand an empty log.
    fake_takeCalls();
    // The stored 5 GHz differs from the requested 7 GHz, so a refused setter that still stored its
    // frequency would be noticed.
    d->frequency = hz(5'000'000'000);
    ZrFrequency f = hz(7'000'000'000);
    std::vector<NamedCall> refused = frequencySetters(d, &f);
    // These calls also touch the synthesiser frequency but do not belong to the shared list, which
    // the test without boards uses too.
    refused.insert(refused.end(), {
        {"setFrequencyFixed", [&] { return Device_setFrequencyFixed(d, &f); }},
        {"setTOLVLO1Frequency", [&] { return Device_setTOLVLO1Frequency(d, 2e9); }},
        {"setTOLVDownconversionFrequency", [&] { return Device_setTOLVDownconversionFrequency(d, 2e9); }},
        {"getPhaseNoiseDUTFrequency", [&] {
             double duty = 1, rate = 0;
             return Device_getPhaseNoiseDUTFrequency(d, 5e9, &duty, &rate);
         }},
    });
    // The integer -221 converts to double exactly, so comparing for equality is sound here.
    for (const auto& [name, call] : refused)
        EXPECT_EQ(call(), -221.0) << name;
    EXPECT_EQ(fake_takeCalls(), Calls{});
    EXPECT_EQ(d->frequency.integer, 5'000'000'000);
    // Switching RF off is let through and does not end the calibration.
    EXPECT_EQ(Device_disableRf(d), 0);
    EXPECT_EQ(Device_isVcoCalibrationRunning(d), 1);

    ASSERT_TRUE(boardFake_vcoRelease());
    ASSERT_TRUE(test_waitUntil([&] { return Device_isVcoCalibrationRunning(d) == 0; }));
    // The same calls succeed once the run is over, so the refusal depends on the run and leaves
    // nothing behind.
    EXPECT_EQ(Device_setFrequency(d, &f), 0);
    EXPECT_EQ(Device_setTOLVLO1Frequency(d, 2e9), 0);
    EXPECT_FALSE(model_callsOf(fake_takeCalls(), "TOLV_ALG_setFrequency").empty());
}

// A board that cannot calibrate (generation 3) ends the run: a new start
// is taken.
TEST_F(VcoCalibration, ABoardThatCannotCalibrateEndsTheRun)
{
    std::string generation3 = model_codeWith(TOLV20G_CODE, 10, 'F');
    start(generation3.c_str());
    settle();
    // The start itself is accepted with 0. That the board cannot calibrate shows later, as an
    // ended run without success.
    EXPECT_EQ(Device_createVcoCalibration(d), 0);
    ASSERT_TRUE(test_waitUntil([&] { return Device_isVcoCalibrationRunning(d) == 0; }));
    EXPECT_EQ(Device_isVcoCalibrationSuccessful(d), 0);
    // A run that was still marked as running would give -1 here, as in StartStopAndProgress.
    EXPECT_EQ(Device_createVcoCalibration(d), 0);
    ASSERT_TRUE(test_waitUntil([&] { return Device_isVcoCalibrationRunning(d) == 0; }));
}

TEST_F(VcoCalibration, NoSynthesiserNoRun)
{
    start(NO_CODE);
    settle();
    // A missing synthesiser is reported at the start itself, and the running flag stays 0, so
    // there is nothing to wait for.
    EXPECT_EQ(Device_createVcoCalibration(d), -241);
    EXPECT_EQ(d->vcoCalibration.running, 0);
    // A stop with no run is answered with 0 and leaves no request behind that a later start would
    // meet.
    EXPECT_EQ(Device_stopVcoCalibration(d), 0);
    EXPECT_EQ(d->vcoCalibration.stopRequested, 0);
}

// ---- a code that names no synthesiser and no analog board
// Every operation runs without a board call on a record no init has run
// on: the setters still store the frequency and answer 0, the getters 0.
TEST_F(Frequency, ACodeWithoutBoardsCallsNoSynthesiser)
{
    start(NO_CODE);
    settle();
    ZrFrequency f = hz(3'000'000'000);
    // RF is switched on first because the setters skip the synthesisers when it is off, and the
    // test would then pass for the wrong reason. The controller is called even without boards.
    Device_enableRf(d);
    EXPECT_EQ(fake_takeCalls(), (Calls{"ZRCONT_enableRF()"}));
    std::vector<NamedCall> operations = frequencySetters(d, &f);
    // Setting the divider is the exception among these: it answers -241, which its lambda turns
    // into 0 to fit the common check.
    operations.insert(operations.end(), {
        {"enableRfOneChannel", [&] { return Device_enableRfOneChannel(d, 2); }},
        {"disableRfOneChannel", [&] { return Device_disableRfOneChannel(d, 2); }},
        {"muteTOLVISOneChannel", [&] { return Device_muteTOLVISOneChannel(d); }},
        {"setTOLVDownconversionFrequency", [&] { return Device_setTOLVDownconversionFrequency(d, 1e9); }},
        {"setFN_DIAG", [&] { return Device_setFN_DIAG(d, 1.0); }},
        {"enableTOLVDownconversionMode", [&] { return Device_enableTOLVDownconversionMode(d); }},
        {"disableTOLVDownconversionMode", [&] { return Device_disableTOLVDownconversionMode(d); }},
        {"getTOLVDownconversionFrequency", [&] { return Device_getTOLVDownconversionFrequency(d); }},
        {"getTOLVDownconversionMeasurementFrequency",
         [&] { return Device_getTOLVDownconversionMeasurementFrequency(d); }},
        {"isTOLVDownconversionMode", [&] { return Device_isTOLVDownconversionMode(d); }},
        {"getPdFrequency", [&] { return Device_getPdFrequency(d); }},
        {"disableRf", [&] { return Device_disableRf(d); }},
        {"setMuxDivider", [&] { return Device_setMuxDivider(d, 4) == -241 ? 0 : 1; }},
        {"configPulse", [&] { return Device_configPulse(d); }},
        {"setDivThresFrequency", [&] { return Device_setDivThresFrequency(d, 1000); }},
    });
    for (const auto& [name, call] : operations) {
        EXPECT_EQ(call(), 0.0) << name;
        Calls calls = fake_takeCalls();
        // Just synthesiser and analog board calls are ruled out; calls to the controller, such as
        // the IO update, may still occur.
        EXPECT_TRUE(model_callsOf(calls, "TOLV_IS_").empty()) << name << ::testing::PrintToString(calls);
        EXPECT_TRUE(model_callsOf(calls, "TOLV_ALG_").empty()) << name << ::testing::PrintToString(calls);
    }
    // The frequency was stored by the setters although there was no board to receive it, and the
    // operations after them left it unchanged.
    EXPECT_EQ(d->frequency.integer, 3'000'000'000);
}

}  // namespace
