/*
 * Carries text commands and replies over SPI, receives bulk data through a real-time driver, and
 * runs a board's transfer in a background thread. A transfer is armed by
 * TOLV_ADFPGA_listenSsc_nonrt, drained by TOLV_ADFPGA_receiveAll and ended by
 * TOLV_ADFPGA_closeSsc, with zr_ssc_state telling receivers whether they may still read. On the
 * task side joinMutex guards the thread handle, while completionMutex guards the result and the
 * completion flag.
 */
#include "hw/analyser/tolv_adfpga.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "hw/analyser/tolv_ssc.h"
#include "hw/spi/zrspi.h"
#include "platform/cond_wait.h"
#include "platform/instrument_paths.h"
#include "platform/rtdm.h"

namespace {
constexpr int kErrSpi = -200;
constexpr int kErrTooLong = -321;
constexpr int kErrTimeout = -365;
constexpr int kErrSettings = -221;

constexpr uint32_t kFirstPollUs = 20000;
constexpr uint32_t kPollLimitUs = 999999;

constexpr int kShadowMode = 0x400;
constexpr int kPrimaryBits = T_WARNSW | T_PRIMARY;  // 0x40200

std::atomic<TolvThreadCreate> threadCreate{nullptr};

// A cancel from one thread must not issue its request on a descriptor
// that another thread's close has just given back (the number may belong
// to another device by then).
std::mutex sscHandleMutex;

// One item of n characters, NUL appended, reversed for the SPI client:
// the soft core receives the characters in order, then the NUL.
int sendItem(const char* item, size_t n)
{
    if (n >= TOLV_ADFPGA_ITEM_BUFFER) {
        printd("TOLV_ADFPGA_sendFpga(): error(): command of %u characters exceeds FPGA SPI buffer size\n",
               unsigned(n));
        return kErrTooLong;
    }
    uint8_t buffer[TOLV_ADFPGA_ITEM_BUFFER];
    buffer[0] = 0;
    // For "AB" the buffer becomes NUL, B, A: the first character ends up at index n.
    for (size_t i = 0; i < n; i++)
        buffer[n - i] = uint8_t(item[i]);
    if (zrspiSend(TOLV_ADFPGA_COMMAND_SLAVE, int(n + 1), 0, buffer) < 0)
        return kErrSpi;
    return 0;
}

// Swapping in -1 before closing means a second call finds nothing left to close.
void closeHandle(DigitizerBoard* board)
{
    std::lock_guard<std::mutex> lock(sscHandleMutex);
    int fd = board->sscHandle.exchange(-1);
    if (fd > 0)
        rt_dev_close(fd);
}

// The caller holds joinMutex. taskRunning means that a thread exists which nobody has joined, so
// it stays 1 after the task has finished its work; clearing it here prevents a second join.
int joinLocked(DigitizerBoard* board)
{
    if (board->taskRunning.load()) {
        pthread_join(board->thread, nullptr);
        board->taskRunning = 0;
    }
    return 0;
}
}  // namespace

// ---------------------------------------------------------------- commands

int TOLV_ADFPGA_sendFpga(DigitizerBoard*, const char* item)
{
    if (!item)
        return kErrSpi;
    return sendItem(item, strlen(item));
}

// Keeps the first error but still sends the remaining items. An empty item between commas goes out
// as a lone NUL: "A,,B" makes three sends, "A," one.
int TOLV_ADFPGA_fpgaCommandsImmediate(DigitizerBoard*, const char* list)
{
    if (!list)
        return 0;
    int result = 0;
    const char* at = list;
    while (*at) {
        const char* comma = strchr(at, ',');
        size_t n = comma ? size_t(comma - at) : strlen(at);
        int rc = sendItem(at, n);
        if (rc < 0 && result == 0)
            result = rc;
        if (!comma)
            break;
        at = comma + 1;  // a comma at the very end sends nothing more
    }
    return result;
}

int TOLV_ADFPGA_fpgaCommandF(DigitizerBoard* board, const char* format, ...)
{
    char text[TOLV_ADFPGA_LIST_BUFFER];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // vsnprintf returns the length the full text needs, so a list that would be cut is refused
    // whole.
    if (n < 0 || size_t(n) >= sizeof text) {
        fprintf(stderr, "TOLV_ADFPGA_fpgaCommandF(): error(): commands exceed FPGA SPI buffer size\n");
        return kErrTooLong;
    }
    return TOLV_ADFPGA_fpgaCommandsImmediate(board, text);
}

