// Bytes per second of a 1 MiB waveform upload (":BB:ARB:WAV:DATA #71048576"
// and the block, fed in 1024-byte buffers with an executor pass after each)
// through the command tree: into a counting chunk operation, and dropped
// while the waveform memory's operations are unbound (the executor takes
// the block and queues -168). Moving block data must not allocate: the
// heap calls are reported (expected 0).
#include <cstring>
#include <string>

#include "bench/scpi_bench_block.h"
#include "bench/scpi_bench_heap.h"
#include "device/device_table.h"
#include "remote/scpi/scpi_error.h"
#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/scpi_link.h"
#include "scpi_tree/scpi_parser.h"

namespace {

long taken = 0;
int countChunk(DeviceRecord*, int count, unsigned, char*)
{
    taken += count;
    return count;
}
int countDone(DeviceRecord*, const char*)
{
    return 0;
}

void upload(benchmark::State& state, bool sink)
{
    constexpr int BLOCK = 1 << 20;
    constexpr int BUFFER = 1024;
    ScpiLink* list = nullptr;
    ScpiLink link{};
    ScpiParserContext context{};
    device_table_reset();
    scpi_link_initAll(&list);
    scpi_link_init(&list, &link, BUFFER, 1024, "Bench");
    scpi_parser_init(&context);
    if (sink) {
        Device_writeIqModDataToRam = countChunk;
        Device_closeIqModDataToRam = countDone;
    }
    const char header[] = ":BB:ARB:WAV:DATA #71048576";  // from the root: the unit ends at no newline
    const std::string filler(BUFFER, 'x');
    taken = 0;
    scpi_bench::countingHeap(state, [&] {
        scpi_bench::feedBlock(link, header, BLOCK, filler);
        scpi_initErrorQueue(&context.errorQueue);
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * BLOCK);
    state.counters["taken_per_block"] = double(taken) / double(state.iterations());
    scpi_link_destroy(&link);
    device_table_reset();
}

void BM_WaveformUploadIntoItsSink(benchmark::State& state) { upload(state, true); }
void BM_WaveformUploadDropped(benchmark::State& state) { upload(state, false); }

}  // namespace

BENCHMARK(BM_WaveformUploadIntoItsSink);
BENCHMARK(BM_WaveformUploadDropped);
