/*
 * Turns the SoC model's pin changes and clocked bytes into frames, latch strobes and pulses for
 * the chip models, and logs them. bus_spi1Lines and bus_spi0Select only note the pins; the observe
 * functions act on them later, when a byte, a busy wait, a settle or a log read shows they have
 * settled. Bytes go to the chip that owns the open frame, and a closed frame goes to the log. One
 * mutex covers this state, and chip callbacks run under it as the log sink does, so they must not
 * call back into the bus.
 */
#include "sim/bus.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/clock.h"

namespace {
constexpr int kMaxChips = 64;
constexpr size_t kLogSize = 8192;
constexpr size_t kMaxFrameBytes = 8192;
constexpr int kNone = 15;

struct Attachment {
    std::bitset<256> addresses;
    const BusChipOps* ops;
    void* chip;
};

// owner is null when no chip claims the address; such a frame is still kept and logged, and its
// bytes read as 0.
struct Frame {
    bool open = false;
    uint8_t address = 0;
    const Attachment* owner = nullptr;
    BusLogEntry entry;
};

struct Spi1State {
    int decoder = kNone;
    int route = 0;
    bool byteSinceChange = false;
    Frame frame;
    // A strobe candidate: decoder value held across a busy wait.
    bool candidate = false;
    int candidateDecoder = kNone;
    int candidateRoute = 0;
    // Bytes shifted with no chip selected, on one route.
    int unselectedRoute = -1;
    std::vector<uint8_t> unselected;
};

struct Spi0State {
    bool selected = false;
    Frame frame;
    const BusChipOps* ops = nullptr;
    void* chip = nullptr;
};

std::mutex busMutex;
Attachment chips[kMaxChips];
int chipCount = 0;
Spi1State spi1;
Spi0State spi0;
std::atomic<bool> logOn{false};
std::deque<BusLogEntry> logRing;
BusLogSink logSink = nullptr;
void* logSinkUser = nullptr;
uint64_t nextSequence = 1;

std::atomic<int> nextThread{1};
thread_local int threadNumber = 0;

int currentThread()
{
    if (!threadNumber)
        threadNumber = nextThread++;
    return threadNumber;
}

BusLogEntry newEntry(BusLogKind kind)
{
    BusLogEntry e{};
    e.kind = kind;
    e.ns = platform_clock_ns();
    e.thread = currentThread();
    // Taken when a frame opens, not when it is logged, which lets bus_logEntries restore the order
    // of beginning.
    e.sequence = nextSequence++;
    return e;
}

void logEntry(BusLogEntry&& e)
{
    // The sink comes before the ring's test, so it sees entries with the log off, and before the
    // move empties the entry.
    if (logSink)
        logSink(e, logSinkUser);
    if (!logOn.load())
        return;
    if (logRing.size() == kLogSize)
        logRing.pop_front();
    logRing.push_back(std::move(e));
}

const Attachment* chipAt(uint8_t address)
{
    // Overlapping claims are not refused at attach; the chip attached first gets the address.
    for (int i = 0; i < chipCount; i++)
        if (chips[i].addresses.test(address))
            return &chips[i];
    return nullptr;
}

void addByte(Frame& f, uint8_t value, bool read)
{
    // Limits only what is logged; the chip has already had the byte. Both vectors grow together
    // because appendBytes indexes them with one counter.
    if (f.entry.bytes.size() < kMaxFrameBytes) {
        f.entry.bytes.push_back(value);
        f.entry.reads.push_back(read);
    }
}

void closeFrame(Frame& f)
{
    if (!f.open)
        return;
    f.open = false;
    // The chip acts first, so its state is up to date when the sink sees the frame.
    if (f.owner && f.owner->ops->frameEnd)
        f.owner->ops->frameEnd(f.owner->chip);
    logEntry(std::move(f.entry));
    f.entry = {};
    f.owner = nullptr;
}

void deliverLatch(int decoder, int route)
{
    uint8_t address = uint8_t(route << 4 | decoder);
    BusLogEntry e = newEntry(BusLogKind::Latch);
    e.address = address;
    // Bytes shifted on another route do not belong to this strobe, but they are dropped below all
    // the same.
    if (spi1.unselectedRoute == route)
        e.bytes = spi1.unselected;
    e.reads.assign(e.bytes.size(), false);
    if (const Attachment* a = chipAt(address); a && a->ops->latch)
        a->ops->latch(a->chip, address, e.bytes.data(), e.bytes.size());
    spi1.unselected.clear();
    logEntry(std::move(e));
}

// Acts on the settled decoder value.
void observeSpi1()
{
    // Only the no-chip value ends a frame here; a direct move to another chip is caught in
    // bus_spi1Byte.
    if (spi1.frame.open && spi1.decoder == kNone)
        closeFrame(spi1.frame);
    // Any change of the decoder counts as the release. Example: 3F is shifted on route 0xA with no
    // chip selected, decoder 8 is held over a busy wait, then goes to 15: address 0xA8 gets a
    // latch with the byte 3F.
    if (spi1.candidate && spi1.decoder != spi1.candidateDecoder) {
        spi1.candidate = false;
        deliverLatch(spi1.candidateDecoder, spi1.candidateRoute);
    }
}

void observeSpi0()
{
    if (spi0.frame.open && !spi0.selected) {
        if (spi0.ops && spi0.ops->frameEnd)
            spi0.ops->frameEnd(spi0.chip);
        spi0.frame.owner = nullptr;
        Frame& f = spi0.frame;
        f.open = false;
        logEntry(std::move(f.entry));
        f.entry = {};
    }
}

bool claims(const Frame& f, uint8_t address)
{
    return f.owner ? f.owner->addresses.test(address) : f.address == address;
}

void hex(std::string& out, unsigned value)
{
    char text[8];
    snprintf(text, sizeof text, " %02x", value & 0xFFu);
    out += text;
}

void appendBytes(std::string& out, const BusLogEntry& e)
{
    // Matches neither direction, so the first byte gets a mark too.
    int direction = -1;
    for (size_t i = 0; i < e.bytes.size(); i++) {
        int d = e.reads[i] ? 1 : 0;
        if (d != direction) {
            out += d ? " <" : " >";
            direction = d;
        }
        hex(out, e.bytes[i]);
    }
}
}  // namespace

