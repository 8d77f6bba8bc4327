/*
 * Plays a triggered capture by turning soft-core items into bytes queued on the sample device.
 * Arming items are stored, a start item rewinds both channel sequences, a trigger wait either
 * answers with a due time or stays pending until an external edge, and data items then read on
 * from each channel's index. All of it shares one state object behind one mutex, and the device is
 * called only after that mutex is released.
 */
#include "sim/adfpga_fvst.h"

#include <cstdlib>
#include <mutex>

#include "platform/clock.h"
#include "sim/adfpga_core.h"
#include "sim/ssc_device.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

// Bits tested in the number of the last "dmaft" item. The external bit is looked at before the
// channel bit, so a word with both set follows the external input.
constexpr uint32_t kSourceChannel = 0x08;
constexpr uint32_t kContinuous = 0x20;
constexpr uint32_t kSourceExternal = 0x800;
constexpr uint32_t kChannelB = 0x80000000u;
constexpr uint8_t kTriggered[4] = {1, 0, 0, 0};

struct Fvst {
    std::mutex mutex;
    std::vector<std::string> settings;
    uint32_t word = 0;
    bool armed = false;
    bool waiting = false;     // a "dmafr" for the external input's next edge
    bool triggered = false;   // since "dmafs"
    int triggers = 0;
    uint64_t next[2] = {};
    uint64_t armings = 0;
    uint64_t waits = 0;
    int64_t dueNs = 0;
    int64_t channelDelayNs = 0;
    int64_t periodNs = 0;
    int64_t periodFromNs = 0;
    bool dataHeld = false;
    AdfpgaFvstSource source = nullptr;
    void* sourceUser = nullptr;
    std::vector<std::string> anomalies;
};

Fvst& fvst()
{
    static Fvst f;
    return f;
}

// Touches the flags only; settings, indices and counts stay as they are. The caller must already
// hold the mutex.
void clearPending(Fvst& f)
{
    f.armed = false;
    f.waiting = false;
    f.triggered = false;
}

}  // namespace

void adfpgaFvst_reset(void)
{
    Fvst& f = fvst();
    Lock lock(f.mutex);
    clearPending(f);
    f.settings.clear();
    f.word = 0;
    f.triggers = 0;
    f.next[0] = f.next[1] = 0;
    f.armings = f.waits = 0;
    f.dueNs = 0;
    f.channelDelayNs = 0;
    f.periodNs = 0;
    // periodFromNs needs no reset: it is read only while periodNs is positive, and setting a
    // period sets both.
    f.dataHeld = false;
    f.source = nullptr;
    f.sourceUser = nullptr;
    f.anomalies.clear();
}

// Counts and knobs survive, so a test can set a delay or a source once and still compare totals
// across a boot.
void adfpgaFvst_boot(void)
{
    Fvst& f = fvst();
    Lock lock(f.mutex);
    clearPending(f);
    f.settings.clear();
}

void adfpgaFvst_onSetting(std::string_view item, const std::vector<std::string>& args, void*)
{
    Fvst& f = fvst();
    Lock lock(f.mutex);
    f.settings.emplace_back(item);
    if (item.substr(0, 5) == "dmaft")
        f.word = uint32_t(strtoul(args[0].c_str(), nullptr, 10));
}

void adfpgaFvst_onStart(std::string_view, const std::vector<std::string>&, void*)
{
    Fvst& f = fvst();
    Lock lock(f.mutex);
    f.armed = true;
    f.waiting = false;
    f.triggered = false;
    f.next[0] = f.next[1] = 0;
    f.armings++;
}

