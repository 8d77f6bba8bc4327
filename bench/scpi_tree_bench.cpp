// Units per second of the command tree: *IDN? near the start of the first
// chain, and SYST:ERR?, which reaches the second chain only after the whole
// first one (and, [SOURce<n>] left out, after a look at its children);
// SENS:PN:FREQ:STAR 100, deep in the first chain, and TRIG:SYNC:SLOP POS,
// reached after the whole first chain and every child of TRIGger's
// [SEQuence], each a setting that reaches its operation (the engine's and
// the device's slots hold do-nothing functions), on the instrument's tree
// (the synthetic words would catch TRIGger below [SOURce<n>]);
// FREQ 1GHz, the fixed frequency below a left-out [SOURce<n>] (its limits
// read, the value clamped and set, the panel's push asked), and
// SWE:TRIG:EXT:SLOP POS, a keyword row in the last subtrees of the
// branch, behind the optional [FREQuency] and [SEQuence];
// SENS:VCO:TEST:PN:OFFS3?, a query by an indexed node's suffix deep in
// SENSe, and CALC:PN:TRAC:NOIS?, a trace whose block send is started (the
// tree copies no trace data; the send itself is the executor's).
// mt/, an old-style command behind both chains, and DIAG:SN?.
// Both run on the instrument's tree and on a synthetic tree of about 1,600
// headers: the instrument's subtrees with the top-level nodes that are
// empty today filled as a full tree fills them, [SOURce<n>] the largest.
// Their cost must stay flat as the tree grows. Parsing must not allocate:
// the heap calls are reported (expected 0).
#include <cstring>
#include <utility>
#include <vector>

#include "bench/scpi_bench_heap.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "remote/scpi/scpi_link.h"
#include "scpi_tree/scpi_parser.h"
#include "scpi_tree/tree_nodes.h"

