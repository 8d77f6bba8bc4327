// CALCulate: the results of a measurement. Traces leave as definite-length
// blocks straight from the engine's arrays (the tree copies nothing);
// counters, spot and measured values as text; the wait rows synchronise
// with the measurement thread.
#include <cstdio>
#include <type_traits>

#include "core/zrdebug.h"
#include "measure/automeasure_table.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/scpi_node.h"
#include "remote/scpi/scpi_units.h"
#include "scpi_tree/tree_nodes.h"

namespace {

using TraceOp = int (*)(DeviceRecord*, float**);
using SelectedTraceOp = int (*)(DeviceRecord*, float**, int);
using SpotSetOp = int (*)(DeviceRecord*, double);
using SpotGetOp = double (*)(DeviceRecord*);

// ---------------------------------------------------------------- traces

// The three trace forms: a loose trace sends in any form and whatever
// follows; a plain trace takes no parameter in either form; a query trace
// is a query without parameter (its form test is the leaf's).
enum TraceKind : int32_t { TRACE_LOOSE, TRACE_PLAIN, TRACE_QUERY };

void traceRow(TreeUnit& u, RowArg arg)
{
    TraceOp get = *static_cast<const TraceOp*>(arg.data);
    if (!isBound(get))
        return;
    if (arg.tag != TRACE_LOOSE) {
        int result = tree_getParameters(u, 0);
        if (result) {
            u.error = result;
            return;
        }
    }
    float* array = nullptr;
    int length = get(u.device, &array);
    u.error = tree_sendTrace(u, length, array);
}

template <auto& Getter, int32_t Kind>
consteval Leaf traceLeaf()
{
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(Getter)>, TraceOp>,
                  "trace row: the getter must be an int (*)(DeviceRecord*, float**) of the measurement table");
    return Leaf{.forms = Kind == TRACE_QUERY ? FORM_QUERY : FORM_BOTH,
                .pattern = Pattern::Handler,
                .quirks = QUIRK_NOT_JOURNALLED,
                .handler = traceRow,
                .arg = {.tag = Kind, .data = &Getter}};
}
template <auto& Getter, int32_t Kind>
inline constexpr Leaf traceLeafOf = traceLeaf<Getter, Kind>();

#define LOOSE_TRACE(key, getter) Node{.keyword = key, .leaf = &traceLeafOf<getter, TRACE_LOOSE>}
#define PLAIN_TRACE(key, getter) Node{.keyword = key, .leaf = &traceLeafOf<getter, TRACE_PLAIN>}
#define QUERY_TRACE(key, getter) Node{.keyword = key, .leaf = &traceLeafOf<getter, TRACE_QUERY>}

// The spectrum itself is the getter's selector 0.
void spectrumTrace(TreeUnit& u, RowArg)
{
    if (!isBound(Automeasure_getSPECSpectrum))
        return;
    u.error = tree_getParameters(u, 0);
    if (u.error)
        return;
    float* array = nullptr;
    int length = Automeasure_getSPECSpectrum(u.device, &array, 0);
    u.error = tree_sendTrace(u, length, array);
}

// The phase noise at one of the VCO's offsets: any index text that is no
// integer, and an empty result, are -224.
void vcoPnTrace(TreeUnit& u, RowArg)
{
    if (!isBound(Automeasure_getVcoPnOffset))
        return;
    char* parameter = nullptr;
    int result = tree_getParameters(u, 1, &parameter);
    if (result) {
        u.error = result;
        return;
    }
    int32_t index = 0;
    if (scpi_str2int(parameter, &index)) {
        u.error = -224;
        return;
    }
    float* array = nullptr;
    int length = Automeasure_getVcoPnOffset(u.device, &array, index);
    u.error = length < 1 ? -224 : tree_sendTrace(u, length, array);
}

// ---------------------------------------------------------------- counters, texts, values

// The test-set results through the tree's text buffer, bounded by the
// answer's room.
void testResultsRow(TreeUnit& u, RowArg)
{
    if (!isBound(Automeasure_getTestSet))
        return;
    u.error = tree_getParameters(u, 0);
    if (!u.error)
        u.error = tree_answerText(u, Automeasure_getTestSet);
}

// A spot query moves the mode's spot offset to its parameter, then reads
// the value there; without a parameter it reads at the offset as it is.
struct SpotRow {
    SpotSetOp* set;
    SpotGetOp* get;
};

