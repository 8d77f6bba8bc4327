// SENSe: the measurement mode and the phase-noise settings (SENSe:PN), and
// SENSe's child table, whose other entries are defined in
// tree_sense_modes.cpp.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/zrdebug.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "remote/scpi/param_list.h"
#include "remote/scpi/scpi_convert.h"
#include "scpi_tree/tree_nodes.h"

namespace {

// ---------------------------------------------------------------- code rows

// The modes in matching order; each answers its own keyword.
constexpr CodeWord modeWords[] = {
    {"PN", 0}, {"INTN", 9}, {"APN", 1}, {"BN", 2}, {"VCO", 6}, {"TRAN", 5}, {"SPEC", 8}, {"AN", 3}, {"FN", 7},
};
// One list serves both directions because the setter and the getter share their codes: INTN passes
// 9 to the setter, and a 9 from the getter is answered INTN. The codes do not follow the position
// in the list (INTN stands second), so a new mode needs its own number, not the next place. No
// word carries 4.
constexpr CodeRow modeRow{.set = &Automeasure_config_setMeasurementMode,
                          .get = &Automeasure_config_getMeasurementMode,
                          .words = modeWords,
                          .answers = modeWords,
                          .quirks = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113 | QUIRK_GET_AFTER_PARAM_ERROR};

// The getter re-encodes the stored selection: its codes are not the
// setter's.
constexpr CodeWord referenceWords[] = {
    {"INT", 0}, {"NORM", 0}, {"LN", 1}, {"HIGH", 2}, {"EXT", 4}, {"EXT_HC", 5},
};
// The same selection has different numbers on the way in and out: EXT is set as 4 but read back as
// 3, LN is set as 1 and read back as 0. Answering from referenceWords would turn the getter's 4,
// which is EXT_HC, into EXT. INT has no entry: INT and NORM both set 0, so the getter cannot tell
// them apart and both read back as NORM.
constexpr CodeWord referenceAnswers[] = {
    {"LN", 0}, {"NORM", 1}, {"HIGH", 2}, {"EXT", 3}, {"EXT_HC", 4},
};
// A getter code without an entry in referenceAnswers, such as 5, is answered with the unknown text
// NONE. For the setting, a wrong parameter count and a word outside referenceWords both end with
// -113.
constexpr CodeRow referenceRow{.set = &Automeasure_configPN_setReference,
                               .get = &Automeasure_configPN_getReference,
                               .words = referenceWords,
                               .answers = referenceAnswers,
                               .unknown = "NONE",
                               .quirks = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113 | QUIRK_QUERY_ANY_PARAMS |
                                         QUIRK_QUERY_UNBOUND_SETS};

// ---------------------------------------------------------------- special rows

// The query copies the engine's definition through the tree's text buffer
// (63 items of the longest form fit), bounded by the answer's room. The
// setting streams its items through the test-set list parser, which
// reports its own errors.
void testSetRow(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_COMMAND) {
        // The parser gets the unread text at the cursor instead of split parameters, since the
        // list is not taken apart here. Its result is the unit's answer length.
        u.length = paramListParser_AteTestSetCmd(u.link, u.cursor, u.answer, u.size, u.cbufFull);
        // The parser has already reported what went wrong in the list; a code left here would be
        // reported for the unit as well.
        u.error = 0;
        return;
    }
    // Without a bound getter the row leaves before it looks at the parameters, and u.error keeps
    // the value it had on entry.
    if (!isBound(Automeasure_getTestSetDefinition))
        return;
    // A count of 0 makes this a check that the query carries no parameter; nothing is fetched.
    int result = tree_getParameters(u, 0);
    if (result) {
        u.error = result;
        return;
    }
    u.error = tree_answerText(u, Automeasure_getTestSetDefinition);
}

// AVERage:COUNt and CORRelation:COUNt: a valid count is no error, whatever
// the device does with it; the row's data is the device's slot.
using CountOp = int (*)(DeviceRecord*, uint32_t);
// Converts one unsigned count and hands it to the slot named by the row. With the parameter 16,
// count becomes 16, the slot is called with it and the unit ends with error 0. A count or
// conversion error skips the call and becomes the unit's error. An unbound slot is no error
// either: the count is still checked, then dropped with 0.
void countRow(TreeUnit& u, RowArg arg)
{
    // The data is the address of the slot variable, not the function in it, so the slot is read
    // when the command runs and a later binding takes effect. The cast goes through an untyped
    // pointer: a slot with another signature than CountOp would compile and be called wrongly.
    CountOp op = *static_cast<const CountOp*>(arg.data);
    char* parameter = nullptr;
    uint32_t count = 0;
    int result = tree_getParameters(u, 1, &parameter);
    if (!result)
        result = scpi_str2uint(parameter, &count);
    if (!result && isBound(op))
        op(u.device, count);
    u.error = result;
}

