/*
 * Provides process-wide services: time and delays, postponed work, child processes, memory
 * figures, threads, events and small helpers. Times come from one nanosecond clock, and delays are
 * turned into absolute deadlines before the sleep starts. Shell commands share one locked command
 * buffer and child stack; the file-system scripts and the user-memory operations run through that
 * same path. Postponed calls wait in a two-slot table until a tick or an immediate flush runs
 * them. That table, the tic time and the kept random value have no lock, so they expect one caller
 * at a time.
 */
#include "core/zrstuff.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "core/zrdebug.h"
#include "platform/clock.h"
#include "platform/cond_wait.h"
#include "platform/instrument_paths.h"
#include "platform/rt_native.h"
#include "platform/shell.h"
#include "platform/threads.h"

// ---------------------------------------------------------------- time base

ZrAbsTime zr_abstime(void)
{
    return rt_timer_read();
}

uint64_t zr_abstime_us(void)
{
    return uint64_t(zr_abstime()) / 1000u;
}

uint64_t zr_abstime_ms(void)
{
    return uint64_t(zr_abstime()) / 1000000u;
}

double zr_abstime2zr_time(ZrAbsTime t)
{
    return double(t) * 1e-9;
}

// Sets the deadline us microseconds ahead and returns the clock reading it was based on. The
// multiplication is done in 64 bits, so the full uint32_t range fits.
ZrAbsTime zr_abstime_setnew(ZrAbsTime* t, uint32_t us)
{
    ZrAbsTime now = zr_abstime();
    *t = now + ZrAbsTime(us) * 1000;
    return now;
}

ZrAbsTime zr_abstime_setmin(ZrAbsTime* t, uint32_t us)
{
    ZrAbsTime now = zr_abstime();
    ZrAbsTime candidate = now + ZrAbsTime(us) * 1000;
    // The deadline only moves later: with *t already 500 us ahead, a request for 200 us leaves it
    // alone and one for 800 us replaces it.
    if (candidate > *t)
        *t = candidate;
    return now;
}

int zr_abstime_waitTaskBody(const ZrAbsTime* t)
{
    return rt_task_sleep_until(*t);
}

int zr_abstime_wait(const ZrAbsTime* t)
{
    int rc = rt_task_sleep_until(*t);
    // Results other than -1 come from the real-time sleep and go straight to the caller; -1
    // selects the fallback below.
    if (rc != -1)
        return rc;
    // Not a real-time task: sleep with nanosleep until the clock has
    // reached t, resuming an interrupted sleep with what is left.
    ZrAbsTime now = zr_abstime();
    // The clock decides when the wait is over, so a sleep that ends early or fails just leads to
    // another round. A deadline already past returns at once.
    while (now < *t) {
        ZrAbsTime left = *t - now;
        // Splits the rest into whole seconds and nanoseconds: 1500000000 ns becomes 1 s and
        // 500000000 ns, since tv_nsec must stay below one second.
        struct timespec request = {time_t(left / 1000000000), long(left % 1000000000)};
        struct timespec remain;
        while (platform_nanosleep(&request, &remain) != 0 && errno == EINTR)
            request = remain;
        now = zr_abstime();
    }
    return 0;
}

void zrstuff_delay_us(uint32_t us)
{
    ZrAbsTime t;
    zr_abstime_setnew(&t, us);
    zr_abstime_wait(&t);
}

namespace {
// Atomic because the hook may be installed while another thread is asking for a delay.
std::atomic<ZrSpiCaptureOffer> spiCaptureOffer{nullptr};
}

void zrstuff_setSpiCaptureOffer(ZrSpiCaptureOffer offer)
{
    spiCaptureOffer.store(offer);
}

int zrstuff_delay_us_spi(uint32_t us)
{
    // A zero delay is neither offered to the capture nor slept.
    if (us == 0)
        return 0;
    ZrSpiCaptureOffer offer = spiCaptureOffer.load();
    if (offer) {
        // The delay travels in the hook's mode argument, with length 0 and no data. A non-zero
        // answer is returned as it is and the sleep is skipped.
        int taken = offer(0x103, 0, us, nullptr);
        if (taken)
            return taken;
    }
    zrstuff_delay_us(us);
    return 0;
}

