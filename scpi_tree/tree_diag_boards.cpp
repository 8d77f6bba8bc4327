// DIAGnostic rows of the analyser boards: the analog boards (ALG,
// ATTenuation, GS), the internal synthesisers and their downconversion
// (IS, DCM, OFFS), the IF path, the digitiser FPGA with its counter,
// capture unit and JESD link (FPGA, CNTR, FVST), the FM discriminator, and
// the internal settings of the amplitude- and frequency-noise modes.
#include <cstdio>
#include <cstring>

#include "device/device_table.h"
#include "hw/source/fs_fpga.h"
#include "measure/automeasure_table.h"
#include "platform/instrument_paths.h"
#include "remote/scpi/scpi_convert.h"
#include "scpi_tree/tree_diagnostic.h"

namespace {

// ---------------------------------------------------------------- ATTenuation

// The distribution of an attenuation, in either form: two numbers, else
// one (the second is then 0); called without the bound test.
void distributeRow(TreeUnit& u, RowArg)
{
    // With no function installed the bare return leaves u.error as the caller set it. The test
    // stands before the parse, so an empty slot gives that same answer whether or not the
    // parameters are well formed.
    if (!Device_distributeAtt)
        return;
    char* parameters[3] = {};
    int got = 0;
    int result = tree_getParametersOr(u, 2, 1, parameters, &got);
    // second keeps this 0 in the one-number form: "3" ends in a call with 3 and 0, "3,4" in a call
    // with 3 and 4.
    int32_t first = 0, second = 0;
    if (!result)
        result = scpi_str2int(parameters[0], &first);
    // The steps run while result is still 0, so the first failure is the one reported. The test of
    // got keeps parameters[1] from being converted when it was not supplied and is still null.
    if (!result && got == 2)
        result = scpi_str2int(parameters[1], &second);
    if (result) {
        u.error = result;
        return;
    }
    u.error = op_callStatus(Device_distributeAtt, u.device, first, second);
}

// "1" while the distribution is there.
void distributeSupportedRow(TreeUnit& u, RowArg)
{
    // A missing function is not answered with "0". The row returns with no text and with u.error
    // as it came, so a client has to read the lack of a "1" as the negative answer.
    if (!isBound(Device_distributeAtt))
        return;
    u.error = tree_answer(u, "1");
}

// Both forms run the same call: distributeRow does not look at u.mode and adds no answer text, so
// the query form distributes as well.
constexpr Leaf distributeLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = distributeRow};
constexpr Leaf distributeSupportedLeaf{
    .forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = distributeSupportedRow};
constexpr auto distributeChildren = tree_children({{.keyword = "SUPPorted", .leaf = &distributeSupportedLeaf}});
// DISTribute is a command in its own right and also the parent of SUPPorted, hence a leaf and
// children on one node.
constexpr auto attenuationChildren = tree_children({
    {.keyword = "DISTribute", .children = distributeChildren, .leaf = &distributeLeaf, .flags = NODE_LEAF_FIRST},
});

// ---------------------------------------------------------------- AN and FN

// Dither and method: setting only; the slot is tested first, and a count
// error or an unknown keyword are both -113.
constexpr CodeWord ditherWords[] = {{"OFF", 0}, {"FIX", 1}, {"RAND", 2}};
// The number beside a keyword is the code handed to the setter, not its place in the table: SINGle
// gives 0 and CC gives 2. Code 1 has no keyword here.
constexpr CodeWord methodWords[] = {{"SINGle", 0}, {"CC", 2}};
// Kept as one constant so that the dither and method rows of both modes refuse bad input in the
// same way.
constexpr uint32_t STRICT_WORDS = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113;
// The row stores the address of the slot, not the function in it. That address is a constant the
// compiler knows, while the slot may be filled at run time, and a later binding is seen without
// touching the row.
constexpr CodeRow ANDitherRow{.set = &Automeasure_configAN_setIFDitherMode, .words = ditherWords, .quirks = STRICT_WORDS};
constexpr CodeRow ANMethodRow{
    .set = &Automeasure_configAN_setMeasurementMethod, .words = methodWords, .quirks = STRICT_WORDS};
