/*
 * Stands in for the sample-data driver: the firmware's calls arrive through the kOps table, while
 * the other side pushes bytes in and inspects what happened. A write arms the one transfer, pushes
 * append to its queue, and sscRead hands bytes out or sleeps on the `changed` condition until
 * data, a cancel, a re-arm, a close or the time-out ends the wait. All state sits in the single
 * global `dev` under its mutex. The helpers that touch it (anomaly, dropQueue, readable) do not
 * lock, so their callers must already hold a Locked.
 */
#include "sim/ssc_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <pthread.h>

#include "hw/analyser/tolv_ssc.h"
#include "platform/clock.h"
#include "platform/cond_wait.h"
#include "platform/rt_native.h"
#include "platform/rtdm.h"
#include "sim/model_text.h"

namespace {
// Allocated by sscOpen and freed by sscClose. The transfer remembers its owner by this id, not by
// address, so a new handle at a reused address is never taken for the old one. Ids start at 1;
// owner 0 means none.
struct Handle {
    unsigned id;
};

struct SscDevice {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;  // data, cancel, re-arm, close
    bool registered = false;

    // The one transfer.
    unsigned generation = 0;  // counts armings; a waiting read sees it move
    // Stays true after the last announced byte is read; further reads then return 0. Closing the
    // owning handle or a reset clears it.
    bool armed = false;
    bool cancelled = false;
    unsigned owner = 0;  // handle that armed it
    uint32_t announced = 0;
    uint32_t delivered = 0;
    uint32_t timeoutUs = 0;
    std::vector<uint8_t> queue;
    size_t head = 0;  // first unread byte of queue
    // Timed entries: the bytes from an absolute position of the stream on
    // become readable at a time of the platform's wall clock; bytes pushed
    // behind them wait with them.
    struct Due {
        uint64_t from;
        int64_t ns;
    };
    // Served strictly from the front: an entry with an early time still waits behind a later one
    // pushed before it.
    std::deque<Due> dues;
    // Within a transfer pushed - taken equals the unread bytes, queue.size() - head. Both restart
    // at 0 whenever the queue is dropped, together with the dues that refer to them.
    uint64_t pushed = 0;  // bytes pushed into this transfer
    uint64_t taken = 0;   // bytes read from it

