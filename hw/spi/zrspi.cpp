/*
 * Carries SPI transfers, pin reads and timer-paced output to the kernel module through ioctl
 * requests on one shared descriptor, zrkono. A send is offered first to the capture buffer, then
 * to a registered replacement function, and only then goes to the device under the SPI mutex.
 * Three mechanisms control access: a hard lock that refuses requests, a lock held for one thread,
 * and a select/deselect bracket that keeps the mutex across several transfers. Captured sends are
 * collected as records and passed to the kernel in one request. zrspiOpen has to succeed before
 * device requests can work.
 */
#include "hw/spi/zrspi.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "kmod/zrko_ioctl.h"
#include "platform/rtdm.h"

// -1 means not open. Atomic because zrspiClose swaps it while other threads may be about to use
// it.
std::atomic<int> zrkono{-1};
SpiSlaveEntry zrspi_slave_list[ZRSPI_SLAVE_LIST_SIZE];

namespace {
// Keeps nine bits, 0 to 511: slave 0x203 becomes 0x003.
constexpr uint32_t kSlaveMask = 0x1FF;

// The process-wide SPI lock. The mutex is initialised once and never
// destroyed: threads still running at close may take it.
struct SpiAccessLock {
    pthread_mutex_t spiMutex = PTHREAD_MUTEX_INITIALIZER;
    std::atomic<bool> spiLock{false};
    std::atomic<bool> spiLockedByThread{false};
    // Keeps its old value after an unlock, so heldForThread tests spiLockedByThread as well.
    std::atomic<pthread_t> spiMutexLockThread{};
    std::atomic<int> spiMutexBypass{0};
    // Stays set until zrspiMutexLockFailed reads it.
    std::atomic<bool> spiMutexLockFailed{false};
};
SpiAccessLock spiAccess;

// An open select/deselect bracket: its owner thread, and whether the
// bracket took the mutex (not when the owner already held it for its thread).
struct Bracket {
    std::atomic<bool> open{false};
    std::atomic<pthread_t> owner{};
    // Not atomic: written and read only by the bracket's owner while the mutex is held on its
    // behalf.
    bool ownsMutex = false;
};
Bracket bracket;

std::atomic<ZrspiSendFunction> sendFunction{nullptr};
std::atomic<ZrspiRecvFunction> recvFunction{nullptr};

struct CaptureState {
    uint8_t* buffer = nullptr;  // current buffer, NULL when not collecting
    int size = 0;
    int used = 0;
    int conf = 0;
    int depth = 0;
    int breakDepth = 0;
    // Holds the caller's buffer during a break, so that resume can put it back.
    uint8_t* parked = nullptr;
    // Largest space needed by a capture so far, or -1 for good after an overrun. Starting a
    // capture does not reset it.
    int maxUse = 0;
};
CaptureState capture;

bool isSelf(const std::atomic<pthread_t>& id)
{
    // pthread_t is opaque, so it is compared with pthread_equal.
    return pthread_equal(id.load(), pthread_self()) != 0;
}

bool heldForThread()
{
    return spiAccess.spiLockedByThread.load() && isSelf(spiAccess.spiMutexLockThread);
}

bool bracketHeldBySelf()
{
    return bracket.open.load() && isSelf(bracket.owner);
}

// What every locked request does before it runs: refuse it while the hard
// lock is set, then take the SPI mutex (unless this thread's bracket holds
// it already). Returns -1 when refused; *got tells whether the mutex must
// be released.
int lockForRequest(const char* who, const char* lockedMessage, bool* got)
{
    *got = false;
    // Tested before the bracket, so the hard lock stops even the thread that has a chip selected.
    if (spiAccess.spiLock.load()) {
        printd("%s", lockedMessage);
        return -1;
    }
    // The mutex is not recursive; locking it again from the bracket's own thread would hang.
    if (bracketHeldBySelf())
        return 0;  // the bracket already holds the mutex for this thread
    // While a thread holds the lock for itself, others only try the mutex and fail at once rather
    // than wait for an unknown time. The holder's own try fails too. Without such a holder a
    // request simply waits.
    if (spiAccess.spiLockedByThread.load())
        *got = pthread_mutex_trylock(&spiAccess.spiMutex) == 0;
    else
        *got = pthread_mutex_lock(&spiAccess.spiMutex) == 0;
    // Not getting the mutex is acceptable for the holding thread and during a pause. Both go on
    // with *got false, so they do not release a mutex they never took.
    if (!*got && !spiAccess.spiMutexBypass.load() && !isSelf(spiAccess.spiMutexLockThread)) {
        printd("%s() error: SPI mutex is locked by another thread\n", who);
        spiAccess.spiMutexLockFailed = true;
        return -1;
    }
    return 0;
}

void unlockAfterRequest(bool got)
{
    if (got)
        pthread_mutex_unlock(&spiAccess.spiMutex);
}

void* byValue(uint32_t value)
{
    // Some requests carry a number in the pointer argument itself; going through uintptr_t gives
    // it the pointer's width.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
}

// A request on the open device; -EBADF without a request when not open.
int request(unsigned int code, void* argument)
{
    // Loaded once, so the test and the ioctl use the same descriptor even if a close happens in
    // between.
    int fd = zrkono.load();
    if (fd < 0)
        return -EBADF;
    return rt_dev_ioctl(fd, int(code), argument);
}

// Issues a transfer request, retried once when it fails.
int transfer(const char* who, unsigned int code, ZrkoTransfer* header, bool retry)
{
    int rc = request(code, header);
    if (rc < 0 && retry) {
        printd("%s() error: Data could not be transferred from/to kernel space, retrying...\n", who);
        rc = request(code, header);
    }
    // Callers see only 0 or -1; a positive ioctl result counts as success.
    return rc < 0 ? -1 : 0;
}

uint32_t clampUnsigned(int value, uint32_t low)
{
    // A negative value turns into a very large one and ends at 255, not at low: -1 gives 255,
    // while 0 with low 1 gives 1.
    uint32_t v = static_cast<uint32_t>(value);
    if (v < low)
        return low;
    return v > 255 ? 255 : v;
}

void writeWord(uint8_t* at, uint32_t value)
{
    // Copied bytewise because a record may start at an offset that is not aligned for a word.
    memcpy(at, &value, sizeof value);
}

uint32_t readWord(const uint8_t* at)
{
    uint32_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

// The list starts free even before the first open fills it.
std::once_flag slaveListReady;
void prepareSlaveList()
{
    // Filling with 0xFF makes every slave field -1, the mark of a free entry.
    std::call_once(slaveListReady, [] { memset(zrspi_slave_list, 0xFF, sizeof zrspi_slave_list); });
}

void recordUse(int* result)
{
    // An overrun latches maxUse at -1. Otherwise the peak grows to the used bytes plus the 12 kept
    // free behind the records: 100 used gives 112.
    if (capture.used > capture.size) {
        capture.maxUse = -1;
        *result = -223;
    } else if (capture.maxUse >= 0 && capture.used + 12 > capture.maxUse) {
        capture.maxUse = capture.used + 12;
    }
}
}  // namespace

// ---- opening and closing

int zrspiOpen(void)
{
    // Replacement functions, the pause and the thread lock flag do not survive an open, so
    // register or lock afterwards. The hard lock is left as it is.
    sendFunction = nullptr;
    recvFunction = nullptr;
    spiAccess.spiMutexBypass = 0;
    spiAccess.spiLockedByThread = false;
    zrstuff_setSpiCaptureOffer(zrspi_doCapture);
    int fd = rt_dev_open("zrko", O_RDWR);
    printd("zrspiOpen(): fileno %d\n", fd);
    prepareSlaveList();
    // Clears the names on every open, including those added before it.
    memset(zrspi_slave_list, 0xFF, sizeof zrspi_slave_list);
    if (fd < 0) {
        printd("zrspiOpen(): could not open the SPI/GPIO kernel module device node\n");
        return -1;
    }
    zrkono = fd;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        printd("zrspiOpen(): could not get exclusive access to the SPI/GPIO kernel module,\n"
               "terminate all processes accessing SPI/GPIO\n");
        return -1;
    }
    // Needs zrkono to be set already, since it does nothing while the device is closed.
    zrspiSetBitrateDivider(40);
    return 0;
}