constexpr int32_t LOGS_NOT_DONE = 1;  // the row's tag: the children of POWer say so

// Ends the unit with -190 in either form and does not look at the parameters. Only the rows tagged
// LOGS_NOT_DONE also write the debug line.
void notImplemented(TreeUnit& u, RowArg arg)
{
    if (arg.tag == LOGS_NOT_DONE)
        printd("not yet done!\n");
    u.error = -190;
}

// Narrowed as a float takes it; a double beyond the float range is an
// infinity (the conversion itself would be undefined).
float toFloat(double value)
{
    // FLT_MAX is about 3.4e38, so 1e39 becomes infinity while 1e38 goes on to the plain
    // conversion. A NaN fails both comparisons and stays a NaN in the cast.
    if (value > FLT_MAX)
        return INFINITY;
    if (value < -FLT_MAX)
        return -INFINITY;
    return float(value);
}

// Two numbers read as strtod reads them: text that is no number is 0,
// without error. A query with two parameters sets as well.
void functionRange(TreeUnit& u, RowArg)
{
    // Both numbers are required; a query without them ends with the count error. The row does not
    // compare the two, so they reach the setter in the order they were written.
    char* low = nullptr;
    char* high = nullptr;
    int result = tree_getParameters(u, 2, &low, &high);
    if (result) {
        u.error = result;
        return;
    }
    // The end of each number is not checked: "10k" is taken as 10 and "1e39" becomes infinity
    // through toFloat. With an unbound setter u.error stays as it was on entry, even after two
    // good parameters, which differs from countRow.
    if (isBound(Automeasure_configPN_setFunctionRange))
        u.error = Automeasure_configPN_setFunctionRange(u.device, toFloat(strtod(low, nullptr)),
                                                        toFloat(strtod(high, nullptr)));
}

// Answers the device's spot noise with one decimal: a value of -120.26 is sent as "-120.3". The
// row reads no parameters, and with the slot unbound it leaves u.error as it was on entry.
void spotNoise(TreeUnit& u, RowArg)
{
    if (!isBound(Device_measSpotNoise))
        return;
    // The longest finite value needs a sign, 309 digits, the point and one decimal, 312
    // characters, and the terminator. A wider format needs this size worked out again.
    char text[400];  // "%.1f" of any double
    snprintf(text, sizeof text, "%.1f", Device_measSpotNoise(u.device));
    u.error = tree_answer(u, text);
}

// Starts the preparation as a command and answers its status as a query. The two forms treat an
// unbound slot differently: the command checks its parameters first and then ends with 0, while
// the query returns at once with u.error unchanged.
void prepareRow(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_COMMAND) {
        u.error = tree_getParameters(u, 0);
        // What the call returns is not looked at, so the command reports parameter errors only;
        // progress has to be asked for with the query.
        if (!u.error && isBound(Device_preparePnMeas))
            Device_preparePnMeas(u.device);
        return;
    }
    if (!isBound(Device_getPreparePnMeasStatus))
        return;
    u.error = tree_getParameters(u, 0);
    if (u.error)
        return;
    // Room for any 32-bit int: "-2147483648" takes 11 characters and the terminator.
    char text[16];
    snprintf(text, sizeof text, "%i", Device_getPreparePnMeasStatus(u.device));
    u.error = tree_answer(u, text);
}

// ---------------------------------------------------------------- SENSe:PN tables

constexpr auto kphiChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", Automeasure_configPN_isAutoKphi, Automeasure_configPN_enableAutoKphi,
              Automeasure_configPN_disableAutoKphi),
    DETECT_ROW("DETect", Automeasure_configPN_setRedoKphi, Automeasure_configPN_getRedoKphi),
});
// Only LOBandwidth has this child table. LOBW carries the value alone, so the AUTO switch is
// reached through LOBandwidth.
constexpr auto loopBandwidthChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", Automeasure_configPN_isAutoLoopBW, Automeasure_configPN_enableAutoLoopBW,
              Automeasure_configPN_disableAutoLoopBW),
});
// Shared by LOBandwidth and LOBW. The short form of LOBandwidth is LOB, so LOBW needs an entry of
// its own, and through this one leaf both read and set the same value with the same limits. The
// slots stand in the order get, set, minimum, maximum.
constexpr const Leaf* loopBandwidthLeaf =
    TYPED_LEAF(Double, Automeasure_configPN_getLoopBandwidth, Automeasure_configPN_setLoopBandwidth,
               Automeasure_config_getMinLoopBandwidth, Automeasure_config_getMaxLoopBandwidth);