// With poll set, reads again until the reply's first byte is non-zero. Giving up is not an error:
// the result is still 0, so the caller has to look at that byte.
int TOLV_ADFPGA_receiveFpga(DigitizerBoard* board, uint8_t* buffer, int len, int poll)
{
    if (!buffer || len <= 0)
        return kErrSpi;
    const uint32_t mode = board->version <= 2 ? 9 : 0;
    uint32_t delay = poll ? kFirstPollUs : 0;
    uint32_t total = 0;
    // The waits are 20, 40, 80, 160, 320 and 640 ms. The total is 620 ms after the fifth read, so
    // a sixth follows and ends the loop at 1,260 ms.
    for (;;) {
        if (delay)
            zrstuff_delay_us(delay);
        if (zrspiRecv(TOLV_ADFPGA_REPLY_SLAVE, 0, len, mode, buffer) < 0)
            return kErrSpi;
        total += delay;
        delay *= 2;
        // The first byte sent is still at the end of the buffer.
        if (buffer[len - 1] != 0 || !poll || total > kPollLimitUs)
            break;
    }
    std::reverse(buffer, buffer + len);
    return 0;
}

// ---------------------------------------------------------------- transport

void TOLV_ADFPGA_enterPrimaryMode(void)
{
    rt_task_shadow(nullptr, nullptr, 0, kShadowMode);
    rt_task_set_mode(0, kPrimaryBits, nullptr);
}

void TOLV_ADFPGA_leavePrimaryMode(void)
{
    rt_task_set_mode(kPrimaryBits, 0, nullptr);
}

int TOLV_ADFPGA_listenSsc_nonrt(DigitizerBoard* board, uint32_t n, uint32_t timeoutUs)
{
    // A handle still open from an earlier transfer is not left behind.
    closeHandle(board);
    board->sscBytesPending = 0;
    int fd = rt_dev_open(TOLV_SSC_DEVICE_NAME, O_RDWR);
    if (fd <= 0) {
        board->sscHandle = -1;
        // The open reports its error in its result, not in errno.
        errno = fd < 0 ? -fd : errno;
        printd("TOLV_ADFPGA_listenSsc_nonrt(): failed to open SSC AD device node! errno=%d\n", errno);
        return kErrSpi;
    }
    board->sscHandle = fd;

    char request[48];
    int length = snprintf(request, sizeof request, "%u,%u,%u,%u\n", n, 0u, 2u, 1u);
    ssize_t written = rt_dev_write(fd, request, size_t(length));
    if (written < 0) {
        // Not armed: a transfer that cannot come must not look like one.
        printd("TOLV_ADFPGA_listenSsc_nonrt(): failed to arm SSC AD device! errno=%d\n", int(-written));
        closeHandle(board);
        return kErrSpi;
    }
    rt_dev_ioctl(fd, int(TOLV_SSC_IOC_TIMEOUT), reinterpret_cast<void*>(uintptr_t(timeoutUs)));
    uint8_t none;
    TOLV_ADFPGA_enterPrimaryMode();
    rt_dev_read(fd, &none, 0);
    TOLV_ADFPGA_leavePrimaryMode();

    board->sscBytesPending = n;
    board->zr_ssc_state = TOLV_SSC_ARMED;
    return 0;
}

int TOLV_ADFPGA_receiveSsc_rt(DigitizerBoard* board, void* destination, uint32_t max, uint32_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    // Armed or receiving moves to receiving; a cancel that lands meanwhile
    // keeps its state 4.
    uint32_t state = TOLV_SSC_ARMED;
    // A failed exchange writes the actual state into the local variable, so the second test lets
    // RECEIVING through. Other states give 0 with no bytes, which ends the loop in
    // TOLV_ADFPGA_receiveAll.
    if (!board->zr_ssc_state.compare_exchange_strong(state, TOLV_SSC_RECEIVING) && state != TOLV_SSC_RECEIVING)
        return 0;
    // Rounds down to whole 32-bit words: 10 becomes 8, and 3 becomes 0.
    ssize_t got = rt_dev_read(board->sscHandle.load(), destination, max & ~uint32_t(3));
    if (got < 0)
        return kErrTimeout;
    uint32_t count = uint32_t(got);
    // Stops at zero: with 100 pending and 104 read, a plain subtraction would wrap to
    // 4,294,967,292.
    board->sscBytesPending = count > board->sscBytesPending ? 0 : board->sscBytesPending - count;
    if (bytesRead)
        *bytesRead = count;
    return 0;
}