void zrspiClose(void)
{
    // Later transfers must see -1 before the descriptor goes away; the
    // mutex stays valid for threads that still take it.
    bool held = bracketHeldBySelf() || heldForThread();
    // Taking the mutex waits for a running transfer to finish. A thread that already holds it must
    // skip this or it would wait for itself.
    if (!held)
        pthread_mutex_lock(&spiAccess.spiMutex);
    // The exchange hands the descriptor to one caller only, so two closes cannot both close it.
    int fd = zrkono.exchange(-1);
    if (!held)
        pthread_mutex_unlock(&spiAccess.spiMutex);
    if (fd >= 0)
        rt_dev_close(fd);
}

int zrspiReset(void)
{
    return 0;
}

// ---- transfers

int zrspiSend(uint32_t slave, int len, uint32_t mode, const uint8_t* buf)
{
    slave &= kSlaveMask;
    if (len < 0)
        return -1;
    // A captured send counts as done although nothing has left yet. Both this and a replacement
    // function come before the lock test, so the hard lock does not stop them.
    if (zrspi_doCapture(slave, len, mode, buf))
        return 0;
    if (ZrspiSendFunction fn = sendFunction.load())
        return fn(slave, len, mode, buf);
    bool got;
    if (lockForRequest("zrspiSend", "zrspiSend(): Error: SPI is locked!\n", &got) < 0)
        return -1;
    if (!buf || zrkono.load() < 0) {
        unlockAfterRequest(got);
        return -1;
    }
    // The header is shared with receiving and has a writable pointer, hence the const_cast.
    ZrkoTransfer header = {slave, len, mode, 0, const_cast<uint8_t*>(buf)};
    int rc = transfer("zrspiSend", ZRKO_IOC_SPI1SEND_C, &header, true);
    unlockAfterRequest(got);
    return rc;
}