// One start time for the whole process: a second zr_tic() before the matching zr_toc() restarts
// the measurement for both users.
uint64_t zr_tic_time = 0;

uint64_t zr_tic(void)
{
    zr_tic_time = zr_abstime_us();
    return zr_tic_time;
}

uint64_t zr_toc(void)
{
    return zr_abstime_us() - zr_tic_time;
}

uint64_t zr_toc_tic(void)
{
    // One clock reading both ends this interval and starts the next, so successive intervals join
    // without a gap.
    uint64_t now = zr_abstime_us();
    uint64_t elapsed = now - zr_tic_time;
    zr_tic_time = now;
    return elapsed;
}

// ----------------------------------------------------------- deferred calls

DeferredCall deferredCalls[2] = {};

int zrstuff_deferredCall(DeferredFunction function, void* argument, uint32_t us)
{
    // Without a delay the function runs right here, in the caller's thread, and takes no slot.
    if (us == 0) {
        function(argument);
        return 0;
    }
    for (DeferredCall& slot : deferredCalls) {
        // A null function marks a free slot, so a null function cannot be queued.
        if (!slot.function) {
            slot = {function, argument, us};
            return 0;
        }
        if (slot.function == function && slot.argument == argument)
            return 0;  // already queued: the remaining delay stays
    }
    printd("zrstuff_deferredCall(): can't queue deferred call, returning ZR_E_OUT_OF_MEMORY\n");
    return -321;
}

void zrstuff_serveDeferredCalls(uint32_t ms)
{
    uint32_t step = ms * 1000u;
    for (DeferredCall& slot : deferredCalls) {
        if (!slot.function)
            continue;
        // A delay of 600000 us on a 250 ms tick falls to 350000, then to 100000, and runs on the
        // third tick. One of exactly 250000 us falls to 0 first and runs on the second.
        if (slot.us < step) {
            DeferredCall call = slot;
            // The slot is emptied before the call, so the function may queue itself again without
            // its new entry being wiped afterwards.
            slot = {nullptr, nullptr, 0};
            call.function(call.argument);
        } else {
            slot.us -= step;
        }
    }
}

// Runs what is queued without regard to the remaining delay, in slot order, emptying each slot
// before its call as the tick does.
void zrstuff_executeDeferredCallsImmediately(void)
{
    for (DeferredCall& slot : deferredCalls) {
        if (slot.function) {
            DeferredCall call = slot;
            slot = {nullptr, nullptr, 0};
            call.function(call.argument);
        }
    }
}

// ------------------------------------------------------------ shell command

namespace {
constexpr size_t kCommandSize = 512;
constexpr size_t kStackSize = 4800;
char command_s[kCommandSize];
alignas(16) unsigned char stack_s[kStackSize];
// One command buffer and one child stack: callers from the executor, the
// watcher and other threads take turns.
std::mutex systemMutex;
// The longest command the buffer takes.
constexpr size_t kCommandLimit = 510;

void printRefused(const char* command)
{
    printd("zrstuffSystem() error: refused \"%s\" (no stand-in of the tool in the instrument root)\n", command);
}
}  // namespace

// High-water mark in bytes of the child stack over the zrstuffSystem() calls so far, updated under
// systemMutex.
int sused_max = 0;

int zrstuffSystemChild(const char* command)
{
    // execl comes back only when it failed, so the line after it is reached only then. _exit skips
    // the exit handlers and stdio flushing that the child would otherwise repeat for its parent.
    execl(tolv_path(TOLV_PATH_SHELL), "sh", "-c", command, static_cast<char*>(nullptr));
    // A child that could not exec must not report success.
    _exit(127);
}

// Applies the same null and length limits as zrstuffSystem(), but needs no lock because it leaves
// the shared buffers alone.
int zrstuffSystemCheck(const char* command)
{
    if (!command || strlen(command) > kCommandLimit)
        return -200;
    int status = platform_shell_check(command);
    if (status == -200)
        printRefused(command);
    return status;
}

