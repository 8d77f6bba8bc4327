// CALCulate on the tree kit: the trace forms with the blocks they send,
// the node guards, the spot, value and measured-value rows, the waits and
// the journal of the rows that are no settings.
#include <gmock/gmock.h>

#include <string>

#include "measure/automeasure_table.h"
#include "remote/scpi/state_reporter.h"
#include "scpi_tree/scpi_tree.h"
#include "tests/support/tree_kit.h"

namespace {

using namespace std::string_literals;
using P = Profile;

// {1.0, 2.0, 3.0} as little-endian floats behind its header.
const std::string threeValues = "#212\0\0\x80\x3f\0\0\0\x40\0\0\x40\x40"s;

// Hands the engine fake the same three values that threeValues spells out as bytes. It is a plain
// function so that several rows can name it as their script.
void scriptThree()
{
    fake_setTrace(Automeasure_getPnSpectrumData, {1.0f, 2.0f, 3.0f});
}

// sent is a std::string because a block contains zero bytes, at which a C string would end; for
// the same reason the binary literals need the s suffix. script is a plain function pointer, so a
// lambda in a row cannot capture anything. It comes last with a null default, and rows that need
// no prepared engine leave it out.
struct SendCase {
    const char* units;
    Profile profile;
    const char* errors;
    const char* calls;
    std::string sent;
    void (*script)() = nullptr;
};

TEST_F(TreeKit, TraceRowsSendTheEngineArray)
{
    // A block starts with '#', one digit for the number of length digits, then the length in
    // bytes. Three floats are 12 bytes, hence "#212"; one float gives "#14" and an empty array
    // "#10". An empty sent column therefore differs from "#10": nothing went out at all. The calls
    // column shows where a unit was refused: "FREQ? 5" fails before the engine is asked, while
    // "PN? 9" asks it and then finds nothing to send.
    const SendCase cases[] = {
        // A loose trace sends in any form and whatever follows it.
        {"CALC:PN:TRAC:NOIS?", P::Analyser, "", "Automeasure_getPnSpectrumData(ptr)", threeValues, scriptThree},
        {"CALC:PN:TRAC:NOIS", P::Analyser, "", "Automeasure_getPnSpectrumData(ptr)", threeValues, scriptThree},
        {"CALC:PN:TRAC:NOIS? 5", P::Analyser, "", "Automeasure_getPnSpectrumData(ptr)", threeValues, scriptThree},
        // A plain trace takes no parameter; an empty array is "#10".
        {"CALC:PN:TRAC:FREQ? 5", P::Analyser, "-108", "", ""},
        {"CALC:PN:TRAC:FREQ?", P::Analyser, "", "Automeasure_getPnSpectrumFreq(ptr)", "#10"},
        {"CALC:AN:TRAC:SPUR:FREQ", P::Analyser, "", "Automeasure_getSpurFreq(ptr)", "#10"},
        // Query traces; the spectrum is selector 0.
        {"CALC:SPEC:TRAC:SPEC?", P::Analyser, "", "Automeasure_getSPECSpectrum(ptr, 0)", "#10"},
        {"CALC:SPEC:TRAC:SPEC", P::Analyser, "-113", "", ""},
        {"CALC:PN:TRAC:FUNC:AVAR:TAU", P::Analyser, "-113", "", ""},
        {"CALC:VCO:TRAC:KVCO? 1", P::Analyser, "-108", "", ""},
        // The indexed trace: no integer, or nothing to send, is -224.
        {"CALC:VCO:TRAC:PN? X", P::Analyser, "-224", "", ""},
        {"CALC:VCO:TRAC:PN? 9", P::Analyser, "-224", "Automeasure_getVcoPnOffset(ptr, 9)", ""},
        {"CALC:VCO:TRAC:PN?", P::Analyser, "-109", "", ""},
        {"CALC:VCO:TRAC:PN? 2", P::Analyser, "", "Automeasure_getVcoPnOffset(ptr, 2)", "#14\0\0\x80\x3f"s,
         [] { fake_setTrace(Automeasure_getVcoPnOffset, {1.0f}); }},
        // Unbound, or a getter that fails: nothing goes out.
        {"CALC:PN:TRAC:NOIS?", P::None, "-113", "", ""},
        {"CALC:PN:TRAC:NOIS?", P::Analyser, "-200", "Automeasure_getPnSpectrumData(ptr)", "",
         [] { fake_setResult(Automeasure_getPnSpectrumData, -200); }},
        // A length with no array behind it is not read.
        {"CALC:PN:TRAC:IMAG?", P::Analyser, "-200", "Automeasure_getPnSpectrumImagData(ptr)", "",
         [] { fake_setResult(Automeasure_getPnSpectrumImagData, 12); }},
    };
    for (const SendCase& c : cases) {
        // GoogleTest has already run SetUp once for the whole test. Running it and TearDown again
        // around each row keeps scripted results and queued errors of one row out of the next, so
        // both must bear being repeated.
        SetUp();
        bind(c.profile);
        if (c.script)
            c.script();
        SCOPED_TRACE(c.units);
        // The array leaves as a block and not as answer text, so the message answer is empty even
        // where the row succeeds.
        EXPECT_EQ(message(c.units), "");
        EXPECT_EQ(errors(), c.errors);
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(blockSent(), c.sent);
        // Holds for the form without '?' too: sending a trace changes no setting.
        EXPECT_EQ(journal(), "");
        TearDown();
    }
}

TEST_F(TreeKit, CalculateGuards)
{
    // After the profile a row lists the answer, the errors and the engine calls; the last two
    // texts are the journal and the stored header path. The path shows how far the walk came. A
    // refusal by mode happens inside the node and leaves "CALC:FN:", whereas a missing engine
    // function makes the node itself unknown and leaves "CALC:".
    const TreeCase cases[] = {
        // FN answers only in its own mode, and asks no trace outside it.
        {"CALC:FN:TRAC:NOIS?", P::Analyser, "", "-191", "Automeasure_config_getMeasurementMode()", "", "", "CALC:FN:"},
        {"CALC:FN:PREL:AVER?", P::Analyser, "4", "",
         "Automeasure_config_getMeasurementMode() Automeasure_getPreliminaryAverageCount()", "", "", "CALC:FN:PREL:",
         [] {
             // Mode 7 opens the FN branch. The call list pins the order: the mode is asked first,
             // and the counter is read only after it fits.
             fake_setResult(Automeasure_config_getMeasurementMode, 7);
             fake_setResult(Automeasure_getPreliminaryAverageCount, 4);
         }},
        {"CALC:FN:TRAC:NOIS?", P::Analyser, "", "-113", "", "", "", "CALC:",
         [] { Automeasure_config_getMeasurementMode = nullptr; }},
        // BB is not built in the engine.
        {"CALC:BB:TRAC:NOIS?", P::Analyser, "", "-190", "", "", "", "CALC:BB:TRAC:"},
        {"CALC:BB:PREL:AVER", P::Analyser, "", "-190", "", "", "", "CALC:BB:PREL:"},
        // AN exists only while its trace does: nothing of it in the stored path.
        {"CALC:AN:TRAC:NOIS?", P::Analyser, "", "-113", "", "", "", "CALC:",
         [] { Automeasure_getAnSpectrumData = nullptr; }},
        {"CALC:BB:TRAC:NOIS?", P::Analyser, "", "-113", "", "", "", "CALC:",
         [] { Automeasure_getAnSpectrumData = nullptr; }},
        {"CALC:AN:PREL:CORR?", P::Analyser, "3", "", "Automeasure_getPreliminaryCorrelationCount()", "", "",
         "CALC:AN:PREL:", [] { fake_setResult(Automeasure_getPreliminaryCorrelationCount, 3); }},
        {"CALC:AN:PREL:CORR", P::Analyser, "", "-113", "", "", "", "CALC:AN:PREL:"},
        {"CALC", P::Analyser, "", "-113", "", "", "", ""},
    };
    for (const TreeCase& c : cases)
        check(c);

    // Rows above set two engine pointers to null, so the checks from here on need a fresh start
    // before they script those functions.
    SetUp();
    bind(Profile::Analyser);
    fake_setResult(Automeasure_config_getMeasurementMode, 7);
    fake_setTrace(Automeasure_getFnSpectrumData, {1.0f, 2.0f, 3.0f});
    // The counterpart to the refused row: with the right mode the same header sends its array.
    EXPECT_EQ(unit("CALC:FN:TRAC:NOIS?"), "");
    EXPECT_EQ(blockSent(), threeValues);
    EXPECT_EQ(errors(), "");
    // The debug line gives the header without its '?', so query and command form read alike. Both
    // attempts also queue their -190, as the next check shows.
    EXPECT_THAT(debugLines("CALC:BB:TRAC:NOIS?"), testing::HasSubstr("CALC:BB:TRAC:NOIS -> not yet implemented\n"));
    EXPECT_THAT(debugLines("CALC:BB:TRAC:FREQ"), testing::HasSubstr("CALC:BB:TRAC:FREQ -> not yet implemented\n"));
    EXPECT_EQ(errors(), "-190,-190");

    // The texts a client reads.
    fake_setResult(Automeasure_config_getMeasurementMode, 0);
    // The two refused units add nothing to the answer, not even a separator. What remains are the
    // two error queries, oldest error first and joined by ';'.
    EXPECT_EQ(message("CALC:FN:TRAC:NOIS?;:CALC:BB:TRAC:NOIS?;:SYST:ERR?;:SYST:ERR?"),
              "-191,\"Command not available in this measurement mode\";-190,\"Command not yet implemented\"");
}

TEST_F(TreeKit, SpotValueAndMeasuredRows)
{
    // Numbers are written with nine decimals, so -120.5 reads "-120.500000000". The jitter needs
    // the exponent form: 1.23456789e-12 would be all zeros with nine decimals. Two orders of calls
    // matter here. A spot query with a parameter moves the offset before it reads, and when the
    // move fails with -222 the value is not read. The measured values select configuration 0
    // before the form is checked, so "FREQ MAX" records that call although it ends in -113.
    const TreeCase cases[] = {
        // The spot offset moves to the parameter, then the value there is read.
        {"CALC:PN:TRAC:SPOT? 10000", P::Analyser, "-120.500000000", "",
         "Automeasure_configPN_setSpotFrequency(10000) Automeasure_getPnSpotSpectrumData()", "", "", "CALC:PN:TRAC:",
         [] { fake_setResult(Automeasure_getPnSpotSpectrumData, -120.5); }},
        {"CALC:PN:TRAC:SPOT?", P::Analyser, "-120.500000000", "", "Automeasure_getPnSpotSpectrumData()", "", "",
         "CALC:PN:TRAC:", [] { fake_setResult(Automeasure_getPnSpotSpectrumData, -120.5); }},
        {"CALC:PN:TRAC:SPOT? 1,2", P::Analyser, "", "-108", "", "", "", "CALC:PN:TRAC:"},
        {"CALC:PN:TRAC:SPOT? abc", P::Analyser, "", "-224", "", "", "", "CALC:PN:TRAC:"},
        {"CALC:AN:TRAC:SPOT? 100", P::Analyser, "", "-222", "Automeasure_configAN_setSpotFrequency(100)", "", "",
         "CALC:AN:TRAC:", [] { fake_setResult(Automeasure_configAN_setSpotFrequency, -222); }},
        {"CALC:PN:TRAC:SPOT 5", P::Analyser, "", "-113", "", "", "", "CALC:PN:TRAC:"},
        // Measured values select the mode-independent configuration in either form.
        {"CALC:FREQ?", P::Analyser, "1000000000.000000000", "",
         "Automeasure_config_selectConfiguration(0) Automeasure_config_getFrequency()", "", "", "CALC:",
         [] { fake_setResult(Automeasure_config_getFrequency, 1e9); }},
        {"CALC:FREQ MAX", P::Analyser, "", "-113", "Automeasure_config_selectConfiguration(0)", "", "", "CALC:"},
        {"CALC:POW:RAW?", P::Analyser, "-3.500000000", "",
         "Automeasure_config_selectConfiguration(0) Automeasure_config_getPowerRaw()", "", "", "CALC:POW:",
         [] { fake_setResult(Automeasure_config_getPowerRaw, -3.5); }},
        {"CALC:FREQ:RAW? MIN", P::Analyser, "", "-113", "Automeasure_config_selectConfiguration(0)", "", "",
         "CALC:FREQ:"},
        // Jitter in NR3 form (seconds); the integral as every number row.
        {"CALC:PN:TRAC:FUNC:JITT?", P::Analyser, "1.234567890e-12", "", "Automeasure_getFunctionJitter()", "", "",
         "CALC:PN:TRAC:FUNC:", [] { fake_setResult(Automeasure_getFunctionJitter, 1.23456789e-12); }},
        {"CALC:PN:TRAC:FUNC:JITT? MAX", P::Analyser, "", "-113", "", "", "", "CALC:PN:TRAC:FUNC:"},
        {"CALC:PN:TRAC:FUNC:JITT 1", P::Analyser, "", "-113", "", "", "", "CALC:PN:TRAC:FUNC:"},
        {"CALC:PN:TRAC:FUNC:INT?", P::Analyser, "0.012500000", "", "Automeasure_getFunctionIntegral()", "", "",
         "CALC:PN:TRAC:FUNC:", [] { fake_setResult(Automeasure_getFunctionIntegral, 0.0125); }},
        // The Allan variance is computed by a setting without parameter.
        {"CALC:PN:TRAC:FUNC:AVAR", P::Analyser, "", "", "Automeasure_calculateAVariance()", "",
         ":CALC:PN:TRAC:FUNC:AVAR", "CALC:PN:TRAC:FUNC:"},
        {"CALC:PN:TRAC:FUNC:AVAR?", P::Analyser, "", "-113", "", "", "", "CALC:PN:TRAC:FUNC:"},
        // Counters and the test-set results.
        {"CALC:VCO:ITER?", P::Analyser, "12", "", "Automeasure_getVCOIteration()", "", "", "CALC:VCO:",
         [] { fake_setResult(Automeasure_getVCOIteration, 12); }},
        {"CALC:SPEC:ITER?", P::Analyser, "3", "", "Automeasure_getSPECIteration()", "", "", "CALC:SPEC:",
         [] { fake_setResult(Automeasure_getSPECIteration, 3); }},
        {"CALC:SPEC:ITER 3", P::Analyser, "", "-113", "", "", "", "CALC:SPEC:"},
        {"CALC:PN:PREL:AVER? 1", P::Analyser, "", "-108", "", "", "", "CALC:PN:PREL:"},
        {"CALC:PN:TEST?", P::Analyser, "-150.1234,-160.0000", "", "Automeasure_getTestSet(ptr)", "", "", "CALC:PN:",
         [] { fake_setText(Automeasure_getTestSet, "-150.1234,-160.0000"); }},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// The third argument of unit() is the size of the answer buffer, here 300 bytes with the
// terminator counted in.
TEST_F(TreeKit, TestSetResultsAreBoundedByTheAnswer)
{
    bind(Profile::Analyser);
    fake_setText(Automeasure_getTestSet, std::string(600, '9'));
    // A text of 600 characters does not fit; the client gets -400 and no shortened result.
    EXPECT_EQ(unit("CALC:PN:TEST?", nullptr, 300), "");
    EXPECT_EQ(errors(), "-400");
    // The longest text that fits: 299 characters and the terminator fill the 300 bytes exactly.
    fake_setText(Automeasure_getTestSet, std::string(299, '9'));
    EXPECT_EQ(unit("CALC:PN:TEST?", nullptr, 300), std::string(299, '9'));
    // A failing getter passes its own code on, and no answer text goes with it.
    fake_setResult(Automeasure_getTestSet, -200);
    EXPECT_EQ(unit("CALC:PN:TEST?"), "");
    EXPECT_EQ(errors(), "-200");
}

TEST_F(TreeKit, WaitRows)
{
    // The first engine argument is 1 for ALL and otherwise 0; in the AVER rows the second is the
    // count, so "20" gives (0, 20). A second parameter above zero selects the timed function and
    // is handed on as its last argument. With 0 or an unreadable one the untimed function is
    // called, and "ALL,abc" falls back to (0, 0) as a whole. The VCO and SPEC waits take no count:
    // "20" and the unknown word FOO both give 0 without an error.
    const TreeCase cases[] = {
        {"CALC:WAIT:AVER? ALL", P::Analyser, "", "", "Automeasure_waitForMeasurement(1, 0)", "", "", "CALC:WAIT:"},
        {"CALC:WAIT:AVER ALL,100", P::Analyser, "", "", "Automeasure_timedWaitForMeasurement(1, 0, 100)", "", "",
         "CALC:WAIT:"},
        {"CALC:WAIT:AVER? 20", P::Analyser, "", "", "Automeasure_waitForMeasurement(0, 20)", "", "", "CALC:WAIT:"},
        {"CALC:WAIT:AVER? 20,5", P::Analyser, "", "", "Automeasure_timedWaitForMeasurement(0, 20, 5)", "", "",
         "CALC:WAIT:"},
        {"CALC:WAIT:AVER? ALL,abc", P::Analyser, "", "", "Automeasure_waitForMeasurement(0, 0)", "", "",
         "CALC:WAIT:"},
        {"CALC:WAIT:AVER? NEXT,0", P::Analyser, "", "", "Automeasure_waitForMeasurement(0, 0)", "", "", "CALC:WAIT:"},
        {"CALC:WAIT:AVER?", P::Analyser, "", "", "Automeasure_waitForMeasurement(0, 0)", "", "", "CALC:WAIT:"},
        {"CALC:VCO:WAIT? FOO", P::Analyser, "", "", "Automeasure_waitForVCOMeasurement(0)", "", "", "CALC:VCO:"},
        {"CALC:VCO:WAIT? 20", P::Analyser, "", "", "Automeasure_waitForVCOMeasurement(0)", "", "", "CALC:VCO:"},
        {"CALC:SPEC:WAIT NEXT,5", P::Analyser, "", "", "Automeasure_timedWaitForSPECMeasurement(0, 5)", "", "",
         "CALC:SPEC:"},
        {"CALC:SPEC:WAIT ALL", P::Analyser, "", "", "Automeasure_waitForSPECMeasurement(1)", "", "", "CALC:SPEC:"},
        // The time-out is the measurement code -(6 * 65536 + 200).
        {"CALC:WAIT:AVER ALL,100", P::Analyser, "", "-393416", "Automeasure_timedWaitForMeasurement(1, 0, 100)", "",
         "", "CALC:WAIT:", [] { fake_setResult(Automeasure_timedWaitForMeasurement, -393416); }},
        // The header ends at the wait node.
        {"CALC:WAIT", P::Analyser, "", "-113", "", "", "", "CALC:"},
        {"CALC:WAIT:AVER:FOO", P::Analyser, "", "-113", "", "", "", "CALC:WAIT:AVER:"},
        {"CALC:WAIT:AVER? ALL", P::None, "", "-113", "", "", "", "CALC:WAIT:"},
    };
    for (const TreeCase& c : cases)
        check(c);

    // The table compares codes only. This part repeats the time-out to check the text, and
    // therefore pops the entry straight from the context's queue.
    SetUp();
    bind(Profile::Analyser);
    // The engine's result is the packed code itself, and it has to reach the queue unchanged for
    // the sub-text to be found.
    fake_setResult(Automeasure_timedWaitForMeasurement, -393416);
    unit("CALC:WAIT:AVER ALL,100");
    int code = 0;
    char text[160];
    int length = 0;
    scpi_popErrorQueue(&context.errorQueue, &code, text, sizeof text, &length);
    EXPECT_STREQ(text, "-393416,\"Execution error;Timeout\"");
}

// Rows that act in either form are no settings: a read-back of the journal
// would wait, search or send again.
TEST_F(TreeKit, ActionsThatAreNoSettingsStayOutOfTheJournal)
{
    bind(Profile::Analyser);
    // The leading colon sends each following unit back to the root. Without it the header would
    // continue from the path the previous unit stored, such as "CALC:WAIT:".
    message("CALC:WAIT:AVER ALL;:CALC:PN:TRAC:NOIS;:CALC:PN:TRAC:SPUR:FREQ;:CALC:SPEC:WAIT;:CALC:VCO:WAIT NEXT");
    blockSent();
    // Checked before the journal, because a refused unit would leave the journal empty as well and
    // prove nothing.
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(journal(), "");
    // The contrast: this command counts as a setting and is recorded with its full path from the
    // root. It also shows that the journal was recording while the units above left it empty.
    message("CALC:PN:TRAC:FUNC:AVAR");
    EXPECT_EQ(journal(), ":CALC:PN:TRAC:FUNC:AVAR");
}

}  // namespace
