// CONFigure and MEASure: the compact phase-noise settings, the digitiser's
// sampling settings of CONFigure:NOISe, and the direct measurements with
// the raw sampling block.
#include <cstdio>

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_convert.h"
#include "scpi_tree/tree_nodes.h"

namespace {

using UnsignedSetOp = int (*)(DeviceRecord*, unsigned);

// ---------------------------------------------------------------- CONFigure:NOISe

// A device integer: the query answers get's value, the setting passes one
// unsigned number. With QUIRK_NO_BOUND_TEST the slots are called as they
// are, so an unbound one runs the table's default (0) and only an empty
// one is -113; QUIRK_RESULT_UNUSED drops the setter's result.
struct DeviceIntegerRow {
    DeviceIntOp* get = nullptr;
    UnsignedSetOp* set = nullptr;
    uint32_t quirks = 0;
};

// An empty slot is no row; an unbound one is a row only without the test.
template <typename Op>
bool callable(Op op, bool noBoundTest)
{
    return op && (noBoundTest || isBound(op));
}

void deviceIntegerRow(TreeUnit& u, RowArg arg)
{
    const DeviceIntegerRow& row = *static_cast<const DeviceIntegerRow*>(arg.data);
    bool noBoundTest = row.quirks & QUIRK_NO_BOUND_TEST;
    if (u.mode == SCPI_MODE_QUERY) {
        DeviceIntOp get = row.get ? *row.get : nullptr;
        if (!callable(get, noBoundTest))
            return;
        u.error = tree_getParameters(u, 0);
        int value = 0;
        if (!u.error && op_callAny(get, &value, u.device))
            u.error = tree_answerInt(u, value);
        return;
    }
    UnsignedSetOp set = row.set ? *row.set : nullptr;
    if (!callable(set, noBoundTest))
        return;
    uint32_t value = 0;
    int result = tree_getUnsigned(u, &value);
    if (result) {
        u.error = result;
        return;
    }
    result = op_callStatus(set, u.device, unsigned(value));
    u.error = row.quirks & QUIRK_RESULT_UNUSED ? 0 : result;
}

template <const DeviceIntegerRow& Row>
inline constexpr Leaf deviceIntegerLeafOf{.forms = FORM_BOTH,
                                          .pattern = Pattern::Handler,
                                          .handler = deviceIntegerRow,
                                          .arg = {.data = &Row}};
#define DEVICE_INTEGER_LEAF(row) (&deviceIntegerLeafOf<row>)
#define DEVICE_INTEGER_ROW(key, row) Node{.keyword = key, .leaf = DEVICE_INTEGER_LEAF(row)}

constexpr DeviceIntegerRow channelRow{&Device_getPhaseNoiseChannels, &Device_setPhaseNoiseChannels};
constexpr DeviceIntegerRow delayRow{&Device_getPhaseNoiseDelay, &Device_setPhaseNoiseDelay};
constexpr DeviceIntegerRow dividerRow{&Device_getPhaseNoiseDivider, &Device_setPhaseNoiseDivider,
                                      QUIRK_NO_BOUND_TEST};
constexpr DeviceIntegerRow filterRow{&Device_getPhaseNoiseFilter, &Device_setPhaseNoiseFilter, QUIRK_NO_BOUND_TEST};
constexpr DeviceIntegerRow samplesRow{&Device_getPhaseNoiseSamples, &Device_setPhaseNoiseSamples,
                                      QUIRK_NO_BOUND_TEST};
constexpr DeviceIntegerRow gainRow{&Device_getLnaGain, &Device_setLnaGain, QUIRK_NO_BOUND_TEST | QUIRK_RESULT_UNUSED};

// The digitiser's base sample frequency, asked without the bound test.
void baseSampleFrequency(TreeUnit& u, RowArg)
{
    if (!Device_getBaseSampleFrequency)
        return;
    u.error = tree_getParameters(u, 0);
    uint32_t frequency = 0;
    if (!u.error && op_callAny(Device_getBaseSampleFrequency, &frequency, u.device))
        u.error = tree_answerInt(u, int(frequency));
}

// The gain list, asked without the bound test: a parameter is no error,
// and the default writes nothing, so nothing is answered.
void gainList(TreeUnit& u, RowArg)
{
    if (!Device_getLnaGainList)
        return;
    tree_getParameters(u, 0);
    u.error = tree_answerText(u, Device_getLnaGainList);
}

// The sampling clock needs both of its switches.
void clockRow(TreeUnit& u, RowArg)
{
    if (!isBound(Device_enableSscClock) || !isBound(Device_disableSscClock))
        return;
    uint8_t on = 0;
    u.error = tree_getBool(u, &on);
    if (!u.error)
        u.error = on ? Device_enableSscClock(u.device) : Device_disableSscClock(u.device);
}

constexpr EnumValue boards[] = {
    {"A", "A", &Device_selectPhaseNoiseAlgBoardA, &Device_isPhaseNoiseAlgBoardASelected},
    {"B", "B", &Device_selectPhaseNoiseAlgBoardB, &Device_isPhaseNoiseAlgBoardBSelected},
};
constexpr EnumValue versions[] = {
    {"1A", "1A", &Device_setPhaseNoiseVersion1A, &Device_isPhaseNoiseVersion1A},
    {"1B", "1B", &Device_setPhaseNoiseVersion1B, &Device_isPhaseNoiseVersion1B},
};
constexpr Leaf boardLeaf{.forms = FORM_BOTH,
                         .pattern = Pattern::Enumeration,
                         .quirks = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113,
                         .values = boards};
constexpr Leaf versionLeaf{.forms = FORM_BOTH,
                           .pattern = Pattern::Enumeration,
                           .quirks = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113,
                           .values = versions};
constexpr Leaf clockLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = clockRow};
constexpr Leaf gainListLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = gainList};
constexpr Leaf baseSampleLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = baseSampleFrequency};