constexpr auto sensitivityChildren = tree_children({ACTION_ROW("EXECute", Automeasure_execSensitivity)});
// SENS has a value per reference: its indexed slots go with the suffix of the REFerences node
// above it. SENS also has a child, and NODE_LEAF_FIRST keeps the two apart: a header that ends at
// SENS reads or sets the value, SENS:EXEC runs the action.
constexpr auto referenceChildren = tree_children({
    {.keyword = "SENS",
     .children = sensitivityChildren,
     .leaf = TYPED_LEAF(IndexDouble, Automeasure_configPN_getReferenceSens, Automeasure_configPN_setReferenceSens,
                        Automeasure_configPN_getMinReferenceSens, Automeasure_configPN_getMaxReferenceSens),
     .flags = NODE_LEAF_FIRST},
});

// One handler serves both forms, so testSetRow has to tell them apart by u.mode.
constexpr Leaf testSetLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = testSetRow};
// FORM_SET alone keeps queries away from countRow, which therefore does not test u.mode.
constexpr Leaf averageCountLeaf{
    .forms = FORM_SET, .pattern = Pattern::Handler, .handler = countRow, .arg = {.data = &Device_setAverageCount}};
constexpr Leaf correlationCountLeaf{
    .forms = FORM_SET, .pattern = Pattern::Handler, .handler = countRow, .arg = {.data = &Device_setCorrelationCount}};
// AVERage and its child set different things: AVER 10 goes to Automeasure_configPN_setIterations
// with its limits, AVER:COUN 10 goes to Device_setAverageCount without limits from this table.
constexpr auto averageChildren = tree_children({{.keyword = "COUNt", .leaf = &averageCountLeaf}});
// Split like AVERage: CORR sets the correlations of the configuration, CORR:COUN calls the
// device's slot.
constexpr auto correlationChildren = tree_children({{.keyword = "COUNt", .leaf = &correlationCountLeaf}});

// ASET and ATTenuation are one setting under two names.
constexpr auto attenuationChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", Automeasure_configPN_isAutoAttenuation, Automeasure_configPN_enableAutoAttenuation,
              Automeasure_configPN_disableAutoAttenuation),
    DETECT_ROW("DETect", Automeasure_configPN_setRedoAttenuation, Automeasure_configPN_getRedoAttenuation),
});
// ASET and ATTenuation both point to this leaf and to the children above, so a change of slot or
// limit here reaches both keywords at once.
constexpr const Leaf* attenuationLeaf =
    TYPED_LEAF(Double, Automeasure_configPN_getAttenuation, Automeasure_configPN_setAttenuation,
               Automeasure_config_getMinAttenuation, Automeasure_config_getMaxAttenuation);

// Mind the order of the arguments: DETECT_ROW takes the setter before the getter, while the Bool
// rows take the query first, then enable, then disable.
constexpr auto ifGainChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", Automeasure_configPN_isAutoIFgain, Automeasure_configPN_enableAutoIFgain,
              Automeasure_configPN_disableAutoIFgain),
    DETECT_ROW("DETect", Automeasure_configPN_setRedoIFgain, Automeasure_configPN_getRedoIFgain),
});
// The value of IFPath has noSlot in the getter's place, so AUTO is the one part of this subtree
// with a query operation behind it.
constexpr auto ifPathChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", Automeasure_configPN_isAutoIFpath, Automeasure_configPN_enableAutoIFpath,
              Automeasure_configPN_disableAutoIFpath),
});

