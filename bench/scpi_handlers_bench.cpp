// Cost of the typed leaf handlers, the list continuations and the journal,
// with their heap calls (expected 0: they run while a message is parsed).
#include <cstring>
#include <string>

#include "bench/scpi_bench_heap.h"
#include "device/device_table.h"
#include "remote/scpi/param_list.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/scpi_node.h"
#include "remote/scpi/state_reporter.h"
#include "scpi_tree/scpi_parser.h"

namespace {

ScpiParserContext context;

// The list handlers run here without the parser around them, so their benchmarks install the
// context by hand first. It has static storage, so the pointer left in parser stays valid after a
// benchmark returns.
void useContext()
{
    parser = &context;
    scpi_initErrorQueue(&context.errorQueue);
}

ZrFrequency freqMin{1000000, 0}, freqMax{7100000000, 0}, freqValue{1000000000, 0};
ZrFrequency* getFreq(DeviceRecord*) { return &freqValue; }
ZrFrequency* getFreqMin(DeviceRecord*) { return &freqMin; }
ZrFrequency* getFreqMax(DeviceRecord*) { return &freqMax; }
int setFreq(DeviceRecord*, ZrFrequency* f)
{
    benchmark::DoNotOptimize(*f);
    return 0;
}

// One frequency leaf call per iteration on a fresh copy of the text.
void freqLeaf(benchmark::State& state, int mode, const char* input)
{
    char original[16];
    char text[sizeof original];
    snprintf(original, sizeof original, "%s", input);
    char answer[64];
    scpi_bench::countingHeap(state, [&] {
        // The text is restored for each call because a parser may cut it in place; error and
        // length start afresh too, so no call begins with the result of the one before.
        memcpy(text, original, sizeof text);
        int error = -113, length = 0;
        scpi_node_freq(&error, mode, text, answer, sizeof answer, &length, nullptr, getFreq, getFreqMin, getFreqMax,
                       setFreq);
        benchmark::DoNotOptimize(error);
    });
}

void BM_NodeFreqSet(benchmark::State& state)
{
    // 100 GHz lies above the 7.1 GHz of freqMax, so this times a value beyond the limit, not one
    // in range.
    freqLeaf(state, SCPI_MODE_COMMAND, "100 GHz");
}

void BM_NodeFreqQueryMax(benchmark::State& state)
{
    freqLeaf(state, SCPI_MODE_QUERY, "MAX");
}

int setFreqList(DeviceRecord*, int, ZrFrequency* f)
{
    benchmark::DoNotOptimize(f);
    return 0;
}

// One full command buffer of frequencies as one list.
void BM_ListFreqCmd(benchmark::State& state)
{
    useContext();
    Device_setListFrequency = setFreqList;
    std::string list;
    // The first item adds 6 characters and each later one 7, so the loop ends at 6 + 142 * 7 =
    // 1,000 characters, which is 143 items.
    while (list.size() < 1000)
        list += list.empty() ? "1.5GHz" : ",1.5GHz";
    std::string copy = list;
    ScpiLink link{};
    char answer[1024 + SCPI_ANSWER_SPARE];
    scpi_bench::countingHeap(state, [&] {
        // Both strings have the same size, so restoring the text allocates nothing and the copy's
        // terminator stays in place.
        memcpy(copy.data(), list.data(), list.size());
        paramListParser_ListFreqCmd(&link, copy.data(), answer, 1024, 0);
    });
    // The slot is global, so the binding must not outlive this benchmark.
    device_table_reset();
}

ZrFrequency items[300];
ZrFrequency* getFreqItem(DeviceRecord*, int index)
{
    return index < 300 ? &items[index] : nullptr;
}

// 300 frequencies over 1,024-byte answer buffers.
void BM_ListFreqQuery(benchmark::State& state)
{
    useContext();
    for (ZrFrequency& f : items)
        f = freqValue;
    Device_getListFrequency = getFreqItem;
    ScpiLink link{};
    char answer[1024 + SCPI_ANSWER_SPARE];
    scpi_bench::countingHeap(state, [&] {
        char text[1] = "";
        ScpiContinuationHandler call = paramListParser_ListFreqQuery;
        // One iteration is the whole answer, not one buffer: after each call the link names the
        // handler that goes on, and null there ends the loop.
        while (call) {
            benchmark::DoNotOptimize(call(&link, text, answer, 1024, 0));
            call = link.continuation.continuation;
        }
    });
    device_table_reset();
}

// A journal of 100 entries, one more distinct header each time.
void BM_JournalWriteFull(benchmark::State& state)
{
    state_reporter_init();
    char header[32];
    int n = 0;
    scpi_bench::countingHeap(state, [&] {
        // The names run from H0 to H999 and then start again, so a header comes back only after
        // 1,000 writes, ten times the journal's 100 entries. The first 100 writes still find room.
        snprintf(header, sizeof header, "H%d", n++ % 1000);
        // Without the clear, each header would be appended to those of the iterations before.
        state_reporter_collectorClear();
        state_reporter_collectorAppend(header, int(strlen(header)));
        state_reporter_write();
    });
}

}  // namespace

BENCHMARK(BM_NodeFreqSet);
BENCHMARK(BM_NodeFreqQueryMax);
BENCHMARK(BM_ListFreqCmd);
BENCHMARK(BM_ListFreqQuery);
BENCHMARK(BM_JournalWriteFull);