int zrstuffSystem(const char* command)
{
    if (!command)
        return -200;
    if (strlen(command) > kCommandLimit) {
        printd("zrstuffSystem() error: command too long\n");
        return -200;
    }
    // Held until the child's status is in and the stack has been measured. The mutex is not
    // recursive, so code that holds it must not call back into this function.
    std::lock_guard<std::mutex> lock(systemMutex);
    memset(command_s, 0xAA, sizeof command_s);
    // Paints the stack with a known pattern so that the scan after the run can tell which bytes
    // were written.
    memset(stack_s, 0xAA, sizeof stack_s);
    // Fits because the length was checked above: 510 characters and the terminator take 511 of the
    // 512 bytes.
    strcpy(command_s, command);

    int status = platform_shell_run(command_s, stack_s, sizeof stack_s);
    if (status == -200)
        printRefused(command);

    // A downward-growing stack leaves its low end untouched, so the leading run of pattern bytes
    // is the unused part. With 3000 of the 4800 bytes still painted, 1800 were used.
    size_t untouched = 0;
    while (untouched < sizeof stack_s && stack_s[untouched] == 0xAA)
        untouched++;
    int used = int(sizeof stack_s - untouched);
    if (used > sused_max)
        sused_max = used;
    return status;
}

int zrstuffRunArgv(const char* const argv[])
{
    // Only an absolute program path is accepted; no search through PATH takes place.
    if (!argv || !argv[0] || argv[0][0] != '/')
        return -1;
    char program[4096];
    if (tolv_resolvePath(argv[0], program, sizeof program) != 0)
        return -1;
    const char* args[64];
    size_t n = 0;
    // The resolved path, not the caller's spelling, becomes the program's own argv[0].
    args[n++] = program;
    for (const char* const* a = argv + 1; *a; a++) {
        // Keeps one entry back for the closing null: 64 entries hold the program, at most 62
        // arguments and the null. A longer vector is refused rather than cut short.
        if (n + 1 >= sizeof args / sizeof args[0])
            return -1;
        args[n++] = *a;
    }
    args[n] = nullptr;
    // The same lock as for shell commands, so children started by the two functions run one after
    // the other.
    std::lock_guard<std::mutex> lock(systemMutex);
    int status = platform_run_argv(args);
    if (status == -200)
        printd("zrstuffRunArgv() error: refused \"%s\" (no stand-in of the tool in the instrument root)\n", program);
    return status;
}

// ------------------------------------------------------ file-system scripts

namespace {
int run_script(TolvPathId script, const char* banner)
{
    const char* path = tolv_path(script);
    int rc = access(path, X_OK);
    // Without an executable script, access()'s -1 is returned and no banner is printed. Otherwise
    // the result is the status from zrstuffSystem().
    if (rc != 0)
        return rc;
    printd("\n");
    printd("#######################################################################\n");
    printd("%s", banner);
    printd("#######################################################################\n");
    printd("\n");
    return zrstuffSystem(path);
}
}  // namespace

int zrstuffWriteZr(void)
{
    return run_script(TOLV_PATH_BIN_WRITE_ZR,
                      "# zrstuffWriteZr(): Velmora file system is now writeable (vulnerable) #\n");
}

int zrstuffProtectZr(void)
{
    return run_script(TOLV_PATH_BIN_PROTECT_ZR,
                      "# zrstuffProtectZr(): Velmora file system is now read-only (safe)     #\n");
}

int zrstuffWriteRoot(void)
{
    return run_script(TOLV_PATH_BIN_WRITE_ROOT,
                      "# zrstuffWriteRoot(): Root file system is now writeable (vulnerable)  #\n");
}

int zrstuffProtectRoot(void)
{
    return run_script(TOLV_PATH_BIN_PROTECT_ROOT,
                      "# zrstuffProtectRoot(): Root file system is now read-only (safe)      #\n");
}