constexpr CodeRow FNDitherRow{.set = &Automeasure_configFN_setIFDitherMode, .words = ditherWords, .quirks = STRICT_WORDS};
constexpr CodeRow FNMethodRow{
    .set = &Automeasure_configFN_setMeasurementMethod, .words = methodWords, .quirks = STRICT_WORDS};

// The two modes' rows differ only by their slots' names.
#define MODE_DIAG_CHILDREN(MODE)                                                                     \
    constexpr auto MODE##AmplitudeChildren =                                                        \
        tree_children({TYPED_ROW(Double, "CBAK", noSlot, Automeasure_config##MODE##_setCompressionBackoff)}); \
    constexpr auto MODE##IfFrequencyChildren = tree_children({                                       \
        TYPED_ROW(Double, "A", noSlot, Automeasure_config##MODE##_setANIFFrequencyA),                \
        TYPED_ROW(Double, "B", noSlot, Automeasure_config##MODE##_setANIFFrequencyB),                \
    });                                                                                              \
    constexpr auto MODE##IfTuneChildren = tree_children({                                            \
        TYPED_ROW(Double, "A", noSlot, Automeasure_config##MODE##_setTuneVoltageA),                  \
        TYPED_ROW(Double, "B", noSlot, Automeasure_config##MODE##_setTuneVoltageB),                  \
    });                                                                                              \
    constexpr auto MODE##IfChildren = tree_children({                                                \
        {.keyword = "FREQ", .children = MODE##IfFrequencyChildren},                                  \
        {.keyword = "VTUN", .children = MODE##IfTuneChildren},                                       \
        CODE_ROW("DITH", MODE##DitherRow),                                                           \
    });                                                                                              \
    constexpr auto MODE##Children = tree_children({                                                  \
        {.keyword = "AMPL", .children = MODE##AmplitudeChildren},                                    \
        {.keyword = "IF", .children = MODE##IfChildren},                                             \
        CODE_ROW("METHod", MODE##MethodRow),                                                         \
    });
// The argument is pasted into names: FN yields FNDitherRow, FNMethodRow and
// Automeasure_configFN_setANIFFrequencyA, in which the second AN is fixed text. The dither and
// method rows must therefore be declared above the expansion. What the nodes at the end of the
// file use from it are ANChildren and FNChildren.
MODE_DIAG_CHILDREN(AN)
MODE_DIAG_CHILDREN(FN)

// ---------------------------------------------------------------- CNTR

constexpr auto ddcChildren = tree_children({
    TYPED_ROW(Bool, "STAT", noSlot, Device_cntrEnableDDC, Device_cntrDisableDDC),
    TYPED_ROW(Uint32, "PINC", Device_getCntrDDCPhaseIncrement, Device_setCntrDDCPhaseIncrement),
});
// Shared by STARt and STOP. As the result is unused, a client learns nothing from these two rows
// about a start or stop that failed.
constexpr int32_t COUNTING = EVENT_ANY_FORM | EVENT_PARAMS_UNREAD | EVENT_NO_BOUND_TEST | EVENT_RESULT_UNUSED;
// READ takes its length from the same slot that BYTEs answers from, and the handler beside it
// supplies the data. FILTer has one function for on and another for off; noSlot in the getter's
// place means that its state cannot be read back.
constexpr auto cntrChildren = tree_children({
    TYPED_ROW(Uint32, "BYTEs", Device_getCntrAvailableBytes),
    {.keyword = "DDC", .children = ddcChildren},
    TYPED_ROW(Bool, "FILTer", noSlot, Device_cntrEnableInputFilter, Device_cntrDisableInputFilter),
    TYPED_ROW(Double, "GATE", Device_getCntrGateTime, Device_setCntrGateTime),
    EVENT_ROW("STARt", Device_cntrStartContinuousCounting, COUNTING),
    EVENT_ROW("STOP", Device_cntrStopContinuousCounting, COUNTING),
    HANDLER_BLOCK_ROW("READ", Device_getCntrAvailableBytes, Device_cntrBlockDataHandler),
});

// ---------------------------------------------------------------- DCM, FM, IS, ALG

constexpr auto dcmChildren = tree_children({
    TYPED_ROW(Bool, "STAT", Device_isTOLVDownconversionMode, Device_enableTOLVDownconversionMode,
              Device_disableTOLVDownconversionMode),
    TYPED_ROW(Double, "FREQ", Device_getTOLVDownconversionFrequency, Device_setTOLVDownconversionFrequency),
    TYPED_ROW(Double, "IF", Device_getTOLVDownconversionMeasurementFrequency),
});
// FM:CALibrate? calibrates at every query (the getter runs the calibration).
constexpr auto fmChildren = tree_children({
    TYPED_ROW(Uint32, "CALibrate", Device_calibrateFmInputOffset),
    TYPED_ROW(Bool, "DISCriminator", Device_isFMDiscriminatorEnabled, Device_enableFMDiscriminator,
              Device_disableFMDiscriminator),
});
// noSlot stands where the getter would be, so the frequency can be set but not queried.
constexpr auto isChildren = tree_children({TYPED_ROW(Freq, "FREQ", noSlot, Device_setISFrequency)});
// Without EVENT_RESULT_UNUSED, unlike the CNTR events, so here the status the function returns
// does count.
constexpr auto algChildren = tree_children({
    EVENT_ROW("ADC1", Device_diagAlgAdc1, EVENT_ANY_FORM | EVENT_PARAMS_UNREAD | EVENT_NO_BOUND_TEST),
});

// ---------------------------------------------------------------- FPGA

// The rest of the unit goes to the digitiser's command interpreter as it
// stands, in either form; called without the bound test (an empty slot,
// as in fallback mode, is -113).
void commandsImmediateRow(TreeUnit& u, RowArg)
{
    // Leaves u.error untouched, as the other rows with an empty slot do; the command text is not
    // looked at in that case.
    if (!Device_fpgaCommandsImmediate)
        return;
    // Stands in for a null cursor, so that the interpreter is handed a terminated, empty text
    // instead of a null pointer. An array is used because a string literal is not a writable char
    // buffer.
    static char empty[1] = "";
    u.error = op_callStatus(Device_fpgaCommandsImmediate, u.device, u.cursor ? u.cursor : empty);
}

// Upper and lower ADC limit, each cut to 16 bits; the FS FPGA interface is
// called directly and its result is not used.
void adcLimitsRow(TreeUnit& u, RowArg)
{
    char* upperText = nullptr;
    char* lowerText = nullptr;
    uint32_t upper = 0, lower = 0;
    // Exactly two parameters, the upper limit first. Nothing compares the two, so limits given in
    // the wrong order are passed on as they came.
    int result = tree_getParameters(u, 2, &upperText, &lowerText);
    if (!result)
        result = scpi_str2uint(upperText, &upper);
    if (!result)
        result = scpi_str2uint(lowerText, &lower);
    if (result) {
        u.error = result;
        return;
    }
    // There is no range error for large numbers: 70000 is 0x11170, and the low 16 bits that reach
    // the FPGA are 0x1170, or 4464. A client that needs an error for such a value has to check it
    // before sending.
    FS_FPGA_IF_setAdcLimits(uint16_t(upper & 0xFFFF), uint16_t(lower & 0xFFFF));
    // Once both numbers have been converted the row reports success, as there is no status from
    // the FPGA to pass on.
    u.error = 0;
}

// The JESD link: the query without a parameter answers the link latency;
// otherwise (a parameter, or the setting) the link test writes its text
// into the rest of the answer. The test is called without the bound test.
constexpr const Leaf* latencyLeaf = TYPED_LEAF(Uint32, Device_getJesdLinkLatency);

// Two ways of answering meet here. The latency goes through an ordinary typed leaf, which formats
// its own answer, while the link test writes straight into the unit's answer buffer, so this row
// has to keep u.length and the terminator right itself.
void jesdRow(TreeUnit& u, RowArg)
{
    char* parameters[3] = {};
    int got = 0;
    // Accepts no parameter or one; got tells which it was and decides the branch below.
    int result = tree_getParametersOr(u, 0, 1, parameters, &got);
    if (result) {
        u.error = result;
        return;
    }
    // Both conditions are needed: the setting without a parameter also has got at 0, but it must
    // go on to the link test.
    if (u.mode == SCPI_MODE_QUERY && got == 0) {
        // The leaf is passed to its own run function, which sees to the answer and the error, so
        // nothing is left to do here afterwards.
        latencyLeaf->typed.run(u, *latencyLeaf);
        return;
    }
    // Tested after the latency branch, so that the plain query still works where the link test is
    // not installed.
    if (!Device_testJesdSubclass1)
        return;
    // Past this line room is at least 1. The write of text[0] and the unsigned room - 1 below both
    // depend on that: with room at 0 the subtraction would turn into a huge length. A negative
    // length would place text before the buffer.
    if (u.size <= u.length || u.length < 0)
        return;
    char* text = u.answer + u.length;
    int room = u.size - u.length;
    // A test that writes nothing then leaves an empty text and not the remains of an earlier
    // answer.
    text[0] = 0;
    // A missing parameter is passed as null. Whatever text the test produced is kept in the answer
    // even when the status is an error.
    u.error = op_callStatus(Device_testJesdSubclass1, u.device, got ? parameters[0] : nullptr, text, room);
    // The search stops one byte short of the room, so the terminator below fits even if the test
    // filled the buffer without one. With size 256 and length 250 room is 6, at most 5 characters
    // count, and the zero lands at text[5] at the latest.
    int written = int(strnlen(text, size_t(room - 1)));
    text[written] = 0;
    // The length grows by the characters alone, without the terminator, so text added later would
    // start on top of that zero.
    u.length += written;
}

// The parameter text as it stands, into the RAM disk's delay file; a file
// that cannot be opened is an execution error.
void txSysrefDelayRow(TreeUnit& u, RowArg)
{
    // One parameter is required, but it is not converted or checked as a number; what the client
    // wrote is what the file will hold.
    char* value = nullptr;
    int result = tree_getParameters(u, 1, &value);
    if (result) {
        u.error = result;
        return;
    }
    // Mode "w" empties the file at once, which is why the parameter is fetched first: a wrong
    // count leaves the old delay in place.
    FILE* file = fopen(tolv_path(TOLV_PATH_TX_SYSREF_DELAY), "w");
    if (!file) {
        u.error = -200;
        return;
    }
    fputs(value, file);
    // A short text is normally still in the stdio buffer at this point and reaches the file when
    // it is closed. A full disk therefore shows in the result of fclose, and that is what becomes
    // -200.
    u.error = fclose(file) == 0 ? 0 : -200;
}

constexpr Leaf commandsImmediateLeaf{.forms = FORM_BOTH,
                                     .pattern = Pattern::Handler,
                                     .quirks = QUIRK_NOT_JOURNALLED,
                                     .handler = commandsImmediateRow};
constexpr Leaf adcLimitsLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = adcLimitsRow};
// Needs both forms because jesdRow tells them apart itself: JESD? gives the latency, while JESD,
// JESD with a parameter and JESD? with a parameter run the link test.
constexpr Leaf jesdLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = jesdRow};
constexpr Leaf txSysrefDelayLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = txSysrefDelayRow};

constexpr auto clockChildren = tree_children({TYPED_ROW(Uint32, "SLIP", noSlot, Device_slipFpgaClock)});
constexpr auto resetChildren = tree_children({TYPED_ROW(Uint32, "COUNt", Device_getResetCount)});
constexpr auto commandsChildren = tree_children({{.keyword = "IMMediate", .leaf = &commandsImmediateLeaf}});
constexpr auto jesdChildren = tree_children({{.keyword = "TXSDelay", .leaf = &txSysrefDelayLeaf}});
// RESet itself carries out the reset, and COUNt beneath it reads the counter, so the node has a
// leaf and children. JESD is built the same way, with TXSDelay below the link row.
constexpr auto fpgaChildren = tree_children({
    TYPED_ROW(Uint32, "BYTes", noSlot, Device_setFpgaBytes),
    {.keyword = "CLOCk", .children = clockChildren},
    TYPED_ROW(Bool, "LOG", Device_isFpgaLogEnabled, Device_enableFpgaLog, Device_disableFpgaLog),
    {.keyword = "RESet",
     .children = resetChildren,
     .leaf = EVENT_LEAF(Device_resetFpga, EVENT_NO_BOUND_TEST),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "COMMands", .children = commandsChildren},
    {.keyword = "ADCLimits", .leaf = &adcLimitsLeaf},
    {.keyword = "JESD", .children = jesdChildren, .leaf = &jesdLeaf, .flags = NODE_LEAF_FIRST},
});

// ---------------------------------------------------------------- FVST

constexpr EnumValue triggerModes[] = {
    {"NEGative", "NEG", &Device_setTriggerModeNegative, &Device_isTriggerModeNegative},
    {"POSitive", "POS", &Device_setTriggerModePositive, &Device_isTriggerModePositive},
    {"OUT", "OUT", &Device_setTriggerModeOut, &Device_isTriggerModeOut},
    {"IN", "IN", &Device_setTriggerModeIn, &Device_isTriggerModeIn},
};
// An entry holds the keyword accepted, the word answered, the setter that selects the state and
// the function that tells whether it is the present one. A new state needs all four if it is to be
// both set and reported.
constexpr EnumValue demodA[] = {
    {"FM", "FM", &Device_setDemodAFM, &Device_isDemodAFM},
    {"AM", "AM", &Device_setDemodAAM, &Device_isDemodAAM},
};
// The words match demodA, but the slots belong to channel B. The functions are tied to the entries
// and no channel number is passed, so the channels cannot share one table.
constexpr EnumValue demodB[] = {
    {"FM", "FM", &Device_setDemodBFM, &Device_isDemodBFM},
    {"AM", "AM", &Device_setDemodBAM, &Device_isDemodBAM},
};
// The long and short spellings differ for two entries: IMMediate is accepted and IMM answered,
// EXTernal is accepted and EXT answered.
constexpr EnumValue triggerSources[] = {
    {"IMMediate", "IMM", &Device_setTriggerSourceImmediate, &Device_isTriggerSourceImmediate},
    {"A", "A", &Device_setTriggerSourceA, &Device_isTriggerSourceA},
    {"B", "B", &Device_setTriggerSourceB, &Device_isTriggerSourceB},
    {"EXTernal", "EXT", &Device_setTriggerSourceExternal, &Device_isTriggerSourceExternal},
};
// QUIRK_UNMATCHED_113 makes an unknown keyword an error here and in the three leaves that follow,
// whereas the direct path row further down lets one pass.
constexpr Leaf triggerModeLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = QUIRK_UNMATCHED_113, .values = triggerModes};
constexpr Leaf demodALeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = QUIRK_UNMATCHED_113, .values = demodA};
constexpr Leaf demodBLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = QUIRK_UNMATCHED_113, .values = demodB};
constexpr Leaf triggerSourceLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = QUIRK_UNMATCHED_113, .values = triggerSources};