constexpr auto gainChildren = tree_children({{.keyword = "LIST", .leaf = &gainListLeaf}});
constexpr auto noiseChildren = tree_children({
    {.keyword = "BOARd", .leaf = &boardLeaf},
    DEVICE_INTEGER_ROW("CHANnel", channelRow),
    {.keyword = "CLOCk", .leaf = &clockLeaf},
    DEVICE_INTEGER_ROW("DELay", delayRow),
    DEVICE_INTEGER_ROW("DIVider", dividerRow),
    DEVICE_INTEGER_ROW("FILTer", filterRow),
    {.keyword = "GAIN", .children = gainChildren, .leaf = DEVICE_INTEGER_LEAF(gainRow), .flags = NODE_LEAF_FIRST},
    DEVICE_INTEGER_ROW("SAMPles", samplesRow),
    {.keyword = "FSample", .leaf = &baseSampleLeaf},
    {.keyword = "VERSion", .leaf = &versionLeaf},
});

// ---------------------------------------------------------------- CONFigure on the measurement table

// The setting-only rows pass no getter and no limits: nothing is clamped.
constexpr auto measurementChildren = tree_children({
    TYPED_ROW(Int32, "ITERations", Automeasure_configPN_getIterations, Automeasure_configPN_setIterations,
              Automeasure_config_getMinIterations, Automeasure_config_getMaxIterations),
    TYPED_ROW(Int32, "PPD", Automeasure_configPN_getPointsPerDecade, Automeasure_configPN_setPointsPerDecade,
              Automeasure_config_getMinPointsPerDecade, Automeasure_config_getMaxPointsPerDecade),
});
constexpr auto loopChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", Automeasure_configPN_isAutoLoopBW, Automeasure_configPN_enableAutoLoopBW,
              Automeasure_configPN_disableAutoLoopBW),
});
constexpr auto pnChildren = tree_children({
    CODE_ROW("METHod", pnMethodRow),
    {.keyword = "LOOP",
     .children = loopChildren,
     .leaf = TYPED_LEAF(Double, noSlot, Automeasure_configPN_setLoopBandwidth),
     .flags = NODE_LEAF_FIRST},
});
constexpr auto frequencyChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", noSlot, Automeasure_config_enableAutoFrequency, Automeasure_config_disableAutoFrequency),
    TYPED_ROW(Double, "STARt", noSlot, Automeasure_configPN_setOffsetMin),
    TYPED_ROW(Double, "STOP", noSlot, Automeasure_configPN_setOffsetMax),
    TYPED_ROW(Double, "SPOT", noSlot, Automeasure_configPN_setSpotFrequency),
});
constexpr auto attenuationChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", noSlot, Automeasure_configPN_enableAutoAttenuation,
              Automeasure_configPN_disableAutoAttenuation),
});

// BB is the baseband-noise mode BN.
constexpr CodeWord modeWords[] = {{"PN", 0}, {"BB", 2}, {"TRAN", 5}};
constexpr CodeRow modeRow{.set = &Automeasure_config_setMeasurementMode,
                          .words = modeWords,
                          .quirks = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113};