void bus_reset(void)
{
    std::lock_guard<std::mutex> lock(busMutex);
    // Unlike bus_detachAll, this drops an open SPI1 frame without calling frameEnd or logging it.
    // The sink and the sequence count carry on.
    chipCount = 0;
    spi1 = Spi1State{};
    spi0 = Spi0State{};
    logRing.clear();
}

int bus_attach(std::span<const uint8_t> addresses, const BusChipOps* ops, void* chip)
{
    std::lock_guard<std::mutex> lock(busMutex);
    if (chipCount == kMaxChips || !ops)
        return -1;
    Attachment& a = chips[chipCount++];
    // Slots are used again after a detach, so the old claims have to go first.
    a.addresses.reset();
    for (uint8_t address : addresses)
        a.addresses.set(address);
    a.ops = ops;
    a.chip = chip;
    return 0;
}

void bus_attachSpi0(const BusChipOps* ops, void* chip)
{
    std::lock_guard<std::mutex> lock(busMutex);
    spi0.ops = ops;
    spi0.chip = chip;
}

void bus_detachAll(void)
{
    std::lock_guard<std::mutex> lock(busMutex);
    // Done before the table is emptied: the owner gets its frameEnd now, so the chip models must
    // still exist.
    closeFrame(spi1.frame);
    chipCount = 0;
    spi0.ops = nullptr;
    spi0.chip = nullptr;
}

void bus_spi1Lines(int decoder, int route)
{
    std::lock_guard<std::mutex> lock(busMutex);
    if (decoder != spi1.decoder)
        spi1.byteSinceChange = false;
    spi1.decoder = decoder;
    spi1.route = route;
}

uint8_t bus_spi1Byte(uint8_t mosi, bool read, int modeDigit)
{
    std::lock_guard<std::mutex> lock(busMutex);
    // Settles the past first: a pending strobe is delivered before this byte can join the
    // unselected ones.
    observeSpi1();
    if (spi1.decoder == kNone) {
        // Only one route's bytes are held; a byte on another route discards them.
        if (spi1.unselectedRoute != spi1.route) {
            spi1.unselected.clear();
            spi1.unselectedRoute = spi1.route;
        }
        if (spi1.unselected.size() < kMaxFrameBytes)
            spi1.unselected.push_back(mosi);
        return 0x00;
    }
    uint8_t address = uint8_t(spi1.route << 4 | spi1.decoder);
    Frame& f = spi1.frame;
    // Here the decoder went from one chip to another without a settled 15 in between.
    if (f.open && !claims(f, address))
        closeFrame(f);
    if (!f.open) {
        f.open = true;
        f.address = address;
        f.owner = chipAt(address);
        f.entry = newEntry(BusLogKind::Frame);
        f.entry.address = address;
        f.entry.modeDigit = modeDigit;
        if (f.owner && f.owner->ops->frameBegin)
            f.owner->ops->frameBegin(f.owner->chip, address);
    }
    uint8_t miso = 0x00;
    if (f.owner && f.owner->ops->byteAt)
        miso = f.owner->ops->byteAt(f.owner->chip, address, mosi, read);
    else if (f.owner && f.owner->ops->byte)
        miso = f.owner->ops->byte(f.owner->chip, mosi, read);
    // The log keeps the chip's answer on a read and the byte sent to it otherwise.
    addByte(f, read ? miso : mosi, read);
    spi1.byteSinceChange = true;
    return miso;
}

