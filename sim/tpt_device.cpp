#include "sim/tpt_device.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "platform/rtdm.h"
#include "platform/zrtpt.h"
#include "sim/model_text.h"

namespace {
constexpr double kFreqbase = 66'048'000.0;

struct Tpt {
    std::mutex mutex;
    bool registered = false;
    bool modulatorPresent = false;
    std::vector<std::string> log;
    std::map<unsigned int, std::deque<int>> scripts;
    SimPulmPattern pattern;
};
Tpt tpt;

using Lock = std::lock_guard<std::mutex>;

__attribute__((format(printf, 1, 2))) std::string fmt(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = sim_vformat(format, ap);
    va_end(ap);
    return text;
}

int tptOpen(void*, int flags, void** context)
{
    Lock lock(tpt.mutex);
    tpt.log.push_back(fmt("open %d", flags));
    *context = &tpt;
    return 0;
}

int tptClose(void*)
{
    Lock lock(tpt.mutex);
    tpt.log.push_back("close");
    return 0;
}

// The caller must already hold tpt.mutex, which is not recursive, so no lock is taken here. With
// -5 and 0 queued, the first call gives -5; an absent or used-up queue gives 0.
int scripted(unsigned int request)
{
    auto it = tpt.scripts.find(request);
    if (it == tpt.scripts.end() || it->second.empty())
        return 0;
    int result = it->second.front();
    it->second.pop_front();
    return result;
}

// Bits are numbered from the most significant bit of byte 0, so bit 10 is mask 0x20 of byte 1.
// With startBit 8 and bitsUsed 3, a nonzero direction reads bits 8, 9, 10 and a zero one reads 10,
// 9, 8. A null bitstream gives an empty string.
std::string windowOf(const ZrtptBitstreamRecord& r)
{
    std::string bits;
    for (uint32_t i = 0; i < r.bitsUsed && r.bitstream; ++i) {
        uint32_t n = r.direction ? r.startBit + i : r.startBit + r.bitsUsed - 1 - i;
        if (n >= 4096)
            break;
        bits += char('0' + (r.bitstream[n / 8] >> (7 - n % 8) & 1));
    }
    return bits;
}

int tptIoctl(void*, unsigned int request, void* argument)
{
    Lock lock(tpt.mutex);
    SimPulmPattern& p = tpt.pattern;
    int result = 0;
    std::string line = fmt("0x%x", request);
    switch (request) {
    case ZRTPT_IOC_INTLINE_OFF:
    case ZRTPT_IOC_INTLINE_ON:
        result = scripted(request);
        break;
    case ZRTPT_IOC_LOAD:
        result = tpt.modulatorPresent ? 0 : -ENODEV;
        p.loaded = result == 0;
        break;
    case ZRTPT_IOC_UNLOAD:
        p.loaded = p.running = false;
        break;
    case ZRTPT_IOC_START:
        // A start without a successful load leaves running false, yet the request itself still
        // returns 0.
        p.running = p.loaded;
        break;
    case ZRTPT_IOC_STOP:
        p.running = false;
        break;
    case ZRTPT_IOC_PULSE: {
        const auto* r = static_cast<const ZrtptPulseRecord*>(argument);
        line += fmt(" {%u, %u, %u}", r->zeroes, r->ones, r->divider);
        p.internal = true;
        p.bitstream = false;
        p.divider = r->divider;
        // 3 zeroes, 1 one and divider 66048 give 4 * 66048 / 66048000 = 4 ms here and a width of 1
        // ms.
        p.period = double(r->ones + r->zeroes) * r->divider / kFreqbase;
        p.width = double(r->ones) * r->divider / kFreqbase;
        break;
    }
    case ZRTPT_IOC_BITSTREAM: {
        const auto* r = static_cast<const ZrtptBitstreamRecord*>(argument);
        line += fmt(" {%u, %u, %u, %u, %u}", r->startBit, r->bitsUsed, r->bitstreamDivider,
                           r->bitstreamPrescaler, r->direction);
        p.bitstream = true;
        p.internal = false;
        p.bits = windowOf(*r);
        double division = double(r->bitstreamDivider) * r->bitstreamPrescaler;
        p.bitClock = division > 0 ? kFreqbase / division : 0;
        break;
    }
    case ZRTPT_IOC_RF_STATE:
        // The state travels in the pointer value itself, so argument must not be dereferenced
        // here.
        line += fmt(" %ld", long(reinterpret_cast<intptr_t>(argument)));
        break;
    default:
        result = -ENOTTY;
        break;
    }
    if (request == ZRTPT_IOC_LOAD || request == ZRTPT_IOC_INTLINE_OFF || request == ZRTPT_IOC_INTLINE_ON)
        if (result != 0)
            line += fmt(" -> %d", result);
    tpt.log.push_back(line);
    return result;
}

const RtdmUserOps kOps = {tptOpen, tptClose, tptIoctl, nullptr, nullptr};
}  // namespace

int sim_tpt_install(void)
{
    Lock lock(tpt.mutex);
    tpt.log.clear();
    tpt.scripts.clear();
    tpt.pattern = SimPulmPattern{};
    // A repeated install gives a test a fresh log, script set and pattern but does not register
    // again; modulatorPresent keeps its value.
    if (tpt.registered)
        return 0;
    int rc = rtdm_user_register(ZRTPT_DEVICE_NAME, &kOps, &tpt);
    tpt.registered = rc == 0;
    return rc;
}

void sim_tpt_uninstall(void)
{
    Lock lock(tpt.mutex);
    if (tpt.registered)
        rtdm_user_unregister(ZRTPT_DEVICE_NAME);
    tpt.registered = false;
    tpt.modulatorPresent = false;
}

std::vector<std::string> sim_tpt_takeLog(void)
{
    Lock lock(tpt.mutex);
    std::vector<std::string> out;
    out.swap(tpt.log);
    return out;
}

void sim_tpt_script(unsigned int request, int result)
{
    Lock lock(tpt.mutex);
    tpt.scripts[request].push_back(result);
}

void sim_pulm_install(void)
{
    Lock lock(tpt.mutex);
    tpt.modulatorPresent = true;
}

void sim_pulm_uninstall(void)
{
    Lock lock(tpt.mutex);
    tpt.modulatorPresent = false;
    tpt.pattern.loaded = tpt.pattern.running = false;
}

SimPulmPattern sim_pulm_pattern(void)
{
    Lock lock(tpt.mutex);
    return tpt.pattern;
}