// Returns the bytes received, which may be fewer than n. *e is written only when a read fails, so
// the caller has to set it beforehand.
uint32_t TOLV_ADFPGA_receiveAll(DigitizerBoard* board, uint8_t* destination, uint32_t n, int* e,
                                const char* failure)
{
    uint32_t received = 0;
    // Both marks are tested because arming overwrites a cancelled state, while board->cancel stays
    // set until the task has been joined.
    while (received < n && !board->cancel && board->zr_ssc_state != TOLV_SSC_CANCELLED) {
        uint32_t got = 0;
        TOLV_ADFPGA_enterPrimaryMode();
        int rc = TOLV_ADFPGA_receiveSsc_rt(board, destination + received, n - received, &got);
        TOLV_ADFPGA_leavePrimaryMode();
        if (rc != 0) {
            if (failure)
                printd("%s", failure);
            *e = rc;
            break;
        }
        // Without this exit, a closed state or a remainder below 4 bytes would make the loop spin.
        if (got == 0)
            break;
        received += got;
    }
    return received;
}

int TOLV_ADFPGA_closeSsc(DigitizerBoard* board)
{
    closeHandle(board);
    board->zr_ssc_state = TOLV_SSC_CLOSED;
    return 0;
}

int TOLV_ADFPGA_cancelSsc(DigitizerBoard* board)
{
    // The state goes first: a receiver coming back from its read then finds the transfer cancelled
    // and starts no further read.
    board->zr_ssc_state = TOLV_SSC_CANCELLED;
    std::lock_guard<std::mutex> lock(sscHandleMutex);
    int fd = board->sscHandle.load();
    if (fd > 0)
        rt_dev_ioctl(fd, int(TOLV_SSC_IOC_CANCEL), nullptr);
    return 0;
}