int zrspiSend_async(uint32_t slave, int len, uint32_t mode, const uint8_t* buf)
{
    return zrspiSend(slave, len, mode, buf);
}

int zrspiRecv(uint32_t slave, int aux, int len, uint32_t mode, uint8_t* buf)
{
    slave &= kSlaveMask;
    if (len < 0)
        return -1;
    // Receives are not captured and do not flush the buffer. Break the capture first when the
    // answer depends on sends still collected there.
    if (ZrspiRecvFunction fn = recvFunction.load())
        return fn(slave, aux, len, mode, buf);
    bool got;
    if (lockForRequest("zrspiRecv", "zrspiRecv(): Error: SPI is locked!\n", &got) < 0)
        return -1;
    if (!buf || zrkono.load() < 0) {
        unlockAfterRequest(got);
        return -1;
    }
    ZrkoTransfer header = {slave, len, mode, aux, buf};
    // Inside a bracket the chip's output has moved on after a failed
    // receive, so a second attempt would read the wrong bytes.
    int rc = transfer("zrspiRecv", ZRKO_IOC_SPI1RECV_C, &header, !bracketHeldBySelf());
    unlockAfterRequest(got);
    return rc;
}

int zrspiRecv_async(uint32_t slave, int aux, int len, uint32_t mode, uint8_t* buf)
{
    return zrspiRecv(slave, aux, len, mode, buf);
}

int zrspiSelectChip(uint32_t slave)
{
    // A second select from the same thread only sends the request again. Brackets are not counted,
    // so one deselect ends them.
    if (!bracketHeldBySelf()) {
        // A thread that locked for itself already has the mutex; the bracket then borrows it and
        // must not release it.
        bool ownsMutex = !heldForThread();
        if (ownsMutex)
            pthread_mutex_lock(&spiAccess.spiMutex);
        bracket.owner = pthread_self();
        bracket.ownsMutex = ownsMutex;
        // Set last, so a thread that sees an open bracket also sees its owner.
        bracket.open = true;
    }
    request(ZRKO_IOC_SPI1SELECT, byValue(slave & kSlaveMask));
    return 0;
}

