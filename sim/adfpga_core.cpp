/*
 * Plays the soft core at the level of SPI frames. A frame's bytes are collected between begin and
 * end; on the command address the end checks them, cuts out the NUL-terminated item, matches it
 * against a table of printf forms and runs the handler registered for that form. Handlers answer
 * either through a single reply slot, which a later read frame on the reply address delivers, or
 * by pushing bytes to the sample device. All of this shares one global record under a recursive
 * mutex. Protocol errors are collected as text for the caller to take. Handlers must be set after
 * a reset or model attachment, which clears them.
 */
#include "sim/adfpga_core.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <mutex>

#include "platform/clock.h"
#include "sim/bus.h"
#include "sim/model_text.h"
#include "sim/ssc_device.h"

namespace {
// Every item the firmware sends, as fixed texts and printf forms. Order
// matters only where two forms fit one item ("freq0%d", "freq%d%u"): the
// first is taken.
constexpr const char* kVocabulary[] = {
    // signal path
    "muxr", "muxd", "muxaa", "muxba", "muxe", "muxax0", "muxax1", "muxbx0", "muxbx1", "muxsf", "muxsa", "muxme",
    "muxmt%f", "muxas%8.6f", "muxbs%8.6f",
    // time domain and test pattern
    "dbg0", "dmad%d", "dmas%d", "test0x55555555",
    // spectrum stages
    "stage#x", "stage#%c", "stage%dl%d", "stage%df", "stage%d%d", "stagea", "filt%dao%8.6f", "filt%dbo%8.6f",
    "filt%dal%d", "filt%dbl%d", "bfifo%dm100",
    // status and counters
    "ping", "xadcp", "freq0%d", "freq%d%u", "freq%dg", "freq%dr", "freqae", "freqad", "freqag", "ddcfe", "ddcd%d",
    "freqac%d:%d", "freqat", "freqap",
    // triggered capture
    "dmafan%d", "dmafbn%d", "dmafar%d", "dmafbr%d", "dmaft%d", "dmaflh%f", "dmafll%f", "deca%c", "decb%c", "dmafs",
    "dmafr", "dmafi", "dmaf%cd%d", "dmafao%u", "dmafbo%u",
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Matches item[at..] against form[f..]; conversions take as little as they
// can (so "stage%d%d" reads "stage3100" as stage 3, 100 correlations).
bool matchFrom(const char* form, std::string_view item, size_t at, std::vector<std::string>* args)
{
    // Only a complete match counts: the form and the item must run out together.
    if (*form == 0)
        return at == item.size();
    if (*form != '%')
        return at < item.size() && item[at] == *form && matchFrom(form + 1, item, at + 1, args);

    const char* conv = form + 1;
    int precision = 6;
    // A field width is skipped because it affects only padding; the precision below decides how
    // many digits must follow the point.
    while (isDigit(*conv))
        conv++;
    if (*conv == '.') {
        precision = 0;
        for (conv++; isDigit(*conv); conv++)
            precision = precision * 10 + (*conv - '0');
    }
    const char conversion = *conv;
    const char* rest = conv + 1;
    // Takes item[at..end) as the argument and tries the rest of the form. On failure the argument
    // is removed again, so a longer attempt does not leave stale entries in args.
    auto tryEnd = [&](size_t end) {
        if (args)
            args->emplace_back(item.substr(at, end - at));
        if (matchFrom(rest, item, end, args))
            return true;
        if (args)
            args->pop_back();
        return false;
    };

    size_t i = at;
    switch (conversion) {
    case 'c':
        return at < item.size() && tryEnd(at + 1);
    case 'd':
    case 'u':
        if (conversion == 'd' && i < item.size() && item[i] == '-')
            i++;
        // Grows the number one digit at a time until the rest fits, with at least one digit
        // required. For "freq%d%u" and "freq512", %d takes "5"; %u first tries "1", which leaves
        // "2" over, then "12", which ends the item.
        for (size_t end = i + 1; end <= item.size() && isDigit(item[end - 1]); end++) {
            if (tryEnd(end))
                return true;
        }
        return false;
    case 'f': {
        // Leading spaces are accepted because a printf width may pad with them; they remain part
        // of the argument text.
        while (i < item.size() && item[i] == ' ')
            i++;
        if (i < item.size() && item[i] == '-')
            i++;
        size_t digits = i;
        while (i < item.size() && isDigit(item[i]))
            i++;
        if (i == digits || i >= item.size() || item[i] != '.')
            return false;
        size_t fraction = ++i;
        while (i < item.size() && isDigit(item[i]) && i - fraction < size_t(precision))
            i++;
        // Exactly the printed number of decimals is required. With precision 6, "0.500000" fits,
        // while "0.5" fails here and a seventh decimal is left for the rest of the form to reject.
        return i - fraction == size_t(precision) && tryEnd(i);
    }
    default:
        return false;
    }
}

struct Handler {
    AdfpgaItemHandler function = nullptr;
    void* user = nullptr;
};

// Static state for the one simulated core, guarded by its mutex. The frame fields are set anew at
// each frame begin; the reply fields outlive frames, since a command and the read of its answer
// are separate frames.
struct Core {
    std::recursive_mutex mutex;  // handlers run under it and may reply

    // frame in progress
    bool inFrame = false;
    uint8_t address = 0;
    int modeDigit = 0;
    bool anyRead = false;
    bool anyWrite = false;
    std::vector<uint8_t> bytes;
    bool serving = false;  // a read frame delivering the pending reply
    size_t cursor = 0;

    // reply slave
    bool replyPending = false;
    std::string reply;
    int64_t replyReadyNs = 0;
    int64_t replyDelayNs = 0;
    bool pingAnswered = true;
    // Counts ended reply frames that read at least one byte, whether or not a reply was served.
    int replyReads = 0;
    bool running = true;
    int64_t runningFromNs = 0;
    bool heldInReset = false;

    // Indexed like the vocabulary, so a matched form's index finds its handler directly.
    std::array<Handler, std::size(kVocabulary)> handlers{};
    std::vector<std::string> items;
    std::vector<std::string> anomalies;
};
Core core;

using Guard = std::lock_guard<std::recursive_mutex>;

__attribute__((format(printf, 1, 2))) void anomaly(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    core.anomalies.push_back(sim_vformat(format, ap));
    va_end(ap);
}

std::string hexBytes(const std::vector<uint8_t>& bytes)
{
    return sim_hexBytes(bytes.data(), bytes.size(), 32);
}

// There is one reply slot, so a new reply replaces one not yet read. The caller holds the lock.
void setReply(std::string_view text, int64_t delayNs)
{
    core.reply.assign(text);
    core.replyPending = true;
    core.replyReadyNs = platform_clock_ns() + delayNs;
}

int pingIndex()
{
    static const int index = adfpga_core_matchItem("ping");
    return index;
}

bool runningNow()
{
    return core.running && platform_clock_ns() >= core.runningFromNs;
}

// Runs with the core's lock held, taken at the frame end. An item sent during reset is an anomaly;
// one sent while the core is merely not running is dropped silently. Neither is recorded in the
// items.
void execute(const std::string& item)
{
    if (core.heldInReset) {
        anomaly("soft core: item \"%s\" while the FPGA is held in reset", item.c_str());
        return;
    }
    if (!runningNow())
        return;
    // Recorded before matching and with its newline, so the list also shows empty and unknown
    // items as they were received.
    core.items.push_back(item);
    // One trailing newline is taken (the console's "send" key passes its
    // line's).
    const std::string_view text =
        !item.empty() && item.back() == '\n' ? std::string_view(item).substr(0, item.size() - 1) : std::string_view(item);
    if (text.empty())
        return;
    std::vector<std::string> args;
    int index = adfpga_core_matchItem(text, &args);
    if (index < 0) {
        anomaly("soft core: unknown item \"%s\"", item.c_str());
        return;
    }
    // A registered handler takes precedence, even over the built-in answer to "ping". A known item
    // without one is accepted with no effect.
    const Handler& handler = core.handlers[size_t(index)];
    if (handler.function)
        handler.function(text, args, handler.user);
    else if (index == pingIndex() && core.pingAnswered)
        setReply("*pong", core.replyDelayNs);
}

// The NUL must be the frame's last byte: "ping" travels as 5 bytes. A frame with a read byte, a
// missing NUL or bytes after it is reported and not executed.
void endCommandFrame()
{
    const std::vector<uint8_t>& b = core.bytes;
    if (core.anyRead) {
        anomaly("soft core: read frame on the command slave: %s", hexBytes(b).c_str());
        return;
    }
    // A wrong mode is reported, but the item still runs.
    if (core.modeDigit != 0)
        anomaly("soft core: command frame clocked in mode %x: %s", unsigned(core.modeDigit), hexBytes(b).c_str());
    size_t nul = 0;
    while (nul < b.size() && b[nul] != 0)
        nul++;
    if (nul == b.size()) {
        anomaly("soft core: command frame without NUL: %s", hexBytes(b).c_str());
        return;
    }
    if (nul + 1 != b.size()) {
        anomaly("soft core: bytes after the NUL: %s", hexBytes(b).c_str());
        return;
    }
    execute(std::string(b.begin(), b.begin() + ptrdiff_t(nul)));
}
void busFrameBegin(void*, uint8_t address)
{
    adfpga_core_frameBegin(address);
}

uint8_t busByte(void*, uint8_t mosi, bool read)
{
    return adfpga_core_byte(mosi, read);
}

void busFrameEnd(void*)
{
    adfpga_core_frameEnd();
}

const BusChipOps kBusOps = {busFrameBegin, busByte, busFrameEnd, nullptr, nullptr, nullptr};
// Two attachments, so that a command and a reply are never one frame.
int commandSlave, replySlave;
}  // namespace

int adfpga_core_attach(void)
{
    const uint8_t command[] = {ADFPGA_CORE_COMMAND_ADDRESS};
    const uint8_t reply[] = {ADFPGA_CORE_REPLY_ADDRESS};
    if (bus_attach(command, &kBusOps, &commandSlave) < 0 || bus_attach(reply, &kBusOps, &replySlave) < 0)
        return -1;
    return 0;
}

namespace {
// The soft core is one record; a row only names its two slaves.
void* attachRow(std::span<const uint8_t> addresses)
{
    // Count and order both matter: the command address comes first, then the reply address.
    if (addresses.size() != 2 || addresses[0] != ADFPGA_CORE_COMMAND_ADDRESS ||
        addresses[1] != ADFPGA_CORE_REPLY_ADDRESS)
        return nullptr;
    // The reset precedes the attachment, so no frame can reach state left from an earlier use. The
    // returned pointer refers to static storage, which is why the model's release function has
    // nothing to do.
    adfpga_core_reset();
    return adfpga_core_attach() == 0 ? &core : nullptr;
}
}  // namespace

const SimModelKind adfpga_core_model = {"digitiser soft core", attachRow, [](void*) {}};

namespace {
void* attachCommandRow(std::span<const uint8_t> addresses)
{
    // This row leaves the reply address unattached, so replies are not readable over the bus;
    // streamed answers are unaffected.
    if (addresses.size() != 1 || addresses[0] != ADFPGA_CORE_COMMAND_ADDRESS)
        return nullptr;
    adfpga_core_reset();
    const uint8_t command[] = {ADFPGA_CORE_COMMAND_ADDRESS};
    return bus_attach(command, &kBusOps, &commandSlave) == 0 ? &core : nullptr;
}
}  // namespace

const SimModelKind adfpga_coreCommand_model = {"digitiser soft core (commands)", attachCommandRow, [](void*) {}};

// Frames arriving through the bus callbacks carry no mode digit and pass the check at frame end as
// mode 0. Their modes are therefore checked here from the log. The entries are fetched before the
// core's lock is taken, so it is not held during the call into the bus.
void adfpga_core_checkBusLog(void)
{
    std::vector<BusLogEntry> entries = bus_logEntries();
    Guard lock(core.mutex);
    for (const BusLogEntry& e : entries) {
        if (e.kind == BusLogKind::Frame && e.address == ADFPGA_CORE_COMMAND_ADDRESS && e.modeDigit != 0)
            anomaly("soft core: command frame clocked in mode %x: %s", unsigned(e.modeDigit),
                    sim_hexBytes(e.bytes.data(), e.bytes.size(), 32).c_str());
    }
}

void adfpga_core_reset(void)
{
    Guard lock(core.mutex);
    // A frame cut off by the reset has its later end ignored.
    core.inFrame = false;
    core.bytes.clear();
    core.serving = false;
    core.replyPending = false;
    core.reply.clear();
    core.replyDelayNs = 0;
    core.pingAnswered = true;
    core.replyReads = 0;
    core.running = true;
    core.runningFromNs = 0;
    core.heldInReset = false;
    core.handlers.fill(Handler{});
    core.items.clear();
    core.anomalies.clear();
}

void adfpga_core_frameBegin(uint8_t address)
{
    Guard lock(core.mutex);
    core.inFrame = true;
    core.address = address;
    core.modeDigit = 0;
    core.anyRead = false;
    core.anyWrite = false;
    core.bytes.clear();
    core.cursor = 0;
    // Decided once per frame: a reply that becomes ready while a frame is running is not served
    // until a later one, and this frame reads zeros throughout.
    core.serving = address == ADFPGA_CORE_REPLY_ADDRESS && core.replyPending && runningNow() &&
                   platform_clock_ns() >= core.replyReadyNs;
}

uint8_t adfpga_core_byte(uint8_t mosi, bool read)
{
    Guard lock(core.mutex);
    core.bytes.push_back(mosi);
    (read ? core.anyRead : core.anyWrite) = true;
    if (core.address != ADFPGA_CORE_REPLY_ADDRESS || !read || !core.serving)
        return 0;
    size_t at = core.cursor++;
    // Reading past the end of the reply gives zeros, so a long read sees the text followed by
    // NULs.
    return at < core.reply.size() ? uint8_t(core.reply[at]) : 0;
}

// Must follow the frame begin, which sets the mode back to 0.
void adfpga_core_frameMode(int modeDigit)
{
    Guard lock(core.mutex);
    core.modeDigit = modeDigit;
}

void adfpga_core_frameEnd(void)
{
    Guard lock(core.mutex);
    if (!core.inFrame)
        return;
    // Cleared before the item runs, so a repeated end does not execute it twice.
    core.inFrame = false;
    if (core.address == ADFPGA_CORE_COMMAND_ADDRESS) {
        endCommandFrame();
    } else if (core.address == ADFPGA_CORE_REPLY_ADDRESS) {
        if (core.anyWrite)
            anomaly("soft core: write on the reply slave: %s", hexBytes(core.bytes).c_str());
        if (core.anyRead) {
            core.replyReads++;
            // A served reply is used up by one frame, even if only part of it was read. A read
            // that came too early leaves it pending.
            if (core.serving)
                core.replyPending = false;
        }
        core.serving = false;
    }
}

int adfpga_core_spiSend(uint32_t slave, int len, uint32_t mode, const uint8_t* buf)
{
    // Held over the whole frame so that another thread's bytes cannot mix in; the nested calls
    // lock it again, which needs the recursive mutex.
    Guard lock(core.mutex);
    adfpga_core_frameBegin(uint8_t(slave));
    adfpga_core_frameMode(int(mode & 0xF));
    // The buffer's last byte goes out first. To send "ping", it holds 0, 'g', 'n', 'i', 'p'.
    for (int i = len - 1; i >= 0; i--)
        adfpga_core_byte(buf[i], false);
    adfpga_core_frameEnd();
    return 0;
}

int adfpga_core_spiRecv(uint32_t slave, int, int len, uint32_t mode, uint8_t* buf)
{
    Guard lock(core.mutex);
    adfpga_core_frameBegin(uint8_t(slave));
    adfpga_core_frameMode(int(mode & 0xF));
    // Filled from the end, in the same order as sending: "*pong" read with length 8 puts '*' in
    // buf[7], 'g' in buf[3] and zeros in buf[2] to buf[0].
    for (int i = len - 1; i >= 0; i--)
        buf[i] = adfpga_core_byte(0, true);
    adfpga_core_frameEnd();
    return 0;
}

std::span<const char* const> adfpga_core_vocabulary(void)
{
    return kVocabulary;
}

int adfpga_core_matchItem(std::string_view item, std::vector<std::string>* args)
{
    for (size_t i = 0; i < std::size(kVocabulary); i++) {
        // Matching appends to args, so each form starts from an empty list.
        if (args)
            args->clear();
        if (matchFrom(kVocabulary[i], item, 0, args))
            return int(i);
    }
    if (args)
        args->clear();
    return -1;
}

// Takes the form's exact text, such as "freqac%d:%d", not an item made from it; an unknown form
// gives -1. A null handler restores the default behaviour.
int adfpga_core_setHandler(std::string_view form, AdfpgaItemHandler handler, void* user)
{
    Guard lock(core.mutex);
    for (size_t i = 0; i < std::size(kVocabulary); i++) {
        if (form == kVocabulary[i]) {
            core.handlers[i] = {handler, user};
            return 0;
        }
    }
    return -1;
}

void adfpga_core_reply(std::string_view text)
{
    Guard lock(core.mutex);
    setReply(text, core.replyDelayNs);
}

// Bypasses the reply slot and its delay, and takes no core lock.
void adfpga_core_stream(const void* bytes, size_t n)
{
    ssc_device_push(bytes, n);
}

// The start time is on the platform clock: with running true, items are dropped and replies
// withheld until that time is reached.
void adfpga_core_setRunning(bool running, int64_t fromNs)
{
    Guard lock(core.mutex);
    core.running = running;
    core.runningFromNs = fromNs;
}

void adfpga_core_setHeldInReset(bool held)
{
    Guard lock(core.mutex);
    core.heldInReset = held;
}

bool adfpga_core_running(void)
{
    Guard lock(core.mutex);
    return runningNow();
}

// Only the unread reply is lost; handlers, recorded items and anomalies survive a boot, unlike a
// reset.
void adfpga_core_boot(void)
{
    Guard lock(core.mutex);
    core.replyPending = false;
    core.reply.clear();
}

void adfpga_core_setPingAnswered(bool answered)
{
    Guard lock(core.mutex);
    core.pingAnswered = answered;
}

// Applies to replies posted from now on; one already pending keeps its ready time.
void adfpga_core_setReplyDelay(int64_t ns)
{
    Guard lock(core.mutex);
    core.replyDelayNs = ns;
}

void adfpga_core_setReply(std::string_view text, int64_t delayNs)
{
    Guard lock(core.mutex);
    setReply(text, delayNs);
}

std::vector<std::string> adfpga_core_items(void)
{
    Guard lock(core.mutex);
    return core.items;
}

int adfpga_core_replyReads(void)
{
    Guard lock(core.mutex);
    return core.replyReads;
}

std::vector<std::string> adfpga_core_takeAnomalies(void)
{
    Guard lock(core.mutex);
    std::vector<std::string> out;
    // The swap empties the list, so an anomaly is handed out once.
    out.swap(core.anomalies);
    return out;
}