void TOLV_ADFPGA_logFpga(const char* format, ...)
{
    char line[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (FILE* f = fopen(tolv_path(TOLV_PATH_FPGA_LOG), "a")) {
        fputs(line, f);
        fclose(f);
    }
    printd("%s", line);
}

// ---------------------------------------------------------------- status

namespace {
std::atomic<TolvStatusChange> statusSetOp{nullptr};
std::atomic<TolvStatusChange> statusClearOp{nullptr};
std::atomic<TolvStatusRead> statusReadOp{nullptr};
}  // namespace

void TOLV_ADFPGA_setStatusRegisterOps(TolvStatusChange set, TolvStatusChange clear, TolvStatusRead condition)
{
    statusSetOp.store(set);
    statusClearOp.store(clear);
    statusReadOp.store(condition);
}

uint16_t TOLV_ADFPGA_statusCondition(DigitizerBoard* board)
{
    // A copy of the pointer is tested and called, so rebinding in between cannot turn it into
    // null. With no reader or no register the condition reads 0.
    TolvStatusRead read = statusReadOp.load();
    return read && board->statusRegister ? read(board->statusRegister) : 0;
}

void TOLV_ADFPGA_statusSet(DigitizerBoard* board, uint16_t bits)
{
    TolvStatusChange set = statusSetOp.load();
    if (set && board->statusRegister)
        set(board->statusRegister, bits);
}

void TOLV_ADFPGA_statusClear(DigitizerBoard* board, uint16_t bits)
{
    TolvStatusChange clear = statusClearOp.load();
    if (clear && board->statusRegister)
        clear(board->statusRegister, bits);
}

// ---------------------------------------------------------------- task

int TOLV_ADFPGA_guardTask(DigitizerBoard* board)
{
    // taskRunning alone is not enough to refuse: it stays 1 for a finished task that nobody has
    // joined.
    if (!board->taskRunning.load())
        return 0;
    pthread_mutex_lock(&board->completionMutex);
    bool running = !board->transferComplete;
    pthread_mutex_unlock(&board->completionMutex);
    return running ? kErrSettings : 0;
}

void TOLV_ADFPGA_setThreadCreate(TolvThreadCreate create)
{
    threadCreate = create;
}

// Must run before the other task functions. transferComplete starts at 1, so a timed join with no
// task returns at once.
void TOLV_ADFPGA_initTransferTask(DigitizerBoard* board)
{
    pthread_mutex_init(&board->joinMutex, nullptr);
    pthread_mutex_init(&board->completionMutex, nullptr);
    pthread_cond_init(&board->completionCond, nullptr);
    board->taskRunning = 0;
    board->cancel = 0;
    board->transferComplete = 1;
}

int TOLV_ADFPGA_startTransferTask(DigitizerBoard* board, TolvTransferTaskEntry entry)
{
    // The join and the new claim under one lock: no other join sees a
    // task claimed before its thread exists.
    pthread_mutex_lock(&board->joinMutex);
    joinLocked(board);
    board->taskRunning = 1;
    pthread_mutex_lock(&board->completionMutex);
    // Reset before the thread exists: a short task can reach TOLV_ADFPGA_exitTransferTask before
    // create returns, and a later reset would wipe its result.
    board->taskResult = 0;
    board->transferComplete = 0;
    pthread_mutex_unlock(&board->completionMutex);

    TolvThreadCreate create = threadCreate.load();
    if (!create)
        create = zrstuffPthreadCreate;
    int rc = create(&board->thread, entry, board, TOLV_ADFPGA_TASK_STACK);
    if (rc != 0) {
        // No thread: a finished task with the failure, so joins return at once.
        board->taskRunning = 0;
        pthread_mutex_lock(&board->completionMutex);
        board->taskResult = kErrSpi;
        board->transferComplete = 1;
        pthread_cond_broadcast(&board->completionCond);
        pthread_mutex_unlock(&board->completionMutex);
        pthread_mutex_unlock(&board->joinMutex);
        return kErrSpi;
    }
    pthread_mutex_unlock(&board->joinMutex);
    return 0;
}

// Publishes the result but does not end the thread, so a join still waits for the entry function
// to return. Broadcasting before setting the flag loses nothing, as waiters need the mutex to go
// on.
int TOLV_ADFPGA_exitTransferTask(DigitizerBoard* board, int result)
{
    pthread_mutex_lock(&board->completionMutex);
    board->taskResult = result;
    pthread_cond_broadcast(&board->completionCond);
    board->transferComplete = 1;
    pthread_mutex_unlock(&board->completionMutex);
    return 0;
}

// Joining again without a new start returns the last result at once. The task must not call this
// itself, since it would join its own thread.
int TOLV_ADFPGA_joinTransferTask(DigitizerBoard* board, int* result)
{
    pthread_mutex_lock(&board->joinMutex);
    joinLocked(board);
    pthread_mutex_unlock(&board->joinMutex);
    if (result) {
        pthread_mutex_lock(&board->completionMutex);
        *result = board->taskResult;
        pthread_mutex_unlock(&board->completionMutex);
    }
    return 0;
}

int TOLV_ADFPGA_joinTransferTask_timeout(DigitizerBoard* board, int* result, uint64_t timeoutUs)
{
    pthread_mutex_lock(&board->completionMutex);
    if (!board->transferComplete) {
        struct timespec deadline = platform_deadlineAfterUs(timeoutUs);
        // A wake-up is no completion: wait again until the flag or the deadline.
        while (!board->transferComplete) {
            // The flag is tested again because the task may finish just as the time runs out,
            // which counts as completed. On a real time-out *result is untouched and the task
            // keeps running.
            if (platform_condTimedWait(&board->completionCond, &board->completionMutex, &deadline) == ETIMEDOUT &&
                !board->transferComplete) {
                pthread_mutex_unlock(&board->completionMutex);
                return kErrTimeout;
            }
        }
    }
    pthread_mutex_unlock(&board->completionMutex);
    return TOLV_ADFPGA_joinTransferTask(board, result);
}

int TOLV_ADFPGA_cancelTransferTask(DigitizerBoard* board)
{
    // The flag must stay set until the join returns, or the old task could miss it and go on
    // receiving. It is then cleared for the next task.
    board->cancel = 1;
    TOLV_ADFPGA_cancelSsc(board);
    TOLV_ADFPGA_joinTransferTask(board, nullptr);
    board->cancel = 0;
    return 0;
}