constexpr auto configureChildren = tree_children({
    {.keyword = "NOISe", .children = noiseChildren},
    {.keyword = "MEASurement", .children = measurementChildren},
    {.keyword = "PN", .children = pnChildren},
    {.keyword = "FREQuency",
     .children = frequencyChildren,
     .leaf = TYPED_LEAF(Double, noSlot, Automeasure_config_setFrequency),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "ATTenuation",
     .children = attenuationChildren,
     .leaf = TYPED_LEAF(Double, noSlot, Automeasure_configPN_setAttenuation),
     .flags = NODE_LEAF_FIRST},
    CODE_ROW("MODE", modeRow),
});

// ---------------------------------------------------------------- MEASure

// The sampling slots as the block sender's callbacks, each calling its slot
// as it is when the sender asks.
int samplingChunk(void* device, int count, unsigned int offset, char* data)
{
    return Device_phaseNoiseSampling_handler(static_cast<DeviceRecord*>(device), count, offset, data);
}

int samplingDone(void* device, const char*)
{
    return Device_phaseNoiseSampling_endHMode(static_cast<DeviceRecord*>(device));
}

// The setting starts the device's sampling; the query sends the raw
// samples as a binary block (header length 0, byte count, bytes), also
// after a count error, which is queued. The device leaves its sampling
// mode when the last byte is out.
void noiseRow(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_COMMAND) {
        if (!isBound(Device_startPhaseNoiseSampling))
            return;
        u.error = tree_getParameters(u, 0);
        if (!u.error)
            Device_startPhaseNoiseSampling(u.device);
        return;
    }
    if (!isBound(Device_phaseNoiseSampling_startHMode) || !isBound(Device_phaseNoiseSampling_getHBytes) ||
        !isBound(Device_phaseNoiseSampling_handler) || !isBound(Device_phaseNoiseSampling_endHMode))
        return;
    int countError = tree_getParameters(u, 0);
    Device_phaseNoiseSampling_startHMode(u.device);
    int bytes = Device_phaseNoiseSampling_getHBytes(u.device);
    // A failed count sends an empty block, so the sampling mode still ends.
    int result = scpi_exec_startBdSend_handler(u.link, unsigned(bytes > 0 ? bytes : 0), samplingChunk, u.device,
                                               samplingDone, u.device);
    if (!result && bytes < 0)
        result = bytes;
    u.error = countError ? countError : result;
}

// One unsigned number or none (0); a bad one is the error. The row's tag
// tells FD (a frequency-domain capture) from FILTered.
constexpr int32_t CAPTURE_FD = 1;

void captureRow(TreeUnit& u, RowArg arg)
{
    if (!isBound(Device_getFilteredSamples))
        return;
    char* parameter = nullptr;
    uint32_t samples = 0;
    int result = tree_getParameters(u, 1, &parameter);
    if (result == -109)
        result = 0;
    else if (!result)
        result = scpi_str2uint(parameter, &samples);
    if (result) {
        u.error = result;
        return;
    }
    if (arg.tag == CAPTURE_FD) {
        if (isBound(Device_capturePhaseNoiseFdSamples))
            u.error = Device_capturePhaseNoiseFdSamples(u.device);
        return;
    }
    u.error = Device_getFilteredSamples(u.device, int(samples > 0x7fffffffu ? 0x7fffffffu : samples));
}

constexpr Leaf noiseLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED, .handler = noiseRow};
constexpr Leaf fdLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = captureRow, .arg = {.tag = CAPTURE_FD}};
constexpr Leaf filteredLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = captureRow};

constexpr auto noiseMeasureChildren = tree_children({
    {.keyword = "FD", .leaf = &fdLeaf},
    {.keyword = "FILTered", .leaf = &filteredLeaf},
    INT_ROW_ANY_PARAMS("VALid", Device_getPhaseNoiseValidSamplesCount),
});
constexpr auto supplyChildren =
    tree_children({TYPED_ROW(IndexDouble, "CURRent", Device_measureSupplyOutputCurrent)});
constexpr auto measureChildren = tree_children({
    TYPED_ROW(Freq, "FREQuency", Device_measureDutFrequency),
    {.keyword = "NOISe", .children = noiseMeasureChildren, .leaf = &noiseLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "SUPPly", .kind = NodeKind::Indexed, .children = supplyChildren},
});

}  // namespace

constexpr Node configureNode{.keyword = "CONFigure", .children = configureChildren};
constexpr Node measureNode{.keyword = "MEASure", .children = measureChildren};