void zrstuffWriteStorage(void)
{
    run_script(TOLV_PATH_BIN_WRITE_STORAGE,
               "# zrstuffWriteStorage(): Velmora storage file system is now writeable #\n");
}

void zrstuffProtectStorage(void)
{
    run_script(TOLV_PATH_BIN_PROTECT_STORAGE,
               "# zrstuffProtectStorage(): Velmora storage file system is now unmounted #\n");
}

void zrstuffReadStorage(void)
{
    run_script(TOLV_PATH_BIN_READ_STORAGE,
               "# zrstuffReadStorage(): Velmora storage file system is now readable   #\n");
}

namespace {
// Compares the leading characters with the logical prefix, not the resolved one. A null path
// matches nothing.
bool starts_with_logical(const char* path, TolvPathId prefix)
{
    const char* p = tolv_logicalPath(prefix);
    return path && strncmp(path, p, strlen(p)) == 0;
}
}  // namespace

int zrstuffIsTempFile(const char* path)
{
    return starts_with_logical(path, TOLV_PATH_MEDIA_RAM) || starts_with_logical(path, TOLV_PATH_VELMORA_TEMP);
}

int zrstuffIsZrFile(const char* path)
{
    // The temporary prefixes win: a path that matches both kinds counts as temporary, not as a
    // Velmora file.
    return starts_with_logical(path, TOLV_PATH_VELMORA) && !zrstuffIsTempFile(path);
}

int zrstuffIsStorageFile(const char* path)
{
    return starts_with_logical(path, TOLV_PATH_STORAGE);
}

int zrstuffIsRootFile(const char* path)
{
    // Whatever the other three predicates turn down belongs here, a null path included.
    return !zrstuffIsTempFile(path) && !zrstuffIsZrFile(path) && !zrstuffIsStorageFile(path);
}

// -------------------------------------------------------------- user memory

int zrstuff_getUserMemoryStats(uint64_t* freeBytes, uint64_t* usedBytes)
{
    // Each figure is produced by a shell command that writes to the same scratch file, which is
    // then read back. An output is written only when its number could be read, so callers preset
    // both; a -200 from the second half can follow a valid *usedBytes.
    const char* stats = tolv_path(TOLV_PATH_USER_MEMORY_STATS);
    char command[512];

    snprintf(command, sizeof command, "du -s %s > %s", tolv_path(TOLV_PATH_VELMORA_CUST), stats);
    zrstuffSystem(command);
    FILE* f = fopen(stats, "r");
    if (!f)
        return -200;
    unsigned long long kib = 0;
    // du's figure is taken as KiB: 12 is stored as 12288 bytes.
    if (fscanf(f, "%llu", &kib) == 1 && usedBytes)
        *usedBytes = uint64_t(kib) * 1024u;
    fclose(f);

    snprintf(command, sizeof command, "df -k -B 1 %s > %s", tolv_path(TOLV_PATH_VELMORA), stats);
    zrstuffSystem(command);
    f = fopen(stats, "r");
    if (!f)
        return -200;
    // The scan drops df's heading line and three columns and keeps the fourth, the available
    // space. Option -B 1 makes that bytes already, hence no scaling here.
    unsigned long long available = 0;
    // df separates its columns with blanks; scanf's white space takes tabs too.
    if (fscanf(f, "%*[^\n]\n%*s\t%*s\t%*s\t%llu", &available) == 1 && freeBytes)
        *freeBytes = uint64_t(available);
    fclose(f);
    return 0;
}

void zrstuff_deleteUserMemory(void)
{
    // The order matters: the file system must be writeable before the removal and the mkdir calls,
    // and is protected again last. No step's result is checked, so the protection is reached even
    // after a failure.
    zrstuffWriteZr();
    char command[512];
    snprintf(command, sizeof command, "rm -rf %s", tolv_path(TOLV_PATH_VELMORA_CUST));
    zrstuffSystem(command);
    mkdir(tolv_path(TOLV_PATH_VELMORA_CUST_DIR), 0755);
    mkdir(tolv_path(TOLV_PATH_VELMORA_CUST_LIST), 0755);
    mkdir(tolv_path(TOLV_PATH_VELMORA_CUST_FLATNESS), 0755);
    zrstuffProtectZr();
}

