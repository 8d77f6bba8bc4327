#include "remote/links/zrconsole.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "core/console_input.h"
#include "core/zrstuff.h"
#include "remote/scpi/scpi_link.h"

namespace {
FILE* output = nullptr;  // NULL: standard output
constexpr uint32_t FULL_BUFFER_WAIT_US = 100000;
constexpr int READ_CHUNK = 1024;

// A parser waits for input: a console thread waiting for its unit wakes
// and reads for it.
void wakeConsole(void* context)
{
    auto* link = static_cast<ScpiLink*>(context);
    pthread_mutex_lock(&link->handleMutex);
    pthread_cond_broadcast(&link->handledCond);
    pthread_mutex_unlock(&link->handleMutex);
}

// One read of the console's input into the seam, at most max bytes:
// the byte count, 0 at the end of the input, -1 for an error.
int readInput(int max)
{
    char bytes[READ_CHUNK];
    max = std::min({max, READ_CHUNK, console_input_space()});
    if (max <= 0)
        return -1;
    ssize_t n = read(console_input_fd(), bytes, size_t(max));
    if (n > 0)
        console_input_put(bytes, int(n));
    return int(n);
}

// What no parser holds goes to the link; the bytes moved.
int moveToLink(ScpiLink* link)
{
    char* dst;
    int room = zrcommOpenCmd(link, &dst);
    int n = console_input_takeForLink(dst, room);
    zrcommCloseCmd(link, n);
    return n;
}

int roomOf(ScpiLink* link)
{
    char* dst;
    int room = zrcommOpenCmd(link, &dst);
    zrcommCloseCmd(link, 0);
    return room;
}

// Waits until the executor has handled the link, reading for a parser that
// waits for input meanwhile (one its own unit started, or another link's):
// the console stays the only reader of its input. False when the input
// ended.
bool waitHandledReading(ScpiLink* link)
{
    bool open = true;
    pthread_mutex_lock(&link->handleMutex);
    for (;;) {
        while (link->handleRequest && !(open && console_input_wantsInput()))
            pthread_cond_wait(&link->handledCond, &link->handleMutex);
        if (!link->handleRequest)
            break;
        pthread_mutex_unlock(&link->handleMutex);
        int n = readInput(READ_CHUNK);
        if (n == 0) {
            open = false;
            console_input_end();
        }
        pthread_mutex_lock(&link->handleMutex);
    }
    pthread_mutex_unlock(&link->handleMutex);
    return open;
}
}  // namespace

void zrconsole_setStreams(int fd, FILE* out)
{
    console_input_reset();
    console_input_setFd(fd);
    output = out;
}

int Zrconsole_handle(ScpiLink* link)
{
    console_input_attachReader(wakeConsole, link);
    bool open = true;
    // Text typed ahead of a parser's exit command is the link's first.
    if (moveToLink(link) == 0) {
        int room = roomOf(link);
        if (room > 0) {
            int n = readInput(room);
            if (n == 0) {
                console_input_end();
                return -1;  // end of input: a 0-byte read with room
            }
            moveToLink(link);
        } else {
            // No room: a 0-byte read would look like the end of input. Let
            // the executor make room first.
            scpi_link_doHandle(link);
            zrstuff_delay_us(FULL_BUFFER_WAIT_US);
        }
    }
    FILE* out = output ? output : stdout;
    int taken = 0;
    int more;
    do {
        scpi_link_doHandle(link);
        open = waitHandledReading(link) && open;
        taken = zrcommWriteAnsTo(link, out, &more);
    } while (more);
    return open ? taken : -1;
}
