// CONFigure and MEASure on the tree kit: the device integer rows with and
// without the bound test, the enumerations, the setting-only shortcuts that
// clamp nothing, and the raw sampling block.
#include <gmock/gmock.h>

#include <string>

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "scpi_tree/scpi_tree.h"
#include "tests/support/tree_kit.h"

namespace {

using namespace std::string_literals;
using P = Profile;

// Each row gives the units to send, the profile that decides which device slots are bound, and
// what must come of it, with an optional script that changes the fakes before the units run. The
// calls column lists the device calls in order, so it also shows what was not called: CHAN? 1 is
// -108 with no call, the parameter count being checked before the getter. A setting the device
// refuses stays out of the journal: DIV 4 reaches the device, gets -224 back and leaves the
// journal column empty.
TEST_F(TreeKit, ConfigureNoiseRows)
{
    // CHAN 2;CHAN? relies on the stored path: the first unit leaves CONF:NOIS: behind, so the bare
    // CHAN? is found there, and the journal takes the setting but not the query. BOAR? asks the
    // predicates in turn and stops at a yes, so A costs one call; when neither says yes there is
    // no word to answer and it is -113. VERS? under All works the same way, 1A first, then 1B.
    // GAIN:LIST? accepts a parameter without using it, and under None gives an empty answer with
    // no error.
    const TreeCase cases[] = {
        // Without the bound test an unbound slot runs the table's default (0);
        // an empty slot is no row.
        {"CONF:NOIS:FILT?", P::Analyser, "0", "", "", "", "", "CONF:NOIS:"},
        {"CONF:NOIS:FILT 3", P::Analyser, "", "", "", "", ":CONF:NOIS:FILT", "CONF:NOIS:"},
        {"CONF:NOIS:FILT?", P::Analyser, "", "-113", "", "", "", "CONF:NOIS:",
         [] { Device_getPhaseNoiseFilter = nullptr; }},
        // With the bound test an unbound slot is -113.
        {"CONF:NOIS:DEL?", P::Analyser, "", "-113", "", "", "", "CONF:NOIS:"},
        {"CONF:NOIS:CHAN 2;CHAN?", P::Analyser, "2", "",
         "Device_setPhaseNoiseChannels(2) Device_getPhaseNoiseChannels()", "", ":CONF:NOIS:CHAN", "CONF:NOIS:",
         [] { fake_setResult(Device_getPhaseNoiseChannels, 2); }},
        {"CONF:NOIS:CHAN? 1", P::Analyser, "", "-108", "", "", "", "CONF:NOIS:"},
        {"CONF:NOIS:DIV 4", P::Analyser, "", "-224", "Device_setPhaseNoiseDivider(4)", "", "", "CONF:NOIS:",
         [] { fake_setResult(Device_setPhaseNoiseDivider, -224); }},
        // The gain's result is not used; its list is a child.
        {"CONF:NOIS:GAIN 20", P::Analyser, "", "", "Device_setLnaGain(20)", "", ":CONF:NOIS:GAIN", "CONF:NOIS:",
         [] { fake_setResult(Device_setLnaGain, -241); }},
        {"CONF:NOIS:GAIN:LIST?", P::Analyser, "0,10,20,30,40,50", "", "Device_getLnaGainList(ptr)", "", "",
         "CONF:NOIS:GAIN:", [] { fake_setText(Device_getLnaGainList, "0,10,20,30,40,50"); }},
        {"CONF:NOIS:GAIN:LIST? 7", P::Analyser, "0", "", "Device_getLnaGainList(ptr)", "", "", "CONF:NOIS:GAIN:",
         [] { fake_setText(Device_getLnaGainList, "0"); }},
        {"CONF:NOIS:GAIN:LIST?", P::None, "", "", "", "", "", "CONF:NOIS:GAIN:"},
        {"CONF:NOIS:FS?", P::Analyser, "100000000", "", "Device_getBaseSampleFrequency()", "", "", "CONF:NOIS:",
         [] { fake_setResult(Device_getBaseSampleFrequency, 100000000u); }},
        {"CONF:NOIS:FS 1", P::Analyser, "", "-113", "", "", "", "CONF:NOIS:"},
        // Enumerations through the predicates.
        {"CONF:NOIS:BOAR?", P::Analyser, "A", "", "Device_isPhaseNoiseAlgBoardASelected()", "", "", "CONF:NOIS:",
         [] { fake_setResult(Device_isPhaseNoiseAlgBoardASelected, 1); }},
        {"CONF:NOIS:BOAR?", P::Analyser, "", "-113",
         "Device_isPhaseNoiseAlgBoardASelected() Device_isPhaseNoiseAlgBoardBSelected()", "", "", "CONF:NOIS:"},
        {"CONF:NOIS:BOAR B", P::Analyser, "", "", "Device_selectPhaseNoiseAlgBoardB()", "", ":CONF:NOIS:BOAR",
         "CONF:NOIS:"},
        {"CONF:NOIS:BOAR X", P::Analyser, "", "-113", "", "", "", "CONF:NOIS:"},
        {"CONF:NOIS:BOAR A,B", P::Analyser, "", "-113", "", "", "", "CONF:NOIS:"},
        {"CONF:NOIS:VERS 1A", P::Analyser, "", "-113", "", "", "", "CONF:NOIS:"},
        {"CONF:NOIS:VERS?", P::All, "1B", "", "Device_isPhaseNoiseVersion1A() Device_isPhaseNoiseVersion1B()", "",
         "", "CONF:NOIS:", [] { fake_setResult(Device_isPhaseNoiseVersion1B, 1); }},
        // The clock needs both switches.
        {"CONF:NOIS:CLOC ON", P::Analyser, "", "-113", "", "", "", "CONF:NOIS:"},
        {"CONF:NOIS:CLOC ON", P::All, "", "", "Device_enableSscClock()", "", ":CONF:NOIS:CLOC", "CONF:NOIS:"},
        {"CONF:NOIS:CLOC?", P::All, "", "-113", "", "", "", "CONF:NOIS:"},
    };
    for (const TreeCase& c : cases)
        check(c);

    // GoogleTest runs SetUp() once per test, so it is called again by hand to drop what the last
    // row left, such as the All binding. The Analyser profile then leaves the slot of FILT
    // unbound, as in the table's first row.
    SetUp();
    bind(Profile::Analyser);
    // That first row answers 0 with no error, so the missing slot shows in the debug text instead,
    // as one unregistered call counted against the command.
    EXPECT_THAT(debugLines("CONF:NOIS:FILT?"),
                testing::HasSubstr("scpi_parser(): 1 unregistered device function calls on command <CONF:NOIS:FILT?>"));
}

// The device's list can be longer than the answer has room for. The 400 characters here do not
// fit, and the result is an empty answer with -400, not a shortened list that a client could take
// for complete.
TEST_F(TreeKit, GainListIsBoundedByTheAnswer)
{
    bind(Profile::Analyser);
    fake_setText(Device_getLnaGainList, std::string(400, '1'));
    EXPECT_EQ(unit("CONF:NOIS:GAIN:LIST?"), "");
    EXPECT_EQ(errors(), "-400");
    // When the slot itself reports an error, its code is queued and -400 is not. Expecting -241
    // alone also depends on errors() having emptied the queue when it returned -400 above.
    fake_setResult(Device_getLnaGainList, -241);
    EXPECT_EQ(unit("CONF:NOIS:GAIN:LIST?"), "");
    EXPECT_EQ(errors(), "-241");
}

TEST_F(TreeKit, ConfigureShortcuts)
{
    // FREQ 1E12 arrives at the setter as sent, with no limit asked for, and MAX is refused with
    // -224. ITER is the other kind: it fetches minimum and maximum first, and with the fake's 0
    // and the scripted 1 the 5 is cut to 1. Words become numbers on the way: CC is 2, BB is 2 and
    // tran is 5, the last also showing that lower case matches. The mode shortcut gives -113 for
    // an unknown word, for a missing word and as a query alike.
    const TreeCase cases[] = {
        // Setting only, not clamped.
        {"CONF:FREQ?", P::Analyser, "", "-113", "", "", "", "CONF:"},
        {"CONF:FREQ 1E12", P::Analyser, "", "", "Automeasure_config_setFrequency(1e+12)", "", ":CONF:FREQ", "CONF:"},
        {"CONF:FREQ MAX", P::Analyser, "", "-224", "", "", "", "CONF:"},
        {"CONF:FREQ:STAR 10", P::Analyser, "", "", "Automeasure_configPN_setOffsetMin(10)", "", ":CONF:FREQ:STAR",
         "CONF:FREQ:"},
        {"CONF:FREQ:AUTO OFF", P::Analyser, "", "", "Automeasure_config_disableAutoFrequency()", "",
         ":CONF:FREQ:AUTO", "CONF:FREQ:"},
        {"CONF:FREQ:AUTO?", P::Analyser, "", "-113", "", "", "", "CONF:FREQ:"},
        {"CONF:ATT 20", P::Analyser, "", "", "Automeasure_configPN_setAttenuation(20)", "", ":CONF:ATT", "CONF:"},
        {"CONF:PN:LOOP 1E3", P::Analyser, "", "", "Automeasure_configPN_setLoopBandwidth(1000)", "", ":CONF:PN:LOOP",
         "CONF:PN:"},
        {"CONF:PN:LOOP:AUTO?", P::Analyser, "1", "", "Automeasure_configPN_isAutoLoopBW()", "", "", "CONF:PN:LOOP:",
         [] { fake_setResult(Automeasure_configPN_isAutoLoopBW, 1); }},
        {"CONF:PN:METH CC", P::Analyser, "", "", "Automeasure_configPN_setMeasurementMethod(2)", "",
         ":CONF:PN:METH", "CONF:PN:"},
        {"CONF:PN:METH", P::Analyser, "", "-113", "", "", "", "CONF:PN:"},
        // The count rows clamp as SENSe:PN does.
        {"CONF:MEAS:ITER 5", P::Analyser, "", "",
         "Automeasure_config_getMinIterations() Automeasure_config_getMaxIterations() "
         "Automeasure_configPN_setIterations(1)",
         "", ":CONF:MEAS:ITER", "CONF:MEAS:", [] { fake_setResult(Automeasure_config_getMaxIterations, 1); }},
        {"CONF:MEAS:PPD?", P::Analyser, "10", "", "Automeasure_configPN_getPointsPerDecade()", "", "", "CONF:MEAS:",
         [] { fake_setResult(Automeasure_configPN_getPointsPerDecade, 10); }},
        // The mode shortcut knows three modes.
        {"CONF:MODE BB", P::Analyser, "", "", "Automeasure_config_setMeasurementMode(2)", "", ":CONF:MODE", "CONF:"},
        {"CONF:MODE tran", P::Analyser, "", "", "Automeasure_config_setMeasurementMode(5)", "", ":CONF:MODE",
         "CONF:"},
        {"CONF:MODE AN", P::Analyser, "", "-113", "", "", "", "CONF:"},
        {"CONF:MODE", P::Analyser, "", "-113", "", "", "", "CONF:"},
        {"CONF:MODE?", P::Analyser, "", "-113", "", "", "", "CONF:"},
        {"CONF", P::Analyser, "", "-113", "", "", "", ""},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// The sampling slots of the test: eight bytes 1..8, asked in pieces; the
// completion's call shows where it came.
int chunk(DeviceRecord*, int count, unsigned offset, char* data)
{
    // The value follows from the offset, not from a counter, so the bytes come out right however
    // the sender splits the block: offset 5 with count 3 gives 6, 7, 8.
    for (int i = 0; i < count; ++i)
        data[i] = char(offset + unsigned(i) + 1);
    return count;
}

int ended(DeviceRecord*)
{
    // Goes into the same log that calls() reads, so the test can place the completion relative to
    // the device calls.
    fake_log("ended");
    return 0;
}

TEST_F(TreeKit, MeasureNoiseSendsTheRawBlock)
{
    // The s suffix keeps the zero bytes: built from a plain char pointer the string would end at
    // the first one and be empty. The 16 bytes are eight of header, with the scripted count 8 in
    // them, then the 1 to 8 from chunk.
    const std::string block = "\0\0\0\0\x08\0\0\0\x01\x02\x03\x04\x05\x06\x07\x08"s;
    // An extra parameter queues -108 but does not hold the block back, so both forms must send the
    // same bytes.
    for (const char* units : {"MEAS:NOIS?", "MEAS:NOIS? 1"}) {
        SetUp();
        bind(Profile::Analyser);
        fake_setResult(Device_phaseNoiseSampling_getHBytes, 8);
        // The handler has to produce bytes that depend on the offset, so a function goes straight
        // into the slot in place of a scripted result.
        Device_phaseNoiseSampling_handler = chunk;
        Device_phaseNoiseSampling_endHMode = ended;
        SCOPED_TRACE(units);
        EXPECT_EQ(unit(units), "");
        EXPECT_EQ(errors(), std::string(units) == "MEAS:NOIS?" ? "" : "-108");
        // Must be read before blockSent(): calls() empties the log it returns, and the completion
        // is logged while the block is drained. An "ended" here would mean that the sampling was
        // closed before its data had been fetched.
        EXPECT_EQ(calls(), "Device_phaseNoiseSampling_startHMode() Device_phaseNoiseSampling_getHBytes()");
        std::string sent = blockSent();
        EXPECT_EQ(sent, block);
        EXPECT_EQ(calls(), "ended");  // once, with the last byte
        EXPECT_EQ(journal(), "");
    }
}

TEST_F(TreeKit, MeasureRows)
{
    // What a left-out number turns into is pinned here: FILT alone passes 0, and SUPP without a
    // suffix passes 2147483647, the largest 32-bit int, while SUPP2 passes 2. A parameter may be
    // accepted and not used, as in FD 3 or VAL? 5, yet FD 1,2 is one too many and gives -108.
    // MEAS:NOIS as a setting runs under All but leaves no journal entry.
    const TreeCase cases[] = {
        {"MEAS:NOIS", P::Analyser, "", "-113", "", "", "", "MEAS:"},
        // The start's result is not used.
        {"MEAS:NOIS", P::All, "", "", "Device_startPhaseNoiseSampling()", "", "", "MEAS:",
         [] { fake_setResult(Device_startPhaseNoiseSampling, -200); }},
        {"MEAS:NOIS 1", P::All, "", "-108", "", "", "", "MEAS:"},
        {"MEAS:FREQ?", P::All, "1000000000.00000000000000000000", "", "Device_measureDutFrequency()", "", "", "MEAS:",
         [] {
             // Static because the fake is given its address: the script returns before the unit
             // runs, and a plain local would be gone by the time the row reads it.
             static ZrFrequency frequency{1000000000, 0};
             fake_setResult(Device_measureDutFrequency, &frequency);
         }},
        {"MEAS:NOIS:FILT", P::Analyser, "", "", "Device_getFilteredSamples(0)", "", ":MEAS:NOIS:FILT", "MEAS:NOIS:"},
        {"MEAS:NOIS:FILT 64", P::Analyser, "", "", "Device_getFilteredSamples(64)", "", ":MEAS:NOIS:FILT",
         "MEAS:NOIS:"},
        {"MEAS:NOIS:FILT x", P::Analyser, "", "-224", "", "", "", "MEAS:NOIS:"},
        {"MEAS:NOIS:FD 3", P::Analyser, "", "", "Device_capturePhaseNoiseFdSamples()", "", ":MEAS:NOIS:FD",
         "MEAS:NOIS:"},
        {"MEAS:NOIS:FD", P::Analyser, "", "-113", "", "", "", "MEAS:NOIS:",
         [] { Device_getFilteredSamples = nullptr; }},
        {"MEAS:NOIS:FD 1,2", P::Analyser, "", "-108", "", "", "", "MEAS:NOIS:"},
        {"MEAS:NOIS:VAL? 5", P::Analyser, "12", "", "Device_getPhaseNoiseValidSamplesCount()", "", "", "MEAS:NOIS:",
         [] { fake_setResult(Device_getPhaseNoiseValidSamplesCount, 12); }},
        {"MEAS:SUPP2:CURR?", P::Analyser, "0.125000000", "", "Device_measureSupplyOutputCurrent(2)", "", "",
         "MEAS:SUPP:", [] { fake_setResult(Device_measureSupplyOutputCurrent, 0.125); }},
        {"MEAS:SUPP:CURR?", P::Analyser, "0.000000000", "", "Device_measureSupplyOutputCurrent(2147483647)", "", "",
         "MEAS:SUPP:"},
        {"MEAS:SUPP:CURR? MAX", P::Analyser, "", "-113", "", "", "", "MEAS:SUPP:"},
        {"MEAS:SUPP:CURR 1", P::Analyser, "", "-113", "", "", "", "MEAS:SUPP:"},
        {"MEAS:FREQ?", P::Analyser, "", "-113", "", "", "", "MEAS:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

}  // namespace
