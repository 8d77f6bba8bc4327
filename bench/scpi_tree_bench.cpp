// Units per second of the command tree: *IDN? near the start of the first
// chain, and SYST:ERR?, which reaches the second chain only after the whole
// first one. Parsing must not allocate: the heap calls are reported
// (expected 0).
#include <cstring>

#include "bench/scpi_bench_heap.h"
#include "remote/scpi/scpi_link.h"
#include "scpi_tree/scpi_parser.h"

namespace {

ScpiLink benchLink{};
ScpiParserContext benchContext{};

void parse(benchmark::State& state, const char* unit)
{
    scpi_parser_init(&benchContext);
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
    state.SetItemsProcessed(state.iterations());
}

void BM_TreeIdentification(benchmark::State& state)
{
    parse(state, "*IDN?");
}
void BM_TreeErrorQuery(benchmark::State& state)
{
    parse(state, "SYST:ERR?");
}

BENCHMARK(BM_TreeIdentification);
BENCHMARK(BM_TreeErrorQuery);

}  // namespace
