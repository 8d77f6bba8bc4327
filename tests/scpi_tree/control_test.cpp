// ABORt, INIT, TEST:FAST, TRIGger, THIS, OUTPut<n> and DISPlay on the tree
// kit: case tables over the profiles with scripted fakes.
#include <cstring>

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "remote/panel/zrhc.h"
#include "remote/scpi/scpi_link.h"
#include "tests/support/tree_kit.h"

namespace {

using P = Profile;

// The kit's panel gone: the instrument without one.
void closePanel()
{
    // Given as the script of three DISPlay rows, so the panel is closed before their unit runs.
    // Switching then gives -241, and the query answers 0 where the same query with the panel open
    // answers 1.
    Zrhc_close(&zrhc);
}

// The calls are compared in order, which pins the sequence as well as the set: the flag must be
// settled before the start. A refused unit must leave no half-done work, so INIT 1 is -108 and
// INIT:FREQ X is -224, both without a call. When the start itself fails with -200 the calls have
// been made, but the journal stays empty.
TEST_F(TreeKit, StartAndAbort)
{
    // INIT clears the flag and INIT:FREQ sets it, though both end in the same start and the same
    // journal entry, :INIT. INIT:CONT ON pushes what the getter says, not the word received: the
    // scripted 1 becomes INIT:CONT 1. INIT and ABOR differ when their slot is unbound: under None
    // INIT is -113, while ABOR passes and is journalled. INIT;ABOR is journalled as :INIT;:ABOR,
    // the second header again starting from the root.
    const TreeCase cases[] = {
        // units, profile, answer, errors, calls, pushes, journal, path, script
        // INIT clears the frequency-initialisation flag once the check passed, then starts.
        {"INIT", P::Analyser, "", "", "Automeasure_configPN_disableFreqInit() Device_initImmediate()", "", ":INIT",
         ""},
        {"INIT:IMM", P::Analyser, "", "", "Automeasure_configPN_disableFreqInit() Device_initImmediate()", "",
         ":INIT", "INIT:"},
        {"INIT 1", P::Analyser, "", "-108", "", "", "", ""},
        {"INIT?", P::Analyser, "", "-113", "", "", "", ""},
        {"INIT:IMM:FREQ 1", P::Analyser, "", "-113", "", "", "", "INIT:IMM:"},
        {"INIT", P::None, "", "-113", "", "", "", ""},
        {"INIT", P::Analyser, "", "-200", "Automeasure_configPN_disableFreqInit() Device_initImmediate()", "", "",
         "", [] { fake_setResult(Device_initImmediate, -200); }},
        // Without the flag's slot the start still runs.
        {"INIT", P::Analyser, "", "", "Device_initImmediate()", "", ":INIT", "",
         [] { Automeasure_configPN_disableFreqInit = nullptr; }},
        // INIT:FREQuency: the carrier, the flag, the start, in that order; a bad number calls nothing.
        {"INIT:FREQ 1E9", P::Analyser, "", "",
         "Automeasure_configPN_setFrequency(1e+09) Automeasure_configPN_enableFreqInit() Device_initImmediate()", "",
         ":INIT", "INIT:"},
        {"INIT:FREQ X", P::Analyser, "", "-224", "", "", "", "INIT:"},
        {"INIT:FREQ", P::Analyser, "", "-109", "", "", "", "INIT:"},
        {"INIT:FREQ 1E9", P::None, "", "-113", "", "", "", "INIT:"},
        // The push reads the setting back.
        {"INIT:CONT ON", P::All, "", "", "Device_enableInitiateContinuous() Device_isInitiateContinuousEnabled()",
         "INIT:CONT 1\n", ":INIT:CONT", "INIT:", [] { fake_setResult(Device_isInitiateContinuousEnabled, 1); }},
        {"INIT:CONT?", P::All, "1", "", "Device_isInitiateContinuousEnabled()", "", "", "INIT:",
         [] { fake_setResult(Device_isInitiateContinuousEnabled, 1); }},
        {"INIT:CONT ON", P::Analyser, "", "-113", "", "", "", "INIT:"},
        // ABORt: no abort operation is no error; the parameter check stands.
        {"ABOR", P::None, "", "", "", "", ":ABOR", ""},
        {"ABOR 1", P::None, "", "-108", "", "", "", ""},
        {"ABOR", P::Analyser, "", "", "Device_abort()", "", ":ABOR", ""},
        {"ABOR", P::Analyser, "", "-200", "Device_abort()", "", "", "", [] { fake_setResult(Device_abort, -200); }},
        {"ABOR?", P::Analyser, "", "-113", "", "", "", ""},
        {"INIT;ABOR", P::Analyser, "", "",
         "Automeasure_configPN_disableFreqInit() Device_initImmediate() Device_abort()", "", ":INIT;:ABOR", ""},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// TEST:FAST? gives its result twice, as the answer and as a *TST push to the panel, and the two
// must agree. Without a self-test slot that result is 0. A refused form such as TEST:FAST? 1 runs
// no test and pushes nothing.
TEST_F(TreeKit, SelfTestAndTestHeader)
{
    // The result is cut to a signed 16-bit number: 70000 - 65536 = 4464, while -1 fits and stays
    // -1. The long THIS headers are matched to their full depth although the stored path ends
    // after NODE:, 30 characters in: a header that stops at HAVE is -113, one that ends in FUN is
    // accepted. Lower case and the long form REALly match too, and the path is kept in upper case.
    // The setting accepts 1,2 without an error and, like the query, leaves no journal entry.
    const TreeCase cases[] = {
        {"TEST:FAST?", P::None, "0", "", "", "*TST 0\n", "", "TEST:"},
        {"TEST:FAST?", P::All, "4464", "", "Device_fastSelftest()", "*TST 4464\n", "", "TEST:",
         [] { fake_setResult(Device_fastSelftest, 70000); }},
        {"TEST:FAST?", P::All, "-1", "", "Device_fastSelftest()", "*TST -1\n", "", "TEST:",
         [] { fake_setResult(Device_fastSelftest, -1); }},
        {"TEST:FAST? 1", P::All, "", "-108", "", "", "", "TEST:"},
        {"TEST:FAST", P::All, "", "-113", "", "", "", "TEST:"},
        {"TEST:FOO?", P::All, "", "-113", "", "", "", "TEST:"},
        // Longer than the stored path and the journal's collector hold: both stop growing.
        {"THIS:IS:A:VERY:LONG:SCPI:NODE:REALly:VERY:LONG:HAVE:FUN?", P::None, "YES", "", "", "", "",
         "THIS:IS:A:VERY:LONG:SCPI:NODE:"},
        {"this:is:a:very:long:scpi:node:real:very:long:have:fun 1,2", P::None, "", "", "", "", "",
         "THIS:IS:A:VERY:LONG:SCPI:NODE:"},
        {"THIS:IS:A:VERY:LONG:SCPI:NODE:REAL:VERY:LONG:HAVE:FUN", P::None, "", "", "", "", "",
         "THIS:IS:A:VERY:LONG:SCPI:NODE:"},
        {"THIS:IS:A:VERY:LONG:SCPI:NODE:REAL:VERY:LONG:HAVE?", P::None, "", "-113", "", "", "",
         "THIS:IS:A:VERY:LONG:SCPI:NODE:"},
        {"THIS:IS:A:VERY:SHORT?", P::None, "", "-113", "", "", "", "THIS:IS:A:VERY:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// Leaving out [SEQuence] and writing it are not the same: SYNC is found straight under TRIG, but
// after an explicit SEQ it is -113. The rows also differ in how they take a bad word: SYNC:SLOP
// FOO is -113, while SLOP FOO and ECO X,1 pass, call no setter and are still journalled. Making
// the rows uniform would break these cases. TRIG:KEY is -113 here; PanelLinkRows sends it over the
// panel's link, where it reaches the device.
TEST_F(TreeKit, TriggerSubtree)
{
    // The slope query and the push after a slope setting ask different predicates. SLOP? also asks
    // PositiveNegative and can answer PN; the push asks Positive and Negative alone, so SLOP NP
    // calls its setter and pushes nothing. The output source query compares before it prints: 0
    // becomes ALL after one read, 7 is read twice. As a setting, ALL passes 0 without asking for
    // limits, 5 asks for both first, and ALL,1 asks for them too before its -108. DEL 5 ms arrives
    // as 0.005, and the 0.0 pushed is the getter's unscripted value.
    const TreeCase cases[] = {
        // TRIGger alone is [SEQuence][:IMMediate].
        {"TRIG", P::All, "", "", "Device_triggerImmediate()", "", ":TRIG", ""},
        {"TRIG:SEQ:IMM", P::All, "", "", "Device_triggerImmediate()", "", ":TRIG:SEQ", "TRIG:SEQ:"},
        {"TRIG 1", P::All, "", "-108", "", "", "", ""},
        {"TRIG", P::None, "", "-113", "", "", "", ""},
        // SYNChronous only once [SEQuence] closed.
        {"TRIG:SYNC:SLOP POS", P::All, "", "", "Device_setTriggerSynchronousSlopePositive()", "",
         ":TRIG:SYNC:SLOP", "TRIG:SYNC:"},
        {"TRIG:SEQ:SYNC:SLOP POS", P::All, "", "-113", "", "", "", "TRIG:SEQ:"},
        {"TRIG:SYNC:SLOP FOO", P::All, "", "-113", "", "", "", "TRIG:SYNC:"},
        {"TRIG:SYNC", P::All, "", "", "Device_triggerSynchronousImmediate()", "", ":TRIG:SYNC", "TRIG:"},
        {"TRIG:SYNC:EXT:SOUR MF2", P::All, "", "", "Device_setTriggerSynchronousExternalSourcePortMf2()", "",
         ":TRIG:SYNC:EXT:SOUR", "TRIG:SYNC:EXT:"},
        {"TRIG:SYNC:EXT:SOUR:PORT?", P::All, "MF1", "", "Device_isTriggerSynchronousExternalSourcePortMf1()", "", "",
         "TRIG:SYNC:EXT:SOUR:", [] { fake_setResult(Device_isTriggerSynchronousExternalSourcePortMf1, 1); }},
        {"TRIG:SYNC:SOUR EXT", P::All, "", "", "Device_setTriggerSynchronousSourceExternal()", "", ":TRIG:SYNC:SOUR",
         "TRIG:SYNC:"},
        {"TRIG:SYNC:SOUR:CHAN 3", P::All, "", "",
         "Device_getTriggerSynchronousSourceChannelMin() Device_getTriggerSynchronousSourceChannelMax() "
         "Device_setTriggerSynchronousSourceChannel(3)",
         "", ":TRIG:SYNC:SOUR:CHAN", "TRIG:SYNC:SOUR:",
         [] { fake_setResult(Device_getTriggerSynchronousSourceChannelMax, 8u); }},
        // Unmatched words of the panel's settings are ignored, and the setting pushed.
        {"TRIG:SLOP FOO", P::All, "", "", "Device_isTriggerSlopePositive() Device_isTriggerSlopeNegative()",
         "TRIG:SLOP NEG\n", ":TRIG:SLOP", "TRIG:", [] { fake_setResult(Device_isTriggerSlopeNegative, 1); }},
        {"TRIG:SEQ:SLOP NP", P::All, "", "",
         "Device_setTriggerSlopeNegativePositive() Device_isTriggerSlopePositive() Device_isTriggerSlopeNegative()", "",
         ":TRIG:SEQ:SLOP", "TRIG:SEQ:"},
        {"TRIG:SLOP?", P::All, "PN", "", "Device_isTriggerSlopePositive() Device_isTriggerSlopeNegative() "
         "Device_isTriggerSlopePositiveNegative()", "", "", "TRIG:",
         [] { fake_setResult(Device_isTriggerSlopePositiveNegative, 1); }},
        {"TRIG:SOUR EXT", P::All, "", "",
         "Device_setTriggerSourceExternal() Device_isTriggerSourceImmediate() Device_isTriggerSourceKey() "
         "Device_isTriggerSourceBus() Device_isTriggerSourceExternal()",
         "TRIG:SOUR EXT\n", ":TRIG:SOUR", "TRIG:", [] { fake_setResult(Device_isTriggerSourceExternal, 1); }},
        {"TRIG:SOUR KEY", P::Analyser, "", "-113", "", "", "", "TRIG:"},
        {"TRIG:SOUR IMM", P::Analyser, "", "", "Device_setTriggerSourceImmediate() Device_isTriggerSourceImmediate() Device_isTriggerSourceExternal()",
         "TRIG:SOUR IMM\n", ":TRIG:SOUR", "TRIG:", [] { fake_setResult(Device_isTriggerSourceImmediate, 1); }},
        {"TRIG:TYPE POIN", P::All, "", "",
         "Device_setTriggerTypePoint() Device_isTriggerTypeNormal() Device_isTriggerTypePoint() Device_isTriggerTypeGate()",
         "TRIG:TYPE POIN\n",
         ":TRIG:TYPE", "TRIG:", [] { fake_setResult(Device_isTriggerTypePoint, 1); }},
        {"TRIG:SEQ:MODE", P::All, "", "-113", "", "", "", "TRIG:SEQ:"},
        {"TRIG:MODE? 1", P::All, "", "-113", "", "", "", "TRIG:"},
        {"TRIG:KEY", P::All, "", "-113", "", "", "", "TRIG:"},
        // DELay is a time row; ECOunt never reports an error.
        {"TRIG:DEL 5 ms", P::All, "", "",
         "Device_getTriggerDelayMin() Device_getTriggerDelayMax() Device_setTriggerDelay(0.005) Device_getTriggerDelay()",
         "TRIG:DEL 0.0\n", ":TRIG:DEL", "TRIG:"},
        {"TRIG:ECO 5", P::All, "", "", "Device_setTriggerEventCount(5)", "", ":TRIG:ECO", "TRIG:"},
        {"TRIG:ECO 5", P::None, "", "", "", "", ":TRIG:ECO", "TRIG:"},
        {"TRIG:ECO X,1", P::All, "", "", "", "", ":TRIG:ECO", "TRIG:"},
        {"TRIG:ECO? 1", P::All, "", "", "", "", "", "TRIG:"},
        {"TRIG:ECO:FOO", P::All, "", "", "", "", "", "TRIG:ECO:"},
        {"TRIG:ECO?", P::All, "12", "", "Device_getTriggerEventCount()", "", "", "TRIG:",
         [] { fake_setResult(Device_getTriggerEventCount, 12u); }},
        // The output source: ALL is source 0.
        {"TRIG:OUTP:SOUR ALL", P::All, "", "", "Device_setTriggerOutputSource(0)", "", ":TRIG:OUTP:SOUR",
         "TRIG:OUTP:"},
        {"TRIG:OUTP:VAL:SOUR?", P::All, "ALL", "", "Device_getTriggerOutputSource()", "", "", "TRIG:OUTP:VAL:"},
        {"TRIG:OUTP:VAL:SOUR?", P::All, "7", "", "Device_getTriggerOutputSource() Device_getTriggerOutputSource()",
         "", "", "TRIG:OUTP:VAL:", [] { fake_setResult(Device_getTriggerOutputSource, 7u); }},
        {"TRIG:OUTP:SOUR 5", P::All, "", "",
         "Device_getTriggerOutputSourceMin() Device_getTriggerOutputSourceMax() Device_setTriggerOutputSource(5)", "",
         ":TRIG:OUTP:SOUR", "TRIG:OUTP:", [] { fake_setResult(Device_getTriggerOutputSourceMax, 9u); }},
        {"TRIG:OUTP:SOUR ALL,1", P::All, "", "-108", "Device_getTriggerOutputSourceMin() Device_getTriggerOutputSourceMax()",
         "", "", "TRIG:OUTP:"},
        {"TRIG:OUTP:SOUR? MAX", P::All, "9", "", "Device_getTriggerOutputSourceMax()", "", "", "TRIG:OUTP:",
         [] { fake_setResult(Device_getTriggerOutputSourceMax, 9u); }},
        {"TRIG:OUTP:VAL:SOUR ALL", P::None, "", "-113", "", "", "", "TRIG:OUTP:VAL:"},
        {"TRIG:OUTP:MODE SYSR", P::All, "", "",
         "Device_setTriggerOutputModeSysref() Device_isTriggerOutputModeNormal() Device_isTriggerOutputModePoint() "
         "Device_isTriggerOutputModeValid()",
         "", ":TRIG:OUTP:MODE", "TRIG:OUTP:"},
        {"TRIG:OUTP:POL INVERTED", P::All, "", "",
         "Device_setTriggerOutputPolarityInverted() Device_isTriggerOutputPolarityNormal() "
         "Device_isTriggerOutputPolarityInverted()",
         "TRIG:OUTP:POL INV\n", ":TRIG:OUTP:POL", "TRIG:OUTP:",
         [] { fake_setResult(Device_isTriggerOutputPolarityInverted, 1); }},
        {"TRIG:OUTP:FOO", P::All, "", "-113", "", "", "", "TRIG:OUTP:"},
        {"TRIG:OUTP:VAL:FOO", P::All, "", "-113", "", "", "", "TRIG:OUTP:VAL:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// A setting that fails on the device stops there: OUTP ON with -200 is neither read back, pushed
// nor journalled. When it succeeds, push and journal each have their own form: OUTP1 ON is pushed
// as OUTP:STAT 1 but journalled as :OUTP. OUTP:PROT 1 is journalled with no push.
TEST_F(TreeKit, OutputAndDisplay)
{
    // Neither profile used here binds Device_setOutputIndex, so the index rows bind it in their
    // script. The suffix is then passed on before the query or setting runs, a missing one as
    // 2147483647, the largest 32-bit int. The -222 for OUTP4 comes before Device_enableRf(), so no
    // output is switched on after a failed selection. OFF:MODE? asks Quick before Full, while the
    // push after the setting asks Full before Quick, and the calls column holds both orders.
    // DISP:ENAB OFF;ENAB? answers 0 from the panel's own state, without a device call.
    const TreeCase cases[] = {
        // Without an index operation only OUTPut and OUTPut1 go on, before any child.
        {"OUTP2?", P::All, "", "-113", "", "", "", ""},
        {"OUTP2:STAT?", P::All, "", "-113", "", "", "", "OUTP:"},
        {"OUTP1 ON", P::All, "", "", "Device_enableRf() Device_isRfEnabled()", "OUTP:STAT 1\n", ":OUTP", "",
         [] { fake_setResult(Device_isRfEnabled, 1); }},
        {"OUTP:STAT 0", P::Analyser, "", "", "Device_disableRf() Device_isRfEnabled()", "OUTP:STAT 0\n", ":OUTP",
         "OUTP:"},
        {"OUTP?", P::Analyser, "1", "", "Device_isRfEnabled()", "", "", "", [] { fake_setResult(Device_isRfEnabled, 1); }},
        {"OUTP MAYBE", P::Analyser, "", "-224", "", "", "", ""},
        {"OUTP ON", P::Analyser, "", "-200", "Device_enableRf()", "", "", "", [] { fake_setResult(Device_enableRf, -200); }},
        {"OUTP:BLAN ON", P::All, "", "", "Device_enableOutputBlanking() Device_isOutputBlankingEnabled()",
         "OUTP:BLAN 1\n", ":OUTP:BLAN", "OUTP:", [] { fake_setResult(Device_isOutputBlankingEnabled, 1); }},
        {"OUTP:BLAN:STAT?", P::All, "0", "", "Device_isOutputBlankingEnabled()", "", "", "OUTP:BLAN:"},
        {"OUTP:PROT 1", P::All, "", "", "Device_enableOutputProtection()", "", ":OUTP:PROT", "OUTP:"},
        {"OUTP:PROT 1", P::Analyser, "", "-113", "", "", "", "OUTP:"},
        // OFF:MODE: an unmatched word and a wrong count of the setting are -113.
        {"OUTP:OFF:MODE QUIC", P::All, "", "",
         "Device_setOutputOffModeQuick() Device_isOutputOffModeFull() Device_isOutputOffModeQuick()",
         "OUTP:OFF:MODE QUIC\n", ":OUTP:OFF:MODE", "OUTP:OFF:", [] { fake_setResult(Device_isOutputOffModeQuick, 1); }},
        {"OUTP:OFF:MODE FOO", P::All, "", "-113", "", "", "", "OUTP:OFF:"},
        {"OUTP:OFF:MODE", P::All, "", "-113", "", "", "", "OUTP:OFF:"},
        {"OUTP:OFF:MODE FULL,1", P::All, "", "-113", "", "", "", "OUTP:OFF:"},
        {"OUTP:OFF:MODE? 1", P::All, "", "-108", "", "", "", "OUTP:OFF:"},
        {"OUTP:OFF:MODE?", P::All, "FULL", "", "Device_isOutputOffModeQuick() Device_isOutputOffModeFull()", "", "",
         "OUTP:OFF:", [] { fake_setResult(Device_isOutputOffModeFull, 1); }},
        {"OUTP:FOO", P::All, "", "-113", "", "", "", "OUTP:"},
        // With an index operation every suffix goes to it; its error ends the unit.
        {"OUTP3?", P::Analyser, "0", "", "Device_setOutputIndex(3) Device_isRfEnabled()", "", "", "",
         [] { fake_bind(Device_setOutputIndex); }},
        {"OUTP?", P::Analyser, "0", "", "Device_setOutputIndex(2147483647) Device_isRfEnabled()", "", "", "",
         [] { fake_bind(Device_setOutputIndex); }},
        {"OUTP4 ON", P::Analyser, "", "-222", "Device_setOutputIndex(4)", "", "", "",
         [] { fake_bind(Device_setOutputIndex, -222); }},
        // The panel's display; without a panel it is never on and cannot be switched.
        {"DISP:ENAB OFF;ENAB?", P::None, "0", "", "", "DISP:ENAB 0\n", ":DISP:ENAB", "DISP:"},
        {"DISP:ENAB?", P::None, "1", "", "", "", "", "DISP:"},
        {"DISP:ENAB OFF", P::None, "", "-241", "", "", "", "DISP:", closePanel},
        {"DISP:ENAB ON", P::All, "", "-241", "", "", "", "DISP:", closePanel},
        {"DISP:ENAB?", P::None, "0", "", "", "", "", "DISP:", closePanel},
        {"DISP:ENAB? 1", P::None, "", "-108", "", "", "", "DISP:"},
        {"DISP:FOO", P::None, "", "-113", "", "", "", "DISP:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// The panel's own settings are not pushed back to it; only the panel may
// press the trigger key.
TEST_F(TreeKit, PanelLinkRows)
{
    // The All profile binds the trigger key's slot, so the -113 expected below cannot come from an
    // empty slot.
    bind(Profile::All);
    // Over the panel's link the setting runs without the Device_isRfEnabled() that
    // OutputAndDisplay expects after Device_enableRf(): with nothing to push, the state is not
    // read back.
    EXPECT_EQ(unit("OUTP1 ON", &link_hc), "");
    EXPECT_EQ(unit("TRIG:SLOP FOO", &link_hc), "");
    EXPECT_EQ(unit("TRIG:KEY", &link_hc), "");
    EXPECT_EQ(unit("TRIG:KEY?", &link_hc), "");
    // Four units have run by now and one error is queued, from TRIG:KEY?, since the key has no
    // query. TRIG:SLOP FOO adds neither an error here nor a call to the list below.
    EXPECT_EQ(errors(), "-113");
    EXPECT_EQ(calls(), "Device_enableRf() Device_triggerKey()");
    EXPECT_EQ(pushes(), "");
    // The key's result does count: the -221 must reach the queue. TRIG:KEY 1 stops at the
    // parameter check, so its -108 is queued first, in the order of the units.
    fake_setResult(Device_triggerKey, -221);
    EXPECT_EQ(unit("TRIG:KEY 1", &link_hc), "");
    EXPECT_EQ(unit("TRIG:KEY", &link_hc), "");
    EXPECT_EQ(errors(), "-108,-221");
    // TEST:FAST? goes to the panel from its own link too.
    EXPECT_EQ(unit("TEST:FAST?", &link_hc), "0");
    // The push goes out although the same link has just been given the answer 0, unlike the
    // settings above, which left pushes() empty.
    EXPECT_EQ(pushes(), "*TST 0\n");
}

}  // namespace