void spotRow(TreeUnit& u, RowArg arg)
{
    const SpotRow& row = *static_cast<const SpotRow*>(arg.data);
    SpotGetOp get = *row.get;
    if (!isBound(get))
        return;
    char* parameter = nullptr;
    int result = tree_getParameters(u, 1, &parameter);
    if (result == -109) {
        u.error = 0;
        scpi_node_double(&u.error, u.mode, u.cursor, u.answer, u.size, &u.length, u.device, get, nullptr, nullptr,
                         nullptr);
        return;
    }
    if (result) {
        u.error = result;
        return;
    }
    double offset = 0;
    result = scpi_str2double(parameter, &offset);
    if (!result && isBound(*row.set))
        result = (*row.set)(u.device, offset);
    if (result) {
        u.error = result;
        return;
    }
    char text[400];  // "%.9lf" of any double
    size_t length = 0;
    u.error = scpi_double2str(get(u.device), text, sizeof text, &length);
    if (!u.error)
        u.error = tree_answer(u, text);
}

constexpr SpotRow pnSpot{&Automeasure_configPN_setSpotFrequency, &Automeasure_getPnSpotSpectrumData};
constexpr SpotRow anSpot{&Automeasure_configAN_setSpotFrequency, &Automeasure_getAnSpotSpectrumData};
constexpr SpotRow fnSpot{&Automeasure_configFN_setSpotFrequency, &Automeasure_getFnSpotSpectrumData};
constexpr Leaf pnSpotLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = spotRow, .arg = {.data = &pnSpot}};
constexpr Leaf anSpotLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = spotRow, .arg = {.data = &anSpot}};
constexpr Leaf fnSpotLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = spotRow, .arg = {.data = &fnSpot}};

// Jitter is femto- to picoseconds: it is answered in NR3 form, where the
// fixed nine decimals would read 0. Everything else of the row (MINimum,
// MAXimum, another parameter) is the time-unit number row without limits.
void jitterRow(TreeUnit& u, RowArg)
{
    if (!isBound(Automeasure_getFunctionJitter))
        return;
    if (tree_getParameters(u, 0) == 0) {
        char text[400];
        snprintf(text, sizeof text, "%.9le", Automeasure_getFunctionJitter(u.device));
        u.error = tree_answer(u, text);
        return;
    }
    scpi_node_dblunit(&u.error, u.mode, u.cursor, u.answer, u.size, &u.length, u.device, &unitTime,
                      Automeasure_getFunctionJitter, nullptr, nullptr, nullptr);
}
constexpr Leaf jitterLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = jitterRow};

// ---------------------------------------------------------------- waits

using PnWaitOp = int (*)(DeviceRecord*, int, int);
using PnTimedWaitOp = int (*)(DeviceRecord*, int, int, int);
using WaitOp = int (*)(DeviceRecord*, int);
using TimedWaitOp = int (*)(DeviceRecord*, int, int);

// One wait row: the PN wait takes an average count besides the selector.
struct WaitRow {
    PnWaitOp* pnWait = nullptr;
    PnTimedWaitOp* pnTimed = nullptr;
    WaitOp* wait = nullptr;
    TimedWaitOp* timed = nullptr;
};

struct WaitRequest {
    int32_t selector = 0;  // 1 ALL, 0 NEXT
    int32_t averages = 0;  // PN: the completed averages a preliminary result needs
    int32_t timeout = 0;   // ms; 0 or less: untimed
};

// Lenient as the instrument always was: what cannot be read is an untimed
// wait for the next result.
WaitRequest readWait(TreeUnit& u, bool takesAverages)
{
    char* first = nullptr;
    char* second = nullptr;
    WaitRequest request;
    if (tree_getParameters(u, 2, &first, &second) == 0) {
        if (scpi_str2int(second, &request.timeout))
            return WaitRequest{};
    } else if (tree_getParameters(u, 1, &first)) {
        return WaitRequest{};
    }
    if (scpi_isParam("ALL", first)) {
        request.selector = 1;
    } else if (!scpi_isParam("NEXT", first)) {
        if (!takesAverages || scpi_str2int(first, &request.averages))
            return WaitRequest{};
    }
    return request;
}

// The header ends at the wait node; the form does not matter and nothing
// is answered. An untimed wait blocks every link until the thread signals.
void waitRow(TreeUnit& u, RowArg arg)
{
    const WaitRow& row = *static_cast<const WaitRow*>(arg.data);
    WaitRequest r = readWait(u, row.pnWait != nullptr);
    bool timed = r.timeout >= 1;
    if (row.pnWait) {
        if (timed && isBound(*row.pnTimed))
            u.error = (*row.pnTimed)(u.device, r.selector, r.averages, r.timeout);
        else if (!timed && isBound(*row.pnWait))
            u.error = (*row.pnWait)(u.device, r.selector, r.averages);
        return;
    }
    if (timed && isBound(*row.timed))
        u.error = (*row.timed)(u.device, r.selector, r.timeout);
    else if (!timed && isBound(*row.wait))
        u.error = (*row.wait)(u.device, r.selector);
}