// The value of FREQuency itself is the measured frequency; STARt and STOP are the smallest and
// largest offset. Each has its own limits, and this table does not compare STARt with STOP.
constexpr auto frequencyChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", Automeasure_configPN_isAutoFrequency, Automeasure_configPN_enableAutoFrequency,
              Automeasure_configPN_disableAutoFrequency),
    DETECT_ROW("DETect", Automeasure_configPN_setRedoFrequency, Automeasure_configPN_getRedoFrequency),
    TYPED_ROW(Double, "STARt", Automeasure_configPN_getOffsetMin, Automeasure_configPN_setOffsetMin,
              Automeasure_config_getMinOffsetMin, Automeasure_config_getMaxOffsetMin),
    TYPED_ROW(Double, "STOP", Automeasure_configPN_getOffsetMax, Automeasure_configPN_setOffsetMax,
              Automeasure_config_getMinOffsetMax, Automeasure_config_getMaxOffsetMax),
    TYPED_ROW(Double, "SPOT", Automeasure_configPN_getSpotFrequency, Automeasure_configPN_setSpotFrequency,
              Automeasure_config_getMinSpotFrequency, Automeasure_config_getMaxSpotFrequency),
});

constexpr Leaf powerLeaf{.forms = FORM_ANY, .pattern = Pattern::Handler, .handler = notImplemented};
// The tag is the only difference from powerLeaf: AUTO and DETect write the debug line, POWer
// itself does not.
constexpr Leaf powerChildLeaf{
    .forms = FORM_ANY, .pattern = Pattern::Handler, .handler = notImplemented, .arg = {.tag = LOGS_NOT_DONE}};
constexpr auto powerChildren = tree_children({
    {.keyword = "AUTO", .leaf = &powerChildLeaf},
    {.keyword = "DETect", .leaf = &powerChildLeaf},
});

constexpr Leaf functionRangeLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = functionRange};
// FUNCtion has no leaf of its own, so a header has to go on to RANGe to reach a row.
constexpr auto functionChildren = tree_children({{.keyword = "RANGe", .leaf = &functionRangeLeaf}});

// Both exist only while the engine offers them.
constexpr auto spuriousChildren = tree_children({
    {.keyword = "OMISsion",
     .leaf = TYPED_LEAF(Bool, Automeasure_configPN_isSpurOmissionEnabled, Automeasure_configPN_enableSpurOmission,
                        Automeasure_configPN_disableSpurOmission),
     .guard = TREE_BOUND(Automeasure_configPN_enableSpurOmission)},
    {.keyword = "THReshold",
     .leaf = TYPED_LEAF(Double, Automeasure_configPN_getSpurThreshold, Automeasure_configPN_setSpurThreshold,
                        Automeasure_getMinSpurThreshold, Automeasure_getMaxSpurThreshold),
     .guard = TREE_BOUND(Automeasure_configPN_setSpurThreshold)},
});
// Unlike the SPURious rows these carry no guard, so they stay in the tree whether or not the
// engine binds their slots.
constexpr auto smoothingChildren = tree_children({
    TYPED_ROW(Double, "APERture", Automeasure_configPN_getSmoothingAperture, Automeasure_configPN_setSmoothingAperture,
              Automeasure_getMinSmoothingAperture, Automeasure_getMaxSmoothingAperture),
    TYPED_ROW(Bool, "STATe", Automeasure_configPN_isSmoothingEnabled, Automeasure_configPN_enableSmoothing,
              Automeasure_configPN_disableSmoothing),
});
// Query only, which is why spotNoise does not test u.mode. MEASure:SPOT reads the noise; the
// frequency it belongs to is set with FREQuency:SPOT.
constexpr Leaf spotNoiseLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = spotNoise};
constexpr auto measureChildren = tree_children({{.keyword = "SPOT", .leaf = &spotNoiseLeaf}});
constexpr Leaf prepareLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = prepareRow};