int zrspiDeselectChip(void)
{
    if (bracketHeldBySelf()) {
        request(ZRKO_IOC_SPI1DESELECT, nullptr);
        // Read before the bracket is closed and the mutex freed, because the next owner then
        // writes this field.
        bool ownsMutex = bracket.ownsMutex;
        bracket.open = false;
        if (ownsMutex)
            pthread_mutex_unlock(&spiAccess.spiMutex);
    } else if (heldForThread()) {
        request(ZRKO_IOC_SPI1DESELECT, nullptr);
    } else {
        // A deselect outside any bracket of this thread waits for another
        // thread's bracket to end rather than cutting it short.
        pthread_mutex_lock(&spiAccess.spiMutex);
        request(ZRKO_IOC_SPI1DESELECT, nullptr);
        pthread_mutex_unlock(&spiAccess.spiMutex);
    }
    return 0;
}

int zrspi_bracketHeld(void)
{
    return bracketHeldBySelf() ? 1 : 0;
}

int zrspi_bracketOpen(void)
{
    return bracket.open.load() ? 1 : 0;
}

int zrspiModule0Recv(int len, uint8_t* buf)
{
    // Only the hard lock applies here; the mutex is not taken, and the ioctl result is returned
    // unconverted.
    if (spiAccess.spiLock.load()) {
        printd("zrspiModule0Recv() cancelled as SPI1 is locked\n");
        return -1;
    }
    if (len < 0)
        return -1;
    ZrkoTransfer header = {0, len, 0, 0, buf};
    int fd = zrkono.load();
    return rt_dev_ioctl(fd, ZRKO_IOC_SPI0RECV_C, &header);
}

int zrspiReadPinState(unsigned int code)
{
    if (zrkono.load() < 0)
        return -1;
    int level = 0;
    if (request(code, &level) < 0)
        return -1;
    return level;
}

int zrspiSetChipSelectDelay(int delay)
{
    if (zrkono.load() < 0)
        return -1;
    printd("zrspiSetChipSelectDelay( %d )\n", delay);
    // Limited to 0..255; the trace above shows the value as it was given.
    request(ZRKO_IOC_SPI1CS_DELAY, byValue(clampUnsigned(delay, 0)));
    return 0;
}

int zrspiSetBitrateDivider(int divider)
{
    if (zrkono.load() < 0)
        return -1;
    printd("zrspiSetBitrateDivider( %d )\n", divider);
    // The lower limit is 1, so a divider of 0 is never passed on.
    request(ZRKO_IOC_SPI1BITRATE_DIVIDER, byValue(clampUnsigned(divider, 1)));
    return 0;
}

// ---- lock control

void zrspiLock(void)
{
    // Does not wait: a transfer past the check still finishes, and the locking thread is refused
    // as well.
    spiAccess.spiLock = true;
}

void zrspiUnlock(void)
{
    spiAccess.spiLock = false;
}

// Does not nest, since the mutex is not recursive. The same thread has to unlock.
void zrspiLockForThread(void)
{
    spiAccess.spiLockedByThread = true;
    spiAccess.spiMutexLockThread = pthread_self();
    pthread_mutex_lock(&spiAccess.spiMutex);
}

void zrspiUnlockForThread(void)
{
    spiAccess.spiLockedByThread = false;
    pthread_mutex_unlock(&spiAccess.spiMutex);
}

int zrspiPauseLockForThread(void)
{
    // Lets other threads' requests pass without the mutex while the thread lock stays in place. It
    // is a flag, not a count.
    spiAccess.spiMutexBypass = 1;
    return 0;
}

int zrspiResumeLockForThread(void)
{
    spiAccess.spiMutexBypass = 0;
    return 0;
}

int zrspiAccessibleByThread(void)
{
    if (spiAccess.spiLock.load())
        return 0;
    // A probe that gives the mutex straight back, so the answer holds only for this moment.
    if (pthread_mutex_trylock(&spiAccess.spiMutex) == 0) {
        pthread_mutex_unlock(&spiAccess.spiMutex);
        return 1;
    }
    if (spiAccess.spiMutexBypass.load())
        return 1;
    return isSelf(spiAccess.spiMutexLockThread) ? 1 : 0;
}

int zrspiMutexLockFailed(void)
{
    // Reading clears the flag, so each report is seen once.
    return spiAccess.spiMutexLockFailed.exchange(false) ? 1 : 0;
}

void zrspiRegisterSendFunction(ZrspiSendFunction function)
{
    printd("zrspiRegisterSendFunction()\n");
    fflush(stdout);
    sendFunction = function;
}