void zrstuffTTYMessage(const char* text)
{
    FILE* f = fopen(tolv_path(TOLV_PATH_SERIAL_CONSOLE), "w");
    if (!f)
        return;
    fprintf(f, "%s\n", text);
    fclose(f);
}

void zrstuff_printMemoryUsage(uint64_t* virtualSize, uint64_t* lockedKiB)
{
    // Either pointer may be null to skip that figure. A value that cannot be read leaves the
    // caller's variable unchanged.
    if (virtualSize) {
        FILE* f = fopen(tolv_path(TOLV_PATH_PROC_SELF_STAT), "r");
        if (f) {
            // Field 2 is the command name in parentheses and may hold blanks;
            // count the fields from behind its closing parenthesis.
            char line[2048];
            if (fgets(line, sizeof line, f)) {
                // The last parenthesis is searched for because the command name may itself contain
                // one.
                const char* p = strrchr(line, ')');
                unsigned long long vsize = 0;
                // The twenty suppressed conversions skip fields 3 to 22, so the one that is stored
                // is field 23, the virtual size in bytes.
                if (p && sscanf(p + 1,
                                " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %*u"
                                " %llu",
                                &vsize) == 1)
                    *virtualSize = uint64_t(vsize);
            }
            fclose(f);
        }
    }
    if (lockedKiB) {
        FILE* f = fopen(tolv_path(TOLV_PATH_PROC_MEMINFO), "r");
        if (f) {
            char line[256];
            while (fgets(line, sizeof line, f)) {
                unsigned long long kib;
                if (sscanf(line, "Mlocked: %llu", &kib) == 1) {
                    *lockedKiB = uint64_t(kib);
                    break;
                }
            }
            fclose(f);
        }
    }
}

// ------------------------------------------------------------------ threads

int zrstuffPthreadCreate(pthread_t* thread, void* (*body)(void*), void* argument, size_t stackSize)
{
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) {
        printd("zrstuffPthreadCreate() error: init attr failed (%d)\n", rc);
        return -200;
    }
    // A refused size is only logged; the thread is then created with the size the attributes
    // already had.
    rc = pthread_attr_setstacksize(&attr, platform_threadStackSize(stackSize));
    if (rc != 0)
        printd("zrstuffPthreadCreate() error: set stacksize failed (%d)\n", rc);
    // Kept apart from rc, which the attribute clean-up overwrites before the final return.
    int created = pthread_create(thread, &attr, body, argument);
    if (created != 0)
        printd("zrstuffPthreadCreate() error: create thread failed (%d)\n", created);
    rc = pthread_attr_destroy(&attr);
    if (rc != 0) {
        printd("zrstuffPthreadCreate() error: destroy attr failed (%d)\n", rc);
        return -200;
    }
    // A thread that was never created must not look like one that runs.
    return created != 0 ? -200 : 0;
}

// ----------------------------------------------------------- random numbers

int zrstuff_getRandomNumber(int lo, int hi)
{
    // Computed in 64 bits because the span over the whole int range is 2^32.
    int64_t span = int64_t(hi) - int64_t(lo) + 1;
    // Scales rand(), taken as 0 to 2^31 - 1, onto the span. For 1 to 6, rand() = 2^30 gives 6 *
    // 2^30 >> 31 = 3 and so 4; the largest rand() gives 6.
    return lo + int((span * int64_t(rand())) >> 31);
}

// Marsaglia's polar method: each round yields two independent normal values, one returned now and
// one kept for the next call. The kept value is stored unscaled, so the next call's own mean and
// sigma apply to it.
float zrstuff_randn(float mean, float sigma)
{
    static int haveKept = 0;
    static float kept = 0.0f;
    if (haveKept) {
        haveKept = 0;
        return mean + sigma * kept;
    }
    float u, v;
    double s;
    do {
        // The factor is 2^-31, which brings rand() to 0..1 and the whole expression to -1..1.
        u = 2.0f * float(rand()) * 4.656612873077392578125e-10f - 1.0f;
        v = 2.0f * float(rand()) * 4.656612873077392578125e-10f - 1.0f;
        // Points outside the unit circle are drawn again; s == 0 must go too, as the logarithm and
        // the division below would fail on it.
        s = double(u) * double(u) + double(v) * double(v);
    } while (s >= 1.0 || s == 0.0);
    double f = sqrt(-2.0 * log(s) / s);
    kept = float(v * f);
    haveKept = 1;
    return mean + sigma * float(u * f);
}

