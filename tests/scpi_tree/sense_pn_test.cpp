// SENSe:MODE and the SENSe:PN rows on the tree kit: the number, count,
// switch, detect, action and code-keyword rows and the special rows, with
// the analyser's profile and scripted fakes.
#include <cstring>
#include <string>

#include "core/ate_codes.h"
#include "measure/automeasure_table.h"
#include "remote/scpi/state_reporter.h"
#include "scpi_tree/scpi_tree.h"
#include "tests/support/tree_kit.h"

namespace {

using P = Profile;

// Number rows read the minimum, then the maximum, then set, and a value outside is moved to the
// nearer limit without an error: 1E12 against a maximum of 26.5e9 is set as 2.65e+10. Rows without
// limits, such as DCYC and IFPath, call their setter directly. FREQ? MAX needs the maximum getter
// alone, while a plain number after the question mark is -113.
TEST_F(TreeKit, PhaseNoiseNumberRows)
{
    // The REF suffix is handed to both limit getters and the setter, so REF2:SENS 50 passes 2
    // three times, yet the recorded header and the stored path leave it out. ATT:AUTO and
    // ASET:AUTO reach the same function, but each is recorded under the word that was sent. A
    // failing action reports the driver's status, -200 here, and is not recorded. With no slots
    // bound, the action and the switch are unknown commands.
    const TreeCase cases[] = {
        // Clamped silently into the accessor's limits.
        {"SENS:PN:FREQ 1E12", P::Analyser, "", "",
         "Automeasure_config_getMinFrequency() Automeasure_config_getMaxFrequency() "
         "Automeasure_configPN_setFrequency(2.65e+10)",
         "", ":SENS:PN:FREQ", "SENS:PN:", [] { fake_setResult(Automeasure_config_getMaxFrequency, 26.5e9); }},
        {"SENS:PN:FREQ? MAX", P::Analyser, "26500000000.000000000", "", "Automeasure_config_getMaxFrequency()", "", "",
         "SENS:PN:", [] { fake_setResult(Automeasure_config_getMaxFrequency, 26.5e9); }},
        {"SENS:PN:FREQ? 5", P::Analyser, "", "-113", "", "", "", "SENS:PN:"},
        {"SENS:PN:FREQ:STAR?", P::Analyser, "10.000000000", "", "Automeasure_configPN_getOffsetMin()", "", "",
         "SENS:PN:FREQ:", [] { fake_setResult(Automeasure_configPN_getOffsetMin, 10.0); }},
        {"SENS:PN:FREQ:FOO?", P::Analyser, "", "-113", "", "", "", "SENS:PN:FREQ:"},
        // IFPath can only be set; DCYC has no limits, so MINimum is no number.
        {"SENS:PN:IFP?", P::Analyser, "", "-113", "", "", "", "SENS:PN:"},
        {"SENS:PN:IFP 1", P::Analyser, "", "", "Automeasure_configPN_setIFpath(1)", "", ":SENS:PN:IFP", "SENS:PN:"},
        {"SENS:PN:DCYC MIN", P::Analyser, "", "-224", "", "", "", "SENS:PN:"},
        {"SENS:PN:DCYC 0.25", P::Analyser, "", "", "Automeasure_configPN_setdutyCycle(0.25)", "", ":SENS:PN:DCYC",
         "SENS:PN:"},
        {"SENS:PN:LOBW?", P::Analyser, "0.000000000", "", "Automeasure_configPN_getLoopBandwidth()", "", "",
         "SENS:PN:"},
        {"SENS:PN:KPHI?", P::Analyser, "0.000000000", "", "Automeasure_config_getKphi_converted()", "", "",
         "SENS:PN:"},
        // Counts round to the nearest integer.
        {"SENS:PN:AVER 1.5", P::Analyser, "", "",
         "Automeasure_config_getMinIterations() Automeasure_config_getMaxIterations() "
         "Automeasure_configPN_setIterations(2)",
         "", ":SENS:PN:AVER", "SENS:PN:", [] { fake_setResult(Automeasure_config_getMaxIterations, 10000); }},
        {"SENS:PN:AVER 5;CORR?", P::Analyser, "7", "",
         "Automeasure_config_getMinIterations() Automeasure_config_getMaxIterations() "
         "Automeasure_configPN_setIterations(5) Automeasure_configPN_getCorrelations()",
         "", ":SENS:PN:AVER", "SENS:PN:", [] {
             // Without this the maximum would be 0 and the 5 could not reach the setter.
             fake_setResult(Automeasure_config_getMaxIterations, 10000);
             // A value other than the 5 just set, so the answer can only be the correlations.
             // CORR? is found because AVER left SENS:PN: as the stored path.
             fake_setResult(Automeasure_configPN_getCorrelations, 7);
         }},
        // The sensitivity takes the REFerences suffix, 0x7fffffff without one.
        {"SENS:PN:REF2:SENS 50", P::Analyser, "", "",
         "Automeasure_configPN_getMinReferenceSens(2) Automeasure_configPN_getMaxReferenceSens(2) "
         "Automeasure_configPN_setReferenceSens(2, 50)",
         "", ":SENS:PN:REF:SENS", "SENS:PN:REF:",
         [] { fake_setResult(Automeasure_configPN_getMaxReferenceSens, 100.0); }},
        {"SENS:PN:REF:SENS?", P::Analyser, "0.000000000", "", "Automeasure_configPN_getReferenceSens(2147483647)", "",
         "", "SENS:PN:REF:"},
        {"SENS:PN:REF:SENS:EXEC", P::Analyser, "", "", "Automeasure_execSensitivity()", "",
         ":SENS:PN:REF:SENS:EXEC", "SENS:PN:REF:SENS:"},
        // Switches; ASET and ATTenuation are one setting.
        {"SENS:PN:ATT:AUTO ON", P::Analyser, "", "", "Automeasure_configPN_enableAutoAttenuation()", "",
         ":SENS:PN:ATT:AUTO", "SENS:PN:ATT:"},
        {"SENS:PN:ASET:AUTO ON", P::Analyser, "", "", "Automeasure_configPN_enableAutoAttenuation()", "",
         ":SENS:PN:ASET:AUTO", "SENS:PN:ASET:"},
        {"SENS:PN:PREA?", P::Analyser, "1", "", "Device_isPreamplifierEnabled()", "", "", "SENS:PN:",
         [] { fake_setResult(Device_isPreamplifierEnabled, 1); }},
        {"SENS:PN:LOCK OFF", P::Analyser, "", "", "Automeasure_config_disableLockOnly()", "", ":SENS:PN:LOCK",
         "SENS:PN:"},
        {"SENS:PN:FREQ:AUTO 1", P::None, "", "-113", "", "", "", "SENS:PN:FREQ:"},
        // Action rows.
        {"SENS:PN:RES", P::Analyser, "", "", "Automeasure_configPN_resetDetectFlags()", "", ":SENS:PN:RES",
         "SENS:PN:"},
        {"SENS:PN:RES 1", P::Analyser, "", "-108", "", "", "", "SENS:PN:"},
        {"SENS:PN:RES?", P::Analyser, "", "-113", "", "", "", "SENS:PN:"},
        {"SENS:PN:RES", P::None, "", "-113", "", "", "", "SENS:PN:"},
        {"SENS:PN:RES", P::Analyser, "", "-200", "Automeasure_configPN_resetDetectFlags()", "", "", "SENS:PN:",
         [] { fake_setResult(Automeasure_configPN_resetDetectFlags, -200); }},
        // SENSe and SENSe:PN are no commands; a matched child of SENSe ends the unit.
        {"SENS", P::Analyser, "", "-113", "", "", "", ""},
        {"SENS:PN", P::Analyser, "", "-113", "", "", "", "SENS:"},
        {"SENS:PN:FOO 1", P::Analyser, "", "-113", "", "", "", "SENS:PN:"},
        {"SENS:AN:FOO 1", P::Analyser, "", "-113", "", "", "", "SENS:AN:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// A missing slot makes a row vanish from the tree, which is not the same as a row that is found
// and then fails.
TEST_F(TreeKit, SpurRowsExistOnlyWhileTheirSlotIsBound)
{
    // THR? is guarded by the setter's slot, although the getter is what answers it: emptying the
    // setter takes the query away while the getter is still bound. OMIS hangs on its enable
    // function in the same way.
    const TreeCase cases[] = {
        {"SENS:PN:SPUR:OMIS ON", P::Analyser, "", "", "Automeasure_configPN_enableSpurOmission()", "",
         ":SENS:PN:SPUR:OMIS", "SENS:PN:SPUR:"},
        {"SENS:PN:SPUR:THR?", P::Analyser, "0.000000000", "", "Automeasure_configPN_getSpurThreshold()", "", "",
         "SENS:PN:SPUR:"},
        {"SENS:PN:SPUR:THR?", P::Analyser, "", "-113", "", "", "", "SENS:PN:SPUR:",
         [] { Automeasure_configPN_setSpurThreshold = nullptr; }},
        // Not there: the word is not even compared, so it is tried as the next sibling.
        {"SENS:PN:SPUR:OMIS ON", P::Analyser, "", "-113", "", "", "", "SENS:PN:SPUR:",
         [] { Automeasure_configPN_enableSpurOmission = nullptr; }},
    };
    for (const TreeCase& c : cases)
        check(c);

    // Nothing of the guarded node reaches the stored path or the collector.
    SetUp();
    // Binding comes first because it fills the slots; a slot emptied before it would be filled
    // again.
    bind(Profile::Analyser);
    Automeasure_configPN_setSpurThreshold = nullptr;
    // One more level below the missing node: THR is not matched, so FOO is never tried and the
    // walk ends at SPUR.
    EXPECT_EQ(unit("SENS:PN:SPUR:THR:FOO 5"), "");
    // The path keeps its closing colon and stops at the last node that matched. Had THR been
    // stored, the next relative header would be looked up below a node that is not there.
    EXPECT_STREQ(link.storedPath, "SENS:PN:SPUR:");
    // The collector writes the same position in its own form, with a leading colon and none at the
    // end.
    EXPECT_STREQ(state_reporter.collector, ":SENS:PN:SPUR");
    EXPECT_EQ(errors(), "-113");
}

// A keyword row finds the word first and counts parameters after it: DET FOO,1 is -113 for the
// word, DET ONCE,1 is -108 for the count. Words match in either case and in short or long form, as
// ONC and never show. An answer is looked up from the getter's code, and ASET:DET? with code 3,
// outside 0 to 2, answers nothing and raises no error.
TEST_F(TreeKit, DetectAndCodeKeywordRows)
{
    // The REF codes differ by direction, so a code that was set must not be compared with one that
    // was read. Setting EXT passes 4 and EXT_HC passes 5, but a 4 from the getter is answered
    // EXT_HC; setting LN passes 1, while LN is answered for the getter's 0. MODE uses one
    // numbering for both: INTN sets 9, and 9 reads back as INTN. A setter's own status, such as
    // -241, is reported, and the command is then not recorded.
    const TreeCase cases[] = {
        // Detect rows: ALWays 0, ONCe 1, NEVer 2; answers ALW, ONCE, NEV.
        {"SENS:PN:FREQ:DET ONC;DET?", P::Analyser, "ONCE", "",
         "Automeasure_configPN_setRedoFrequency(1) Automeasure_configPN_getRedoFrequency()", "",
         ":SENS:PN:FREQ:DET", "SENS:PN:FREQ:", [] { fake_setResult(Automeasure_configPN_getRedoFrequency, 1); }},
        {"SENS:PN:KPHI:DET never", P::Analyser, "", "", "Automeasure_configPN_setRedoKphi(2)", "",
         ":SENS:PN:KPHI:DET", "SENS:PN:KPHI:"},
        {"SENS:PN:FREQ:DET FOO", P::Analyser, "", "-113", "", "", "", "SENS:PN:FREQ:"},
        {"SENS:PN:FREQ:DET", P::Analyser, "", "-113", "", "", "", "SENS:PN:FREQ:"},
        {"SENS:PN:FREQ:DET ONCE,1", P::Analyser, "", "-108", "", "", "", "SENS:PN:FREQ:"},
        {"SENS:PN:FREQ:DET FOO,1", P::Analyser, "", "-113", "", "", "", "SENS:PN:FREQ:"},
        {"SENS:PN:IFG:DET?", P::Analyser, "ALW", "", "Automeasure_configPN_getRedoIFgain()", "", "",
         "SENS:PN:IFG:"},
        {"SENS:PN:IFG:DET? 1", P::Analyser, "", "-108", "", "", "", "SENS:PN:IFG:"},
        {"SENS:PN:ASET:DET?", P::Analyser, "", "", "Automeasure_configPN_getRedoAttenuation()", "", "",
         "SENS:PN:ASET:", [] { fake_setResult(Automeasure_configPN_getRedoAttenuation, 3); }},
        {"SENS:PN:ASET:DET?", P::Analyser, "", "-113", "", "", "", "SENS:PN:ASET:",
         [] { Automeasure_configPN_setRedoAttenuation = nullptr; }},
        {"SENS:PN:ATT:DET ALWAYS", P::Analyser, "", "-221", "Automeasure_configPN_setRedoAttenuation(0)", "", "",
         "SENS:PN:ATT:", [] { fake_setResult(Automeasure_configPN_setRedoAttenuation, -221); }},
        // SENSe:MODE: any count error and an unknown mode are -113; the getter runs even after a count error.
        {"SENS:MODE INTN;MODE?", P::Analyser, "INTN", "",
         "Automeasure_config_setMeasurementMode(9) Automeasure_config_getMeasurementMode()", "", ":SENS:MODE",
         "SENS:", [] { fake_setResult(Automeasure_config_getMeasurementMode, 9); }},
        {"SENS:MODE?", P::Analyser, "", "-113", "Automeasure_config_getMeasurementMode()", "", "", "SENS:",
         [] { fake_setResult(Automeasure_config_getMeasurementMode, 4); }},
        {"SENS:MODE? 1", P::Analyser, "", "-108", "Automeasure_config_getMeasurementMode()", "", "", "SENS:"},
        {"SENS:MODE", P::Analyser, "", "-113", "", "", "", "SENS:"},
        {"SENS:MODE PN,1", P::Analyser, "", "-113", "", "", "", "SENS:"},
        {"SENS:MODE FOO", P::Analyser, "", "-113", "", "", "", "SENS:"},
        {"SENS:MODE fn", P::Analyser, "", "-241", "Automeasure_config_setMeasurementMode(7)", "", "", "SENS:",
         [] { fake_setResult(Automeasure_config_setMeasurementMode, -241); }},
        {"SENS:MODE?", P::None, "", "-113", "", "", "", "SENS:"},
        // REFerences: the query's codes are the getter's, other values NONE; parameters are not looked at.
        {"SENS:PN:REF LN", P::Analyser, "", "", "Automeasure_configPN_setReference(1)", "", ":SENS:PN:REF",
         "SENS:PN:"},
        {"SENS:PN:REF INT;REF NORM;REF EXT_HC;REF EXT", P::Analyser, "", "",
         "Automeasure_configPN_setReference(0) Automeasure_configPN_setReference(0) "
         "Automeasure_configPN_setReference(5) Automeasure_configPN_setReference(4)",
         "", ":SENS:PN:REF", "SENS:PN:"},
        {"SENS:PN:REF3 HIGH", P::Analyser, "", "", "Automeasure_configPN_setReference(2)", "", ":SENS:PN:REF",
         "SENS:PN:"},
        {"SENS:PN:REF? 7", P::Analyser, "LN", "", "Automeasure_configPN_getReference()", "", "", "SENS:PN:"},
        {"SENS:PN:REF?", P::Analyser, "NONE", "", "Automeasure_configPN_getReference()", "", "", "SENS:PN:",
         [] { fake_setResult(Automeasure_configPN_getReference, -1); }},
        {"SENS:PN:REF?", P::Analyser, "EXT_HC", "", "Automeasure_configPN_getReference()", "", "", "SENS:PN:",
         [] { fake_setResult(Automeasure_configPN_getReference, 4); }},
        {"SENS:PN:REF FOO", P::Analyser, "", "-113", "", "", "", "SENS:PN:"},
        {"SENS:PN:REF", P::Analyser, "", "-113", "", "", "", "SENS:PN:"},
        // ... and a query without its getter is the setting.
        {"SENS:PN:REF? LN", P::Analyser, "", "", "Automeasure_configPN_setReference(1)", "", "", "SENS:PN:",
         [] { Automeasure_configPN_getReference = nullptr; }},
        // METHod can only be set.
        {"SENS:PN:METH CC", P::Analyser, "", "", "Automeasure_configPN_setMeasurementMethod(2)", "",
         ":SENS:PN:METH", "SENS:PN:"},
        {"SENS:PN:METH single", P::Analyser, "", "", "Automeasure_configPN_setMeasurementMethod(0)", "",
         ":SENS:PN:METH", "SENS:PN:"},
        {"SENS:PN:METH?", P::Analyser, "", "-113", "", "", "", "SENS:PN:"},
        {"SENS:PN:METH DUT,CC", P::Analyser, "", "-113", "", "", "", "SENS:PN:"},
    };
    // The ATT:DET row expects a call through the very slot that the row before it emptied, so
    // check has to bind the profile anew for each case.
    for (const TreeCase& c : cases)
        check(c);
}

// These rows follow none of the common kinds. POW is recognised without a single slot bound and
// answers -190 in its known forms, while an unknown word below it is still -113. The count rows
// check their parameter even where nothing is called afterwards: X is -224 and a missing number
// -109.
TEST_F(TreeKit, PhaseNoiseSpecialRows)
{
    // CORR:COUN drops the driver's -200. MEAS:SPOT? ignores its parameter and answers with one
    // decimal, -153.24 as -153.2. INIT raises no error when its operation is unbound, but INIT?
    // does. In FUNC:RANG the word abc is read as 0, and 1e300, which a double can hold, reaches
    // the setter as inf, so it is narrowed on the way. RANG? with two numbers sets them as the
    // command does but is not recorded as a setting.
    const TreeCase cases[] = {
        {"SENS:PN:POW?", P::None, "", "-190", "", "", "", "SENS:PN:"},
        {"SENS:PN:POW:AUTO ON", P::None, "", "-190", "", "", "", "SENS:PN:POW:"},
        {"SENS:PN:POW:DET?", P::None, "", "-190", "", "", "", "SENS:PN:POW:"},
        {"SENS:PN:POW:FOO", P::None, "", "-113", "", "", "", "SENS:PN:POW:"},
        // The counts of the analyser do nothing and are no error.
        {"SENS:PN:AVER:COUN 10", P::Analyser, "", "", "", "", ":SENS:PN:AVER:COUN", "SENS:PN:AVER:"},
        {"SENS:PN:AVER:COUN X", P::Analyser, "", "-224", "", "", "", "SENS:PN:AVER:"},
        {"SENS:PN:AVER:COUN", P::Analyser, "", "-109", "", "", "", "SENS:PN:AVER:"},
        {"SENS:PN:AVER:COUN?", P::Analyser, "", "-113", "", "", "", "SENS:PN:AVER:"},
        {"SENS:PN:CORR:COUN 3", P::All, "", "", "Device_setCorrelationCount(3)", "", ":SENS:PN:CORR:COUN",
         "SENS:PN:CORR:", [] { fake_setResult(Device_setCorrelationCount, -200); }},
        // INIT and MEASure:SPOT reach operations the analyser leaves unbound.
        {"SENS:PN:INIT", P::Analyser, "", "", "", "", ":SENS:PN:INIT", "SENS:PN:"},
        {"SENS:PN:INIT 1", P::Analyser, "", "-108", "", "", "", "SENS:PN:"},
        {"SENS:PN:INIT?", P::Analyser, "", "-113", "", "", "", "SENS:PN:"},
        {"SENS:PN:INIT;INIT?", P::All, "3", "", "Device_preparePnMeas() Device_getPreparePnMeasStatus()", "",
         ":SENS:PN:INIT", "SENS:PN:", [] { fake_setResult(Device_getPreparePnMeasStatus, 3); }},
        {"SENS:PN:MEAS:SPOT?", P::Analyser, "", "-113", "", "", "", "SENS:PN:MEAS:"},
        {"SENS:PN:MEAS:SPOT? 1", P::All, "-153.2", "", "Device_measSpotNoise()", "", "", "SENS:PN:MEAS:",
         [] { fake_setResult(Device_measSpotNoise, -153.24); }},
        // FUNCtion:RANGe: two numbers as strtod reads them, in either form.
        {"SENS:PN:FUNC:RANG 10,1E6", P::Analyser, "", "", "Automeasure_configPN_setFunctionRange(10, 1e+06)", "",
         ":SENS:PN:FUNC:RANG", "SENS:PN:FUNC:"},
        {"SENS:PN:FUNC:RANG? 1,2", P::Analyser, "", "", "Automeasure_configPN_setFunctionRange(1, 2)", "", "",
         "SENS:PN:FUNC:"},
        {"SENS:PN:FUNC:RANG abc,1e300", P::Analyser, "", "", "Automeasure_configPN_setFunctionRange(0, inf)", "",
         ":SENS:PN:FUNC:RANG", "SENS:PN:FUNC:"},
        {"SENS:PN:FUNC:RANG 1", P::Analyser, "", "-109", "", "", "", "SENS:PN:FUNC:"},
        {"SENS:PN:FUNC:RANG 1,2,3", P::Analyser, "", "-108", "", "", "", "SENS:PN:FUNC:"},
        {"SENS:PN:FUNC:RANG 1,2", P::None, "", "-113", "", "", "", "SENS:PN:FUNC:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// Kept outside the function because a plain function in a slot has nowhere else to hold state. It
// is only ever appended to, so whoever installs the recorder empties it first.
std::string items;
// Stands in for the device's setter and writes the list out as text, one brace pair per item, so
// that a row can compare the contents and not just a pointer.
int recordItems(DeviceRecord*, const AteTestSetItem* list)
{
    // The list carries no length. The loop stops at the end item alone, so a list without one
    // would be read past its last element.
    for (const AteTestSetItem* item = list;; ++item) {
        items += "{" + std::to_string(item->code);
        // Only a spot item has its value written, as a whole number: a spot at 1000 becomes
        // {0,1000}, while the others show their code alone.
        if (item->code == ATE_TESTSET_SPOT)
            items += "," + std::to_string(int(item->value));
        items += "}";
        // Tested after the item is written, so the terminator is part of the expected text, as the
        // closing {8}. That proves the parser ended its list.
        if (item->code == ATE_TESTSET_END)
            break;
    }
    fake_log("setTestSetDefinition " + items);
    return 0;
}

// The setting is a comma list handed over as an array of items, the query a text taken from the
// device as it is. In the setting row four words become three items and the end item; letters are
// taken in lower case as well. With no slots bound the query is refused like the other rows, but
// the setting keeps its recorded header in spite of the -113.
TEST_F(TreeKit, TestSetDefinition)
{
    const TreeCase cases[] = {
        {"SENS:PN:TEST O1000,F,x,p", P::Analyser, "", "", "setTestSetDefinition {0,1000}{1}{2}{8}", "",
         ":SENS:PN:TEST", "SENS:PN:", [] {
             // The text is shared by the whole file and would otherwise still hold items from an
             // earlier call.
             items.clear();
             // Replaces the general fake, which logs pointer arguments as "ptr", as the query rows
             // show.
             Automeasure_setTestSetDefinition = recordItems;
         }},
        {"SENS:PN:TEST?", P::Analyser, "O1000,F,P", "", "Automeasure_getTestSetDefinition(ptr)", "", "", "SENS:PN:",
         [] { fake_setText(Automeasure_getTestSetDefinition, "O1000,F,P"); }},
        {"SENS:PN:TEST? 1", P::Analyser, "", "-108", "", "", "", "SENS:PN:"},
        {"SENS:PN:TEST?", P::Analyser, "", "-200", "Automeasure_getTestSetDefinition(ptr)", "", "", "SENS:PN:",
         [] { fake_setResult(Automeasure_getTestSetDefinition, -200); }},
        {"SENS:PN:TEST?", P::None, "", "-113", "", "", "", "SENS:PN:"},
        // The list parser reports its own errors.
        {"SENS:PN:TEST O1,F", P::None, "", "-113", "", "", ":SENS:PN:TEST", "SENS:PN:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// 63 items of the longest form ("O", a "%.0f" of up to 310 characters, a
// comma) fit the tree's text; the answer takes as much as its room holds,
// and a text that does not fit is -400 with nothing written past the room.
TEST_F(TreeKit, LongTestSetDefinitionStaysInItsRoom)
{
    // The largest double has 309 digits in "%.0f", and a minus sign makes 310. An item is thus 311
    // characters, or 312 with its comma.
    std::string longest;
    for (int i = 0; i < 63; ++i)
        longest += (i ? ",O" : "O") + std::string(310, '9');
    // 63 items of 312 characters less the comma that the first one lacks, 19655 in all. A wrong
    // length here would make the checks below meaningless, so the test stops.
    ASSERT_EQ(longest.size(), 63u * 312 - 1);
    bind(Profile::Analyser);
    fake_setText(Automeasure_getTestSetDefinition, longest);

    // Static to keep a buffer of this size off the stack. The parser is told only TREE_TEXT_SIZE
    // of it.
    static char room[TREE_TEXT_SIZE + 64];
    memset(room, 0x55, sizeof room);
    // A writable array and not a literal; the loop below makes a new one for each pass, so nothing
    // depends on the text surviving a parse.
    char text[] = "SENS:PN:TEST?";
    // Called directly, because this is the one place where the size of the answer's room has to be
    // chosen by the test.
    int length = scpi_parser(&link, text, room, TREE_TEXT_SIZE, 0, 0);
    // Built from the returned length, so the comparison needs no terminating zero and also checks
    // that length.
    EXPECT_EQ(std::string(room, size_t(length)), longest);
    EXPECT_EQ(errors(), "");

    // Each size is far below the 19655 characters needed. 1 and 0 are the edges: with 0 not even a
    // terminating zero may be written.
    for (int size : {255, 40, 1, 0}) {
        SCOPED_TRACE(size);
        // Filled again on each pass, since the one before may have written inside its own, larger
        // room.
        memset(answer, 0x55, sizeof answer);
        // The parse before left SENS:PN: as the stored path, and a header without a leading colon
        // would be looked up from there. Emptying it makes the full header start at the root.
        link.storedPath[0] = 0;
        char again[] = "SENS:PN:TEST?";
        // A text that does not fit returns length 0, so no shortened list is passed off as the
        // answer.
        EXPECT_EQ(scpi_parser(&link, again, answer, size, 0, 0), 0);
        // Starts at the first byte beyond the room; what lies inside it is left unchecked. The
        // assertion ends the test at the first changed byte instead of reporting thousands.
        for (size_t i = size_t(size); i < sizeof answer; ++i)
            ASSERT_EQ(answer[i], 0x55) << i;
        // Reading the errors also empties them, so each pass has to raise exactly one -400 of its
        // own.
        EXPECT_EQ(errors(), "-400");
    }
}

}  // namespace
