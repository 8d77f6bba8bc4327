// SENSe beside MODE and PN on the tree kit: the AN, FN and BN records, the
// carrier with its selector, search and range, the spectrum and VCO rows,
// the reference oscillators, the paths, and the journal of the searches.
#include <cstring>
#include <string>

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "remote/scpi/statusregister.h"
#include "scpi_tree/tree_nodes.h"
#include "tests/support/tree_kit.h"

namespace {

using P = Profile;

// The three mode records are probed where they differ: AN takes PULSe and answers FREQ?, FN
// refuses PULSe, and BN refuses FREQ? yet answers FREQ:STOP?. A refused row is -113 with no
// accessor called. A number row reads both limits before it sets, and a fake without a scripted
// result returns 0, so AVER 5 needs the maximum raised to 100 first; between the limits 0 and 0
// the 5 could not reach the setter. STOP? MAX reads the maximum getter alone, and 5e6 comes back
// with nine decimals.
TEST_F(TreeKit, NoiseModeRecords)
{
    // A row reads: the message, the profile whose slots are bound, the expected answer, the
    // expected errors, and the expected accessor calls in their order. The last two texts are the
    // header recorded for a setting and the path stored for the next unit; queries and refused
    // commands expect no header here. The optional lambda scripts fakes or unbinds a slot before
    // the message goes out. An empty call text is a check as well: it says that nothing was
    // called.
    const TreeCase cases[] = {
        {"SENS:AN:AVER 5", P::Analyser, "", "",
         "Automeasure_config_getMinIterations() Automeasure_config_getMaxIterations() "
         "Automeasure_configAN_setIterations(5)",
         "", ":SENS:AN:AVER", "SENS:AN:", [] { fake_setResult(Automeasure_config_getMaxIterations, 100); }},
        {"SENS:AN:AVER:COUN 5", P::Analyser, "", "-113", "", "", "", "SENS:AN:AVER:"},
        {"SENS:AN:FREQ?", P::Analyser, "0.000000000", "", "Automeasure_configAN_getFrequency()", "", "", "SENS:AN:"},
        {"SENS:AN:FREQ:DET ONCE", P::Analyser, "", "", "Automeasure_configAN_setRedoFrequency(1)", "",
         ":SENS:AN:FREQ:DET", "SENS:AN:FREQ:"},
        {"SENS:AN:PULS:GATE ON", P::Analyser, "", "", "Automeasure_configAN_enablePulseGating()", "",
         ":SENS:AN:PULS:GATE", "SENS:AN:PULS:"},
        {"SENS:AN:PULS?", P::Analyser, "1", "", "Automeasure_configAN_isPulseEnabled()", "", "", "SENS:AN:",
         [] { fake_setResult(Automeasure_configAN_isPulseEnabled, 1); }},
        {"SENS:AN:RES", P::Analyser, "", "", "Automeasure_configAN_resetDetectFlags()", "", ":SENS:AN:RES",
         "SENS:AN:"},
        // FN is AN without PULSe.
        {"SENS:FN:PULS ON", P::Analyser, "", "-113", "", "", "", "SENS:FN:"},
        {"SENS:FN:SMO:STAT OFF", P::Analyser, "", "", "Automeasure_configFN_disableSmoothing()", "",
         ":SENS:FN:SMO:STAT", "SENS:FN:SMO:"},
        // BN has no carrier.
        {"SENS:BN:FREQ?", P::Analyser, "", "-113", "", "", "", "SENS:BN:"},
        {"SENS:BN:FREQ:DET ONCE", P::Analyser, "", "-113", "", "", "", "SENS:BN:FREQ:"},
        {"SENS:BN:FREQ:STOP? MAX", P::Analyser, "5000000.000000000", "", "Automeasure_configBN_getMaxOffsetMax()", "",
         "", "SENS:BN:FREQ:", [] { fake_setResult(Automeasure_configBN_getMaxOffsetMax, 5e6); }},
        {"SENS:BN:SPUR:OMIS OFF", P::Analyser, "", "", "Automeasure_configBN_disableSpurOmission()", "",
         ":SENS:BN:SPUR:OMIS", "SENS:BN:SPUR:"},
        {"SENS:BN:SMO:APER 3", P::Analyser, "", "",
         "Automeasure_getMinSmoothingAperture() Automeasure_getMaxSmoothingAperture() "
         "Automeasure_configBN_setSmoothingAperture(3)",
         "", ":SENS:BN:SMO:APER", "SENS:BN:SMO:", [] { fake_setResult(Automeasure_getMaxSmoothingAperture, 10.0); }},
        // The spur rows exist only while their slots are bound.
        {"SENS:FN:SPUR:THR?", P::Analyser, "", "-113", "", "", "", "SENS:FN:SPUR:",
         [] { Automeasure_configFN_setSpurThreshold = nullptr; }},
        {"SENS:AN:SPUR:OMIS ON", P::Analyser, "", "-113", "", "", "", "SENS:AN:SPUR:",
         [] { Automeasure_configAN_enableSpurOmission = nullptr; }},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// Puts a fake of its own into the range slot, because what matters is the two numbers behind the
// pointer. They are logged through std::to_string, which writes six decimals, so 1E6 is expected
// as 1000000.000000 in the call text. The 0 it returns stands for success.
void recordRange(void)
{
    Automeasure_config_setAutoFreqRange = [](DeviceRecord*, const double* range) {
        fake_log("range " + std::to_string(range[0]) + " " + std::to_string(range[1]));
        return 0;
    };
}

// FREQ and FREQ:DET select configuration 0 ahead of their other calls, and the expected call text
// fixes that order. FREQ? 1 shows that the selection even precedes the parameter check: the call
// is logged although the unit ends in -113. FREQ:AUTO?, FREQ:HARM and the range rows select
// nothing.
TEST_F(TreeKit, CarrierRows)
{
    // Static, so that the lambda below can name it without a capture and the pointer handed to the
    // fake stays valid for as long as the query may read it. The cast there turns the array into
    // the pointer type the getter returns.
    static const double range[2] = {1e6, 2e6};
    // FREQ:DET? hangs on the setter's slot: with that slot empty the query is unknown too, though
    // it would not call the setter. The range is passed on unsorted, so 2E6,1E6 arrives with 2e6
    // at index 0. A word in place of a number is -224, a missing second number -109, and in both
    // cases the slot is not called. A null range from the getter is -200. POW:EXEC? does not look
    // at its parameters and reports the search's own status, here -240.
    const TreeCase cases[] = {
        // Selector 0 first, in every form.
        {"SENS:FREQ 1E9", P::Analyser, "", "",
         "Automeasure_config_selectConfiguration(0) Automeasure_config_getMinFrequency() "
         "Automeasure_config_getMaxFrequency() Automeasure_config_setFrequency(1e+09)",
         "", ":SENS:FREQ", "SENS:", [] { fake_setResult(Automeasure_config_getMaxFrequency, 26.5e9); }},
        {"SENS:FREQ? 1", P::Analyser, "", "-113", "Automeasure_config_selectConfiguration(0)", "", "", "SENS:"},
        {"SENS:FREQ:DET NEV", P::Analyser, "", "",
         "Automeasure_config_selectConfiguration(0) Automeasure_config_setRedoFrequency(2)", "", ":SENS:FREQ:DET",
         "SENS:FREQ:"},
        {"SENS:FREQ:DET?", P::Analyser, "", "-113", "", "", "", "SENS:FREQ:",
         [] { Automeasure_config_setRedoFrequency = nullptr; }},
        {"SENS:FREQ:AUTO?", P::Analyser, "0", "", "Automeasure_config_isAutoFrequency()", "", "", "SENS:FREQ:"},
        {"SENS:FREQ:HARM ON", P::Analyser, "", "", "Automeasure_configPN_enableSubharmonicDetection()", "",
         ":SENS:FREQ:HARM", "SENS:FREQ:"},
        // The range: two numbers as written, lower first.
        {"SENS:FREQ:RANG 1E6,2E6", P::Analyser, "", "", "range 1000000.000000 2000000.000000", "",
         ":SENS:FREQ:RANG", "SENS:FREQ:", recordRange},
        {"SENS:FREQ:RANG 2E6,1E6", P::Analyser, "", "", "range 2000000.000000 1000000.000000", "",
         ":SENS:FREQ:RANG", "SENS:FREQ:", recordRange},
        {"SENS:FREQ:RANG 1E6,X", P::Analyser, "", "-224", "", "", "", "SENS:FREQ:", recordRange},
        {"SENS:FREQ:RANG 1E6", P::Analyser, "", "-109", "", "", "", "SENS:FREQ:", recordRange},
        {"SENS:FREQ:RANG?", P::Analyser, "1000000.000000000, 2000000.000000000", "",
         "Automeasure_config_getAutoFreqRange()", "", "", "SENS:FREQ:",
         [] { fake_setResult(Automeasure_config_getAutoFreqRange, static_cast<const double*>(range)); }},
        {"SENS:FREQ:RANG?", P::Analyser, "", "-200", "Automeasure_config_getAutoFreqRange()", "", "", "SENS:FREQ:"},
        // The other searches and the reset.
        {"SENS:POW:EXEC? 1,2", P::Analyser, "", "-240", "Automeasure_config_searchForDUTPow()", "", "", "SENS:POW:",
         [] { fake_setResult(Automeasure_config_searchForDUTPow, -240); }},
        {"SENS:POW", P::Analyser, "", "-113", "", "", "", "SENS:"},
        {"SENS:RES", P::Analyser, "", "", "Automeasure_config_resetDetectFlags()", "", ":SENS:RES", "SENS:"},
    };
    // Rows must not leak into each other. The RANG? row that expects -200 follows one that
    // scripted a range for the same getter, so it passes only if check starts it with fresh fakes.
    for (const TreeCase& c : cases)
        check(c);
}

// The steps below share one fixture and build on each other: slots once emptied stay empty, and
// the overload bit is carried from message to message unless it is set again. Moving a step
// changes what the later ones prove. The command under test selects configuration 0, searches,
// asks for the mode and, in AN mode, runs the overload check.
TEST_F(TreeKit, CarrierSearchAndTheOverloadCondition)
{
    // The test plants the overload bit straight into the register and reads it back through
    // STAT:QUES:POW:COND?, so both ends must mean the same register block.
    StatusRegister& power = block.registers[STATUS_QUESTIONABLE_POWER];
    // A failed search clears the overload condition; the error is the search's.
    bind(Profile::Analyser);
    fake_setResult(Automeasure_config_searchForDUT, -200);
    // Set beforehand, so that the 0 read next can only come from the search command having cleared
    // it.
    statusregister_set(&power, QUESTIONABLE_POWER_OVERLOAD);
    // The leading colon starts the second header from the root again. The failed first unit does
    // not stop the message, so one message both searches and reads the condition it left.
    EXPECT_EQ(message("SENS:FREQ:EXEC;:STAT:QUES:POW:COND?"), "0");
    EXPECT_EQ(errors(), "-200");
    // The mode getter is missing from the log: after a failed search neither the mode nor the
    // overload check is reached.
    EXPECT_EQ(calls(), "Automeasure_config_selectConfiguration(0) Automeasure_config_searchForDUT()");

    // In AN mode a found carrier is checked for overload; in another mode
    // the search ends there, the condition as it was.
    fake_setResult(Automeasure_config_searchForDUT, 0);
    // Mode 3 is AN here. The overload check gets a status of its own, -222, to tell its error from
    // the search's, which now succeeds.
    fake_setResult(Automeasure_config_getMeasurementMode, 3);
    fake_setResult(Automeasure_configAN_checkPowerOverload, -222);
    statusregister_set(&power, QUESTIONABLE_POWER_OVERLOAD);
    // The query form does the same work as the command and answers nothing, not even an empty
    // field.
    EXPECT_EQ(message("SENS:FREQ:EXEC?"), "");
    EXPECT_EQ(errors(), "-222");
    EXPECT_EQ(calls(),
              "Automeasure_config_selectConfiguration(0) Automeasure_config_searchForDUT() "
              "Automeasure_config_getMeasurementMode() Automeasure_configAN_checkPowerOverload()");
    // Any mode but 3 would do; 0 takes the branch that skips the overload check.
    fake_setResult(Automeasure_config_getMeasurementMode, 0);
    // The bit was last set before the AN search that ended in -222. Reading 1 here therefore shows
    // two things: the failed overload check left the condition alone, and so did this search
    // outside AN mode.
    EXPECT_EQ(message("SENS:FREQ:EXEC;:STAT:QUES:POW:COND?"), "1");
    EXPECT_EQ(errors(), "");

    // Without the search, or the mode, the condition is cleared; without
    // the status block the command is unknown.
    Automeasure_config_getMeasurementMode = nullptr;
    // The bit is still set from the step before, so the 0 is a real change. A missing mode getter
    // is no error as long as the search itself succeeds.
    EXPECT_EQ(message("SENS:FREQ:EXEC;:STAT:QUES:POW:COND?"), "0");
    EXPECT_EQ(errors(), "");
    Automeasure_config_searchForDUT = nullptr;
    // The step before cleared the bit, so it has to be planted again. Otherwise the 0 below would
    // prove nothing.
    statusregister_set(&power, QUESTIONABLE_POWER_OVERLOAD);
    EXPECT_EQ(message("SENS:FREQ:EXEC;:STAT:QUES:POW:COND?"), "0");
    // Without the search slot the command clears the condition first and is then refused; the
    // refusal alone would have left the bit at 1.
    EXPECT_EQ(errors(), "-113");
    // With no register block there is no condition to read, so this message holds the search alone
    // and only its -113 is checked.
    Device_getStatusRegisters = nullptr;
    EXPECT_EQ(message("SENS:FREQ:EXEC"), "");
    EXPECT_EQ(errors(), "-113");
}

// The VCO voltage and KVCO rows select configuration 6 before their accessors, while PN:COUN?,
// DWELL? and the offset rows do not. The test spectrum's ROSC and TRAN:ROSC share the transient
// source: SOUR? asks the EXT predicate, gets 0, then asks the INT one, which was scripted to 1,
// and answers INT. The ADC's SOUR? has a single predicate to ask, so a 0 from it ends in -113.
TEST_F(TreeKit, SpectrumVcoAndReferenceRows)
{
    // The offset setter takes eight numbers at once, so OFFS 1E3,1E4 is sent as 1000, 10000 and
    // six zeros; nine parameters are -108, none is -109, and a bad word is -224 before anything is
    // called. OFFS3? asks for offset 3 and a bare OFFS? for offset 1. TYPE? answers "unknown" both
    // for a code it cannot name, here 5, and for a query with a parameter; the latter does not ask
    // the getter at all.
    const TreeCase cases[] = {
        {"SENS:SPEC:TEST:FREQ:STAR 1E6", P::Analyser, "", "",
         "Automeasure_configSPEC_getMinFreqStart() Automeasure_configSPEC_getMaxFreqStart() "
         "Automeasure_configSPEC_setFreqStart(1e+06)",
         "", ":SENS:SPEC:TEST:FREQ:STAR", "SENS:SPEC:TEST:FREQ:",
         [] { fake_setResult(Automeasure_configSPEC_getMaxFreqStart, 1e9); }},
        {"SENS:SPEC:TEST:RBW:AUTO ON", P::Analyser, "", "", "Automeasure_configSPEC_enableAutoRBW()", "",
         ":SENS:SPEC:TEST:RBW:AUTO", "SENS:SPEC:TEST:RBW:"},
        // The reference sources: EXT before INT; a count error is -113.
        {"SENS:SPEC:TEST:ROSC:SOUR?", P::Analyser, "INT", "",
         "Device_isTransientRoscillatorSourceEXT() Device_isTransientRoscillatorSourceINT()", "", "",
         "SENS:SPEC:TEST:ROSC:", [] { fake_setResult(Device_isTransientRoscillatorSourceINT, 1); }},
        {"SENS:TRAN:ROSC:SOUR EXT", P::Analyser, "", "", "Device_setTransientRoscillatorSourceEXT()", "",
         ":SENS:TRAN:ROSC:SOUR", "SENS:TRAN:ROSC:"},
        {"SENS:TRAN:ROSC:SOUR? 1", P::Analyser, "", "-113", "", "", "", "SENS:TRAN:ROSC:"},
        {"SENS:TRAN:ROSC:SOUR FOO", P::Analyser, "", "-113", "", "", "", "SENS:TRAN:ROSC:"},
        {"SENS:TRAN:ROSC:LOCK? 1", P::Analyser, "1", "", "Device_isTransientRoscillatorSourceEXTLocked()", "", "",
         "SENS:TRAN:ROSC:", [] { fake_setResult(Device_isTransientRoscillatorSourceEXTLocked, 1); }},
        // The ADC's source is "SOUR" only, and its query asks the internal predicate alone.
        {"SENS:ADC:ROSC:SOURce?", P::Analyser, "", "-113", "", "", "", "SENS:ADC:ROSC:"},
        {"SENS:ADC:ROSC:SOUR?", P::Analyser, "", "-113", "Device_isAdcReferenceSourceInternal()", "", "",
         "SENS:ADC:ROSC:"},
        {"SENS:ADC:ROSC:SOUR INT", P::Analyser, "", "", "Device_setAdcReferenceSource10MInternal()", "",
         ":SENS:ADC:ROSC:SOUR", "SENS:ADC:ROSC:"},
        {"SENS:ADC:ROSC:LOCK?", P::Analyser, "", "-113", "", "", "", "SENS:ADC:ROSC:"},
        {"SENS:ROSC:INT 3", P::Analyser, "", "",
         "Device_setInternalReferenceSelection(3)", "", ":SENS:ROSC:INT", "SENS:ROSC:"},
        {"SENS:ROSC:INT:LOWN?", P::Analyser, "1", "", "Device_isReferenceLownoiseEnabled()", "", "", "SENS:ROSC:INT:",
         [] { fake_setResult(Device_isReferenceLownoiseEnabled, 1); }},
        // VCO: selector 6 before the voltage and result-enable rows.
        {"SENS:VCO:VOLT:POIN 2", P::Analyser, "", "",
         "Automeasure_config_selectConfiguration(6) Automeasure_configVCO_getMinVoltagePoints() "
         "Automeasure_configVCO_getMaxVoltagePoints() Automeasure_configVCO_setVoltagePoints(2)",
         "", ":SENS:VCO:VOLT:POIN", "SENS:VCO:VOLT:",
         [] { fake_setResult(Automeasure_configVCO_getMaxVoltagePoints, 100); }},
        {"SENS:VCO:TEST:KVCO?", P::Analyser, "0", "",
         "Automeasure_config_selectConfiguration(6) Automeasure_configVCO_isKVCOEnabled()", "", "", "SENS:VCO:TEST:"},
        {"SENS:VCO:TEST:PN:COUN? 7", P::Analyser, "2", "", "Automeasure_configVCO_getNumberOfUsedOffsets()", "", "",
         "SENS:VCO:TEST:PN:", [] { fake_setResult(Automeasure_configVCO_getNumberOfUsedOffsets, 2); }},
        {"SENS:VCO:DWELL?", P::Analyser, "0.000000000", "", "Automeasure_configVCO_getDwellTime()", "", "",
         "SENS:VCO:"},
        // Offsets: one to eight, the missing ones 0; the query by suffix.
        {"SENS:VCO:TEST:PN:OFFS 1E3,1E4", P::Analyser, "", "",
         "Automeasure_configVCO_setPnOffsets(1000, 10000, 0, 0, 0, 0, 0, 0)", "", ":SENS:VCO:TEST:PN:OFFS",
         "SENS:VCO:TEST:PN:"},
        {"SENS:VCO:TEST:PN:OFFS 1,2,3,4,5,6,7,8,9", P::Analyser, "", "-108", "", "", "", "SENS:VCO:TEST:PN:"},
        {"SENS:VCO:TEST:PN:OFFS 1,2,3,4,5,6,7,8", P::Analyser, "", "",
         "Automeasure_configVCO_setPnOffsets(1, 2, 3, 4, 5, 6, 7, 8)", "", ":SENS:VCO:TEST:PN:OFFS",
         "SENS:VCO:TEST:PN:"},
        {"SENS:VCO:TEST:PN:OFFS", P::Analyser, "", "-109", "", "", "", "SENS:VCO:TEST:PN:"},
        {"SENS:VCO:TEST:PN:OFFS 1,abc", P::Analyser, "", "-224", "", "", "", "SENS:VCO:TEST:PN:"},
        {"SENS:VCO:TEST:PN:OFFS3?", P::Analyser, "100000000.000000000", "", "Automeasure_configVCO_getPnOffset(3)",
         "", "", "SENS:VCO:TEST:PN:", [] { fake_setResult(Automeasure_configVCO_getPnOffset, 1e8); }},
        {"SENS:VCO:TEST:PN:OFFS?", P::Analyser, "-1.000000000", "", "Automeasure_configVCO_getPnOffset(1)", "", "",
         "SENS:VCO:TEST:PN:", [] { fake_setResult(Automeasure_configVCO_getPnOffset, -1.0); }},
        // The VCO's reference: the header ends at REFerences, and the query is -113.
        {"SENS:VCO:REF2 LN", P::Analyser, "", "", "Automeasure_configVCO_setReference(1)", "", ":SENS:VCO:REF",
         "SENS:VCO:"},
        {"SENS:VCO:REF?", P::Analyser, "", "-113", "", "", "", "SENS:VCO:"},
        {"SENS:VCO:REF EXT_HC", P::Analyser, "", "-113", "", "", "", "SENS:VCO:"},
        // The DUT type.
        {"SENS:VCO:TYPE VCXO", P::Analyser, "", "", "Automeasure_config_setVCODUTType(1)", "", ":SENS:VCO:TYPE",
         "SENS:VCO:"},
        {"SENS:VCO:TYPE FOO", P::Analyser, "", "-113", "", "", "", "SENS:VCO:"},
        {"SENS:VCO:TYPE?", P::Analyser, "VCO", "", "Automeasure_config_getVCODUTType()", "", "", "SENS:VCO:"},
        {"SENS:VCO:TYPE?", P::Analyser, "unknown", "", "Automeasure_config_getVCODUTType()", "", "", "SENS:VCO:",
         [] { fake_setResult(Automeasure_config_getVCODUTType, 5); }},
        {"SENS:VCO:TYPE? 1", P::Analyser, "unknown", "", "", "", "", "SENS:VCO:"},
        {"SENS:VCO:TYPE?", P::Analyser, "", "-113", "", "", "", "SENS:VCO:",
         [] { Automeasure_config_setVCODUTType = nullptr; }},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// Covers rows that drop the driver's status next to rows that are guarded by their slot. PATH AM
// and PATH:MUX OFF have a setter scripted to fail with -200 and still expect no error, whereas
// PATH:PN with an empty slot is -113.
TEST_F(TreeKit, PathAndBasebandRows)
{
    // The switch words are inverted on their way to the device: AM ON passes 0 and MUX OFF passes
    // 1. These two use the full profile so that a fake is there to log the call; BB ON under the
    // analyser's profile shows the unbound case, with no call and no error. BB:METH selects
    // configuration 2 before it looks at its parameter, so the form without one still logs the
    // selection ahead of its -113, while the query is refused with no call.
    const TreeCase cases[] = {
        {"SENS:PATH TRAN", P::Analyser, "", "", "Device_setPath(5)", "", ":SENS:PATH", "SENS:"},
        {"SENS:PATH AM", P::Analyser, "", "", "Device_setPath(1)", "", ":SENS:PATH", "SENS:",
         [] { fake_setResult(Device_setPath, -200); }},
        {"SENS:PATH FOO", P::Analyser, "", "", "", "", ":SENS:PATH", "SENS:"},
        {"SENS:PATH?", P::Analyser, "", "-113", "", "", "", "SENS:"},
        // Called as they are: unbound, the default runs; ON passes 0.
        {"SENS:PATH:AM ON", P::All, "", "", "Device_setAm(0)", "", ":SENS:PATH:AM", "SENS:PATH:"},
        {"SENS:PATH:MUX OFF", P::All, "", "", "Device_setMuxPath(1)", "", ":SENS:PATH:MUX", "SENS:PATH:",
         [] { fake_setResult(Device_setMuxPath, -200); }},
        {"SENS:PATH:BB ON", P::Analyser, "", "", "", "", ":SENS:PATH:BB", "SENS:PATH:"},
        {"SENS:PATH:PN ON", P::Analyser, "", "-113", "", "", "", "SENS:PATH:", [] { Device_setPn = nullptr; }},
        {"SENS:PATH:PN FOO", P::Analyser, "", "-224", "", "", "", "SENS:PATH:"},
        // The baseband method: the engine has none, so every form is -113.
        {"SENS:BB:METH CC", P::Analyser, "", "-113", "", "", "", "SENS:BB:"},
        {"SENS:BB:METH CC", P::All, "", "",
         "Automeasure_config_selectConfiguration(2) Automeasure_configBB_setMeasurementMethod(2)", "",
         ":SENS:BB:METH", "SENS:BB:", [] { fake_bind(Automeasure_configBB_setMeasurementMethod); }},
        {"SENS:BB:METH", P::All, "", "-113", "Automeasure_config_selectConfiguration(2)", "", "", "SENS:BB:",
         [] { fake_bind(Automeasure_configBB_setMeasurementMethod); }},
        {"SENS:BB:METH?", P::All, "", "-113", "", "", "", "SENS:BB:",
         [] { fake_bind(Automeasure_configBB_setMeasurementMethod); }},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// The searches act in either form: the journal never holds them, so a
// settings read-back does not search again.
TEST_F(TreeKit, SearchesWaitsAndTracesAreNotReadBack)
{
    bind(Profile::Analyser);
    // All four units must succeed, or their absence from the read-back would prove nothing; the
    // error check below sees to that. The colons restart the later headers from the root.
    message("CALC:WAIT:AVER ALL;:CALC:PN:TRAC:NOIS;:SENS:FREQ:EXEC;:SENS:POW:EXEC");
    blockSent();
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(unit("SYST:SETT?"), "");
    message("SENS:AN:AVER 5");
    // The counter-check: an ordinary setting sent the same way does show up, so the empty answer
    // above means that the actions were left out and not that the read-back is dead.
    EXPECT_EQ(unit("SYST:SETT?"), ":SENS:AN:AVER");
}

// Every entry of SENSe's table that stands for a node of another file
// names that node's keyword and kind, which the index sorted it by.
TEST(SenseTable, EntriesMatchTheirNodes)
{
    // Counts the linked entries, since a loop that finds none would pass without comparing
    // anything.
    int linked = 0;
    for (const Node& entry : senseNode.children) {
        // An entry with no link is defined in this table itself and has no second copy to disagree
        // with.
        if (!entry.elsewhere)
            continue;
        ++linked;
        // Compared as text, because the two keywords are separate C strings that need not share an
        // address. A mismatch lets the loop go on, so one run shows every entry that is off.
        EXPECT_STREQ(entry.keyword, entry.elsewhere->keyword);
        EXPECT_EQ(entry.kind, entry.elsewhere->kind) << entry.keyword;
    }
    // Linking a further node into SENSe's table, or dropping one, means changing this number too.
    EXPECT_EQ(linked, 13);
}

}  // namespace