void adfpgaFvst_onWaitTrigger(std::string_view, const std::vector<std::string>&, void*)
{
    // Declared outside the block because the push below happens after the lock has ended.
    int64_t dueNs = -1;
    {
        Fvst& f = fvst();
        Lock lock(f.mutex);
        const int64_t now = platform_realtime_ns();
        f.waits++;
        if (f.word & kSourceExternal) {
            if (f.periodNs <= 0) {
                // With no generator running there is no time to predict, so nothing is sent here;
                // adfpgaFvst_externalEdge sends the answer later.
                f.waiting = true;
                return;
            }
            const int64_t passed = now - f.periodFromNs;
            // Rounds up to the next edge strictly after now. With a period of 1000 started at 5000
            // and now 7300, passed is 2300, 2300 / 1000 + 1 is 3, and the answer is due at 8000.
            // Exactly on the edge at 7000 it is also 8000.
            dueNs = f.periodFromNs + (passed / f.periodNs + 1) * f.periodNs;
        } else {
            dueNs = f.word & kSourceChannel ? now + f.channelDelayNs : now;
        }
        // Set when the answer is queued and not when it becomes due, so a data item arriving
        // before dueNs already counts as triggered.
        f.triggered = true;
        f.triggers++;
        f.dueNs = dueNs;
    }
    ssc_device_pushAt(kTriggered, sizeof kTriggered, dueNs);
}

void adfpgaFvst_externalEdge(void)
{
    {
        Fvst& f = fvst();
        Lock lock(f.mutex);
        // An edge that nobody waits for is lost; it is not kept for a later "dmafr".
        if (!f.waiting)
            return;
        f.waiting = false;
        f.triggered = true;
        f.triggers++;
        f.dueNs = platform_realtime_ns();
    }
    ssc_device_push(kTriggered, sizeof kTriggered);
}

void adfpgaFvst_onData(std::string_view item, const std::vector<std::string>& args, void*)
{
    std::vector<uint32_t> words;
    {
        Fvst& f = fvst();
        Lock lock(f.mutex);
        const int channel = args[0] == "b" ? 1 : 0;
        const uint32_t n = uint32_t(strtoul(args[1].c_str(), nullptr, 10));
        if (!f.triggered && !(f.word & kContinuous)) {
            f.anomalies.push_back("triggered capture: \"" + std::string(item) + "\" before the trigger");
            return;
        }
        // Returns before the index moves, so no words are skipped once the hold ends.
        if (f.dataHeld)
            return;
        const uint64_t from = f.next[channel];
        // Advances by the requested count: two requests for 100 words give indices 0 to 99, then
        // 100 to 199. The two channels advance independently.
        f.next[channel] += n;
        words.resize(n);
        if (f.source) {
            // Runs with the mutex held, so a source must not call back into the adfpgaFvst
            // functions; the mutex is not recursive.
            f.source(channel, from, n, words.data(), f.sourceUser);
        } else {
            for (uint32_t i = 0; i < n; i++)
                words[i] = uint32_t(from + i) | (channel == 1 ? kChannelB : 0);
        }
    }
    adfpga_core_stream(words.data(), words.size() * 4);
}

void adfpgaFvst_onAbort(std::string_view, const std::vector<std::string>&, void*)
{
    Fvst& f = fvst();
    Lock lock(f.mutex);
    clearPending(f);
}

void adfpgaFvst_setChannelTriggerDelay(int64_t ns)
{
    Fvst& f = fvst();
    Lock lock(f.mutex);
    f.channelDelayNs = ns;
}

void adfpgaFvst_setExternalPeriod(int64_t periodNs)
{
    Fvst& f = fvst();
    Lock lock(f.mutex);
    f.periodNs = periodNs;
    // The edges are counted from this moment, so setting the same period again shifts their phase.
    f.periodFromNs = platform_realtime_ns();
}

void adfpgaFvst_setDataHeld(bool held)
{
    Fvst& f = fvst();
    Lock lock(f.mutex);
    f.dataHeld = held;
}

void adfpgaFvst_setSource(AdfpgaFvstSource source, void* user)
{
    Fvst& f = fvst();
    Lock lock(f.mutex);
    f.source = source;
    f.sourceUser = user;
}

AdfpgaFvstState adfpgaFvst_state(void)
{
    Fvst& f = fvst();
    Lock lock(f.mutex);
    // Copies everything under one lock, so the fields belong to the same moment.
    return {f.settings, f.armed, f.waiting, f.triggers, {f.next[0], f.next[1]}, f.armings, f.waits, f.dueNs};
}

std::vector<std::string> adfpgaFvst_takeAnomalies(void)
{
    Fvst& f = fvst();
    Lock lock(f.mutex);
    std::vector<std::string> out;
    out.swap(f.anomalies);
    return out;
}
