#include "core/console_input.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace {

struct ConsoleInput {
    std::mutex mutex;
    std::condition_variable changed;
    int fd = STDIN_FILENO;
    bool claimed = false;
    bool waiting = false;  // the parser waits for the console to read
    bool ended = false;    // the input ended during this claim
    bool readerAttached = false;
    void (*wake)(void*) = nullptr;
    void* wakeContext = nullptr;
    char kept[CONSOLE_INPUT_CAPACITY];
    int length = 0;
};
ConsoleInput input;

using Lock = std::unique_lock<std::mutex>;

// Bytes of the next line that a buffer of size holds: up to the newline, or
// size - 1 of a longer line; 0 while neither is there.
int lineLength(int size)
{
    const int limit = std::min(input.length, size - 1);
    const void* newline = memchr(input.kept, '\n', size_t(limit));
    if (newline)
        return int(static_cast<const char*>(newline) - input.kept) + 1;
    return input.length >= size - 1 ? size - 1 : 0;
}

int takeKept(char* dst, int n)
{
    memcpy(dst, input.kept, size_t(n));
    input.length -= n;
    memmove(input.kept, input.kept + n, size_t(input.length));
    return n;
}

void keep(const char* bytes, int n)
{
    n = std::min(n, CONSOLE_INPUT_CAPACITY - input.length);
    if (n <= 0)
        return;
    memcpy(input.kept + input.length, bytes, size_t(n));
    input.length += n;
}

// One read of the descriptor (the lock let go meanwhile) into what is
// kept; nothing read, or a failure, is the end of the input.
void readDescriptor(std::unique_lock<std::mutex>& lock)
{
    const int fd = input.fd;
    const int room = CONSOLE_INPUT_CAPACITY - input.length;
    char bytes[CONSOLE_INPUT_CAPACITY];
    lock.unlock();
    ssize_t got;
    do {
        got = read(fd, bytes, size_t(room));
    } while (got < 0 && errno == EINTR);
    lock.lock();
    if (got <= 0)
        input.ended = true;
    else
        keep(bytes, int(got));
}

}  // namespace

void console_input_claim(void)
{
    Lock lock(input.mutex);
    input.claimed = true;
    input.waiting = false;
    input.ended = false;
}

void console_input_release(void)
{
    Lock lock(input.mutex);
    input.claimed = false;
    input.waiting = false;
}

int console_input_readLine(char* line, int size)
{
    if (size < 2)
        return -1;
    size = std::min(size, CONSOLE_INPUT_CAPACITY + 1);
    Lock lock(input.mutex);
    for (;;) {
        int n = lineLength(size);
        if (n == 0 && input.ended)
            n = input.length;  // a last line without its newline
        if (n > 0) {
            takeKept(line, n);
            line[n] = '\0';
            return n;
        }
        if (input.ended)
            return -1;
        if (input.readerAttached) {
            // The console thread reads for us; it may be waiting for its
            // own unit (the one that runs this parser), so wake it.
            input.waiting = true;
            void (*wake)(void*) = input.wake;
            void* context = input.wakeContext;
            lock.unlock();
            if (wake)
                wake(context);
            lock.lock();
            input.changed.wait(lock, [] { return !input.waiting || input.ended || !input.readerAttached; });
            input.waiting = false;
            continue;
        }
        // No console thread: the descriptor is ours to read.
        readDescriptor(lock);
    }
}

bool console_input_lineWaiting(void)
{
    Lock lock(input.mutex);
    auto waiting = [] { return input.ended || memchr(input.kept, '\n', size_t(input.length)) != nullptr; };
    if (waiting())
        return true;
    if (input.readerAttached) {
        // The console thread reads when a parser asks for input.
        input.waiting = true;
        void (*wake)(void*) = input.wake;
        void* context = input.wakeContext;
        lock.unlock();
        if (wake)
            wake(context);
        return false;
    }
    struct pollfd p = {input.fd, POLLIN, 0};
    if (input.length >= CONSOLE_INPUT_CAPACITY || poll(&p, 1, 0) <= 0)
        return false;
    readDescriptor(lock);
    return waiting();
}

void console_input_setFd(int fd)
{
    Lock lock(input.mutex);
    input.fd = fd;
}

int console_input_fd(void)
{
    Lock lock(input.mutex);
    return input.fd;
}

void console_input_attachReader(void (*wake)(void*), void* context)
{
    Lock lock(input.mutex);
    input.readerAttached = true;
    input.wake = wake;
    input.wakeContext = context;
}

int console_input_space(void)
{
    Lock lock(input.mutex);
    return CONSOLE_INPUT_CAPACITY - input.length;
}

void console_input_put(const char* bytes, int n)
{
    {
        Lock lock(input.mutex);
        keep(bytes, n);
        input.waiting = false;
    }
    input.changed.notify_all();
}

int console_input_takeForLink(char* dst, int room)
{
    Lock lock(input.mutex);
    if (input.claimed || room <= 0)
        return 0;
    return takeKept(dst, std::min(room, input.length));
}

bool console_input_wantsInput(void)
{
    Lock lock(input.mutex);
    return input.claimed && input.waiting && input.readerAttached && !input.ended;
}

void console_input_end(void)
{
    {
        Lock lock(input.mutex);
        input.readerAttached = false;
        input.wake = nullptr;
        input.wakeContext = nullptr;
        input.ended = true;
    }
    input.changed.notify_all();
}

void console_input_reset(void)
{
    Lock lock(input.mutex);
    input.fd = STDIN_FILENO;
    input.claimed = false;
    input.waiting = false;
    input.ended = false;
    input.readerAttached = false;
    input.wake = nullptr;
    input.wakeContext = nullptr;
    input.length = 0;
}
