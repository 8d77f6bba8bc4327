// Heap counter of the SCPI benchmarks: parsing runs under the device-access
// mutex and must not allocate, so every benchmark reports its operator new
// calls (expected 0). Included by exactly one file of each program.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

#include "core/zrmem.h"

namespace scpi_bench {
inline std::atomic<long> newCalls{0};

// Runs body once per iteration and reports the heap calls it made.
template <typename Body>
void countingHeap(benchmark::State& state, Body body)
{
    long before = newCalls.load();
    for (auto _ : state)
        body();
    // Per unit: the total over the iterations.
    state.counters["new_calls"] = benchmark::Counter(double(newCalls.load() - before), benchmark::Counter::kAvgIterations);
}

// The same, with the bytes taken from the memory pool meanwhile.
template <typename Body>
void countingHeapAndPool(benchmark::State& state, Body body)
{
    const size_t pool = zrmemAllocated;
    countingHeap(state, body);
    state.counters["pool_bytes"] = double(zrmemAllocated - pool);
}
}  // namespace scpi_bench

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    scpi_bench::newCalls++;
    if (void* p = malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