constexpr WaitRow pnWait{.pnWait = &Automeasure_waitForMeasurement, .pnTimed = &Automeasure_timedWaitForMeasurement};
constexpr WaitRow specWait{.wait = &Automeasure_waitForSPECMeasurement,
                           .timed = &Automeasure_timedWaitForSPECMeasurement};
constexpr WaitRow vcoWait{.wait = &Automeasure_waitForVCOMeasurement, .timed = &Automeasure_timedWaitForVCOMeasurement};
constexpr Leaf pnWaitLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED,
                          .handler = waitRow, .arg = {.data = &pnWait}};
constexpr Leaf specWaitLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED,
                            .handler = waitRow, .arg = {.data = &specWait}};
constexpr Leaf vcoWaitLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED,
                           .handler = waitRow, .arg = {.data = &vcoWait}};

// ---------------------------------------------------------------- baseband (not built in the engine)

// The row's data: its debug line.
void notImplemented(TreeUnit& u, RowArg arg)
{
    printd("%s", static_cast<const char*>(arg.data));
    u.error = -190;
}
constexpr Leaf bbFrequencyLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = notImplemented,
                               .arg = {.data = "CALC:BB:TRAC:FREQ -> not yet implemented\n"}};
constexpr Leaf bbNoiseLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = notImplemented,
                           .arg = {.data = "CALC:BB:TRAC:NOIS -> not yet implemented\n"}};
constexpr Leaf bbAverageLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = notImplemented,
                             .arg = {.data = "CALC:BB:PREL:AVER -> not yet implemented\n"}};

// ---------------------------------------------------------------- mode guards

// CALCulate:FN answers only in its own mode.
int frequencyNoiseMode(DeviceRecord* device)
{
    return Automeasure_config_getMeasurementMode(device) == 7 ? 0 : -191;
}

// ---------------------------------------------------------------- tables

constexpr auto preliminaryChildren = tree_children({
    INT_ROW("AVERage", Automeasure_getPreliminaryAverageCount),
    INT_ROW("CORRelation", Automeasure_getPreliminaryCorrelationCount),
});
constexpr auto spurChildren = tree_children({
    LOOSE_TRACE("POWer", Automeasure_getSpurData),
    PLAIN_TRACE("FREQuency", Automeasure_getSpurFreq),
});

constexpr auto varianceChildren = tree_children({
    QUERY_TRACE("SIGMa", Automeasure_getFunctionAVarianceSigma),
    QUERY_TRACE("TAU", Automeasure_getFunctionAVarianceTau),
});
constexpr auto functionChildren = tree_children({
    {.keyword = "JITTer", .leaf = &jitterLeaf},
    TYPED_ROW(Double, "INTegral", Automeasure_getFunctionIntegral),
    {.keyword = "AVARiance",
     .children = varianceChildren,
     .leaf = ACTION_LEAF(Automeasure_calculateAVariance),
     .flags = NODE_LEAF_FIRST},
});

constexpr auto pnTraceChildren = tree_children({
    LOOSE_TRACE("NOISe", Automeasure_getPnSpectrumData),
    LOOSE_TRACE("IMAGinary", Automeasure_getPnSpectrumImagData),
    LOOSE_TRACE("POWer", Automeasure_getPnSpectrumPowerData),
    PLAIN_TRACE("FREQuency", Automeasure_getPnSpectrumFreq),
    {.keyword = "SPOT", .leaf = &pnSpotLeaf},
    {.keyword = "SPUR", .children = spurChildren},
    {.keyword = "FUNCtion", .children = functionChildren},
});
constexpr Leaf testResultsLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = testResultsRow};
constexpr auto pnChildren = tree_children({
    {.keyword = "PRELiminary", .children = preliminaryChildren},
    {.keyword = "TEST", .leaf = &testResultsLeaf},
    {.keyword = "TRACe", .children = pnTraceChildren},
});

// AN and FN: the same rows on their own mode's results. (A macro, not a
// variable template over the getters: clang refuses the templated form in a
// constant expression.)
#define MODE_TRACE_CHILDREN(noise, imaginary, power, frequency, spot) \
    tree_children({                                                  \
        LOOSE_TRACE("NOISe", noise),                                 \
        LOOSE_TRACE("IMAGinary", imaginary),                         \
        LOOSE_TRACE("POWer", power),                                 \
        PLAIN_TRACE("FREQuency", frequency),                         \
        {.keyword = "SPOT", .leaf = &spot},                          \
        {.keyword = "SPUR", .children = spurChildren},               \
    })
