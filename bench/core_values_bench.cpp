// Cost of the frequency arithmetic, the exact frequency text, the DDS
// tuning-word chain and the fast sines, with the host's 128-bit integers and
// sinf beside them for scale. None of these paths may use the heap: every
// benchmark counts operator new calls and fails when there is one.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>

#include <benchmark/benchmark.h>

#include "core/zrfreq.h"
#include "core/zrmath.h"
#include "core/zrmath_wide.h"
#include "remote/scpi/scpi_convert.h"

namespace {
// Counts for the whole process and from any thread, hence atomic. Being constant-initialised, it
// is ready before other static constructors allocate.
std::atomic<long> newCalls{0};
}

// GCC sees the library's own new and delete inlined around these and takes
// malloc/free for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    newCalls++;
    // malloc may return null for a size of 0, which operator new must not do, so an empty request
    // takes one byte and a null here means a failed allocation.
    if (void* p = malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Both forms free what malloc gave above. The library's default array new and delete forward to
// these replacements, so arrays are counted too.
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }

namespace {

using u128 = unsigned __int128;
// Must stay a power of two, because the benchmarks wrap an index with & (N - 1): 255 + 1 = 256
// becomes 0.
constexpr int N = 256;  // inputs cycle through a table so nothing folds away

struct Inputs {
    ZrFrequency f[N];
    u128 u[N];
    double d[N];
    float angle[N];
    int16_t phase[N];
    Inputs()
    {
        std::mt19937_64 rng(1);
        for (int i = 0; i < N; i++) {
            // The shift leaves 44 bits and the subtraction centres them, so the integer part runs
            // from -2^43 to 2^43 - 1: both signs occur, and the sum of two entries stays far
            // inside int64_t.
            f[i] = {int64_t(rng() >> 20) - (int64_t(1) << 43), rng()};
            // The same bits as f[i], integer part on top, so the host's arithmetic runs on the
            // same operands.
            u[i] = u128(uint64_t(f[i].integer)) << 64 | f[i].fraction;
            d[i] = double(int64_t(rng() >> 30)) / 7.0 - 1e9;
            // From -100.00 to 99.99 in steps of 0.01, which for sinf is nearly 16 turns each way.
            angle[i] = float(int64_t(rng() % 20000) - 10000) / 100.0f;
            phase[i] = int16_t(rng());
        }
    }
};
const Inputs in;

// Runs body(i) per iteration and fails the benchmark on any heap use.
template <typename Body>
void run(benchmark::State& state, Body body)
{
    // Read after the benchmark's own setup, so only allocations from here on count against it.
    long before = newCalls.load();
    int i = 0;
    for (auto _ : state) {
        body(i);
        i = (i + 1) & (N - 1);
    }
    // Taken before state.counters is touched: adding an entry to that map allocates, and would
    // otherwise be charged to the body.
    long news = newCalls.load() - before;
    state.counters["new_calls"] = double(news);
    if (news != 0)
        state.SkipWithError("heap used");
}

void BM_zrfreqAdd(benchmark::State& s)
{
    ZrFrequency r;
    run(s, [&](int i) {
        zrfreqAdd(&r, &in.f[i], &in.f[(i + 1) & (N - 1)]);
        benchmark::DoNotOptimize(r);
    });
}
void BM_zrfreqSubtract(benchmark::State& s)
{
    ZrFrequency r;
    run(s, [&](int i) {
        zrfreqSubtract(&r, &in.f[i], &in.f[(i + 1) & (N - 1)]);
        benchmark::DoNotOptimize(r);
    });
}
void BM_zrfreqCompare(benchmark::State& s)
{
    run(s, [&](int i) { benchmark::DoNotOptimize(zrfreqCompare(&in.f[i], &in.f[(i + 1) & (N - 1)])); });
}
void BM_host_u128_add(benchmark::State& s)
{
    run(s, [&](int i) { benchmark::DoNotOptimize(in.u[i] + in.u[(i + 1) & (N - 1)]); });
}
void BM_zrfreqMultiplyByInt32(benchmark::State& s)
{
    ZrFrequency r;
    run(s, [&](int i) {
        // The product wraps modulo 2^32 and the cast turns the upper half negative: i = 1 gives
        // 2654435761 - 4294967296 = -1640531535, and i = 0 a factor of zero.
        zrfreqMultiplyByInt32(&r, &in.f[i], int32_t(i * 2654435761u));
        benchmark::DoNotOptimize(r);
    });
}
void BM_host_u128_mul32(benchmark::State& s)
{
    run(s, [&](int i) { benchmark::DoNotOptimize(in.u[i] * uint32_t(i * 2654435761u)); });
}
void BM_zrfreqDivideByInt32(benchmark::State& s)
{
    ZrFrequency r;
    run(s, [&](int i) {
        // Divisors run from 1000 to 2,020,345 (i = 255), so none is zero or negative.
        zrfreqDivideByInt32(&r, &in.f[i], int32_t(1000 + i * 7919));
        benchmark::DoNotOptimize(r);
    });
}
void BM_host_u128_div32(benchmark::State& s)
{
    run(s, [&](int i) { benchmark::DoNotOptimize(in.u[i] / uint32_t(1000 + i * 7919)); });
}
void BM_double2zrfreq(benchmark::State& s)
{
    ZrFrequency r;
    run(s, [&](int i) {
        double2zrfreq(&in.d[i], &r);
        benchmark::DoNotOptimize(r);
    });
}
void BM_zrfreq2double(benchmark::State& s)
{
    run(s, [&](int i) { benchmark::DoNotOptimize(zrfreq2double(&in.f[i], nullptr)); });
}
void BM_scpi_zr_freq2str(benchmark::State& s)
{
    // The fraction counts upwards from the integer part even below zero: -12345678902 + 0.5.
    const ZrFrequency f = {-12345678902, 0x8000000000000000ull};  // -12,345,678,901.5 Hz
    char buf[100];
    size_t len;
    run(s, [&](int) {
        benchmark::DoNotOptimize(scpi_zr_freq2str(&f, buf, sizeof buf, &len));
        // The text goes to buf through a pointer, so the compiler must be made to treat those
        // writes as observed.
        benchmark::ClobberMemory();
    });
}
void BM_dds95BitChain(benchmark::State& s)
{
    // f_out / f_in * 2^95 with both from the table, f_out below f_in.
    ZrFrequency fin[N], fout[N];
    std::mt19937_64 rng(3);
    for (int i = 0; i < N; i++) {
        fin[i] = {int64_t(6000000000), 0};
        // Below 3 GHz against 6 GHz, the ratio stays under one half and the word under 2^94; 1.5
        // GHz would give 0.25 * 2^95 = 2^93. Only odd entries get a fraction.
        fout[i] = {int64_t(rng() % 3000000000ull), i % 2 ? rng() : 0};
    }
    long passes = 0, calls = 0;
    run(s, [&](int i) {
        ZrBinary128 a, b, q, t;
        ld_fromZrfreq(&a, &fout[i]);
        ld_fromZrfreq(&b, &fin[i]);
        passes += ld_divideCountingPasses(&q, a, b);
        calls++;
        ld_multiplyByPow2(&t, q, 95);
        ZRMATH_UINT128 word;
        ld_toUint128(&word, t);
        benchmark::DoNotOptimize(word);
    });
    // Average passes per division, set after run has finished its heap count; the test avoids
    // dividing by zero if the body never ran.
    s.counters["passes"] = calls ? double(passes) / double(calls) : 0;
}
void BM_zrmath_fastSin4(benchmark::State& s)
{
    run(s, [&](int i) { benchmark::DoNotOptimize(zrmath_fastSin4(in.angle[i])); });
}
void BM_zrmath_sin_lookup(benchmark::State& s)
{
    run(s, [&](int i) { benchmark::DoNotOptimize(zrmath_sin_lookup(in.phase[i])); });
}
void BM_host_sinf(benchmark::State& s)
{
    // Uses the same angles as zrmath_fastSin4, so the two figures compare directly.
    run(s, [&](int i) { benchmark::DoNotOptimize(sinf(in.angle[i])); });
}

}  // namespace

BENCHMARK(BM_zrfreqAdd);
BENCHMARK(BM_zrfreqSubtract);
BENCHMARK(BM_zrfreqCompare);
BENCHMARK(BM_host_u128_add);
BENCHMARK(BM_zrfreqMultiplyByInt32);
BENCHMARK(BM_host_u128_mul32);
BENCHMARK(BM_zrfreqDivideByInt32);
BENCHMARK(BM_host_u128_div32);
BENCHMARK(BM_double2zrfreq);
BENCHMARK(BM_zrfreq2double);
BENCHMARK(BM_scpi_zr_freq2str);
BENCHMARK(BM_dds95BitChain);
BENCHMARK(BM_zrmath_fastSin4);
BENCHMARK(BM_zrmath_sin_lookup);
BENCHMARK(BM_host_sinf);
