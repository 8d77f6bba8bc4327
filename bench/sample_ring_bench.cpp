// The digitiser's sample ring and the counter's record conversion: one
// ringful of triggered-capture entries (0x100000 words, 4 MiB) from a
// writer thread to a reader that copies out 4 KiB at a time, as the block
// handler does (expected at least 200 MB/s: two atomic stores and a copy
// per grant, a wake-up per grant); and one block of 1000 soft-core records
// converted into host records (expected at most 100 us: two ratios in
// double per record).
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include "hw/analyser/tolv_adfpga.h"
#include "hw/analyser/tolv_adfpga_ring.h"

namespace {
constexpr uint32_t kEntries = 0x100000;
constexpr int kReadBytes = 4096;
constexpr uint32_t kRecords = 1000;
}  // namespace

static void BM_FvstRingOneRingfulBetweenTwoThreads(benchmark::State& state)
{
    std::vector<uint8_t> buffer(size_t(kEntries) * 4);
    std::vector<char> destination(kReadBytes);
    TolvRingCounters counters{};
    RT_EVENT event{};
    rt_event_create(&event, nullptr, 0, 0);
    const TolvRing ring = {&counters, buffer.data(), kEntries, 4, &event};
    for (auto _ : state) {
        tolvRing_reset(ring);
        std::thread writer([&] {
            uint32_t done = 0;
            while (done < kEntries) {
                uint8_t* p = nullptr;
                uint32_t granted = 0;
                tolvRing_openBlockingWrite(ring, kEntries - done, &p, &granted);
                memset(p, 0x5A, size_t(granted) * 4);
                done += granted;
            }
            tolvRing_closeWrite(ring);
            tolvRing_end(ring);
        });
        int64_t total = 0;
        int got = 0;
        while ((got = tolvRing_readEntries(ring, kReadBytes, destination.data())) > 0)
            total += got;
        writer.join();
        benchmark::DoNotOptimize(destination.data());
        if (total != int64_t(kEntries) * 4)
            state.SkipWithError("entries lost");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kEntries * 4);
    rt_event_delete(&event);
}
BENCHMARK(BM_FvstRingOneRingfulBetweenTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_CounterBlockOf1000Records(benchmark::State& state)
{
    std::vector<uint8_t> fpga(size_t(kRecords) * TOLV_ADFPGA_COUNTER_FPGA_BYTES);
    for (uint32_t r = 0; r < kRecords; r++) {
        const int32_t w[9] = {int32_t(r), 16777215, 0, 0, -100 - int32_t(r), 300, int32_t(r % 3), 5, 0};
        memcpy(fpga.data() + size_t(r) * TOLV_ADFPGA_COUNTER_FPGA_BYTES, w, sizeof w);
    }
    std::vector<uint8_t> host(size_t(kRecords) * TOLV_ADFPGA_COUNTER_RECORD_BYTES);
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRecords; r++)
            TOLV_ADFPGA_cntrConvertRecord(fpga.data() + size_t(r) * TOLV_ADFPGA_COUNTER_FPGA_BYTES,
                                          host.data() + size_t(r) * TOLV_ADFPGA_COUNTER_RECORD_BYTES);
        benchmark::DoNotOptimize(host.data());
    }
}
BENCHMARK(BM_CounterBlockOf1000Records)->Unit(benchmark::kMicrosecond);