void zrspiRegisterRecvFunction(ZrspiRecvFunction function)
{
    printd("zrspiRegisterRecvFunction()\n");
    fflush(stdout);
    recvFunction = function;
}

// ---- slave names

void zrspi_addSlave(uint32_t slave, const char* name)
{
    prepareSlaveList();
    for (auto& entry : zrspi_slave_list) {
        // The first free entry is taken without looking for duplicates. If a slave is added twice,
        // the lookup returns the first name; when the list is full the name is dropped.
        if (entry.slave == -1) {
            entry.slave = int(slave & kSlaveMask);
            snprintf(entry.name, sizeof entry.name, "%s", name ? name : "");
            return;
        }
    }
}

const char* zrspi_getSlaveName(uint32_t slave)
{
    prepareSlaveList();
    for (const auto& entry : zrspi_slave_list)
        if (entry.slave == int(slave & kSlaveMask))
            return entry.name;
    return "(unknown)";
}

void zrspi_addInvalidationListener(ZrspiInvalidationListener) {}
void zrspi_notifyInvalidationListener(void) {}
int zrspi_getCurrentAddressRoute(void)
{
    return 0;
}
void zrspi_setCurrentAddressRoute(int) {}

// ---- capture

int zrspi_startCapture(void* buffer, int size, int conf)
{
    // A start during a break is ignored and not counted.
    if (capture.breakDepth > 0)
        return 0;
    // A nested start keeps the outer buffer, size and conf, and needs its own stop.
    if (capture.depth > 0) {
        capture.depth++;
        return 0;
    }
    zrstuff_setSpiCaptureOffer(zrspi_doCapture);
    capture.depth = 1;
    capture.size = size;
    capture.conf = conf;
    capture.used = 0;
    capture.buffer = static_cast<uint8_t*>(buffer);
    // Marks the buffer as empty, so sending it without records does nothing.
    writeWord(capture.buffer, ZRKO_CAPTURE_END);
    return 0;
}

int zrspi_doCapture(uint32_t slave, int len, uint32_t mode, const void* data)
{
    if (!capture.buffer || len < 0)
        return 0;
    int r = ZRKO_CAPTURE_STEP(len);
    // Example with size 100 and 60 used: a step of 40 needs 112, so the buffer is sent and the
    // record starts at 0. A step of 90 would need 102 even when empty and is sent directly.
    if (capture.used + r + 12 > capture.size) {
        if (r + 12 > capture.size) {
            zrspi_breakCapture();
            // Cannot come back here to be recorded: the break has set capture.buffer to NULL.
            zrspiSend(slave & kSlaveMask, len, mode, static_cast<const uint8_t*>(data));
            zrspi_resumeCapture();
            return 1;
        }
        zrspi_breakCapture();
        zrspi_resumeCapture();
    }
    // Computed after the possible flush, which resets used.
    uint8_t* at = capture.buffer + capture.used;
    ZrkoCaptureRecord record = {slave & kSlaveMask, len, mode};
    memcpy(at, &record, sizeof record);
    if (len > 0 && data)
        memcpy(at + sizeof record, data, size_t(len));
    // Written after every record and overwritten by the next, so the buffer is terminated at all
    // times.
    writeWord(at + r, ZRKO_CAPTURE_END);
    capture.used += r;
    // With a nonzero conf the data is recorded and 0 returned, so the caller also sends it
    // directly.
    return capture.conf == 0 ? 1 : 0;
}

int zrspi_breakCapture(void)
{
    if (capture.breakDepth > 0) {
        capture.breakDepth++;
        return 0;
    }
    capture.breakDepth = 1;
    if (capture.depth == 0)
        return 0;
    capture.parked = capture.buffer;
    capture.buffer = nullptr;
    int depth = capture.depth;
    // zrspi_sendCapture does nothing while depth is above zero, so it is cleared for the call and
    // then restored.
    capture.depth = 0;
    zrspi_sendCapture(capture.parked);
    capture.depth = depth;
    int result = 0;
    recordUse(&result);
    return result;
}