constexpr auto dividerChildren = tree_children({
    TYPED_ROW(Uint32, "A", Device_getFvstADivider, Device_setFvstADivider),
    TYPED_ROW(Uint32, "B", Device_getFvstBDivider, Device_setFvstBDivider),
});
constexpr auto levelChildren = tree_children({
    TYPED_ROW(Double, "HIGH", Device_getTriggerLevelHigh, Device_setTriggerLevelHigh),
    TYPED_ROW(Double, "LOW", Device_getTriggerLevelLow, Device_setTriggerLevelLow),
});
constexpr auto offsetChildren = tree_children({
    TYPED_ROW(Uint32, "A", Device_getTriggerOffsetA, Device_setTriggerOffsetA),
    TYPED_ROW(Uint32, "B", Device_getTriggerOffsetB, Device_setTriggerOffsetB),
});
constexpr auto samplesChildren = tree_children({
    TYPED_ROW(Uint32, "A", Device_getFvstASamplesCount, Device_setFvstASamplesCount),
    TYPED_ROW(Uint32, "B", Device_getFvstBSamplesCount, Device_setFvstBSamplesCount),
});
// MONO is switched on through the enable of channel B.
constexpr auto demodChildren = tree_children({
    TYPED_ROW(Bool, "MONO", Device_isDemodMonoEnabled, Device_enableDemodMonoB, Device_disableDemodMono),
    {.keyword = "A", .leaf = &demodALeaf},
    {.keyword = "B", .leaf = &demodBLeaf},
});
// Each channel has its own size function and its own data handler; the two in a row must belong to
// the same channel, or the announced length would not fit the data.
constexpr auto readChildren = tree_children({
    HANDLER_BLOCK_ROW("A", Device_fvstAGetHBytes, Device_fvstAHandler),
    HANDLER_BLOCK_ROW("B", Device_fvstBGetHBytes, Device_fvstBHandler),
});
// The trigger mode is reached under MODE, and TRIGger selects the trigger source. LEVel has a
// value of its own beside HIGH and LOW. CAPTure waives just the bound test, so unlike the
// counter's events it does not set aside the checks of form and parameters.
constexpr auto fvstChildren = tree_children({
    TYPED_ROW(Bool, "CONTinuous", Device_isContinousCaptureEnabled, Device_enableContinousCapture,
              Device_disableContinousCapture),
    {.keyword = "DIVider", .children = dividerChildren},
    TYPED_ROW(Double, "HYSTeresis", Device_getTriggerHysteresis, Device_setTriggerHysteresis),
    {.keyword = "LEVel",
     .children = levelChildren,
     .leaf = TYPED_LEAF(Double, Device_getTriggerLevel, Device_setTriggerLevel),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "OFFSet", .children = offsetChildren},
    {.keyword = "SAMPles", .children = samplesChildren},
    {.keyword = "DEMOD", .children = demodChildren},
    {.keyword = "MODE", .leaf = &triggerModeLeaf},
    {.keyword = "TRIGger", .leaf = &triggerSourceLeaf},
    EVENT_ROW("CAPTure", Device_captureFvstSamples, EVENT_NO_BOUND_TEST),
    {.keyword = "READ", .children = readChildren},
});