void bus_spi0Select(bool selected)
{
    std::lock_guard<std::mutex> lock(busMutex);
    spi0.selected = selected;
}

uint8_t bus_spi0Byte(uint8_t mosi, int modeDigit)
{
    std::lock_guard<std::mutex> lock(busMutex);
    observeSpi0();
    if (!spi0.selected)
        return 0x00;
    Frame& f = spi0.frame;
    if (!f.open) {
        f.open = true;
        f.entry = newEntry(BusLogKind::Spi0Frame);
        f.entry.modeDigit = modeDigit;
        if (spi0.ops && spi0.ops->frameBegin)
            spi0.ops->frameBegin(spi0.chip, 0);
    }
    // The one device on SPI0 is an ADC that is only read.
    uint8_t miso = 0x00;
    if (spi0.ops && spi0.ops->byte)
        miso = spi0.ops->byte(spi0.chip, mosi, true);
    addByte(f, miso, true);
    return miso;
}

void bus_busyWait(unsigned long)
{
    std::lock_guard<std::mutex> lock(busMutex);
    observeSpi1();
    observeSpi0();
    // The length of the wait plays no part. With a frame open, or a byte clocked since the decoder
    // changed, this is an ordinary selection and not a strobe.
    if (spi1.decoder != kNone && !spi1.byteSinceChange && !spi1.frame.open) {
        spi1.candidate = true;
        spi1.candidateDecoder = spi1.decoder;
        spi1.candidateRoute = spi1.route;
    }
}

void bus_settle(void)
{
    // Serves the end of a request, when no further byte or wait may come to notice the last pin
    // change.
    std::lock_guard<std::mutex> lock(busMutex);
    observeSpi1();
    observeSpi0();
}

void bus_ioUpdate(void)
{
    std::lock_guard<std::mutex> lock(busMutex);
    for (int i = 0; i < chipCount; i++)
        if (chips[i].ops->ioUpdate)
            chips[i].ops->ioUpdate(chips[i].chip);
    logEntry(newEntry(BusLogKind::IoUpdate));
}

void bus_trigger(int level)
{
    std::lock_guard<std::mutex> lock(busMutex);
    BusLogEntry e = newEntry(BusLogKind::Trigger);
    e.level = level ? 1 : 0;
    logEntry(std::move(e));
}

void bus_logEnable(bool on)
{
    logOn = on;
}

bool bus_logEnabled(void)
{
    return logOn.load();
}

void bus_logSetSink(BusLogSink sink, void* user)
{
    // Sinks run under this lock, so once this returns the previous one is no longer running and
    // its user data can go.
    std::lock_guard<std::mutex> lock(busMutex);
    logSink = sink;
    logSinkUser = user;
}

void bus_logClear(void)
{
    std::lock_guard<std::mutex> lock(busMutex);
    logRing.clear();
}

std::vector<BusLogEntry> bus_logEntries(void)
{
    std::lock_guard<std::mutex> lock(busMutex);
    // A frame whose chip was just released is closed and included; one still selected is missing
    // until it ends.
    observeSpi1();
    observeSpi0();
    std::vector<BusLogEntry> out(logRing.begin(), logRing.end());
    // Frames are logged when they end; order them by when they began.
    std::stable_sort(out.begin(), out.end(),
                     [](const BusLogEntry& a, const BusLogEntry& b) { return a.sequence < b.sequence; });
    return out;
}

std::string bus_entryText(const BusLogEntry& e)
{
    std::string out;
    char text[32];
    switch (e.kind) {
    case BusLogKind::Frame:
        snprintf(text, sizeof text, "F %02x m%x", e.address, unsigned(e.modeDigit));
        out = text;
        appendBytes(out, e);
        break;
    case BusLogKind::Spi0Frame:
        snprintf(text, sizeof text, "F spi0 m%x", unsigned(e.modeDigit));
        out = text;
        appendBytes(out, e);
        break;
    case BusLogKind::Latch:
        snprintf(text, sizeof text, "L %02x", e.address);
        out = text;
        appendBytes(out, e);
        break;
    case BusLogKind::IoUpdate:
        out = "IOUPD";
        break;
    case BusLogKind::Trigger:
        out = e.level ? "TRIG 1" : "TRIG 0";
        break;
    }
    return out;
}

std::string bus_logText(unsigned flags)
{
    std::vector<BusLogEntry> entries = bus_logEntries();
    std::string out;
    int64_t first = entries.empty() ? 0 : entries.front().ns;
    for (const BusLogEntry& e : entries) {
        // Whole microseconds, cut off: an entry 1999 ns after the first prints as +1.
        if (flags & BUS_LOG_TIMES)
            out += "+" + std::to_string((e.ns - first) / 1000) + " ";
        out += bus_entryText(e);
        out += '\n';
    }
    return out;
}