// A node with a value and children runs its own row only when the header
// ends at it.
constexpr auto pnChildren = tree_children({
    {.keyword = "KPHI",
     .children = kphiChildren,
     .leaf = TYPED_LEAF(Double, Automeasure_config_getKphi_converted, Automeasure_configPN_setKphi,
                        Automeasure_config_getMinKphi, Automeasure_config_getMaxKphi),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "LOBandwidth", .children = loopBandwidthChildren, .leaf = loopBandwidthLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "LOBW", .leaf = loopBandwidthLeaf},
    TYPED_ROW(Double, "ZETA", Automeasure_configPN_getLoopZeta, Automeasure_configPN_setLoopZeta,
              Automeasure_config_getMinLoopZeta, Automeasure_config_getMaxLoopZeta),
    TYPED_ROW(Bool, "PREAmplifier", Device_isPreamplifierEnabled, Device_enablePreamplifier, Device_disablePreamplifier),
    TYPED_ROW(Bool, "PULSe", Automeasure_config_getPulseStatus, Automeasure_config_enablePulse,
              Automeasure_config_disablePulse),
    TYPED_ROW(Bool, "LOCKonly", Automeasure_config_getLockOnlyStatus, Automeasure_config_enableLockOnly,
              Automeasure_config_disableLockOnly),
    TYPED_ROW(Double, "DCYC", Automeasure_configPN_getdutyCycle, Automeasure_configPN_setdutyCycle),
    TYPED_ROW(Double, "PURA", Automeasure_configPN_getpulseRate, Automeasure_configPN_setpulseRate),
    {.keyword = "REFerences",
     .kind = NodeKind::Indexed,
     .children = referenceChildren,
     .leaf = CODE_LEAF(referenceRow),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "TEST", .leaf = &testSetLeaf},
    CODE_ROW("METHod", pnMethodRow),
    {.keyword = "AVERage",
     .children = averageChildren,
     .leaf = TYPED_LEAF(Int32, Automeasure_configPN_getIterations, Automeasure_configPN_setIterations,
                        Automeasure_config_getMinIterations, Automeasure_config_getMaxIterations),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "ASET", .children = attenuationChildren, .leaf = attenuationLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "ATTenuation", .children = attenuationChildren, .leaf = attenuationLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "IFGain",
     .children = ifGainChildren,
     .leaf = TYPED_LEAF(Double, Automeasure_configPN_getIFgain, Automeasure_configPN_setIFgain,
                        Automeasure_config_getMinIFgain, Automeasure_config_getMaxIFgain),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "IFPath",
     .children = ifPathChildren,
     .leaf = TYPED_LEAF(Double, noSlot, Automeasure_configPN_setIFpath),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "FREQuency",
     .children = frequencyChildren,
     .leaf = TYPED_LEAF(Double, Automeasure_configPN_getFrequency, Automeasure_configPN_setFrequency,
                        Automeasure_config_getMinFrequency, Automeasure_config_getMaxFrequency),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "POWer", .children = powerChildren, .leaf = &powerLeaf, .flags = NODE_LEAF_FIRST},
    TYPED_ROW(Int32, "PPD", Automeasure_configPN_getPointsPerDecade, Automeasure_configPN_setPointsPerDecade,
              Automeasure_config_getMinPointsPerDecade, Automeasure_config_getMaxPointsPerDecade),
    ACTION_ROW("RESet", Automeasure_configPN_resetDetectFlags),
    {.keyword = "FUNCtion", .children = functionChildren},
    {.keyword = "SPURious", .children = spuriousChildren},
    {.keyword = "SMOothing", .children = smoothingChildren},
    {.keyword = "MEASure", .children = measureChildren},
    {.keyword = "INIT", .leaf = &prepareLeaf},
    {.keyword = "CORRelation",
     .children = correlationChildren,
     .leaf = TYPED_LEAF(Int32, Automeasure_configPN_getCorrelations, Automeasure_configPN_setCorrelations,
                        Automeasure_config_getMinCorrelations, Automeasure_config_getMaxCorrelations),
     .flags = NODE_LEAF_FIRST},
});

// SENSe's children in matching order; the other modes' settings, the
// carrier, the paths and the reference oscillators are defined in
// tree_sense_modes.cpp.
constexpr auto senseChildren = tree_children({
    CODE_ROW("MODE", modeRow),
    {.keyword = "ADC", .elsewhere = &senseAdcNode},
    {.keyword = "AN", .elsewhere = &senseAnNode},
    {.keyword = "BN", .elsewhere = &senseBnNode},
    {.keyword = "FN", .elsewhere = &senseFnNode},
    {.keyword = "FREQuency", .elsewhere = &senseFrequencyNode},
    {.keyword = "POWer", .elsewhere = &sensePowerNode},
    {.keyword = "RESet", .elsewhere = &senseResetNode},
    {.keyword = "PN", .children = pnChildren},
    {.keyword = "SPECtrum", .elsewhere = &senseSpectrumNode},
    {.keyword = "TRANsient", .elsewhere = &senseTransientNode},
    {.keyword = "VCO", .elsewhere = &senseVcoNode},
    {.keyword = "BB", .elsewhere = &senseBbNode},
    {.keyword = "PATH", .elsewhere = &sensePathNode},
    {.keyword = "ROSCillator", .elsewhere = &senseRoscNode},
});

}  // namespace

// A constexpr object at namespace scope has internal linkage unless an extern declaration comes
// before it, so other files can refer to this node only while a header included above declares it.
constexpr Node senseNode{.keyword = "SENSe", .children = senseChildren};
