/*
 * Holds the listening end of a Unix socket and one connected device. portpeer_listen binds the
 * socket and starts a thread that runs serve(), which accepts a device, reads its datagrams and
 * sorts them into pieces and requests, or hands them whole to onDatagram. The caller's thread
 * sends and waits meanwhile; the mutex guards what was collected, and changed wakes the waits.
 * Callbacks run on the serving thread without the mutex held. portpeer_close wakes and joins that
 * thread before it closes the descriptors.
 */
#include "sim/port_peer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/device_port.h"
#include "platform/device_port_wire.h"

namespace {
using Clock = std::chrono::steady_clock;

// Makes the socket's address; false (with a message) when the path does
// not fit.
bool makeAddress(const std::string& path, struct sockaddr_un* address)
{
    *address = {};
    address->sun_family = AF_UNIX;
    // One byte must stay for the closing zero, which the clearing above provides: on Linux
    // sun_path has 108 bytes, so 107 fit.
    if (path.size() >= sizeof address->sun_path) {
        fprintf(stderr, "port peer: the socket path has %zu bytes, more than %zu: %s\n", path.size(),
                sizeof address->sun_path - 1, path.c_str());
        return false;
    }
    memcpy(address->sun_path, path.data(), path.size());
    return true;
}

// Whether another peer already listens on the path.
bool someoneListens(const struct sockaddr_un& address)
{
    // A connection succeeds only while a socket is bound and listening there; a file left by an
    // ended process refuses it, which tells the two apart.
    int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    bool listening = s >= 0 && connect(s, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0;
    if (s >= 0)
        close(s);
    return listening;
}

void received(PortPeer* p, const uint8_t* datagram, size_t n)
{
    if (p->onDatagram)
        return p->onDatagram(std::span(datagram, n));
    const uint8_t type = datagram[0];
    const uint8_t* payload = datagram + 1;
    const size_t length = n - 1;
    if (type == DEVPORT_WIRE_ANSWER || type == DEVPORT_WIRE_ANSWER_MORE) {
        PortPeerPiece piece{type == DEVPORT_WIRE_ANSWER_MORE, std::string(reinterpret_cast<const char*>(payload), length)};
        {
            std::lock_guard lock(p->mutex);
            p->pieces.push_back(piece);
            p->changed.notify_all();
        }
        if (p->onPiece)
            p->onPiece(piece);
    } else if (type == DEVPORT_WIRE_REQUEST && length >= 4) {
        PortPeerRequest request{devport_getWord(payload), 0, ""};
        if (request.code == GPIB_IOC_SET_STB && length >= 8)
            request.word = devport_getWord(payload + 4);
        else
            request.text.assign(reinterpret_cast<const char*>(payload + 4), length - 4);
        {
            std::lock_guard lock(p->mutex);
            p->requests.push_back(request);
            // Only the low byte counts: a word of 0x150 gives 0x50, that is 80. The result is
            // never negative, so -1 stays free for "none yet".
            if (request.code == GPIB_IOC_SET_STB)
                p->statusByte = int(request.word & 0xFF);
            p->changed.notify_all();
        }
        if (p->onRequest)
            p->onRequest(request);
    } else {
        fprintf(stderr, "port peer: datagram type 0x%02x from the device not understood\n", type);
    }
}

void deviceAttached(PortPeer* p, int conn)
{
    {
        std::lock_guard lock(p->mutex);
        p->conn = conn;
        p->connected = true;
        // Reset here, so that portpeer_waitGone waits for this device and not for the one before.
        p->deviceGone = false;
        p->attached++;
        p->changed.notify_all();
    }
    if (p->onDevice)
        p->onDevice(true);
}

void deviceLeft(PortPeer* p)
{
    {
        std::lock_guard lock(p->mutex);
        // Closed under the mutex, since a sender holds it from its check of conn to the end of
        // sendmsg and so cannot write to a closed or reused descriptor.
        close(p->conn);
        p->conn = -1;
        p->connected = false;
        p->deviceGone = true;
        p->changed.notify_all();
    }
    if (p->onDevice)
        p->onDevice(false);
}

void serve(PortPeer* p)
{
    // One type byte and the largest payload; the socket keeps datagram borders, so one recv takes
    // one datagram.
    std::vector<uint8_t> buffer(1 + DEVPORT_MAX_PAYLOAD);
    for (;;) {
        int conn;
        {
            std::lock_guard lock(p->mutex);
            conn = p->conn;
        }
        // Without a device conn is -1, and poll skips negative descriptors and reports nothing for
        // them.
        struct pollfd fds[3] = {{p->wake[0], POLLIN, 0}, {p->listenFd, POLLIN, 0}, {conn, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN) {
            int c = accept4(p->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            // One device at a time, as on a cable.
            if (c >= 0 && conn >= 0)
                close(c);
            else if (c >= 0)
                deviceAttached(p, c);
        }
        // conn is the value from before the poll, so a device accepted just above is first read in
        // the next round. Any event counts, not just POLLIN: a hang-up then shows as a recv of 0
        // or an error.
        if (conn >= 0 && fds[2].revents) {
            ssize_t n = recv(conn, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                deviceLeft(p);
            else
                received(p, buffer.data(), size_t(n));
        }
    }
}

int sendDatagram(PortPeer* p, std::span<const uint8_t> header, const void* payload, size_t length)
{
    struct iovec iov[2] = {{const_cast<uint8_t*>(header.data()), header.size()}, {const_cast<void*>(payload), length}};
    struct msghdr message = {};
    message.msg_iov = iov;
    message.msg_iovlen = length > 0 ? 2 : 1;
    std::lock_guard lock(p->mutex);
    if (p->conn < 0)
        return -1;
    // MSG_NOSIGNAL turns a write to a departed device into an error instead of a SIGPIPE, which by
    // default ends the process.
    return sendmsg(p->conn, &message, MSG_NOSIGNAL) == ssize_t(header.size() + length) ? 0 : -1;
}

int sendDatagram(PortPeer* p, uint8_t type, const void* payload, size_t length)
{
    return sendDatagram(p, std::span(&type, 1), payload, length);
}

template <typename Ready>
bool waitUntil(PortPeer* p, int ms, Ready ready)
{
    // ready is checked under the mutex before the first wait, so something that came earlier
    // counts, and an ms of 0 just looks.
    std::unique_lock lock(p->mutex);
    return p->changed.wait_until(lock, Clock::now() + std::chrono::milliseconds(ms), [&] { return ready(); });
}
}  // namespace

PortPeer::~PortPeer()
{
    // Destroying a std::thread that is still joinable ends the program, so the thread is joined
    // here.
    portpeer_close(this);
}

int portpeer_listen(PortPeer* p, TolvPathId socketId)
{
    p->path = tolv_path(socketId);
    struct sockaddr_un address;
    if (!makeAddress(p->path, &address))
        return -1;
    // The folder of the instrument root's simulated state.
    std::string folder = p->path.substr(0, p->path.rfind('/'));
    if (!folder.empty())
        mkdir(folder.c_str(), 0755);
    // Has to come before the unlink, which would take the path from a running peer.
    if (someoneListens(address)) {
        fprintf(stderr, "port peer: another peer listens on %s\n", p->path.c_str());
        return -1;
    }
    // bind fails on a path that exists, so a leftover socket file has to go first.
    unlink(p->path.c_str());
    p->listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (p->listenFd < 0 || bind(p->listenFd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 ||
        listen(p->listenFd, 2) != 0 || pipe2(p->wake, O_CLOEXEC) != 0) {
        // Printed before closing, as the calls in portpeer_close may change errno.
        fprintf(stderr, "port peer: cannot listen on %s: %s\n", p->path.c_str(), strerror(errno));
        portpeer_close(p);
        return -1;
    }
    // Started last, as serve() uses the listening socket and the pipe at once.
    p->thread = std::thread(serve, p);
    return 0;
}

// Not for use in a callback: those run on the thread that is joined here. A second call finds the
// descriptors at -1 and the path empty, and does nothing more.
void portpeer_close(PortPeer* p)
{
    if (p->thread.joinable()) {
        char byte = 0;
        if (write(p->wake[1], &byte, 1) != 1)
            perror("port peer: wake");
        p->thread.join();
    }
    for (int* fd : {&p->conn, &p->listenFd, &p->wake[0], &p->wake[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    if (!p->path.empty())
        unlink(p->path.c_str());
    p->path.clear();
    p->connected = false;
}

bool portpeer_waitConnected(PortPeer* p, int ms)
{
    return waitUntil(p, ms, [p] { return p->connected; });
}

bool portpeer_waitGone(PortPeer* p, int ms)
{
    return waitUntil(p, ms, [p] { return p->deviceGone; });
}

int portpeer_send(PortPeer* p, std::string_view data, bool end)
{
    return sendDatagram(p, end ? DEVPORT_WIRE_DATA_END : DEVPORT_WIRE_DATA, data.data(), data.size());
}

int portpeer_trigger(PortPeer* p)
{
    return sendDatagram(p, DEVPORT_WIRE_TRIGGER, nullptr, 0);
}

int portpeer_clear(PortPeer* p)
{
    return sendDatagram(p, DEVPORT_WIRE_CLEAR, nullptr, 0);
}

int portpeer_signal(PortPeer* p, uint32_t source, uint32_t mask)
{
    uint8_t words[8];
    devport_putWord(words, source);
    devport_putWord(words + 4, mask);
    return sendDatagram(p, DEVPORT_WIRE_SIGNAL, words, sizeof words);
}

int portpeer_sendDatagram(PortPeer* p, std::span<const uint8_t> header, std::string_view payload)
{
    return sendDatagram(p, header, payload.data(), payload.size());
}

bool portpeer_waitAnswerPieces(PortPeer* p, std::vector<PortPeerPiece>* pieces, int ms)
{
    size_t last = 0;
    auto ends = [p, &last] {
        // Pieces "1," (more), "2\n" and "3\n" give last = 1: the first two are taken and the third
        // stays. A newline in a piece marked more does not end the answer.
        for (size_t i = 0; i < p->pieces.size(); i++) {
            const PortPeerPiece& piece = p->pieces[i];
            if (!piece.more && !piece.data.empty() && piece.data.back() == '\n') {
                last = i;
                return true;
            }
        }
        return false;
    };
    std::unique_lock lock(p->mutex);
    if (!p->changed.wait_until(lock, Clock::now() + std::chrono::milliseconds(ms), ends))
        return false;
    pieces->assign(p->pieces.begin(), p->pieces.begin() + long(last) + 1);
    p->pieces.erase(p->pieces.begin(), p->pieces.begin() + long(last) + 1);
    return true;
}

bool portpeer_waitAnswer(PortPeer* p, std::string* answer, int ms)
{
    std::vector<PortPeerPiece> pieces;
    if (!portpeer_waitAnswerPieces(p, &pieces, ms))
        return false;
    // Reached only with a full answer; at the deadline the caller's string keeps its old text.
    answer->clear();
    for (const PortPeerPiece& piece : pieces)
        answer->append(piece.data);
    return true;
}

bool portpeer_waitPieces(PortPeer* p, size_t n, int ms)
{
    return waitUntil(p, ms, [p, n] { return p->pieces.size() >= n; });
}

std::vector<PortPeerPiece> portpeer_takePieces(PortPeer* p)
{
    std::lock_guard lock(p->mutex);
    std::vector<PortPeerPiece> taken;
    taken.swap(p->pieces);
    return taken;
}

bool portpeer_waitRequest(PortPeer* p, uint32_t code, int ms, PortPeerRequest* out)
{
    std::unique_lock lock(p->mutex);
    // Requests are kept after a wait, so an earlier one with this code satisfies a later call at
    // once.
    auto found = [p, code] {
        for (const PortPeerRequest& r : p->requests)
            if (r.code == code)
                return true;
        return false;
    };
    if (!p->changed.wait_until(lock, Clock::now() + std::chrono::milliseconds(ms), found))
        return false;
    if (out)
        for (const PortPeerRequest& r : p->requests)
            if (r.code == code) {
                *out = r;
                break;
            }
    return true;
}

std::vector<PortPeerRequest> portpeer_requests(PortPeer* p)
{
    std::lock_guard lock(p->mutex);
    return p->requests;
}

int portpeer_statusByte(PortPeer* p)
{
    std::lock_guard lock(p->mutex);
    return p->statusByte;
}

int portpeer_attached(PortPeer* p)
{
    std::lock_guard lock(p->mutex);
    return p->attached;
}