namespace {

ScpiLink benchLink{};
ScpiParserContext benchContext{};

// ---- the synthetic subtrees: three levels, keywords from a pool of the
// tree's own words (their first letters spread as a full tree's do)

constexpr const char* words[] = {
    "ALC",         "AM",       "ATTenuation", "BANDwidth", "BLANking", "CENTer",   "CORRection", "COUPling",
    "DEViation",   "DELay",    "DWELl",       "EXTernal",  "FILTer",   "FM",       "FREQuency",  "GAIN",
    "IMPedance",   "INTernal", "LEVel",       "LFOutput",  "LIST",     "LOOP",     "MARKer",     "MODE",
    "OFFSet",      "PERiod",   "PHASe",       "PM",        "POINts",   "POLarity", "POWer",      "PULM",
    "RANGe",       "REFerence", "ROSCillator", "SENSitivity", "SHAPe", "SLOPe",    "SOURce",     "SPAN",
    "STARt",       "STATe",    "STEP",        "STOP",      "SWEep",    "TIME",     "TRIGger",    "VOLTage",
    "WIDTh",       "ZERO",
};
constexpr size_t WORDS = sizeof words / sizeof *words;

constexpr Leaf fixedLeaf{.forms = FORM_BOTH, .pattern = Pattern::Fixed, .text = "0"};

// A last level of L leaves; the first is optional, as [:IMMediate] and
// [:CW] are.
template <size_t Subtree, size_t Id, size_t... I>
consteval auto lastLevel(std::index_sequence<I...>)
{
    Node nodes[] = {Node{.keyword = words[(Subtree * 7 + Id * 3 + I) % WORDS],
                         .kind = I == 0 ? NodeKind::Optional : NodeKind::Plain,
                         .leaf = &fixedLeaf}...};
    return tree_children(nodes);
}
template <size_t Subtree, size_t Id, size_t L>
inline constexpr auto lastTable = lastLevel<Subtree, Id>(std::make_index_sequence<L>());

template <size_t Subtree, size_t Id, size_t L, size_t... I>
consteval auto middleLevel(std::index_sequence<I...>)
{
    Node nodes[] = {Node{.keyword = words[(Id * 5 + I * 11) % WORDS],
                         .children = lastTable<Subtree, Id * sizeof...(I) + I, L>}...};
    return tree_children(nodes);
}
template <size_t Subtree, size_t Id, size_t M, size_t L>
inline constexpr auto middleTable = middleLevel<Subtree, Id, L>(std::make_index_sequence<M>());

// The first level: T distinct words in their order, every tenth node
// indexed (AM<n>, FM<n> ...).
template <size_t Subtree, size_t M, size_t L, size_t... I>
consteval auto firstLevel(std::index_sequence<I...>)
{
    Node nodes[] = {Node{.keyword = words[(I * WORDS) / sizeof...(I)],
                         .kind = I % 10 == 3 ? NodeKind::Indexed : NodeKind::Plain,
                         .children = middleTable<Subtree, I, M, L>}...};
    return tree_children(nodes);
}
template <size_t Subtree, size_t T, size_t M, size_t L>
inline constexpr auto firstTable = firstLevel<Subtree, M, L>(std::make_index_sequence<T>());

// T x M x L headers each.
constexpr Node calculate{"CALCulate", NodeKind::Plain, firstTable<1, 12, 4, 2>};
constexpr Node configure{"CONFigure", NodeKind::Plain, firstTable<2, 5, 2, 2>};
constexpr Node measure{"MEASure", NodeKind::Plain, firstTable<3, 5, 3, 2>};
constexpr Node display{"DISPlay", NodeKind::Plain, firstTable<4, 5, 2, 2>};
constexpr Node memory{"MEMory", NodeKind::Indexed, firstTable<5, 2, 2, 2>};
constexpr Node output{"OUTPut", NodeKind::Indexed, firstTable<6, 5, 1, 2>};
constexpr Node sense{"SENSe", NodeKind::Plain, firstTable<7, 20, 6, 3>};
constexpr Node source{"SOURce",     NodeKind::OptionalBranch, firstTable<8, 40, 8, 3>, nullptr, 0,
                      IndexRule::Source, BRANCH_SOURCE};
constexpr Node initiate{"INIT", NodeKind::Plain, firstTable<9, 1, 1, 3>};
constexpr Node trigger{"TRIGger", NodeKind::Plain, firstTable<10, 5, 1, 2>};
constexpr size_t SYNTHETIC_HEADERS = 12 * 4 * 2 + 5 * 2 * 2 + 5 * 3 * 2 + 5 * 2 * 2 + 2 * 2 * 2 + 5 * 1 * 2 +
                                     20 * 6 * 3 + 40 * 8 * 3 + 1 * 1 * 3 + 5 * 1 * 2;
static_assert(SYNTHETIC_HEADERS > 1500, "the synthetic subtrees hold about 1,500 headers");

// The instrument's chains with the synthetic subtrees in place of the
// empty top-level nodes of the same keyword.
std::vector<const Node*> firstChain;
std::vector<const Node*> secondChain;
TreeChains synthetic;

std::vector<const Node*> grown(std::span<const Node* const> chain)
{
    static const Node* const replacements[] = {&calculate, &configure, &measure, &display, &memory,
                                               &output,    &sense,     &source,  &initiate, &trigger};
    std::vector<const Node*> out(chain.begin(), chain.end());
    for (const Node*& n : out)
        for (const Node* r : replacements)
            if (n->children.empty() && !n->leaf && strcmp(n->keyword, r->keyword) == 0)
                n = r;  // only a node still without rows
    return out;
}

const TreeChains* syntheticTree()
{
    if (firstChain.empty()) {
        firstChain = grown(instrumentTree.first);
        secondChain = grown(instrumentTree.second);
        synthetic = TreeChains{firstChain, secondChain};
    }
    return &synthetic;
}

void parse(benchmark::State& state, const char* unit, const TreeChains* tree)
{
    scpi_parser_init(&benchContext);
    scpi_parser_setTree(tree);
    char text[64];
    char answer[256];
    // Warm up once: first calls may set up static state.
    strcpy(text, unit);
    scpi_parser(&benchLink, text, answer, sizeof answer, 0, 1);
    scpi_bench::countingHeap(state, [&] {
        benchLink.storedPath[0] = 0;
        strcpy(text, unit);
        benchmark::DoNotOptimize(scpi_parser(&benchLink, text, answer, sizeof answer, 0, 1));
    });
    scpi_parser_setTree(nullptr);
    state.SetItemsProcessed(state.iterations());
}

int setOffset(DeviceRecord*, double)
{
    return 0;
}
double noLimit(DeviceRecord*)
{
    return 0;
}
double offsetMax(DeviceRecord*)
{
    return 1e9;
}
int slopePositive(DeviceRecord*)
{
    return 0;
}

float trace[4096];
int pnTrace(DeviceRecord*, float** data)
{
    *data = trace;
    return int(sizeof trace);
}
double vcoOffset(DeviceRecord*, int)
{
    return 1e3;
}

ZrFrequency frequencyLimit{26500000000, 0};
ZrFrequency* frequencyMinimum(DeviceRecord*)
{
    static ZrFrequency minimum{100000, 0};
    return &minimum;
}
ZrFrequency* frequencyMaximum(DeviceRecord*)
{
    return &frequencyLimit;
}
int setFrequency(DeviceRecord*, ZrFrequency*)
{
    return 0;
}
int sweepSlope(DeviceRecord*)
{
    return 0;
}

// The slots the settings and queries reach, bound for the run.
void bindSettings()
{
    Automeasure_getPnSpectrumData = pnTrace;
    Automeasure_configVCO_getPnOffset = vcoOffset;
    Automeasure_configPN_setOffsetMin = setOffset;
    Automeasure_config_getMinOffsetMin = noLimit;
    Automeasure_config_getMaxOffsetMin = offsetMax;
    Device_setTriggerSynchronousSlopePositive = slopePositive;
    Device_getFrequencyMin = frequencyMinimum;
    Device_getFrequencyMax = frequencyMaximum;
    Device_setFrequencyFixed = setFrequency;
    Device_setSweepTriggerExternalSlopePositive = sweepSlope;
}

void BM_TreeIdentification(benchmark::State& state)
{
    parse(state, "*IDN?", nullptr);
}
void BM_TreeErrorQuery(benchmark::State& state)
{
    parse(state, "SYST:ERR?", nullptr);
}
void BM_SyntheticTreeIdentification(benchmark::State& state)
{
    parse(state, "*IDN?", syntheticTree());
}
void BM_SyntheticTreeErrorQuery(benchmark::State& state)
{
    parse(state, "SYST:ERR?", syntheticTree());
}

void BM_TreeOffsetSetting(benchmark::State& state)
{
    bindSettings();
    parse(state, "SENS:PN:FREQ:STAR 100", nullptr);
}
void BM_TreeSynchronousSlope(benchmark::State& state)
{
    bindSettings();
    parse(state, "TRIG:SYNC:SLOP POS", nullptr);
}

void BM_TreeSourceFrequency(benchmark::State& state)
{
    bindSettings();
    parse(state, "FREQ 1GHz", nullptr);
}
void BM_TreeSourceSweepSlope(benchmark::State& state)
{
    bindSettings();
    parse(state, "SWE:TRIG:EXT:SLOP POS", nullptr);
}

void BM_TreeVcoOffsetQuery(benchmark::State& state)
{
    bindSettings();
    parse(state, "SENS:VCO:TEST:PN:OFFS3?", nullptr);
}
void BM_TreeTraceStart(benchmark::State& state)
{
    bindSettings();
    parse(state, "CALC:PN:TRAC:NOIS?", nullptr);
}

// DIAG:LMX:VTUN? 0, a query with a converted parameter late in DIAGnostic's
// long list of children, and DIAG:PN:VCO:HIGH:SENS?, four levels into it.
double lmxTuneVoltage(DeviceRecord*, uint8_t)
{
    return 1.25;
}
double vcoSensitivity(DeviceRecord*)
{
    return 2e6;
}
void bindDiagnostic()
{
    Device_getLmxTuneVoltage = lmxTuneVoltage;
    Device_getVco1000MSensitivity = vcoSensitivity;
}
void BM_TreeDiagnosticLateChild(benchmark::State& state)
{
    bindDiagnostic();
    parse(state, "DIAG:LMX:VTUN? 0", nullptr);
}
void BM_TreeDiagnosticDeepQuery(benchmark::State& state)
{
    bindDiagnostic();
    parse(state, "DIAG:PN:VCO:HIGH:SENS?", nullptr);
}
// mt/, an old-style command, reached only after both chains; DIAG:SN?, the
// serial code from the configuration record.
void BM_TreeOldStyleTemperature(benchmark::State& state)
{
    parse(state, "mt/", nullptr);
}
void BM_SyntheticTreeOldStyleTemperature(benchmark::State& state)
{
    parse(state, "mt/", syntheticTree());
}
void BM_TreeDiagnosticSerialCode(benchmark::State& state)
{
    parse(state, "DIAG:SN?", nullptr);
}
BENCHMARK(BM_TreeOldStyleTemperature);
BENCHMARK(BM_SyntheticTreeOldStyleTemperature);
BENCHMARK(BM_TreeDiagnosticSerialCode);
BENCHMARK(BM_TreeDiagnosticLateChild);
BENCHMARK(BM_TreeDiagnosticDeepQuery);

// DIAG:VOR:CLOC? (among the last of DIAGnostic's children, a frequency
// query) and MEM:RAM:TEST:DATA? (the start of the test block's send, no
// copy).
ZrFrequency* vorSampleRate(DeviceRecord*)
{
    static ZrFrequency rate{12500000, 0};
    return &rate;
}
void BM_TreeDiagnosticVorClock(benchmark::State& state)
{
    Device_getVorSampleRate = vorSampleRate;
    parse(state, "DIAG:VOR:CLOC?", nullptr);
}
void BM_TreeMemoryTestBlock(benchmark::State& state)
{
    parse(state, "MEM:RAM:TEST:DATA?", nullptr);
}
BENCHMARK(BM_TreeDiagnosticVorClock);
BENCHMARK(BM_TreeMemoryTestBlock);

// VOR:IDEN:TEST:STAT?: VOR is the last child of [SOURce<n>], the end of
// the first chain, so this is one of the longest walks to a row; and the
// same walk behind the BB:AVIO alias, which runs the rest of its header
// from the root again.
int vorIdentTest(DeviceRecord*)
{
    return 1;
}
void BM_TreeVorIdentTest(benchmark::State& state)
{
    Device_isVorIdentTestEnabled = vorIdentTest;
    parse(state, "VOR:IDEN:TEST:STAT?", nullptr);
}
void BM_TreeVorIdentTestThroughTheAlias(benchmark::State& state)
{
    Device_isVorIdentTestEnabled = vorIdentTest;
    parse(state, "BB:AVIO:VOR:IDEN:TEST:STAT?", nullptr);
}
BENCHMARK(BM_TreeVorIdentTest);
BENCHMARK(BM_TreeVorIdentTestThroughTheAlias);

BENCHMARK(BM_TreeIdentification);
BENCHMARK(BM_TreeErrorQuery);
BENCHMARK(BM_SyntheticTreeIdentification);
BENCHMARK(BM_SyntheticTreeErrorQuery);
BENCHMARK(BM_TreeOffsetSetting);
BENCHMARK(BM_TreeSynchronousSlope);
BENCHMARK(BM_TreeSourceFrequency);
BENCHMARK(BM_TreeSourceSweepSlope);
BENCHMARK(BM_TreeVcoOffsetQuery);
BENCHMARK(BM_TreeTraceStart);

}  // namespace