// ------------------------------------------------------------------- events

void zr_event_init(ZrEvent* event)
{
    event->flag = 0;
    pthread_mutex_init(&event->mutex, nullptr);
    pthread_cond_init(&event->cond, nullptr);
}

void zr_event_signal(ZrEvent* event)
{
    // The flag is set under the mutex, so a signal sent before anyone waits is remembered. Several
    // signals before one wait count as one.
    pthread_mutex_lock(&event->mutex);
    event->flag = 1;
    pthread_cond_signal(&event->cond);
    pthread_mutex_unlock(&event->mutex);
}

void zr_event_wait(ZrEvent* event)
{
    pthread_mutex_lock(&event->mutex);
    // The loop guards against spurious wake-ups. Clearing the flag afterwards uses the signal up,
    // so one signal releases one waiter.
    while (event->flag == 0)
        pthread_cond_wait(&event->cond, &event->mutex);
    event->flag = 0;
    pthread_mutex_unlock(&event->mutex);
}

int zr_event_waitTimed(ZrEvent* event, uint64_t us)
{
    // An absolute deadline fixed once, so repeated wake-ups do not lengthen the wait.
    struct timespec deadline = platform_deadlineAfterUs(us);
    pthread_mutex_lock(&event->mutex);
    while (event->flag == 0) {
        // The flag is looked at again after a timeout: a signal that came in at the last moment
        // still counts as success.
        if (platform_condTimedWait(&event->cond, &event->mutex, &deadline) == ETIMEDOUT && event->flag == 0) {
            pthread_mutex_unlock(&event->mutex);
            return -1;
        }
    }
    event->flag = 0;
    pthread_mutex_unlock(&event->mutex);
    return 0;
}

// No thread may still be waiting on the event, and it needs zr_event_init() before it is used
// again.
void zr_event_release(ZrEvent* event)
{
    pthread_cond_destroy(&event->cond);
    pthread_mutex_destroy(&event->mutex);
}

// ---------------------------------------------------------- small functions

void setBfU32(uint32_t* word, uint32_t msb, uint32_t lsb, uint32_t value)
{
    // An impossible range leaves the word unchanged, while an msb above 31 is cut to 31.
    if (lsb >= 32 || msb < lsb)
        return;
    if (msb > 31)
        msb = 31;
    uint32_t width = msb - lsb + 1;
    // Shifting a 32-bit value by 32 is undefined, so the full width has its own case. Bits of
    // value beyond the field are dropped: word 0xFFFF, bits 7 to 4, value 0x25 gives 0xFF5F.
    uint32_t mask = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
    *word = (*word & ~(mask << lsb)) | ((value & mask) << lsb);
}

uint32_t getBfU32(uint32_t word, uint32_t msb, uint32_t lsb)
{
    if (lsb >= 32 || msb < lsb)
        return 0;
    if (msb > 31)
        msb = 31;
    uint32_t width = msb - lsb + 1;
    uint32_t mask = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
    // The counterpart of setBfU32(): bits 7 to 4 of 0xFF5F give 5. An impossible range reads as 0.
    return (word >> lsb) & mask;
}

// Writes the most significant bit first, so 5 becomes 00000101. The buffer needs nine bytes,
// including the terminator.
char* uint8ToBin(uint8_t byte, char* buffer)
{
    for (int i = 0; i < 8; i++)
        buffer[i] = (byte & (0x80u >> i)) ? '1' : '0';
    buffer[8] = 0;
    return buffer;
}

