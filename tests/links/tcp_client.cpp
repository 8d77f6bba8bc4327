/*
 * Gives the socket tests blocking TCP and UDP clients on the loopback address, and a port for the
 * server to listen on. The TCP reads share readByte(), which is handed a fixed end time, so a slow
 * trickle of bytes cannot stretch a call past its limit. A TcpClient owns one descriptor, with -1
 * for none, and can connect again after a close.
 */
#include "tests/links/tcp_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    return a;
}

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point until)
{
    // Clamped at zero because poll() takes a negative time-out as no limit; at zero it still
    // reports bytes that have already arrived.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// One byte within the deadline: 1 got it, 0 end of file, -1 deadline or error.
int readByte(int fd, char* c, Clock::time_point until)
{
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int n = poll(&p, 1, remainingMs(until));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        ssize_t r = ::read(fd, c, 1);
        if (r < 0 && errno == EINTR)
            continue;
        // A peer that closes with data still unread may reset the connection, so a reset counts as
        // end of file here.
        if (r < 0)
            return errno == ECONNRESET ? 0 : -1;
        return int(r);
    }
}
}  // namespace

TcpClient::~TcpClient()
{
    close();
}

bool TcpClient::connect(int port)
{
    close();
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close();
        return false;
    }
    return true;
}

bool TcpClient::connectWithin(int port, int ms)
{
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!connect(port)) {
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool TcpClient::refused(int port, int ms)
{
    if (!connect(port))
        return true;
    // The kernel can complete a connection before the server accepts it, so a connect that works
    // is still a refusal if the server then closes it.
    const bool closed = expectEof(ms);
    close();
    return closed;
}

bool TcpClient::connectServed(int port, int ms)
{
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        // Only an answer proves that the server took the client. Each try waits at most 1000 ms
        // for it, or what is left of the limit, say 400 ms, and then starts over with a new
        // connection.
        if (connectWithin(port, remainingMs(until)) && send("SYST:COMM:LAN:RTMO?\n") &&
            !readLine(remainingMs(until) < 1000 ? remainingMs(until) : 1000).empty())
            return true;
        close();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool TcpClient::send(const std::string& text)
{
    size_t sent = 0;
    while (fd >= 0 && sent < text.size()) {
        // One call may take only part of the text, hence the loop; MSG_NOSIGNAL turns a closed
        // peer into an error instead of a SIGPIPE that would end the test program.
        ssize_t w = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        sent += size_t(w);
    }
    return fd >= 0;
}

std::string TcpClient::readLine(int ms)
{
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    std::string line;
    char c;
    // Reading byte by byte leaves whatever follows the newline for the next call. At the deadline
    // or end of file the caller gets the part read so far, without a newline.
    while (fd >= 0 && readByte(fd, &c, until) == 1) {
        line.push_back(c);
        if (c == '\n')
            break;
    }
    return line;
}

std::string TcpClient::readBytes(size_t n, int ms)
{
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    std::string bytes;
    char c;
    while (fd >= 0 && bytes.size() < n && readByte(fd, &c, until) == 1)
        bytes.push_back(c);
    return bytes;
}

bool TcpClient::expectEof(int ms)
{
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    char c;
    for (;;) {
        int r = fd >= 0 ? readByte(fd, &c, until) : -1;
        // Bytes that arrive before the end are read and dropped.
        if (r == 0)
            return true;
        if (r < 0)
            return false;
    }
}

void TcpClient::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int tcp_freePort(void)
{
    // Below the kernel's ephemeral range: a client connecting while the
    // listen socket is closed could otherwise be given the server's port
    // as its own and connect to itself.
    int low = 32768, high = 60999;
    if (FILE* range = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (fscanf(range, "%d %d", &low, &high) != 2)
            low = 32768;
        fclose(range);
    }
    // A range starting at 32768 gives ports 10000 to 32767; one of 1024 to 60999 leaves no room
    // below, so 61000 to 65535 are used.
    int top = low > 12000 ? low - 1 : 65535;
    int bottom = low > 12000 ? 10000 : high + 1;
    static unsigned seed = unsigned(getpid()) * 2654435761u ^ unsigned(time(nullptr));
    for (int attempt = 0; attempt < 1000; attempt++) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat quickly, so they are shifted out before
        // the remainder is taken.
        int port = bottom + int((seed >> 8) % unsigned(top - bottom + 1));
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        // The bind is only a probe: its socket is closed again, so the port is free but not
        // reserved when the caller gets it.
        bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        if (free)
            return port;
    }
    return -1;
}

// Sends at once and leaves the answer to take(), so a test can act in between.
UdpAsker::UdpAsker(int port, const std::string& bytes)
{
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

UdpAsker::~UdpAsker()
{
    if (fd >= 0)
        ::close(fd);
}

std::string UdpAsker::take(int ms, bool* got)
{
    if (got)
        *got = false;
    std::string answer;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, ms) == 1) {
        char buffer[512];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // An empty datagram also gives an empty string; got tells it from no answer at all.
        if (n >= 0) {
            answer.assign(buffer, size_t(n));
            if (got)
                *got = true;
        }
    }
    return answer;
}

std::string udp_query(int port, const std::string& bytes, int ms, bool* got)
{
    UdpAsker asker(port, bytes);
    return asker.take(ms, got);
}
