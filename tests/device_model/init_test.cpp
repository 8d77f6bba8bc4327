// The device record, its initialisation and its binding on the board fake.
#include <cstring>

#include "device/device_ident.h"
#include "device/device_table.h"
#include "hw/analyser/tolv_adfpga.h"
#include "tests/device_model/model_fixture.h"

namespace {

// Runs on the record as the fixture hands it over and compares frequencies as exact integers, so a
// limit that is off by one fails.
TEST_F(DeviceModel, InitOnTheTolv20GCodeLeavesTheDefaults)
{
    EXPECT_STREQ(name, "MODEL 4500");
    EXPECT_STREQ(Device_getName(d), "MODEL 4500");
    EXPECT_EQ(d->frequencyMax.integer, 26'500'000'000);
    EXPECT_EQ(d->frequency.integer, 5'000'000'000);
    EXPECT_EQ(d->frequencyMin.integer, 900'000);
    EXPECT_EQ(d->referenceInternal, 1);
    EXPECT_EQ(d->relaysLow, 1);
    EXPECT_EQ(d->selectedAlg, 0);
    // The pointers are compared by address: the selection has to refer to boards embedded in this
    // same record, and it has to agree with selectedAlg 0, which stands for board A.
    EXPECT_EQ(d->currentAlg, &d->algA);
    EXPECT_EQ(d->currentSynth, &d->synthBoardA);
    EXPECT_EQ(Device_getStatusRegisters(d), &d->statusRegisters);
    EXPECT_EQ(Device_getZrcontPtr(d), &zrcont_instance);
    EXPECT_EQ(Device_getFuncoutBoardPtr(d), &zrcont_instance);
    EXPECT_EQ(d->digitizer, &tolv_adfpga_instance);
    EXPECT_EQ(d->algA.version, 0u);
    EXPECT_EQ(d->synthBoardB.version, 9u);
    EXPECT_EQ(tolv_adfpga_instance.version, 3u);
    EXPECT_EQ(Device_isAMNoiseModeSupported(d), 1);
    // The cast wraps to 4294967295, the largest 32-bit value, so no 32-bit frequency lies above
    // this threshold.
    EXPECT_EQ(Device_getDivThresFrequency(d), uint32_t(-1));
    EXPECT_EQ(Device_getTOLVLO1FrequencyMin(d), 1'000'000.0);
    EXPECT_EQ(Device_getTOLVLO2FrequencyMax(d), 20'000'000'000.0);
    // RF off by the defaults (the measurement's first start in a process
    // selects the internal reference, which switches it on).
    d->rfOn = 1;
    // The flag is raised just before, so the 0 checked next can only come from this call.
    Device_setDefaults(d);
    EXPECT_EQ(d->rfOn, 0);
}

TEST_F(DeviceModel, InitCallsTheBoardsInItsOrder)
{
    // This run stores the code that the second init works from. Since start() ends by emptying the
    // call log, its steps are then repeated by hand and the log is taken straight after
    // Device_init.
    start(TOLV20G_CODE);  // again, with the log of the start kept below
    fake_reset();
    device_table_reset();
    Device_create();
    Device_init(d);
    std::vector<std::string> calls = fake_takeCalls();
    // Only the relative order is pinned: unlisted calls may stand between the listed ones. An
    // entry must match as a whole, arguments included, so a changed argument shows up as a missing
    // call.
    EXPECT_TRUE(model_inOrder(calls, {"ZRCONT_init()", "ZRCONT_enableRF()", "TOLV_ALG_init(A, 0, 0)",
                                      "TOLV_ALG_init(B, 1, 0)", "TOLV_IS_init(A, 0, 9)", "TOLV_IS_init(B, 1, 9)",
                                      "TOLV_ADFPGA_init(status, 3)", "TOLV_ADFPGA_enableFvst()",
                                      "TOLV_DUT_SUPPLY_init(supply)", "TOLV_DUT_SUPPLY_setDutRelayHigh()",
                                      "Funcout_init()", "TOLV_ALG_setIFGain(B, 0)", "TOLV_ALG_setIFGain(A, 0)",
                                      "ZRCONT_ioupdate()", "TOLV_ALG_setDUTAttenuation(A, 0)", "ZRCONT_printInfo()",
                                      "TOLV_IS_printInfo(B)"}))
        << ::testing::PrintToString(calls);
}

struct CodeCase {
    // Zero-based index of the one character that is replaced in the TOLV20G code.
    int position;
    char c;
    const char* name;
    int64_t frequencyMax;
    // Expected on both boards, A and B.
    uint32_t algVersion;
};

TEST_F(DeviceModel, TheCodeChoosesNameLimitAndRevision)
{
    // The rows at position 6 vary only the revision: 'B' gives 1 and 'D' gives 3, the letter's
    // distance from 'A'. The rows at position 1 vary name and limit and keep revision 0; '4'
    // shares the 7'100'000'000 limit with '0' but has a name of its own.
    const CodeCase cases[] = {
        {6, 'B', "MODEL 4500", 26'500'000'000, 1},
        {6, 'D', "MODEL 4500", 26'500'000'000, 3},
        {1, '0', "DEVICE", 7'100'000'000, 0},
        {1, '6', "MODEL 4540", 43'500'000'000, 0},
        {1, '4', "MODEL 4470", 7'100'000'000, 0},
    };
    for (const CodeCase& c : cases) {
        std::string code = model_codeWith(TOLV20G_CODE, c.position, c.c);
        // A full restart per row puts name back to "DEVICE" before the init, so no row can pass on
        // the name left by the row before it.
        start(code.c_str());
        EXPECT_STREQ(name, c.name) << code;
        EXPECT_EQ(d->frequencyMax.integer, c.frequencyMax) << code;
        EXPECT_EQ(d->algA.version, c.algVersion) << code;
        EXPECT_EQ(d->algB.version, c.algVersion) << code;
    }
}

// A code that names no boards: no board operation with a record no init has
// run on, so no frame to bus addresses 0 to 9 and no NULL synthesiser.
TEST_F(DeviceModel, ACodeWithoutBoardsReachesNoBoard)
{
    fake_reset();
    model_useCode(NO_CODE);
    device_table_reset();
    strcpy(name, "DEVICE");
    d = Device_create();
    Device_init(d);
    // From here on this vector hides the fixture's start() method, so the method cannot be called
    // by its plain name further down in this test.
    std::vector<std::string> start = fake_takeCalls();
    EXPECT_TRUE(model_callsOf(start, "TOLV_ALG_").empty()) << ::testing::PrintToString(start);
    EXPECT_TRUE(model_callsOf(start, "TOLV_IS_").empty());
    // This prefix is narrower than the two above: it rules out the digitizer's init, not every
    // TOLV_ADFPGA_ call.
    EXPECT_TRUE(model_callsOf(start, "TOLV_ADFPGA_init").empty());
    EXPECT_EQ(d->synthA, nullptr);
    EXPECT_STREQ(Device_getName(d), "DEVICE");
    EXPECT_EQ(d->frequencyMax.integer, 7'100'000'000);

    // Path selection returns 0 even with no boards, unlike the synthesiser setters below, which
    // answer -113.
    EXPECT_EQ(Device_setPath(d, 3), 0);
    EXPECT_EQ(Device_setPath(d, 8), 0);
    EXPECT_EQ(Device_setTOLVLO1Frequency(d, 2e9), -113);
    EXPECT_EQ(Device_setTOLVLO2Frequency(d, 2e9), -113);
    EXPECT_EQ(Device_unmuteTOLVISOneChannel(d), -113);
    EXPECT_EQ(Device_getTOLVISATemp(d), -1.0f);
    EXPECT_EQ(Device_getTOLVISBTemp(d), -1.0f);
    EXPECT_EQ(Device_setFtw(d, 5), -113);
    // Reads 0, not the 5 of the refused call before it.
    EXPECT_EQ(Device_getFtw(d), 0u);
    // The analog forwarders: -241, getters 0.
    EXPECT_EQ(Device_setAttenuationIndex(d, 1, 5), -241);
    EXPECT_EQ(Device_setLnaGain(d, 10), -241);
    EXPECT_EQ(Device_getLnaGain(d), 0);
    EXPECT_EQ(Device_getDutTuneOutputVoltage(d), 0.0);
    EXPECT_EQ(Device_diagAlgAdc1(d), -241);
    // The getter returns a pointer, which has to be valid to read even when no board is there.
    EXPECT_EQ(*Device_getPower(d), -100.0f);
    // Return codes alone would not show whether an operation had reached a board before failing,
    // so the log of the calls since the init is checked too.
    std::vector<std::string> after = fake_takeCalls();
    EXPECT_TRUE(model_callsOf(after, "TOLV_ALG_").empty()) << ::testing::PrintToString(after);
    EXPECT_TRUE(model_callsOf(after, "TOLV_IS_").empty()) << ::testing::PrintToString(after);
}

TEST_F(DeviceModel, CreateClearsTheRecordAndLinksItsBoards)
{
    // Non-zero values go into plain fields, a nested struct and an array element, so the zeros
    // expected below prove that the whole record is cleared.
    d->pathType = 7;
    d->rfOn = 1;
    d->selectedAlg = 1;
    d->statusRegisters.sre = 0x20;
    d->calibration.supply.outputs[1][5].y2 = 3.0f;
    // Create returns the address of the one global record, so d stays valid and the checks can go
    // on through it. It also means that a second create wipes the state of whoever still holds the
    // pointer.
    EXPECT_EQ(Device_create(), &device);
    EXPECT_EQ(d->pathType, 0);
    EXPECT_EQ(d->rfOn, 0);
    EXPECT_EQ(d->statusRegisters.sre, 0);
    EXPECT_EQ(d->calibration.supply.outputs[1][5].y2, 0.0f);
    EXPECT_EQ(d->currentAlg, &d->algA);
    // Create alone links currentAlg but leaves synthA NULL, so one being set says nothing about
    // the other.
    EXPECT_EQ(d->synthA, nullptr);
    EXPECT_EQ(d->zrcont, &zrcont_instance);
    EXPECT_EQ(d->digitizer, &tolv_adfpga_instance);
}

TEST_F(DeviceModel, SelectionAndThePredicatesOfTheRecord)
{
    EXPECT_EQ(Device_selectPhaseNoiseAlgBoardB(d), 0);
    EXPECT_EQ(d->currentAlg, &d->algB);
    EXPECT_EQ(d->currentSynth, &d->synthBoardB);
    EXPECT_EQ(Device_isPhaseNoiseAlgBoardBSelected(d), 1);
    EXPECT_EQ(Device_isPhaseNoiseAlgBoardASelected(d), 0);
    // Written directly, so currentAlg still points to board B. Both predicates must answer 0 all
    // the same: they follow selectedAlg, and one is not the negation of the other.
    d->selectedAlg = 2;  // neither board
    EXPECT_EQ(Device_isPhaseNoiseAlgBoardASelected(d), 0);
    EXPECT_EQ(Device_isPhaseNoiseAlgBoardBSelected(d), 0);
    Device_selectPhaseNoiseAlgBoardA(d);
    d->pathType = 10;
    EXPECT_EQ(Device_isAPNmode(d), 1);
    EXPECT_EQ(Device_getMixerToCalibrate(d), 2);  // generation-4 synthesisers use no low-band mixer
}

// The binding: the model's 277 rows, the frequency code's 43, the
// acquisition's 6 and the calibration hooks' 6, every one its own
// implementation and no slot bound twice; the unbound operations reach the
// default.
TEST_F(DeviceModel, RegisterBindsTheModelsRowsOnce)
{
    // Empties the table so that the count below comes from this one registration.
    device_table_reset();
    const size_t model = device_recordBindings.size() + device_pathBindings.size() + device_forwarderBindings.size();
    EXPECT_EQ(model, 277u);
    EXPECT_EQ(device_frequencyBindings.size(), 43u);
    EXPECT_EQ(device_acquisitionBindings.size(), 6u);
    EXPECT_EQ(device_calibrationBindings.size(), 6u);
    registerDeviceFunctions();
    // 277 + 43 + 6 + 6 = 332. A slot bound twice would count once and leave the total short of the
    // sum of the lists.
    EXPECT_EQ(device_countBound(), 332u);
    // The fake is looked up by the operation's name, so a bound operation needs a fake entry of
    // the same name.
    for (const OpInfo& op : deviceOpTable)
        if (op.bound())
            EXPECT_EQ(fake_findName(op.name)->holds(), false) << op.name;
    EXPECT_FALSE(isBound(Device_isAnalyzer));
    EXPECT_FALSE(isBound(Device_reset));
    // The counter is global and may already have moved, so the test checks the difference and not
    // an absolute value.
    int before = Device_unregisteredFunctionCalls;
    // A 0 could also be a real answer; only the counter shows that the default was reached.
    EXPECT_EQ(Device_isAnalyzer(d), 0);
    EXPECT_EQ(Device_unregisteredFunctionCalls, before + 1);
}

}  // namespace
