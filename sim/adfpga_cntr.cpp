/*
 * Simulates a free-running gated counter without a thread or timer: the start item stores a time,
 * and the blocks due by now are computed from it when a status or fetch item arrives. One
 * mutex-guarded record holds the settings and the number of blocks handed out, so a fetch lowers
 * what the next status sees waiting. Answers are built under the lock and streamed to the sample
 * device after it is released.
 */
#include "sim/adfpga_cntr.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/clock.h"
#include "sim/adfpga_core.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

constexpr double kCounterClock = 250e6;
constexpr uint32_t kWords = 9;
constexpr uint32_t kStatusReady = 1u << 0;
constexpr uint32_t kStatusOverflow = 1u << 1;

struct Counter {
    std::mutex mutex;
    bool counting = false;
    uint32_t gate = 0;
    uint32_t records = 0;
    int64_t startNs = 0;
    uint64_t fetched = 0;
    uint32_t overflowLimit = 4;
    uint32_t w2to8[7] = {0, 0, uint32_t(-100), 300, 0, 5, 0};
    std::vector<std::string> options;
};

Counter& counter()
{
    static Counter c;
    return c;
}

// Blocks ready by now (counter lock held).
uint64_t readyBlocks(const Counter& c)
{
    // Zero records would make the block time 0 and the division below meaningless.
    if (!c.counting || c.records == 0)
        return 0;
    // Working in double keeps a gate near the 32-bit limit from wrapping when 2 is added. Gate 248
    // with 100 records gives 100 * 250 / 250e6 s, a block every 100 us, so 350 us after the start
    // 3 are ready.
    const double blockNs = double(c.records) * (double(c.gate) + 2) / kCounterClock * 1e9;
    const double passed = double(platform_realtime_ns() - c.startNs);
    return passed <= 0 ? 0 : uint64_t(passed / blockNs);
}

void putWord(std::vector<uint8_t>& out, uint32_t w)
{
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(w >> (8 * i)));
}

}  // namespace

void adfpgaCntr_reset(void)
{
    Counter& c = counter();
    Lock lock(c.mutex);
    c.counting = false;
    c.gate = c.records = 0;
    c.fetched = 0;
    c.overflowLimit = 4;
    const uint32_t defaults[7] = {0, 0, uint32_t(-100), 300, 0, 5, 0};
    std::copy(std::begin(defaults), std::end(defaults), c.w2to8);
    c.options.clear();
}

// A restart counts from block 0 again but keeps the options recorded so far. Both arguments must
// be present, as the form with two conversions guarantees.
void adfpgaCntr_onStart(std::string_view, const std::vector<std::string>& args, void*)
{
    Counter& c = counter();
    Lock lock(c.mutex);
    c.counting = true;
    c.gate = uint32_t(strtoul(args[0].c_str(), nullptr, 10));
    c.records = uint32_t(strtoul(args[1].c_str(), nullptr, 10));
    c.startNs = platform_realtime_ns();
    c.fetched = 0;
}

void adfpgaCntr_onStatus(std::string_view, const std::vector<std::string>&, void*)
{
    uint32_t status = 0;
    {
        Counter& c = counter();
        Lock lock(c.mutex);
        const uint64_t waiting = readyBlocks(c) - std::min(readyBlocks(c), c.fetched);
        if (waiting > 0)
            status |= kStatusReady;
        if (waiting > c.overflowLimit)
            status |= kStatusOverflow;
    }
    std::vector<uint8_t> out;
    putWord(out, status);
    adfpga_core_stream(out.data(), out.size());
}

void adfpgaCntr_onFetch(std::string_view, const std::vector<std::string>&, void*)
{
    std::vector<uint8_t> out;
    {
        Counter& c = counter();
        Lock lock(c.mutex);
        if (c.fetched >= readyBlocks(c))
            return;  // nothing ready: no answer
        // Numbering continues across blocks: with 100 records, the second block starts at 100. The
        // cast to 32 bits below lets it wrap.
        const uint64_t first = c.fetched * c.records;
        for (uint32_t r = 0; r < c.records; r++) {
            putWord(out, uint32_t(first + r));
            putWord(out, c.gate);
            for (uint32_t w = 0; w < kWords - 2; w++)
                putWord(out, c.w2to8[w]);
        }
        c.fetched++;
    }
    adfpga_core_stream(out.data(), out.size());
}

// Gate and records stay readable in the state; with counting off, later status answers are 0 and
// fetches send nothing.
void adfpgaCntr_onStop(std::string_view, const std::vector<std::string>&, void*)
{
    Counter& c = counter();
    Lock lock(c.mutex);
    c.counting = false;
    c.fetched = 0;
    c.options.clear();
}

void adfpgaCntr_onOption(std::string_view item, const std::vector<std::string>&, void*)
{
    Counter& c = counter();
    Lock lock(c.mutex);
    // The view refers to the caller's text, so a copy is stored.
    c.options.emplace_back(item);
}

void adfpgaCntr_setOverflowLimit(uint32_t blocks)
{
    Counter& c = counter();
    Lock lock(c.mutex);
    c.overflowLimit = blocks;
}

void adfpgaCntr_setTemplate(const uint32_t (&w2to8)[7])
{
    Counter& c = counter();
    Lock lock(c.mutex);
    std::copy(std::begin(w2to8), std::end(w2to8), c.w2to8);
}

AdfpgaCntrState adfpgaCntr_state(void)
{
    Counter& c = counter();
    Lock lock(c.mutex);
    return {c.counting, c.gate, c.records, c.fetched, c.options};
}
