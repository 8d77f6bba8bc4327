// Cost of header matching: one node check on a hit and a miss, an indexed
// check, and a header deep in the chains after some 60 missed checks.
#include <cstring>

#include "bench/scpi_bench_heap.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/state_reporter.h"

namespace {
ScpiLink benchLink{};

// Text and cursor are reset together: a cursor left inside an earlier path would make the next
// check start from the wrong level.
void resetPath()
{
    benchLink.storedPath[0] = '\0';
    benchLink.pathCursor = benchLink.storedPath;
}

void compare(benchmark::State& state, const char* input)
{
    char text[32];
    strcpy(text, input);
    scpi_bench::countingHeap(state, [&] {
        // Only the cursor and the mode are set again, since the comparison receives both by
        // address. The text is copied once, outside the loop, so this relies on the comparison
        // leaving it unchanged.
        char* cursor = text;
        int32_t mode = SCPI_MODE_CHILDREN;
        benchmark::DoNotOptimize(scpi_compareNodes("FREQuency", &cursor, &mode));
        benchmark::DoNotOptimize(cursor);
    });
}

void BM_CompareShortFormHit(benchmark::State& state) { compare(state, "FREQ 1GHz"); }
void BM_CompareLongFormHit(benchmark::State& state) { compare(state, "FREQUENCY 1GHz"); }
// POWer differs from FREQuency in its first letter, the earliest mismatch there can be; a miss
// after a shared prefix is not timed here.
void BM_CompareMiss(benchmark::State& state) { compare(state, "POWer 1"); }

void BM_CheckNodeWithIndex(benchmark::State& state)
{
    char text[] = "SOUR2:FREQ:CW 1GHz";
    scpi_bench::countingHeap(state, [&] {
        // The check gets the link and its stored path, so each iteration starts from the root
        // again; otherwise a hit could change what the next one measures.
        resetPath();
        char* cursor = text;
        int32_t mode = SCPI_MODE_CHILDREN;
        int32_t index = 0;
        benchmark::DoNotOptimize(scpi_checkNodeWithIndex("SOURce", &cursor, &mode, &index, &benchLink));
        benchmark::DoNotOptimize(index);
    });
}

// Top-level and SOURce-level names the tree tries before it reaches the
// second chain, in the spirit of its order.
const char* const missed[] = {
    "*CLS", "*ESE", "*ESR", "*IDN", "*OPC", "*OPT", "*RST", "*SRE", "*STB", "*TRG", "*TST", "*WAI",
    "CALCulate", "CONFigure", "MEASure", "DISPlay", "SENSe", "AM", "BB", "CHIRp", "CORRection", "DME",
    "FM", "FREQuency", "ILS", "LFOutput", "LIST", "MARKer", "PHASe", "PM", "POWer", "PULM", "ROSCillator",
    "SWEep", "VOR", "TRIGger", "INITiate", "ABORt", "MEMory", "OUTPut", "DIAGnostic", "TEST", "THIS",
    "UNIT", "SYNChronous", "FILTer", "GAIN", "LOCK", "MODE", "NOISe", "OFFSet", "PATH", "RANGe", "REFerence",
    "SPURs", "STATe", "STEP", "TIMe", "TUNE", "VOLTage",
};

// All checks share one cursor and one mode. No name in missed matches SYST (SYNChronous shares
// only its first two letters), so the cursor should still be at the start when SYSTem is tried,
// and ERRor then continues behind it. A name added to missed must not match SYST either.
void BM_DeepHeader(benchmark::State& state)
{
    char text[] = "SYST:ERR?";
    scpi_bench::countingHeap(state, [&] {
        resetPath();
        state_reporter_collectorClear();
        char* cursor = text;
        int32_t mode = SCPI_MODE_CHILDREN;
        for (const char* name : missed)
            benchmark::DoNotOptimize(scpi_checkNode(name, &cursor, &mode, &benchLink));
        benchmark::DoNotOptimize(scpi_checkNode("SYSTem", &cursor, &mode, &benchLink));
        benchmark::DoNotOptimize(scpi_checkNode("ERRor", &cursor, &mode, &benchLink));
    });
    // 60 missed names and the 2 hits make 62; the time of an iteration divided by this gives the
    // mean cost of one check.
    state.counters["checks"] = double(sizeof missed / sizeof missed[0] + 2);
}
}  // namespace

BENCHMARK(BM_CompareShortFormHit);
BENCHMARK(BM_CompareLongFormHit);
BENCHMARK(BM_CompareMiss);
BENCHMARK(BM_CheckNodeWithIndex);
BENCHMARK(BM_DeepHeader);