// ---------------------------------------------------------------- GS

// The gain stages: the setting stage,value; the query stage (its value),
// or stage,MINimum / MAXimum (its limits; another word answers nothing).
void answerStage(TreeUnit& u, int (*&get)(DeviceRecord*, uint32_t), uint32_t stage)
{
    // The slot comes in by reference, so isBound is given the slot itself and not a copy of its
    // content. An unbound one leaves u.error as the caller set it.
    if (!isBound(get))
        return;
    // The function's return value is the answer, not a status: a negative return would be sent to
    // the client as a number.
    u.error = tree_answerInt(u, get(u.device, stage));
}

void gainStageRow(TreeUnit& u, RowArg)
{
    char* parameters[3] = {};
    uint32_t stage = 0, value = 0;
    // The setting is finished within this branch, which returns on each path; the code after it
    // serves the query.
    if (u.mode == SCPI_MODE_COMMAND) {
        int result = tree_getParameters(u, 2, &parameters[0], &parameters[1]);
        if (!result)
            result = scpi_str2uint(parameters[0], &stage);
        if (!result)
            result = scpi_str2uint(parameters[1], &value);
        if (result) {
            u.error = result;
            return;
        }
        // The parameters come before the bound test here, so a malformed number is reported as
        // such even without a setter. The preset error remains only when the numbers were good and
        // the slot is not bound.
        if (isBound(Device_setGainstage))
            u.error = Device_setGainstage(u.device, stage, value);
        return;
    }
    int got = 0;
    // Two parameters or one, for example "2" for the present value of stage 2 and "2,MAXimum" for
    // its upper limit. The stage is converted first in both cases, so a bad stage is reported
    // before the second word is looked at.
    int result = tree_getParametersOr(u, 2, 1, parameters, &got);
    if (!result)
        result = scpi_str2uint(parameters[0], &stage);
    if (result) {
        u.error = result;
        return;
    }
    if (got == 1) {
        answerStage(u, Device_getGainstage, stage);
        return;
    }
    // Reached with got at 2, so parameters[1] is set.
    if (scpi_isParam("MINimum", parameters[1]))
        answerStage(u, Device_getGainstageMinimum, stage);
    else if (scpi_isParam("MAXimum", parameters[1]))
        answerStage(u, Device_getGainstageMaximum, stage);
    else
        u.error = 0;
}

