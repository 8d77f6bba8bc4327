#include "remote/links/zrsocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/zrdebug.h"
#include "core/zrfreq.h"
#include "core/zrfile.h"
#include "core/zrstuff.h"
#include "device/device_config.h"
#include "platform/clock.h"
#include "platform/cond_wait.h"
#include "platform/instrument_paths.h"
#include "platform/netif.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_link.h"

Zrsocket zrsocket;
char currentIpAddress[18] = "0.0.0.0";

namespace {

constexpr int PRIVILEGED_PORT_MAX = 1023;
constexpr int PRIVILEGED_PORT_SHIFT = 2000;
constexpr int PIECE_SIZE = 128;
constexpr int MY_ADDR_ENTRIES = 10;
constexpr uint32_t FULL_BUFFER_WAIT_US = 100000;
constexpr double TIMEOUT_MAX_S = 1000000.0;
constexpr int64_t US_PER_S = 1000000;
constexpr int64_t NS_PER_US = 1000;
// A listen socket that could not be reopened is tried again this often
// while no client is connected.
constexpr int64_t REOPEN_RETRY_US = 1000000;

std::mutex addressMutex;

struct Timeout {
    int seconds;
    int microseconds;
    bool infinite() const { return seconds == ZRSOCKET_INFINITE; }
    bool zero() const { return seconds == 0 && microseconds == 0; }
    int64_t us() const { return int64_t(seconds) * US_PER_S + microseconds; }
};

Timeout readTimeout(Zrsocket* s)
{
    ScpiMutexGuard lock(&s->timeoutMutex);
    return Timeout{s->timeoutSeconds, s->timeoutMicroseconds};
}

void setTimeout(Zrsocket* s, int seconds, int microseconds)
{
    ScpiMutexGuard lock(&s->timeoutMutex);
    s->timeoutSeconds = seconds;
    s->timeoutMicroseconds = microseconds;
}

// select on the platform clock: -1 us waits without limit. On the fake
// clock a limited wait gives the descriptors a short real grace period and
// then moves the clock to the deadline, as the timed condition wait does.
int selectFor(int highest, fd_set* set, int64_t us)
{
    if (us < 0)
        return select(highest + 1, set, nullptr, nullptr, nullptr);
    int64_t real = us;
    bool fake = platform_clock_isFake();
    if (fake && real > PLATFORM_COND_GRACE_NS / NS_PER_US)
        real = PLATFORM_COND_GRACE_NS / NS_PER_US;
    struct timeval tv;
    tv.tv_sec = time_t(real / US_PER_S);
    tv.tv_usec = suseconds_t(real % US_PER_S);
    int n = select(highest + 1, set, nullptr, nullptr, &tv);
    if (n == 0 && fake)
        platform_clock_advance(us * NS_PER_US);
    return n;
}

void addFd(fd_set* set, int fd, int* highest)
{
    if (fd < 0)
        return;
    FD_SET(fd, set);
    if (fd > *highest)
        *highest = fd;
}

void drainPipe(Zrsocket* s)
{
    char bytes[16];
    while (read(s->wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

void setClientOptions(int fd)
{
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

enum class Woken { Ready, TimedOut, Again, Stop, Reset };

// One select of a wait with its common outcomes: a failure waits again
// while clients are connected, the pipe's byte ends the wait on a reset.
Woken waitOnce(Zrsocket* s, fd_set* set, int highest, int64_t us, bool clients)
{
    int n = selectFor(highest, set, us);
    if (n < 0)
        return (errno == EAGAIN || errno == EINTR) && clients ? Woken::Again : Woken::Stop;
    if (n == 0)
        return Woken::TimedOut;
    if (s->wakePipe[0] >= 0 && FD_ISSET(s->wakePipe[0], set)) {
        drainPipe(s);
        if (s->resetFlag)
            return Woken::Reset;
    }
    return Woken::Ready;
}

// accept with the client options; -1 (and the message) on failure.
int acceptClient(Zrsocket* s, const char* failure)
{
    int fd = accept4(s->listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        printd("%s", failure);
        s->resetFlag = 0;
        return -1;
    }
    setClientOptions(fd);
    return fd;
}

// The link holds an unfinished message or a block receive: the client that
// sent it keeps the link until it is done.
bool linkBusy(ScpiLink* link)
{
    ScpiMutexGuard lock(&link->mutex);
    return link->cmdLength > 0 || scpi_exec_receivingBlockData(link);
}

// Passes and answers until nothing more comes, with the slot marked as the
// one whose text runs (the only peer of a dvq transfer).
void serve(Zrsocket* s, ScpiLink* link, int slot)
{
    s->executingSlot = slot;
    int more;
    do {
        scpi_link_doHandle(link);
        scpi_link_waitHandled(link);
        more = Zrsocket_write(s, link, slot);
    } while (more);
    s->executingSlot = -1;
}

void closeClient(Zrsocket* s, int slot)
{
    close(s->clients[slot]);
    s->clients[slot] = -1;
    if (s->connected > 0)
        s->connected--;
}

// A client closed or failed.
void disconnect(Zrsocket* s, ScpiLink* link, int slot, bool multi)
{
    closeClient(s, slot);
    if (!multi || s->holder == slot) {
        dropLink(link);
        s->holder = -1;
    }
    if (!multi || s->connected == 0)
        zrcommEvent(link, ZREV_DISCONNECT_LAN);
    s->resetFlag = 0;
    Zrsocket_openListenSocket(s);
}

// One read from the slot's client into the link and the answers back.
// 0 served, 1 the client is gone.
int readClient(Zrsocket* s, ScpiLink* link, int slot, bool multi)
{
    char* dst;
    int room = zrcommOpenCmd(link, &dst);
    if (room <= 0) {
        // No room: a 0-byte read would look like a disconnect. Let the
        // executor make room first; the bytes wait in the socket.
        zrcommCloseCmd(link, 0);
        scpi_link_doHandle(link);
        zrstuff_delay_us(FULL_BUFFER_WAIT_US);
        serve(s, link, slot);
        return 0;
    }
    ssize_t n = read(s->clients[slot], dst, size_t(room));
    zrcommCloseCmd(link, n > 0 ? int(n) : 0);
    if (n <= 0) {
        disconnect(s, link, slot, multi);
        return 1;
    }
    serve(s, link, slot);
    return 0;
}

int transferPeer(Zrsocket* s, ScpiLink* link)
{
    if (!link || link != s->link)
        return -1;
    int slot = s->executingSlot;
    if (slot < 0 || slot >= ZRSOCKET_MAX_CLIENTS)
        return -1;
    return s->clients[slot];
}

// Waits until fd is readable (events POLLIN) or writable (POLLOUT), or the
// listen socket gets a connection; 1 ready, 0 time limit, -1 a new
// connection or a failure.
int waitPeer(Zrsocket* s, int fd, short events)
{
    struct pollfd fds[2] = {{fd, events, 0}, {s->listenSocket, POLLIN, 0}};
    // A new connection ends the transfer where it would take over (one
    // session under the time-out 0) or join (several sessions).
    const bool newcomer = device_config_getMses() || readTimeout(s).zero();
    int count = s->listenSocket >= 0 && events == POLLIN && newcomer ? 2 : 1;
    for (;;) {
        int n = poll(fds, nfds_t(count), s->transferLimitMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return 0;
        if (n < 0)
            return -1;
        if (count == 2 && (fds[1].revents & POLLIN))
            return -1;
        return 1;
    }
}

// All of the bytes to the peer within the time limit: 0, -365, -200.
int sendAll(Zrsocket* s, int fd, const char* bytes, size_t length)
{
    size_t sent = 0;
    while (sent < length) {
        int ready = waitPeer(s, fd, POLLOUT);
        if (ready == 0)
            return -365;
        if (ready < 0)
            return -200;
        ssize_t w = send(fd, bytes + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (w <= 0)
            return -200;
        sent += size_t(w);
    }
    return 0;
}

int sendFile(Zrsocket* s, ScpiLink* link, const char* path)
{
    int fd = transferPeer(s, link);
    if (fd < 0)
        return -113;
    char resolved[512];
    FILE* file = nullptr;
    if (path && tolv_resolvePath(path, resolved, sizeof resolved) == 0)
        file = fopen(resolved, "rb");
    int result = 0;
    if (file) {
        // The last byte read is always held back: a file's final newline
        // never reaches the PC tool.
        char out[PIECE_SIZE + 1];
        char held = 0;
        bool holding = false;
        for (;;) {
            char piece[PIECE_SIZE];
            size_t n = fread(piece, 1, sizeof piece, file);
            if (n == 0)
                break;
            size_t k = 0;
            if (holding)
                out[k++] = held;
            memcpy(out + k, piece, n - 1);
            k += n - 1;
            held = piece[n - 1];
            holding = true;
            if (k > 0 && (result = sendAll(s, fd, out, k)) != 0)
                break;
        }
        fclose(file);
        if (result == 0 && holding && held != '\n')
            result = sendAll(s, fd, &held, 1);
    }
    if (result == 0)
        result = sendAll(s, fd, "/\n", 2);
    return result;
}

int receiveFile(Zrsocket* s, ScpiLink* link, const char* path, bool multi)
{
    int fd = transferPeer(s, link);
    if (fd < 0)
        return -113;
    char target[512];
    if (!path || tolv_resolvePath(path, target, sizeof target) != 0)
        return -200;
    zrstuffWriteZr();
    // The old file or the new one, whole: renamed over the target only
    // when the transfer is complete.
    ZrAtomicFile out;
    if (zrfile_begin(&out, target) != 0) {
        zrstuffProtectZr();
        return -200;
    }
    int result = -200;
    for (;;) {
        if (multi)
            printd("waiting\n");
        int ready = waitPeer(s, fd, POLLIN);
        if (ready == 0) {
            result = -365;
            break;
        }
        if (ready < 0)
            break;  // a new connection waits, or the peer failed
        char piece[PIECE_SIZE];
        ssize_t n = read(fd, piece, sizeof piece);
        if (multi) {
            printd("n: %d\n", int(n));
            printd("csid: %d, n: %d\n", s->executingSlot.load(), int(n));
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            sendAll(s, fd, "/\n", 2);
            break;
        }
        const char* slash = static_cast<const char*>(memchr(piece, '/', size_t(n)));
        size_t keep = slash ? size_t(slash - piece) : size_t(n);
        bool written = keep == 0 || fwrite(piece, 1, keep, out.file) == keep;
        int answered = sendAll(s, fd, "/\n", 2);
        if (!written)
            break;
        if (slash) {
            result = 0;  // the file is complete, whatever became of the last answer
            break;
        }
        if (answered != 0) {
            result = answered;
            break;
        }
    }
    if (result == 0 && fputc('\n', out.file) == EOF)
        result = -200;
    if (result == 0)
        result = zrfile_commit(&out);
    else
        zrfile_abort(&out);
    zrstuffProtectZr();
    if (multi && result == 0) {
        printf("file written\n");
        fflush(stdout);
    }
    return result;
}

int bindListen(int fd, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(uint16_t(port));
    return bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

void printBindError(int error)
{
    if (error == EACCES)
        printf("Zrsocket_openListenSocket() error: bind error EACCES\n");
    else if (error == EADDRINUSE)
        printf("Zrsocket_openListenSocket() error: bind error EADDRINUSE\n");
    else
        printf("Zrsocket_openListenSocket() error: bind error %d\n", error);
}

}  // namespace

void Zrsocket_open(Zrsocket* s, int port)
{
    s->resetFlag = 0;
    for (std::atomic<int>& c : s->clients)
        c = -1;
    s->listenSocket = -1;
    s->port = port;
    setTimeout(s, ZRSOCKET_INFINITE, 0);
    s->holder = -1;
    s->connected = 0;
    s->executingSlot = -1;
    if (s->wakePipe[0] < 0) {
        if (pipe2(s->wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            s->wakePipe[0] = s->wakePipe[1] = -1;
            printd("Zrsocket_open(): error creating the wake-up pipe\n");
        }
    }
    Zrsocket_openListenSocket(s);
}

bool Zrsocket_moveListener(int port, int previous)
{
    zrsocket.port = port;
    Zrsocket_closeListenSocket(&zrsocket);
    zrstuff_delay_us(1000000);
    Zrsocket_openListenSocket(&zrsocket);
    if (zrsocket.listenSocket >= 0)
        return true;
    zrsocket.port = previous;
    Zrsocket_openListenSocket(&zrsocket);
    return false;
}

int Zrsocket_openListenSocket(Zrsocket* s)
{
    if (s->listenSocket >= 0)
        return 0;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        printd("Zrsocket_openListenSocket(): error opening socket (%d)\n", fd);
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bindListen(fd, s->port) != 0) {
        int error = errno;
        printBindError(error);
        if (s->port > PRIVILEGED_PORT_MAX) {
            printf("zrsockOpen(): error in bind() (%d)\n", error);
            fflush(stdout);
            close(fd);
            return -1;
        }
        // A host without the privilege: the next free range. The hint to
        // redirect the port is only printed; the host's NAT table is the
        // administrator's.
        int configured = s->port;
        s->port = configured + PRIVILEGED_PORT_SHIFT;
        printf("zrsockOpen(): please note: need root privileges to bind() to a port <1024\n");
        printf("zrsockOpen(): trying again using a port >= 1024, will use port %d\n", s->port);
        printf("\ttype the following command as root to enable\n\tVANTO LAN instrument server emulation on x86:\n");
        printf("\t\tiptables -t nat -A PREROUTING -p tcp --dport %d \n\t\t-j REDIRECT --to-ports %d\n", configured,
               s->port);
        if (bindListen(fd, s->port) != 0) {
            error = errno;
            printBindError(error);
            printf("zrsockOpen(): error in bind() (%d)\n", error);
            fflush(stdout);
            close(fd);
            return -1;
        }
        fflush(stdout);
    }
    // Room for a burst of connects (20 clients at once, or one client that
    // reconnects at once): a full queue drops the connect, which the client
    // then repeats only after a second or more.
    if (listen(fd, ZRSOCKET_MAX_CLIENTS) != 0) {
        printd("Zrsocket_openListenSocket(): error in listen() (%d)\n", errno);
        close(fd);
        return -1;
    }
    s->listenSocket = fd;
    return 0;
}

void Zrsocket_closeListenSocket(Zrsocket* s)
{
    if (s->listenSocket >= 0)
        close(s->listenSocket);
    s->listenSocket = -1;
}

void Zrsocket_reset(Zrsocket* s)
{
    s->resetFlag = 1;
    if (s->wakePipe[1] >= 0) {
        char byte = 1;
        ssize_t ignored = write(s->wakePipe[1], &byte, 1);
        (void)ignored;
    }
}

int Zrsocket_handle(Zrsocket* s, ScpiLink* link)
{
    s->link = link;
    int r = Zrsocket_read(s, link);
    s->resetFlag = 0;
    return r;
}

int Zrsocket_wait(Zrsocket* s, ScpiLink* link)
{
    return device_config_getMses() ? Zrsocket_wait_multi(s, link) : Zrsocket_wait_single(s, link);
}

int Zrsocket_read(Zrsocket* s, ScpiLink* link)
{
    return device_config_getMses() ? Zrsocket_read_multi(s, link) : Zrsocket_read_single(s, link);
}

int Zrsocket_accept(Zrsocket* s, ScpiLink* link)
{
    return device_config_getMses() ? Zrsocket_accept_multi(s, link) : Zrsocket_accept_single(s, link);
}

int Zrsocket_dvqSendFile(Zrsocket* s, ScpiLink* link, const char* path)
{
    return sendFile(s, link, path);
}

int Zrsocket_dvqReceiveFile(Zrsocket* s, ScpiLink* link, const char* path)
{
    return receiveFile(s, link, path, device_config_getMses() != 0);
}

// One session. The listen socket stays open while a client is connected,
// so a client that closes and at once connects again finds it listening;
// whether a new client takes over or is refused is decided when it comes
// (Zrsocket_read_single).
int Zrsocket_wait_single(Zrsocket* s, ScpiLink* link)
{
    if (link && (link->flags & 2))
        return 0;
    for (;;) {
        Timeout t = readTimeout(s);
        Zrsocket_openListenSocket(s);
        int client = s->clients[0];
        fd_set set;
        FD_ZERO(&set);
        int highest = -1;
        addFd(&set, client, &highest);
        addFd(&set, s->listenSocket, &highest);
        addFd(&set, s->wakePipe[0], &highest);
        // Until the client has been idle for a finite time-out; then a new
        // client may take over, and the wait has no time limit.
        int64_t us = -1;
        if (!t.infinite() && !t.zero() && client >= 0) {
            int64_t idle = (platform_clock_ns() - s->clientActiveNs) / NS_PER_US;
            if (idle < t.us())
                us = t.us() - idle;
        }
        if (s->listenSocket < 0 && (us < 0 || us > REOPEN_RETRY_US))
            us = REOPEN_RETRY_US;  // the listen socket could not be opened: try again soon
        Woken woken = waitOnce(s, &set, highest, us, client >= 0);
        if (woken == Woken::Again || woken == Woken::TimedOut)
            continue;
        if (woken == Woken::Stop)
            return 0;
        if (woken == Woken::Reset)
            return -256;
        int mask = 0;
        if (s->listenSocket >= 0 && FD_ISSET(s->listenSocket, &set))
            mask |= ZRSOCKET_NEW_CONNECTION;
        if (client >= 0 && FD_ISSET(client, &set))
            mask |= ZRSOCKET_CLIENT_DATA;
        if (!mask)
            continue;
        s->readSet = set;
        return mask;
    }
}

int Zrsocket_accept_single(Zrsocket* s, ScpiLink* link)
{
    int fd = acceptClient(s, "Zrsocket_accept(): error in accept()\n");
    if (fd < 0)
        return -1;
    if (s->clients[0] >= 0) {
        printd("Zrsocket_accept(): closing (hijacking) inactive connection\n");
        closeClient(s, 0);
        // The old client's text and transfers do not reach the new one; a
        // take-over posts no disconnect event.
        dropLink(link);
    }
    s->clients[0] = fd;
    s->connected = 1;
    s->clientActiveNs = platform_clock_ns();
    zrcommEvent(link, ZREV_CONNECT_LAN);
    s->resetFlag = 0;
    return 0;
}

namespace {

bool readableNow(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    return fd >= 0 && poll(&p, 1, 0) > 0;
}

// A new client while one is connected: it takes over with the time-out 0
// or once the client has been idle for a finite time-out; otherwise it is
// refused (accepted and reset at once).
bool mayTakeOver(Zrsocket* s)
{
    Timeout t = readTimeout(s);
    if (t.zero())
        return true;
    return !t.infinite() && (platform_clock_ns() - s->clientActiveNs) / NS_PER_US >= t.us();
}

void refuseClient(Zrsocket* s)
{
    int fd = acceptClient(s, "Zrsocket_accept(): error in accept()\n");
    if (fd < 0)
        return;
    printd("Zrsocket_accept(): session in use, connection refused\n");
    struct linger reset = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
}

}  // namespace

int Zrsocket_read_single(Zrsocket* s, ScpiLink* link)
{
    int mask = Zrsocket_wait_single(s, link);
    if (mask <= 0)
        return mask;
    // The client first: what it sent before a new client came (its end
    // included, so one that closed and connects again is served at once).
    if ((mask & ZRSOCKET_CLIENT_DATA) || ((mask & ZRSOCKET_NEW_CONNECTION) && readableNow(s->clients[0]))) {
        s->clientActiveNs = platform_clock_ns();
        readClient(s, link, 0, false);
    }
    if (mask & ZRSOCKET_NEW_CONNECTION) {
        if (s->clients[0] < 0 || mayTakeOver(s))
            Zrsocket_accept_single(s, link);
        else
            refuseClient(s);
    }
    return mask;
}

int Zrsocket_wait_multi(Zrsocket* s, ScpiLink* link)
{
    if (link && (link->flags & 2))
        return 0;
    for (;;) {
        Timeout t = readTimeout(s);
        fd_set set;
        FD_ZERO(&set);
        int highest = -1;
        // While one client holds the link, the others' bytes wait in their
        // sockets.
        for (int slot = 0; slot < ZRSOCKET_MAX_CLIENTS; slot++)
            if (s->holder < 0 || s->holder == slot)
                addFd(&set, s->clients[slot], &highest);
        if (s->connected == 0)
            Zrsocket_openListenSocket(s);
        if (s->connected < ZRSOCKET_MAX_CLIENTS)
            addFd(&set, s->listenSocket, &highest);
        addFd(&set, s->wakePipe[0], &highest);
        bool limited = !t.infinite() && !t.zero() && s->connected > 0;
        int64_t us = limited ? t.us() : -1;
        // A holder keeps the link only as long as it keeps sending: it loses
        // it after the time-out, or the hold limit where that sets none.
        const int64_t holdUs = limited ? t.us() : ZRSOCKET_HOLD_LIMIT_US;
        if (s->holder >= 0) {
            int64_t idle = (platform_clock_ns() - s->holderActiveNs) / NS_PER_US;
            us = idle >= holdUs ? 0 : holdUs - idle;
        }
        if (s->connected == 0 && s->listenSocket < 0)
            us = REOPEN_RETRY_US;
        Woken woken = waitOnce(s, &set, highest, us, s->connected > 0);
        if (woken == Woken::Again)
            continue;
        if (woken == Woken::Stop)
            return 0;
        if (woken == Woken::Reset)
            return -256;
        if (woken == Woken::TimedOut) {
            if (s->holder >= 0 && (platform_clock_ns() - s->holderActiveNs) / NS_PER_US >= holdUs) {
                // A holder idle that long loses its unfinished text and the
                // link; it stays connected.
                printd("Zrsocket_wait_multi(): unfinished message dropped\n");
                dropLink(link, SCPI_CLEAR_DROP_UNFINISHED);
                s->holder = -1;
            }
            Zrsocket_openListenSocket(s);
            if (s->connected == 0)
                return 0;
            continue;
        }
        int mask = 0;
        if (s->listenSocket >= 0 && FD_ISSET(s->listenSocket, &set))
            mask |= ZRSOCKET_NEW_CONNECTION;
        for (int c : s->clients)
            if (c >= 0 && FD_ISSET(c, &set))
                mask |= ZRSOCKET_CLIENT_DATA;
        if (!mask)
            continue;
        if (!t.zero() && s->connected >= ZRSOCKET_MAX_CLIENTS)
            Zrsocket_closeListenSocket(s);
        s->readSet = set;
        return mask;
    }
}

int Zrsocket_accept_multi(Zrsocket* s, ScpiLink* link)
{
    int fd = acceptClient(s, "Zrsocket_accept_multi(): error in accept()\n");
    if (fd < 0)
        return -1;
    int slot = 0;
    while (slot < ZRSOCKET_MAX_CLIENTS && s->clients[slot] >= 0)
        slot++;
    if (slot == ZRSOCKET_MAX_CLIENTS) {
        printd("Zrsocket_accept_multi(): all %d sessions in use\n", ZRSOCKET_MAX_CLIENTS);
        close(fd);
        s->resetFlag = 0;
        return -1;
    }
    s->clients[slot] = fd;
    if (s->connected++ == 0)
        zrcommEvent(link, ZREV_CONNECT_LAN);
    s->resetFlag = 0;
    return 0;
}

int Zrsocket_read_multi(Zrsocket* s, ScpiLink* link)
{
    int mask = Zrsocket_wait_multi(s, link);
    if (mask <= 0)
        return mask;
    int readable[ZRSOCKET_MAX_CLIENTS];
    for (int slot = 0; slot < ZRSOCKET_MAX_CLIENTS; slot++) {
        int c = s->clients[slot];
        readable[slot] = (c >= 0 && FD_ISSET(c, &s->readSet)) ? c : -1;
    }
    if (mask & ZRSOCKET_NEW_CONNECTION)
        Zrsocket_accept_multi(s, link);
    for (int slot = 0; slot < ZRSOCKET_MAX_CLIENTS; slot++) {
        if (readable[slot] < 0 || readable[slot] != s->clients[slot])
            continue;
        if (s->holder >= 0 && s->holder != slot)
            continue;
        if (readClient(s, link, slot, true) != 0)
            continue;
        if (linkBusy(link)) {
            s->holder = slot;
            s->holderActiveNs = platform_clock_ns();
        } else {
            s->holder = -1;
        }
    }
    return mask;
}

int Zrsocket_write(Zrsocket* s, ScpiLink* link, int slot)
{
    int fd = (slot >= 0 && slot < ZRSOCKET_MAX_CLIENTS) ? s->clients[slot].load() : -1;
    int more = 0;
    char chunk[2048];
    for (;;) {
        // Copied out first: the executor never waits on the link mutex for
        // a slow client.
        char* src;
        int unread = zrcommPeekAns(link, &src, &more);
        int n = unread < int(sizeof chunk) ? unread : int(sizeof chunk);
        if (n > 0)
            memcpy(chunk, src, size_t(n));
        zrcommClearAns(link, n, &more);
        if (n <= 0)
            break;
        int sent = 0;
        while (fd >= 0 && sent < n) {
            ssize_t w = send(fd, chunk + sent, size_t(n - sent), MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                fd = -1;  // a failed write ends the write; the answer counts as taken
                break;
            }
            sent += int(w);
        }
    }
    return more;
}

int Zrsocket_setInactivityTimeout(DeviceRecord*, ZrTime* seconds)
{
    double value = seconds ? *seconds : 0.0;
    if (!(value >= 0.0))
        value = 0.0;  // NaN too
    if (value > TIMEOUT_MAX_S)
        value = TIMEOUT_MAX_S;
    uint64_t us = uint64_t(value * 1000000.0);
    setTimeout(&zrsocket, int(us / uint64_t(US_PER_S)), int(us % uint64_t(US_PER_S)));
    return 0;
}

ZrTime* Zrsocket_getInactivityTimeout(DeviceRecord*)
{
    Timeout t = readTimeout(&zrsocket);
    globalZrTime = double(t.seconds) + double(t.microseconds) * 1e-6;
    return &globalZrTime;
}

ZrTime* Zrsocket_getInactivityTimeoutMin(DeviceRecord*)
{
    static ZrTime minimum = 0.0;
    return &minimum;
}

ZrTime* Zrsocket_getInactivityTimeoutMax(DeviceRecord*)
{
    static ZrTime maximum = TIMEOUT_MAX_S;
    return &maximum;
}

int Zrsocket_setInactivityTimeoutInfinite(DeviceRecord*)
{
    setTimeout(&zrsocket, ZRSOCKET_INFINITE, 0);
    return 0;
}

int Zrsocket_isInactivityTimeoutInfinite(DeviceRecord*)
{
    return readTimeout(&zrsocket).infinite() ? 1 : 0;
}

int ZrsocketGetMyAddr(char* text)
{
    strcpy(text, "0.0.0.0");
    int fd = platform_netif_socket();
    if (fd < 0) {
        printd("ZrsocketGetMyAddr(): socket failed\n");
        return -1;
    }
    // Room for 10 entries on every host (320 bytes hold 10 only where a
    // pointer is 32 bits wide).
    struct ifreq entries[MY_ADDR_ENTRIES];
    struct ifconf conf{};
    conf.ifc_len = int(sizeof entries);
    conf.ifc_req = entries;
    if (platform_netif_ioctl(fd, SIOCGIFCONF, &conf) != 0) {
        printd("ZrsocketGetMyAddr(): ioctl failed\n");
        close(fd);
        return -1;
    }
    close(fd);
    int count = conf.ifc_len / int(sizeof(struct ifreq));
    const struct ifreq* found = nullptr;
    for (const char* wanted : {"eth0:avahi", "eth0"}) {
        for (int k = 0; k < count && !found; k++)
            if (strncmp(entries[k].ifr_name, wanted, IFNAMSIZ) == 0)
                found = &entries[k];
        if (found)
            break;
    }
    if (!found)
        return -1;
    sockaddr_in in;
    memcpy(&in, &found->ifr_addr, sizeof in);
    if (!inet_ntop(AF_INET, &in.sin_addr, text, 17)) {
        strcpy(text, "0.0.0.0");
        return -1;
    }
    return 0;
}

int Zrsocket_hasAddressChanged(char* text)
{
    ZrsocketGetMyAddr(text);
    std::lock_guard<std::mutex> lock(addressMutex);
    if (strcmp(text, currentIpAddress) == 0)
        return 0;
    snprintf(currentIpAddress, sizeof currentIpAddress, "%s", text);
    return 1;
}

void ZrsocketPrintMyAddr(void)
{
    int fd = platform_netif_socket();
    if (fd >= 0) {
        struct ifreq entries[MY_ADDR_ENTRIES];
        struct ifconf conf{};
        conf.ifc_len = int(sizeof entries);
        conf.ifc_req = entries;
        if (platform_netif_ioctl(fd, SIOCGIFCONF, &conf) == 0) {
            int count = conf.ifc_len / int(sizeof(struct ifreq));
            printd("    Listening on %d interfaces:\n", count);
            for (int k = 0; k < count; k++) {
                sockaddr_in in;
                memcpy(&in, &entries[k].ifr_addr, sizeof in);
                char text[INET_ADDRSTRLEN] = "0.0.0.0";
                inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
                printd("        %s (%s)\n", entries[k].ifr_name, text);
            }
        }
        close(fd);
    }
    printd("    Active links:\n");
    printd("        VXI-11 portmapper on port 111\n");
    printd("        Socket\n");
    printd("        Console\n");
    printd("        Front Panel\n");
}
