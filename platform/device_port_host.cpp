// The host form of the device ports: one driver stand-in per device path,
// each connected to its simulated peer (device_port_wire.h). A receive
// thread per open device plays the driver's interrupt side: it takes the
// peer's datagrams as they come, so a device clear reaches a blocked read
// at once and, when no read waits, the next read or write. An event
// descriptor, which every open descriptor duplicates, is kept readable
// exactly while a read would not block.
//
// Two wire forms: the typed one of the USB and GPIB ports (a type byte per
// datagram), and the front panel's, whose datagrams carry the port they
// belong to and whose requests reach the peer as notices.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <span>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/device_port.h"
#include "platform/device_port_wire.h"
#include "platform/instrument_paths.h"

namespace {

// ---- the devices: a new one is a row here, its socket in the path table
// and its requests as rows

enum class RequestArg : uint8_t {
    None,        // nothing travels
    Word,        // the argument itself, as a word
    Text,        // the NUL-ended text it points at
    NextSignal,  // answered here: the next waiting signal into 2 bytes
    RxPort,      // answered here: the port of the last data read into the int
};

enum class WireForm : uint8_t {
    Typed,   // a type byte, then its payload (device_port_wire.h)
    Ported,  // the panel's: a port byte and the payload; requests as notices
};

struct RequestRow {
    unsigned long code;
    RequestArg arg;
};

struct DeviceRow {
    const char* name;
    TolvPathId device;
    TolvPathId socket;
    uint32_t readFlags;  // what its reads report; other flag bits of a count are ignored
    uint32_t writeMore;  // the write-count flag that says more follows
    std::span<const RequestRow> requests;
    WireForm form;
};

constexpr RequestRow usbRequests[] = {{USB_IOC_SET_SN, RequestArg::Text}};
constexpr RequestRow gpibRequests[] = {
    {GPIB_IOC_SET_STB, RequestArg::Word},
    {GPIB_IOC_NEXT_SIGNAL, RequestArg::NextSignal},
    {GPIB_IOC_ACK_GET, RequestArg::None},
};

constexpr RequestRow zrhcRequests[] = {
    {ZRHC_IOC_SELECT_HC, RequestArg::None},  {ZRHC_IOC_SELECT_AT91, RequestArg::None},
    {ZRHC_IOC_GET_RX_PORT, RequestArg::RxPort}, {ZRHC_IOC_SELECT_STM, RequestArg::None},
    {ZRHC_IOC_TX_PORT1, RequestArg::None},   {ZRHC_IOC_TX_PORT2, RequestArg::None},
};

constexpr DeviceRow devices[] = {
    {"usbtmc", TOLV_PATH_DEV_USBTMC, TOLV_PATH_SIM_USBTMC_SOCKET, 0, USB_WRITE_MORE, usbRequests, WireForm::Typed},
    {"gpib", TOLV_PATH_DEV_GPIB, TOLV_PATH_SIM_GPIB_SOCKET, GPIB_READ_FLAGS, 0, gpibRequests, WireForm::Typed},
    {"zrhc", TOLV_PATH_DEV_ZRHC, TOLV_PATH_SIM_ZRHC_SOCKET, 0, 0, zrhcRequests, WireForm::Ported},
};
constexpr size_t DEVICE_COUNT = std::size(devices);

// Longest serial-number text a request carries.
constexpr size_t REQUEST_TEXT_MAX = 255;
constexpr int DESCRIPTOR_SLOTS = 16;
// A blocking read of the panel that finds nothing gives up after this
// (its driver's choice; the link thread reads only what select reported).
constexpr auto PANEL_READ_LIMIT = std::chrono::seconds(5);

// ---- state of one open device

struct Chunk {
    std::vector<uint8_t> bytes;
    bool end;          // its last byte carries END
    uint8_t port = 0;  // the panel's port it came from
};

struct Instance {
    const DeviceRow* row = nullptr;
    int sock = -1;
    int ready = -1;  // event descriptor, readable while a read would not block
    int opens = 0;
    std::thread receiver;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Chunk> data;  // not yet read; the front one handed out from offset on
    size_t offset = 0;
    int triggers = 0;
    std::deque<std::array<uint8_t, 2>> signals;  // {source, mask}
    bool signalArrived = false;                  // a signal not yet reported by a read
    bool clearPending = false;
    bool peerGone = false;
    bool readyShown = false;
    long delivered = 0;
    uint8_t txPort = 0;    // the panel's: selected last, 0 none yet
    uint8_t readPort = 0;  // ... the port of the last data read