void gainStageBasebandRow(TreeUnit& u, RowArg)
{
    uint32_t stage = 0;
    int result = tree_getUnsigned(u, &stage);
    if (result) {
        u.error = result;
        return;
    }
    // answerStage can serve this yes-or-no question too, because the function has the same
    // signature as the gain getters; its result goes out as a number.
    answerStage(u, Device_isGainstageInBaseband, stage);
}

constexpr Leaf gainStageLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = gainStageRow};
constexpr Leaf gainStageBasebandLeaf{
    .forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = gainStageBasebandRow};
constexpr auto gsChildren = tree_children({{.keyword = "BASeband", .leaf = &gainStageBasebandLeaf}});

// ---------------------------------------------------------------- IF

// The path keywords, or any other number as the code (the setter is
// called as it is and its result unused); a code outside the table is
// answered with nothing, and a query with a parameter answers all the same.
constexpr CodeWord pathWords[] = {{"DC", 1}, {"BP5M", 2}, {"BP20M", 3}, {"BP50M", 4}, {"BP100M", 5}};
// One table serves both directions: BP20M calls the setter with 3, and a getter result of 3 is
// answered as BP20M. The number 7 is passed to the setter as 7, and a getter result of 7 gives the
// empty text.
constexpr CodeRow pathRow{.set = &Device_setIFPath,
                          .get = &Device_getIFPath,
                          .words = pathWords,
                          .answers = pathWords,
                          .unknown = "",
                          .quirks = QUIRK_UNMATCHED_NUMBER | QUIRK_NO_BOUND_TEST | QUIRK_RESULT_UNUSED |
                                    QUIRK_ANSWER_AFTER_PARAM_ERROR};