    std::string request;
    std::vector<SscArming> armings;
    unsigned nextHandle = 1;
    int openHandles = 0;
    int cancels = 0;
    int reads = 0;
    int readsOutsidePrimary = 0;
    int failWrites = 0;
    int failAfter = 0;  // good writes before those fail
    // A read of the armed transfer fails (-EIO) once it has delivered this
    // many bytes; UINT32_MAX: none.
    uint32_t failReadAt = UINT32_MAX;
    std::vector<std::string> anomalies;
};
SscDevice dev;

struct Locked {
    Locked() { pthread_mutex_lock(&dev.mutex); }
    ~Locked() { pthread_mutex_unlock(&dev.mutex); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Must not take Locked itself: the mutex is not recursive and the caller holds it.
__attribute__((format(printf, 1, 2))) void anomaly(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    dev.anomalies.push_back(sim_vformat(format, ap));
    va_end(ap);
}

// Shows at most 64 bytes. The backslash is escaped too, so an escape in the output cannot be
// confused with literal text; a newline becomes \x0a.
std::string printable(const char* bytes, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n && i < 64; i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out;
}

// Leaves announced and delivered alone: after a drop in mid-transfer the reader is still owed the
// rest of the announced bytes.
void dropQueue()
{
    dev.queue.clear();
    dev.head = 0;
    dev.dues.clear();
    dev.pushed = dev.taken = 0;
}

// Bytes readable now; *dueNs is when more become readable (0: none waits).
size_t readable(int64_t nowNs, int64_t* dueNs)
{
    *dueNs = 0;
    while (!dev.dues.empty() && dev.dues.front().ns <= nowNs)
        dev.dues.pop_front();
    const size_t queued = dev.queue.size() - dev.head;
    if (dev.dues.empty())
        return queued;
    *dueNs = dev.dues.front().ns;
    // Only bytes in front of the first waiting entry count: with 80 queued, 40 taken and an entry
    // from position 100, 60 are readable now.
    return size_t(std::min<uint64_t>(queued, dev.dues.front().from - dev.taken));
}

// "n,0,2,1\n" with n a decimal u32; false for anything else.
bool parseRequest(const char* text, size_t size, uint32_t* n)
{
    static constexpr char kTail[] = ",0,2,1\n";
    constexpr size_t kTailLength = sizeof kTail - 1;
    size_t digits = 0;
    uint64_t value = 0;
    while (digits < size && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + uint64_t(text[digits] - '0');
        // Checked after each digit, so the 64-bit value cannot wrap however long the digit string
        // is.
        if (value > UINT32_MAX)
            return false;
        digits++;
    }
    // The exact size test comes before memcmp and keeps it inside the buffer: "512,0,2,1\n" is 3
    // digits plus a tail of 7, 10 bytes in all.
    if (digits == 0 || size != digits + kTailLength || memcmp(text + digits, kTail, kTailLength) != 0)
        return false;
    *n = uint32_t(value);
    return true;
}

int sscOpen(void*, int, void** context)
{
    Locked lock;
    *context = new Handle{dev.nextHandle++};
    dev.openHandles++;
    return 0;
}

int sscClose(void* context)
{
    Handle* handle = static_cast<Handle*>(context);
    Locked lock;
    // Closing any other handle leaves the transfer running. A read asleep in this one wakes, finds
    // it disarmed and returns -EINTR.
    if (dev.armed && dev.owner == handle->id) {
        // The transfer ends with the handle that armed it.
        dev.armed = false;
        dropQueue();
        pthread_cond_broadcast(&dev.changed);
    }
    dev.openHandles--;
    delete handle;
    return 0;
}

ssize_t sscWrite(void* context, const void* buffer, size_t size)
{
    Handle* handle = static_cast<Handle*>(context);
    const char* text = static_cast<const char*>(buffer);
    Locked lock;
    // With failWrites 2 and failAfter 1, the first write goes through, the next two return -EIO
    // and later ones work again. A failed write changes neither the recorded request nor the
    // transfer.
    if (dev.failWrites > 0 && dev.failAfter > 0) {
        dev.failAfter--;
    } else if (dev.failWrites > 0) {
        dev.failWrites--;
        return -EIO;
    }
    if (!text)
        return -EFAULT;
    dev.request.assign(text, size);
    uint32_t n = 0;
    if (!parseRequest(text, size, &n)) {
        anomaly("sample device: arming text \"%s\" is not \"n,0,2,1\\n\"", printable(text, size).c_str());
        return -EINVAL;
    }
    // A read still waiting in the previous transfer sees the new number and returns -EINTR instead
    // of taking the new transfer's bytes.
    dev.generation++;
    dev.armed = true;
    dev.cancelled = false;
    dev.owner = handle->id;
    dev.announced = n;
    dev.delivered = 0;
    dev.armings.push_back({n, dev.timeoutUs});
    dropQueue();
    pthread_cond_broadcast(&dev.changed);
    return ssize_t(size);
}

int sscIoctl(void*, unsigned int request, void* argument)
{
    Locked lock;
    switch (request) {
    case TOLV_SSC_IOC_TIMEOUT:
        // The argument is the value itself, not a pointer to it. A read already waiting keeps the
        // time-out it started with.
        dev.timeoutUs = uint32_t(reinterpret_cast<uintptr_t>(argument));
        if (!dev.armings.empty())
            dev.armings.back().timeoutUs = dev.timeoutUs;
        return 0;
    case TOLV_SSC_IOC_CANCEL:
        dev.cancels++;
        // The whole transfer is cancelled, not only a read waiting now: a
        // read that starts after the cancel must not block.
        if (dev.armed)
            dev.cancelled = true;
        pthread_cond_broadcast(&dev.changed);
        return 0;
    case TOLV_SSC_IOC_VALID_BYTES:
        if (!argument) {
            anomaly("sample device: request 0x%x without a pointer", request);
            return -EFAULT;
        }
        memcpy(argument, &dev.delivered, sizeof dev.delivered);
        return 0;
    default:
        anomaly("sample device: unknown request 0x%x", request);
        return -ENOTTY;
    }
}

// Any handle may read, not only the one that armed. It returns as soon as some bytes are readable,
// so a short count is normal and does not mean the end; 0 does, or that nothing is armed.
ssize_t sscRead(void*, void* buffer, size_t size)
{
    Locked lock;
    dev.reads++;
    if (!platform_rt_inPrimaryMode()) {
        dev.readsOutsidePrimary++;
        anomaly("sample device: read of %u bytes outside primary mode", unsigned(size));
    }
    if (size == 0 || !dev.armed)
        return 0;
    const unsigned generation = dev.generation;
    const uint32_t timeoutUs = dev.timeoutUs;
    // Fixed once before the loop, so wake-ups without data do not stretch the wait. A time-out of
    // 0 waits without limit and ignores it.
    struct timespec deadline = platform_deadlineAfterUs(timeoutUs);
    for (;;) {
        // Tested first on each pass, so a cancel wins over bytes that are still queued.
        if (!dev.armed || dev.generation != generation || dev.cancelled)
            return -EINTR;
        uint32_t left = dev.announced - dev.delivered;
        if (left == 0)
            return 0;
        if (dev.delivered >= dev.failReadAt) {
            dev.failReadAt = UINT32_MAX;
            return -EIO;
        }
        // With 1000 announced, 200 delivered and failReadAt 300, this read gives at most 100
        // bytes; the next one meets the test above and gets -EIO.
        if (dev.failReadAt != UINT32_MAX)
            left = std::min(left, dev.failReadAt - dev.delivered);  // a read stops at the failure
        int64_t dueNs = 0;
        size_t available = readable(platform_realtime_ns(), &dueNs);
        if (available > 0) {
            size_t n = std::min({size, available, size_t(left)});
            memcpy(buffer, dev.queue.data() + dev.head, n);
            dev.head += n;
            dev.taken += n;
            dev.delivered += uint32_t(n);
            if (dev.head == dev.queue.size()) {
                dev.queue.clear();
                dev.head = 0;
            }
            return ssize_t(n);
        }
        const int64_t deadlineNs = int64_t(deadline.tv_sec) * 1'000'000'000 + deadline.tv_nsec;
        if (dueNs != 0 && (timeoutUs == 0 || dueNs <= deadlineNs)) {
            // An entry comes before the deadline: the fake clock moves to
            // it; the real one waits for it.
            if (platform_clock_isFake()) {
                // The entry may have come due since readable looked at the clock; the clamp keeps
                // the fake clock from being moved backwards.
                platform_clock_advance(std::max<int64_t>(0, dueNs - platform_realtime_ns()));
            } else {
                struct timespec due = {time_t(dueNs / 1'000'000'000), long(dueNs % 1'000'000'000)};
                platform_condTimedWait(&dev.changed, &dev.mutex, &due);
            }
            continue;
        }
        if (timeoutUs == 0) {
            // On a time-out the queue is looked at once more, so bytes that became readable right
            // at the deadline are delivered by another pass instead of being reported as
            // -ETIMEDOUT.
            pthread_cond_wait(&dev.changed, &dev.mutex);
        } else if (platform_condTimedWait(&dev.changed, &dev.mutex, &deadline) == ETIMEDOUT &&
                   readable(platform_realtime_ns(), &dueNs) == 0) {
            return -ETIMEDOUT;
        }
    }
}

const RtdmUserOps kOps = {sscOpen, sscClose, sscIoctl, sscRead, sscWrite};
}  // namespace

int ssc_device_install(void)
{
    {
        // The inner scope releases the mutex before ssc_device_reset locks it again; holding it
        // across the call would deadlock. A repeated install only resets.
        Locked lock;
        if (!dev.registered) {
            int rc = rtdm_user_register(TOLV_SSC_DEVICE_NAME, &kOps, &dev);
            if (rc < 0)
                return rc;
            dev.registered = true;
        }
    }
    ssc_device_reset();
    return 0;
}

void ssc_device_uninstall(void)
{
    Locked lock;
    if (dev.registered) {
        rtdm_user_unregister(TOLV_SSC_DEVICE_NAME);
        dev.registered = false;
    }
}

const SimModelKind ssc_device_model = {
    "sample-data device",
    [](std::span<const uint8_t> addresses) -> void* {
        // A row with bus addresses is refused. The model pointer is the static device, so the
        // release function has nothing to free.
        if (!addresses.empty() || ssc_device_install() != 0)
            return nullptr;
        return &dev;
    },
    [](void*) { ssc_device_uninstall(); }};

void ssc_device_reset(void)
{
    Locked lock;
    // Sends a waiting read home with -EINTR. The handle count, the next id and the registration
    // are kept, because handles may stay open across a reset.
    dev.generation++;
    dev.armed = false;
    dev.cancelled = false;
    dev.owner = 0;
    dev.announced = 0;
    dev.delivered = 0;
    dev.timeoutUs = 0;
    dropQueue();
    dev.request.clear();
    dev.armings.clear();
    dev.cancels = 0;
    dev.reads = 0;
    dev.readsOutsidePrimary = 0;
    dev.failWrites = 0;
    dev.failAfter = 0;
    dev.failReadAt = UINT32_MAX;
    dev.anomalies.clear();
    pthread_cond_broadcast(&dev.changed);
}

void ssc_device_push(const void* bytes, size_t n)
{
    ssc_device_pushAt(bytes, n, 0);
}

void ssc_device_drop(void)
{
    Locked lock;
    dropQueue();
}

void ssc_device_pushAt(const void* bytes, size_t n, int64_t dueNs)
{
    if (n == 0)
        return;
    Locked lock;
    if (!dev.armed)
        return;
    // Recorded before `pushed` grows, so `from` is the position of the first new byte: after 100
    // bytes, a timed push starts at 100. A time of 0 or in the past adds no entry.
    if (dueNs > platform_realtime_ns())
        dev.dues.push_back({dev.pushed, dueNs});
    dev.pushed += n;
    // Cuts off the read part once it is half the buffer or more, so a long transfer does not grow
    // the vector without end and few bytes are moved each time. The dues hold stream positions,
    // not indexes, and stay valid.
    if (dev.head > 0 && dev.head >= dev.queue.size() / 2) {
        dev.queue.erase(dev.queue.begin(), dev.queue.begin() + ptrdiff_t(dev.head));
        dev.head = 0;
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    dev.queue.insert(dev.queue.end(), p, p + n);
    pthread_cond_broadcast(&dev.changed);
}

void ssc_device_failWrites(int n, int after)
{
    Locked lock;
    dev.failWrites = n;
    dev.failAfter = after;
}

void ssc_device_failReadAfter(uint32_t bytes)
{
    Locked lock;
    // Compared with `delivered`, which counts from the arming. The limit outlives a new arming and
    // is cleared when it strikes or on a reset.
    dev.failReadAt = bytes;
}

SscDeviceRecord ssc_device_record(void)
{
    Locked lock;
    // The values follow the member order of SscDeviceRecord. The queued count includes timed bytes
    // that are not readable yet.
    return {dev.request,         dev.announced,   dev.delivered, dev.timeoutUs,
            dev.queue.size() - dev.head, dev.armed ? 1 : 0, dev.openHandles, dev.cancels,
            dev.reads,           dev.readsOutsidePrimary};
}

std::vector<std::string> ssc_device_takeAnomalies(void)
{
    Locked lock;
    std::vector<std::string> out;
    out.swap(dev.anomalies);
    return out;
}

std::vector<SscArming> ssc_device_takeArmings(void)
{
    Locked lock;
    std::vector<SscArming> out;
    out.swap(dev.armings);
    return out;
}