int strappend(char** pointer, int* room, const char* format, ...)
{
    if (!pointer || !*pointer || !room || !format)
        return 0;
    va_list ap;
    va_start(ap, format);
    // vsnprintf reports the length of the full text even when it was cut. With room 10, five
    // characters leave room 5; eight more store four and a terminator, and room becomes 0. Later
    // calls then write nothing but still return their length.
    int length = vsnprintf(*pointer, size_t(*room > 0 ? *room : 0), format, ap);
    va_end(ap);
    if (length < 0)
        return length;
    *pointer += length;
    *room = *room > length ? *room - length : 0;
    return length;
}

int strcicmp(const char* a, const char* b)
{
    for (;; a++, b++) {
        // The casts keep characters above 127 from reaching tolower() as negative values, which it
        // does not accept.
        int d = tolower((unsigned char)*a) - tolower((unsigned char)*b);
        if (d != 0 || !*a)
            return d;
    }
}

namespace {
// Compares two items, each ended by the separator.
int compare_items(const char* a, const char* b, char separator)
{
    for (;; a++, b++) {
        // The separator counts as the end of the string, so an item sorts before a longer one that
        // begins with it.
        char ca = *a == separator ? 0 : *a;
        char cb = *b == separator ? 0 : *b;
        if (ca != cb)
            return (unsigned char)ca - (unsigned char)cb;
        if (!ca)
            return 0;
    }
}

size_t item_length(const char* item, char separator)
{
    size_t n = 0;
    while (item[n] && item[n] != separator)
        n++;
    return n;
}
}  // namespace

// Items end at the separator or at the end of the line, which stands for
// the separator appended for the sort; no copy of the line is needed.
int sortCsvLine(char* line, char separator)
{
    // A bubble sort on the text itself: passes over neighbouring items repeat until one makes no
    // swap.
    bool swapped = true;
    while (swapped) {
        swapped = false;
        char* a = line;
        while (*a) {
            size_t la = item_length(a, separator);
            // Items may have at most 48 characters, so they fit tmp. Swaps made before the error
            // stay in the line, with every item still whole.
            if (la >= 49)
                return -321;
            if (!a[la])
                break;  // a is the last item
            char* b = a + la + 1;
            size_t lb = item_length(b, separator);
            if (lb >= 49)
                return -321;
            // Equal items are not swapped; otherwise the passes would never end.
            if (compare_items(a, b, separator) > 0) {
                char tmp[49];
                memcpy(tmp, a, la);
                // memmove, because the two ranges overlap when the second item is more than one
                // character longer than the first. For bb,a the steps write a, the separator and
                // then bb, giving a,bb in the same space.
                memmove(a, b, lb);
                a[lb] = separator;
                memcpy(a + lb + 1, tmp, la);
                swapped = true;
                a += lb + 1;
            } else {
                a = b;
            }
        }
    }
    return 0;
}

double zrstuff_roundInStep(double x, double step)
{
    // Rounds to the nearest multiple of step: 7.3 in steps of 0.5 is 14.6, rounded to 15, which
    // gives 7.5.
    return round(x * (1.0 / step)) / (1.0 / step);
}

int roundResistance(int ohms)
{
    // The allowed values are 538 + n * 244 with n from 0 to 1022, so the result lies between 538
    // and 249906. An input of 1000 gives n = 1.89, rounded to 2, and returns 1026.
    int n = int(round((double(ohms) - 538.0) / 244.0));
    if (n < 0)
        n = 0;
    if (n > 1022)
        n = 1022;
    return 538 + n * 244;
}

int zrstuff_getVojMinimumTiming_us(const int64_t* f, const int64_t* fPrevious)
{
    int64_t step = *f - *fPrevious;
    if (step < 0)
        step = -step;
    // The new frequency alone picks the band; the size of the step, in either direction, then
    // picks the time. Going from 31000000000 to 32000000000 gives 500, and from 18000000000 to
    // 20000000000 gives 30.
    if (*f > 31799999999LL)
        return step < 550000000LL ? 30 : 500;
    return step < 2200000000LL ? 30 : 100;
}