// The direct paths: called as they are, the result unused, an unknown
// keyword ignored.
constexpr EnumValue directPaths[] = {
    {"DIR", "DIR", &Device_selectIFDirectPath, nullptr},
    {"CDIR", "CDIR", &Device_selectCNTDirectPath, nullptr},
};
// Setting only, which fits the table: its entries have null where the function for a query would
// be.
constexpr Leaf directPathLeaf{.forms = FORM_SET,
                              .pattern = Pattern::Enumeration,
                              .quirks = QUIRK_NO_BOUND_TEST | QUIRK_RESULT_UNUSED,
                              .values = directPaths};
constexpr auto ifChildren = tree_children({
    {.keyword = "SELect", .leaf = &directPathLeaf},
    CODE_ROW("PATH", pathRow),
});

}  // namespace

// This node and those below stand outside the unnamed namespace so that other sources can refer to
// them. A constexpr object at namespace scope has internal linkage unless an extern declaration
// was seen first, so a new node needs one ahead of its definition.
constexpr Node diagOffsNode = TYPED_ROW(Double, "OFFS", noSlot, Device_setDebugOffset);
constexpr Node diagAlgNode{.keyword = "ALG", .children = algChildren};
constexpr Node diagAnNode{.keyword = "AN", .children = ANChildren};
constexpr Node diagDcmNode{.keyword = "DCM", .children = dcmChildren};
// The four functions are the getter, the setter and the two limits, in that order. DISTribute
// hangs below the same node, which therefore has both a leaf and children.
constexpr Node diagAttenuationNode{
    .keyword = "ATTenuation",
    .children = attenuationChildren,
    .leaf = TYPED_LEAF(Uint32, Device_getTotalStepAttenuation, Device_setTotalStepAttenuation,
                       Device_getTotalStepAttenuationMin, Device_getTotalStepAttenuationMax),
    .flags = NODE_LEAF_FIRST};
// Only when the header ends at the indexed node; the suffix as written.
constexpr Node diagAttenuationIndexNode{.keyword = "ATTenuation",
                                        .kind = NodeKind::Indexed,
                                        .leaf = TYPED_LEAF(IndexUint32, Device_getAttenuationIndex,
                                                           Device_setAttenuationIndex),
                                        .flags = NODE_LEAF_FIRST};
constexpr Node diagCntrNode{.keyword = "CNTR", .children = cntrChildren};
constexpr Node diagFmNode{.keyword = "FM", .children = fmChildren};
constexpr Node diagFnNode{.keyword = "FN", .children = FNChildren};
constexpr Node diagFpgaNode{.keyword = "FPGA", .children = fpgaChildren};
constexpr Node diagFvstNode{.keyword = "FVST", .children = fvstChildren};
constexpr Node diagGsNode{.keyword = "GS", .children = gsChildren, .leaf = &gainStageLeaf, .flags = NODE_LEAF_FIRST};
constexpr Node diagIfNode{.keyword = "IF", .children = ifChildren};
constexpr Node diagIsNode{.keyword = "IS", .children = isChildren};