int zrspi_resumeCapture(void)
{
    if (capture.breakDepth == 0) {
        printd("zrspi_resumeCapture() error: resume exceeds break\n");
        return -200;
    }
    if (--capture.breakDepth > 0)
        return 0;
    if (capture.depth > 0) {
        capture.buffer = capture.parked;
        // The buffer starts over; its end mark is already back at the front after the break.
        capture.used = 0;
    }
    return 0;
}

int zrspi_stopCapture(void)
{
    if (capture.breakDepth > 0) {
        // With no capture running, the stop matches a start that was ignored during the break and
        // is accepted quietly.
        if (capture.depth > 0) {
            printd("zrspi_stopCapture() error: can't stop capture while in break mode\n");
            return -200;
        }
        return 0;
    }
    if (capture.depth == 0) {
        printd("zrspi_stopCapture() error: stop exceeds start\n");
        return -200;
    }
    if (--capture.depth > 0)
        return 0;
    // The outermost stop sends nothing. The records stay in the caller's buffer for
    // zrspi_sendCapture.
    capture.buffer = nullptr;
    int result = 0;
    recordUse(&result);
    return result;
}

int zrspi_getCaptureSize(void)
{
    return capture.maxUse < 0 ? -1 : capture.used + 12;
}

int zrspi_sendCapture(void* buffer)
{
    if (capture.depth > 0 || !buffer)
        return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (readWord(bytes) == ZRKO_CAPTURE_END)
        return 0;
    bool got;
    int rc = lockForRequest("zrspi_sendCapture", "zrspi_sendCapture() error: SPI is locked!\n", &got);
    if (rc == 0) {
        if (zrkono.load() < 0) {
            rc = -1;
        } else {
            rc = request(ZRKO_IOC_SENDCAPTURE, buffer);
            if (rc < 0) {
                printd("zrspi_sendCapture() error: Data could not be transferred from/to kernel space, "
                       "retrying...\n");
                rc = request(ZRKO_IOC_SENDCAPTURE, buffer);
            }
            rc = rc < 0 ? -1 : 0;
        }
        unlockAfterRequest(got);
    }
    // Empties the buffer even after a failure, so the same records are not sent twice by a later
    // call.
    writeWord(bytes, ZRKO_CAPTURE_END);
    return rc;
}

// ---- timer-paced output

namespace {
int timerRequest(unsigned int code, void* argument)
{
    // Timer requests use neither the mutex nor the hard lock, and any failure becomes -200.
    return request(code, argument) < 0 ? -200 : 0;
}
}  // namespace

int zrspi_spiTimerInit(void)
{
    return timerRequest(ZRKO_IOC_TIMER_INIT, nullptr);
}

int zrspi_spiTimerRelease(void)
{
    return timerRequest(ZRKO_IOC_TIMER_RELEASE, nullptr);
}

int zrspi_spiTimerAllocmem(int size)
{
    // Borrows the write request's layout, with the size in the count field.
    ZrkoTimerWrite alloc = {size, 0, nullptr};
    return timerRequest(ZRKO_IOC_TIMER_ALLOCMEM, &alloc);
}

int zrspi_spiTimerFreemem(void)
{
    return timerRequest(ZRKO_IOC_TIMER_FREEMEM, nullptr);
}

int zrspi_spiTimerWritemem(int count, int start, const uint16_t* values, int nx8)
{
    if (nx8) {
        printf("zrspi_spiTimerWritemem() error: SPI transfer mode nx8 = %d not supported\n", nx8);
        return -200;
    }
    ZrkoTimerWrite write = {count, start, const_cast<uint16_t*>(values)};
    return timerRequest(ZRKO_IOC_TIMER_WRITEMEM, &write);
}

int zrspi_spiTimerStart(uint32_t slave, int len, int mode, int spare, int count, int rate)
{
    printd("zrspi_spiTimerStart()\n");
    ZrkoTimerRequest start = {int32_t(slave & kSlaveMask), len, mode, 0, 0, spare, count, rate, 78};
    // The result is ignored, so 0 does not show that the timer is running; the same holds for the
    // stop.
    request(ZRKO_IOC_TIMER_START, &start);
    return 0;
}

int zrspi_spiTimerStop(void)
{
    printd("zrspi_spiTimerStop()\n");
    request(ZRKO_IOC_TIMER_STOP, nullptr);
    return 0;
}