    std::vector<uint8_t> rx = std::vector<uint8_t>(1 + DEVPORT_MAX_PAYLOAD);
};

struct Descriptor {
    int fd = -1;
    Instance* instance = nullptr;
    int flags = 0;
};

Instance instances[DEVICE_COUNT];
Descriptor descriptors[DESCRIPTOR_SLOTS];
std::mutex tableMutex;  // the descriptor table and opening or closing a device

const DevportSocketCalls systemCalls = {::recvmsg, ::sendmsg};
std::atomic<const DevportSocketCalls*> calls{&systemCalls};

const DeviceRow* findRow(const char* path)
{
    for (const DeviceRow& row : devices)
        if (strcmp(path, tolv_path(row.device)) == 0)
            return &row;
    return nullptr;
}

// Keeps the event descriptor's state in step; the caller holds the mutex.
void updateReady(Instance& in)
{
    // A panel whose peer left never becomes readable again.
    bool ready = in.row->form == WireForm::Ported
                     ? !in.data.empty()
                     : in.peerGone || in.clearPending || !in.data.empty() || in.triggers > 0 || in.signalArrived;
    if (ready == in.readyShown)
        return;
    uint64_t value = 1;
    ssize_t n = ready ? ::write(in.ready, &value, sizeof value) : ::read(in.ready, &value, sizeof value);
    if (n == ssize_t(sizeof value))
        in.readyShown = ready;
}

void changedLocked(Instance& in)
{
    updateReady(in);
    in.changed.notify_all();
}

void unexpected(const Instance& in, unsigned type)
{
    fprintf(stderr, "devport: %s: datagram type 0x%02x not understood, dropped\n", in.row->name, type);
}

void deliverPorted(Instance& in, const uint8_t* datagram, size_t n)
{
    const uint8_t port = datagram[0];
    std::lock_guard lock(in.mutex);
    in.delivered++;
    if (port == DEVPORT_PANEL_NOTICE)
        return unexpected(in, port);
    if (n > 1)
        in.data.push_back({std::vector<uint8_t>(datagram + 1, datagram + n), false, port});
    changedLocked(in);
}

void deliver(Instance& in, const uint8_t* datagram, size_t n)
{
    if (in.row->form == WireForm::Ported)
        return deliverPorted(in, datagram, n);
    const unsigned type = datagram[0];
    const uint8_t* payload = datagram + 1;
    const size_t length = n - 1;
    const uint32_t flags = in.row->readFlags;
    std::lock_guard lock(in.mutex);
    in.delivered++;
    switch (type) {
    case DEVPORT_WIRE_DATA:
    case DEVPORT_WIRE_DATA_END:
        if (length > 0)
            in.data.push_back({std::vector<uint8_t>(payload, payload + length),
                               type == DEVPORT_WIRE_DATA_END && (flags & GPIB_READ_END)});
        break;
    case DEVPORT_WIRE_TRIGGER:
        if (!(flags & GPIB_READ_TRIGGER))
            return unexpected(in, type);
        in.triggers++;
        break;
    case DEVPORT_WIRE_CLEAR:
        // What came before the clear and was not read goes with it.
        in.data.clear();
        in.offset = 0;
        in.clearPending = true;
        break;
    case DEVPORT_WIRE_SIGNAL:
        if (!(flags & GPIB_READ_SIGNALS) || length < 8)
            return unexpected(in, type);
        in.signals.push_back({uint8_t(devport_getWord(payload)), uint8_t(devport_getWord(payload + 4))});
        in.signalArrived = true;
        break;
    default:
        return unexpected(in, type);
    }
    changedLocked(in);
}

void receive(Instance* in)
{
    for (;;) {
        struct iovec iov = {in->rx.data(), in->rx.size()};
        struct msghdr message = {};
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        ssize_t n = calls.load()->recvmsg(in->sock, &message, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The peer left (or the device is being closed): unusable.
            std::lock_guard lock(in->mutex);
            in->peerGone = true;
            changedLocked(*in);
            return;
        }
        if (message.msg_flags & MSG_TRUNC)
            fprintf(stderr, "devport: %s: a datagram over %zu bytes was cut\n", in->row->name, in->rx.size());
        deliver(*in, in->rx.data(), size_t(n));
    }
}

// Connects the device to its peer; -1 with errno (ENXIO: nobody listens).
int connectPeer(Instance& in, const DeviceRow* row)
{
    const char* path = tolv_path(row->socket);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    size_t length = strlen(path);
    if (length >= sizeof address.sun_path) {
        fprintf(stderr, "devport_open(): the %s peer's socket path has %zu bytes, more than %zu: %s\n", row->name,
                length, sizeof address.sun_path - 1, path);
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(address.sun_path, path, length);
    int sock = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    if (::connect(sock, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        errno = ENXIO;
        return -1;
    }
    int ready = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ready < 0) {
        ::close(sock);
        return -1;
    }
    in.row = row;
    in.sock = sock;
    in.ready = ready;
    in.data.clear();
    in.offset = 0;
    in.triggers = 0;
    in.signals.clear();
    in.signalArrived = in.clearPending = in.peerGone = in.readyShown = false;
    in.delivered = 0;
    in.txPort = in.readPort = 0;
    in.receiver = std::thread(receive, &in);
    return 0;
}

void disconnectPeer(Instance& in)
{
    ::shutdown(in.sock, SHUT_RDWR);
    in.receiver.join();
    ::close(in.sock);
    ::close(in.ready);
    in.sock = in.ready = -1;
}

// The caller holds tableMutex.
Descriptor* findLocked(int fd)
{
    for (Descriptor& d : descriptors)
        if (d.fd >= 0 && d.fd == fd)
            return &d;
    return nullptr;
}

// A copy of the descriptor's entry; false (EBADF) for none, or for one
// opened with the access mode that excludes the call (-1: any will do).
bool lookup(int fd, Descriptor* out, int excluded = -1)
{
    std::lock_guard lock(tableMutex);
    Descriptor* d = findLocked(fd);
    if (!d || (d->flags & O_ACCMODE) == excluded) {
        errno = EBADF;
        return false;
    }
    *out = *d;
    return true;
}

int fail(int error)
{
    errno = error;
    return -1;
}

// What the calls of a device whose peer left fail with: EFAULT, the panel's
// EIO.
int goneError(const Instance& in)
{
    return in.row->form == WireForm::Ported ? EIO : EFAULT;
}

// Fails a call of a device whose peer left; marks it so when a send found
// it gone.
int markGone(Instance& in)
{
    std::lock_guard lock(in.mutex);
    in.peerGone = true;
    changedLocked(in);
    return fail(goneError(in));
}

// The state every read and write tests first: the peer gone (EFAULT), a
// device clear not yet reported (ECANCELED, once). 0 to go on.
int checkState(Instance& in)
{
    if (in.peerGone)
        return fail(EFAULT);
    if (in.clearPending) {
        in.clearPending = false;
        updateReady(in);
        return fail(ECANCELED);
    }
    return 0;
}

// One datagram: the header bytes, then the payload.
int sendDatagram(Instance& in, std::span<const uint8_t> header, const void* payload, size_t length)
{
    struct iovec iov[2] = {{const_cast<uint8_t*>(header.data()), header.size()}, {const_cast<void*>(payload), length}};
    struct msghdr message = {};
    message.msg_iov = iov;
    message.msg_iovlen = length > 0 ? 2 : 1;
    ssize_t n;
    do
        n = calls.load()->sendmsg(in.sock, &message, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(header.size() + length) ? 0 : markGone(in);
}

// ---- the panel's calls (WireForm::Ported)

// The next datagram's payload, a longer one over several reads; the port it
// came from answers the receive-port request.
ssize_t portedRead(Instance& in, const Descriptor& d, void* buf, size_t size)
{
    std::unique_lock lock(in.mutex);
    const auto limit = std::chrono::steady_clock::now() + PANEL_READ_LIMIT;
    while (in.data.empty()) {
        if (in.peerGone)
            return fail(EIO);
        if ((d.flags & O_NONBLOCK) || in.changed.wait_until(lock, limit) == std::cv_status::timeout)
            if (in.data.empty())
                return fail(EAGAIN);
    }
    Chunk& head = in.data.front();
    size_t n = std::min(size, head.bytes.size() - in.offset);
    memcpy(buf, head.bytes.data() + in.offset, n);
    in.offset += n;
    in.readPort = head.port;
    if (in.offset == head.bytes.size()) {
        in.data.pop_front();
        in.offset = 0;
    }
    updateReady(in);
    return ssize_t(n);
}

// Goes out on the port selected last.
ssize_t portedWrite(Instance& in, const void* buf, size_t size)
{
    uint8_t port[1];
    {
        std::lock_guard lock(in.mutex);
        if (in.peerGone)
            return fail(EIO);
        port[0] = in.txPort;
    }
    const size_t chunk = std::min(size, DEVPORT_MAX_PAYLOAD);
    if (sendDatagram(in, port, buf, chunk) != 0)
        return -1;
    return ssize_t(chunk);
}

// Every request reaches the peer as a notice; the port selections are kept
// here, and the receive-port request is answered here.
int portedIoctl(Instance& in, const RequestRow& row, void* arg)
{
    uint8_t notice[6] = {DEVPORT_PANEL_NOTICE};
    devport_putWord(notice + 1, uint32_t(row.code));
    size_t size = 5;
    {
        std::lock_guard lock(in.mutex);
        if (in.peerGone)
            return fail(EIO);
        if (row.code == ZRHC_IOC_TX_PORT1)
            in.txPort = 1;
        else if (row.code == ZRHC_IOC_TX_PORT2)
            in.txPort = 2;
        if (row.arg == RequestArg::RxPort) {
            *static_cast<int*>(arg) = in.readPort;
            notice[size++] = in.readPort;
        }
    }
    return sendDatagram(in, std::span(notice, size), nullptr, 0);
}

// ---- the calls

int hostOpen(const char* path, int flags)
{
    const DeviceRow* row = findRow(path);
    if (!row)
        return fail(ENOENT);
    std::lock_guard lock(tableMutex);
    Descriptor* slot = nullptr;
    for (Descriptor& d : descriptors)
        if (d.fd < 0) {
            slot = &d;
            break;
        }
    if (!slot)
        return fail(EMFILE);
    Instance& in = instances[row - devices];
    if (in.opens == 0 && connectPeer(in, row) != 0)
        return -1;
    int fd = ::fcntl(in.ready, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        int error = errno;
        if (in.opens == 0)
            disconnectPeer(in);
        return fail(error);
    }
    in.opens++;
    *slot = {fd, &in, flags & (O_ACCMODE | O_NONBLOCK)};
    return fd;
}

ssize_t hostRead(int fd, void* buf, size_t count)
{
    Descriptor d;
    if (!lookup(fd, &d, O_WRONLY))
        return -1;
    Instance& in = *d.instance;
    const size_t size = count & DEVPORT_COUNT_MASK;
    const uint32_t asked = uint32_t(count) & ~DEVPORT_COUNT_MASK & in.row->readFlags;
    if (size == 0)
        return 0;
    if (in.row->form == WireForm::Ported)
        return portedRead(in, d, buf, size);
    std::unique_lock lock(in.mutex);
    for (;;) {
        if (checkState(in) != 0)
            return -1;
        if (!in.data.empty() || in.triggers > 0 || in.signalArrived)
            break;
        if (d.flags & O_NONBLOCK)
            return fail(EAGAIN);
        in.changed.wait(lock);
    }
    size_t n = 0;
    uint32_t flags = 0;
    if (!in.data.empty()) {
        Chunk& head = in.data.front();
        n = std::min(size, head.bytes.size() - in.offset);
        memcpy(buf, head.bytes.data() + in.offset, n);
        in.offset += n;
        if (in.offset == head.bytes.size()) {
            if (head.end)
                flags |= GPIB_READ_END;
            in.data.pop_front();
            in.offset = 0;
        }
    }
    if (in.triggers > 0) {
        in.triggers = 0;
        flags |= GPIB_READ_TRIGGER;
    }
    in.signalArrived = false;
    if (!in.signals.empty())
        flags |= GPIB_READ_SIGNALS;
    updateReady(in);
    return ssize_t(n | (flags & asked));
}

ssize_t hostWrite(int fd, const void* buf, size_t count)
{
    Descriptor d;
    if (!lookup(fd, &d, O_RDONLY))
        return -1;
    Instance& in = *d.instance;
    const size_t size = count & DEVPORT_COUNT_MASK;
    const bool more = (count & in.row->writeMore) != 0;
    if (size > 0 && in.row->form == WireForm::Ported)
        return portedWrite(in, buf, size);
    {
        std::lock_guard lock(in.mutex);
        if (checkState(in) != 0)
            return -1;
    }
    if (size == 0)
        return 0;
    const size_t chunk = std::min(size, DEVPORT_MAX_PAYLOAD);
    const uint8_t type[1] = {uint8_t(more || chunk < size ? DEVPORT_WIRE_ANSWER_MORE : DEVPORT_WIRE_ANSWER)};
    if (sendDatagram(in, type, buf, chunk) != 0)
        return -1;
    return ssize_t(chunk);
}

int hostIoctl(int fd, unsigned long request, void* arg)
{
    Descriptor d;
    if (!lookup(fd, &d))
        return -1;
    Instance& in = *d.instance;
    const RequestRow* row = nullptr;
    for (const RequestRow& r : in.row->requests)
        if (r.code == request)
            row = &r;
    if (!row)
        return fail(ENOTTY);
    if ((row->arg == RequestArg::Text || row->arg == RequestArg::NextSignal || row->arg == RequestArg::RxPort) && !arg)
        return fail(EFAULT);
    if (in.row->form == WireForm::Ported)
        return portedIoctl(in, *row, arg);
    {
        std::lock_guard lock(in.mutex);
        if (in.peerGone)
            return fail(EFAULT);
    }
    uint8_t header[9] = {DEVPORT_WIRE_REQUEST};
    devport_putWord(header + 1, uint32_t(request));
    size_t headerSize = 5;
    const char* text = nullptr;
    size_t textLength = 0;
    if (row->arg == RequestArg::Word) {
        devport_putWord(header + 5, uint32_t(reinterpret_cast<uintptr_t>(arg)));
        headerSize = 9;
    } else if (row->arg == RequestArg::Text) {
        text = static_cast<const char*>(arg);
        textLength = strnlen(text, REQUEST_TEXT_MAX);
    }
    if (sendDatagram(in, std::span(header, headerSize), text, textLength) != 0)
        return -1;
    if (row->arg == RequestArg::NextSignal) {
        std::lock_guard lock(in.mutex);
        std::array<uint8_t, 2> next = {0, 0};
        if (!in.signals.empty()) {
            next = in.signals.front();
            in.signals.pop_front();
        }
        memcpy(arg, next.data(), next.size());
    }
    return 0;
}

int hostFcntl(int fd, int cmd, int arg)
{
    std::lock_guard lock(tableMutex);
    Descriptor* d = findLocked(fd);
    if (!d)
        return fail(EBADF);
    if (cmd == F_GETFL)
        return d->flags;
    if (cmd != F_SETFL)
        return fail(EINVAL);
    d->flags = (d->flags & ~O_NONBLOCK) | (arg & O_NONBLOCK);
    return 0;
}

int hostClose(int fd)
{
    std::lock_guard lock(tableMutex);
    Descriptor* d = findLocked(fd);
    if (!d)
        return fail(EBADF);
    Instance& in = *d->instance;
    ::close(d->fd);
    *d = Descriptor{};
    if (--in.opens == 0)
        disconnectPeer(in);
    return 0;
}

}  // namespace

const DevportOps devport_hostOps = {hostOpen, hostRead, hostWrite, hostIoctl, hostFcntl, hostClose};

long devport_hostDelivered(int fd)
{
    Descriptor d;
    if (!lookup(fd, &d))
        return -1;
    std::lock_guard lock(d.instance->mutex);
    return d.instance->delivered;
}

void devport_setSocketCalls(const DevportSocketCalls* c)
{
    calls = c ? c : &systemCalls;
}