constexpr auto anTraceChildren =
    MODE_TRACE_CHILDREN(Automeasure_getAnSpectrumData, Automeasure_getAnSpectrumImagData,
                        Automeasure_getAnSpectrumPowerData, Automeasure_getAnSpectrumFreq, anSpotLeaf);
constexpr auto fnTraceChildren =
    MODE_TRACE_CHILDREN(Automeasure_getFnSpectrumData, Automeasure_getFnSpectrumImagData,
                        Automeasure_getFnSpectrumPowerData, Automeasure_getFnSpectrumFreq, fnSpotLeaf);
template <const auto& Trace>
constexpr auto modeChildren = tree_children({
    {.keyword = "PRELiminary", .children = preliminaryChildren},
    {.keyword = "TRACe", .children = Trace},
});
constexpr auto& anChildren = modeChildren<anTraceChildren>;
constexpr auto& fnChildren = modeChildren<fnTraceChildren>;

constexpr auto bbTraceChildren = tree_children({
    {.keyword = "FREQuency", .leaf = &bbFrequencyLeaf},
    {.keyword = "NOISe", .leaf = &bbNoiseLeaf},
});
constexpr auto bbPreliminaryChildren = tree_children({{.keyword = "AVERage", .leaf = &bbAverageLeaf}});
constexpr auto bbChildren = tree_children({
    {.keyword = "TRACe", .children = bbTraceChildren},
    {.keyword = "PRELiminary", .children = bbPreliminaryChildren},
});

constexpr Leaf spectrumLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = spectrumTrace};
constexpr auto specTraceChildren = tree_children({
    QUERY_TRACE("FREQuency", Automeasure_getSPECFrequency),
    {.keyword = "SPECtrum", .leaf = &spectrumLeaf},
});
constexpr auto specChildren = tree_children({
    TYPED_ROW(Int32, "ITERation", Automeasure_getSPECIteration),
    {.keyword = "TRACe", .children = specTraceChildren},
    {.keyword = "WAIT", .leaf = &specWaitLeaf},
});

constexpr Leaf vcoPnLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = vcoPnTrace};
constexpr auto vcoTraceChildren = tree_children({
    QUERY_TRACE("FREQuency", Automeasure_getVCOFrequency),
    QUERY_TRACE("ISUPply", Automeasure_getISupply),
    QUERY_TRACE("KPUSh", Automeasure_getKPush),
    QUERY_TRACE("KVCO", Automeasure_getKVCO),
    {.keyword = "PNoise", .leaf = &vcoPnLeaf},
    QUERY_TRACE("POWer", Automeasure_getVCOPower),
    QUERY_TRACE("VOLTage", Automeasure_getVoltage),
});
constexpr auto vcoChildren = tree_children({
    INT_ROW("ITERation", Automeasure_getVCOIteration),
    {.keyword = "TRACe", .children = vcoTraceChildren},
    {.keyword = "WAIT", .leaf = &vcoWaitLeaf},
});

// The measured carrier: the mode-independent configuration first.
constexpr auto frequencyChildren =
    tree_children({TYPED_ROW_SELECT(Double, "RAW", 0, Automeasure_config_getFrequencyRaw)});
constexpr auto powerChildren = tree_children({TYPED_ROW_SELECT(Double, "RAW", 0, Automeasure_config_getPowerRaw)});

constexpr auto waitChildren = tree_children({{.keyword = "AVERage", .leaf = &pnWaitLeaf}});

constexpr auto calculateChildren = tree_children({
    {.keyword = "AN", .children = anChildren, .guard = TREE_BOUND(Automeasure_getAnSpectrumData)},
    {.keyword = "BB", .children = bbChildren, .guard = TREE_BOUND(Automeasure_getAnSpectrumData)},
    {.keyword = "FN",
     .children = fnChildren,
     .guard = TREE_BOUND(Automeasure_config_getMeasurementMode),
     .entry = frequencyNoiseMode},
    {.keyword = "FREQuency",
     .children = frequencyChildren,
     .leaf = TYPED_LEAF_SELECT(Double, 0, Automeasure_config_getFrequency),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "POWer",
     .children = powerChildren,
     .leaf = TYPED_LEAF_SELECT(Double, 0, Automeasure_config_getPower),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "PN", .children = pnChildren},
    {.keyword = "SPEC", .children = specChildren},
    {.keyword = "VCO", .children = vcoChildren},
    {.keyword = "WAIT", .children = waitChildren},
});

}  // namespace

constexpr Node calculateNode{.keyword = "CALCulate", .children = calculateChildren};
