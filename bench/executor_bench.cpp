// Cost of one executor pass over a full 1024-byte command buffer of short
// units, through a fake parser that answers every fourth unit; and of
// dropping a 1 MiB "#" block that no command takes, fed in 1024-byte
// buffers. A pass must not allocate (new_calls 0).
#include <cstring>
#include <string>

#include "bench/scpi_bench_block.h"
#include "bench/scpi_bench_heap.h"
#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/scpi_link.h"

namespace {

int units = 0;

int fakeParser(ScpiLink*, char* text, char* answer, int room, int, int)
{
    units++;
    if (text[0] != 'Q' || room < 2)
        return 0;
    answer[0] = '1';
    answer[1] = 0;
    return 1;
}

// Messages of short units, each line ended by a newline, exactly filling
// the buffer.
std::string fullBuffer(int size, const char* unit)
{
    std::string text;
    while (int(text.size()) < size) {
        std::string line;
        for (int i = 0; i < 8; i++)
            line += std::string(i % 4 == 3 ? "Q?" : unit) + (i < 7 ? ";" : "\n");
        text += line;
    }
    text.resize(size_t(size));
    text.back() = '\n';
    return text;
}

void runPasses(benchmark::State& state, const char* unit)
{
    ScpiLink* list = nullptr;
    ScpiLink link{};
    scpi_link_initAll(&list);
    scpi_link_init(&list, &link, 1024, 1024, "Bench");
    scpi_execute_parser = fakeParser;
    const std::string text = fullBuffer(1024, unit);
    units = 0;
    scpi_bench::countingHeap(state, [&] {
        memcpy(link.cmdBuffer, text.data(), text.size());
        link.cmdLength = int(text.size());
        scpi_link_doHandle(&link);
        scpi_execute_link(&link);
        char* src;
        int unread = zrcommPeekAns(&link, &src, nullptr);
        zrcommClearAns(&link, unread, nullptr);
        link.cmdLength = 0;
        link.cmdScanned = 0;
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["units_per_pass"] = double(units) / double(state.iterations());
    scpi_link_destroy(&link);
}

// One iteration: the unclaimed header, then the 1 MiB block buffer by
// buffer, a pass after each (the drop takes every byte and queues -168).
void BM_UnclaimedBlockDrop(benchmark::State& state)
{
    constexpr int BLOCK = 1 << 20;
    constexpr int BUFFER = 1024;
    ScpiLink* list = nullptr;
    ScpiLink link{};
    scpi_link_initAll(&list);
    scpi_link_init(&list, &link, BUFFER, 1024, "Bench");
    scpi_execute_parser = fakeParser;
    const char header[] = "FOO #71048576";
    std::string filler(BUFFER, 'x');
    scpi_bench::countingHeap(state, [&] { scpi_bench::feedBlock(link, header, BLOCK, filler); });
    state.SetBytesProcessed(int64_t(state.iterations()) * BLOCK);
    state.counters["buffers_per_block"] = double(BLOCK / BUFFER);
    scpi_link_destroy(&link);
}

void BM_PassShortUnits(benchmark::State& state) { runPasses(state, "*CLS"); }
void BM_PassUnitsWithParameters(benchmark::State& state) { runPasses(state, "FREQ 1,2,3 GHZ"); }

}  // namespace

BENCHMARK(BM_PassShortUnits);
BENCHMARK(BM_PassUnitsWithParameters);
BENCHMARK(BM_UnclaimedBlockDrop);
