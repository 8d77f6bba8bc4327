/*
 * Stands in for the panel device behind the platform's table of device calls. Installing swaps in
 * a table whose open answers for one path; its other functions handle the descriptors from that
 * open and pass the rest to the table found before. Test input waits as datagrams in a queue, an
 * eventfd shows it as readable, and writes and known ioctls become events that a test reads back.
 * All of it lives in one Port under one mutex.
 */
#include "tests/support/panel_port.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/device_port.h"
#include "platform/instrument_paths.h"
#include "remote/panel/zrhc.h"
#include "remote/panel/zrhcupdate.h"

namespace {

constexpr int FIRST_DESCRIPTOR = 500;

struct Datagram {
    int port;
    std::string data;
};

struct Port {
    std::mutex mutex;
    const DevportOps* before = nullptr;  // the table found at install; NULL while not installed
    int ready = -1;                      // event descriptor, readable while a datagram waits
    bool readyShown = false;
    std::vector<int> open;  // descriptors handed out
    std::vector<PanelPortEvent> events;
    std::deque<Datagram> incoming;
    size_t offset = 0;  // of the front datagram
    int txPort = 0;
    int readPort = 0;
    int writeError = 0;
    int openError = 0;
    std::function<void(int, const std::string&)> onWrite;
};
Port port;

int fail(int error)
{
    errno = error;
    return -1;
}

// The caller holds the mutex.
void updateReady()
{
    bool ready = !port.incoming.empty();
    if (ready == port.readyShown)
        return;
    // Writing 1 makes the eventfd readable and reading sets it back to zero. readyShown follows
    // only a full 8-byte transfer, so a failed one is tried again at the next update.
    uint64_t value = 1;
    ssize_t n = ready ? write(port.ready, &value, sizeof value) : read(port.ready, &value, sizeof value);
    if (n == ssize_t(sizeof value))
        port.readyShown = ready;
}

// Takes the mutex itself, which is not recursive, so callers must not hold it yet.
bool ours(int fd)
{
    std::lock_guard lock(port.mutex);
    return std::find(port.open.begin(), port.open.end(), fd) != port.open.end();
}

int panelOpen(const char* path, int flags)
{
    if (strcmp(path, tolv_path(TOLV_PATH_DEV_ZRHC)) != 0)
        return port.before->open(path, flags);
    std::lock_guard lock(port.mutex);
    if (port.openError)
        return fail(port.openError);
    // Far above the numbers a scripted port hands out for its own paths.
    int fd = fcntl(port.ready, F_DUPFD_CLOEXEC, FIRST_DESCRIPTOR);
    // The duplicate shares the eventfd's counter, so it turns readable with port.ready, and
    // closing it leaves port.ready open.
    if (fd >= 0)
        port.open.push_back(fd);
    return fd;
}

ssize_t panelRead(int fd, void* buf, size_t count)
{
    if (!ours(fd))
        return port.before->read(fd, buf, count);
    std::lock_guard lock(port.mutex);
    if (port.incoming.empty())
        return fail(EAGAIN);
    Datagram& head = port.incoming.front();
    // A read never crosses into the next datagram: 10 bytes read 4 at a time come as 4, 4 and 2,
    // and only then does the datagram leave the queue.
    size_t n = std::min(count, head.data.size() - port.offset);
    memcpy(buf, head.data.data() + port.offset, n);
    port.offset += n;
    port.readPort = head.port;
    if (port.offset == head.data.size()) {
        port.incoming.pop_front();
        port.offset = 0;
    }
    updateReady();
    return ssize_t(n);
}

ssize_t panelWrite(int fd, const void* buf, size_t count)
{
    if (!ours(fd))
        return port.before->write(fd, buf, count);
    std::string data(static_cast<const char*>(buf), count);
    // Copied under the lock and called after its release, so the hook may itself call
    // panelport_send without a deadlock.
    std::function<void(int, const std::string&)> hook;
    int txPort;
    {
        std::lock_guard lock(port.mutex);
        if (port.writeError)
            return fail(port.writeError);
        txPort = port.txPort;
        port.events.push_back({0, txPort, data});
        hook = port.onWrite;
    }
    if (hook)
        hook(txPort, data);
    return ssize_t(count);
}

int panelIoctl(int fd, unsigned long request, void* arg)
{
    if (!ours(fd))
        return port.before->ioctl(fd, request, arg);
    std::lock_guard lock(port.mutex);
    // Stays -1 unless the receive port is asked for, and panelport_log leaves out a negative port.
    int answered = -1;
    switch (request) {
    case ZRHC_IOC_TX_PORT1:
        port.txPort = 1;
        break;
    case ZRHC_IOC_TX_PORT2:
        port.txPort = 2;
        break;
    case ZRHC_IOC_GET_RX_PORT:
        if (!arg)
            return fail(EFAULT);
        answered = port.readPort;
        *static_cast<int*>(arg) = answered;
        break;
    case ZRHC_IOC_SELECT_HC:
    case ZRHC_IOC_SELECT_AT91:
    case ZRHC_IOC_SELECT_STM:
        break;
    default:
        // Returns before the event is recorded, so a refused request does not show in the log.
        return fail(ENOTTY);
    }
    port.events.push_back({request, answered, {}});
    return 0;
}

int panelFcntl(int fd, int cmd, int arg)
{
    if (!ours(fd))
        return port.before->fcntl(fd, cmd, arg);
    return cmd == F_GETFL ? 0 : fail(EINVAL);
}

int panelClose(int fd)
{
    {
        std::lock_guard lock(port.mutex);
        auto at = std::find(port.open.begin(), port.open.end(), fd);
        if (at != port.open.end()) {
            port.open.erase(at);
            return close(fd);
        }
    }
    return port.before->close(fd);
}

const DevportOps panelOps = {panelOpen, panelRead, panelWrite, panelIoctl, panelFcntl, panelClose};

}  // namespace

void panelport_install(void)
{
    std::lock_guard lock(port.mutex);
    // A repeated install only clears the script. Saving the table again would make panelOps its
    // own predecessor, and forwarded calls would never end.
    if (!port.before) {
        port.before = devport_ops();
        port.ready = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        port.readyShown = false;
        devport_setOps(&panelOps);
    }
    port.events.clear();
    port.incoming.clear();
    port.offset = 0;
    port.txPort = port.readPort = 0;
    port.writeError = port.openError = 0;
    port.onWrite = nullptr;
    // Drains the event descriptor if datagrams were still waiting when the queue was cleared.
    updateReady();
}

void panelport_uninstall(void)
{
    std::lock_guard lock(port.mutex);
    if (!port.before)
        return;
    // Descriptors still open are closed before the old table returns, since that table did not
    // hand them out.
    for (int fd : port.open)
        close(fd);
    port.open.clear();
    close(port.ready);
    port.ready = -1;
    devport_setOps(port.before);
    port.before = nullptr;
    port.onWrite = nullptr;
}

void panelport_attach(Zrhc* hc, bool stm)
{
    Zrhc_init(hc);
    Zrhc_openDevice(hc, tolv_path(TOLV_PATH_DEV_ZRHC));
    hc->stmMode = stm ? 1 : 0;
    Zrhcupdate_init(hc);
}

TestPanel::TestPanel(bool stm)
{
    if (Zrhc_connected(&zrhc))
        Zrhc_close(&zrhc);
    panelport_install();
    panelport_attach(&zrhc, stm);
}

TestPanel::~TestPanel()
{
    // Closed while the panel's table is still installed, as that table keeps the list of its
    // descriptors.
    Zrhc_close(&zrhc);
    panelport_uninstall();
}

void panelport_send(int at, std::string_view data)
{
    std::lock_guard lock(port.mutex);
    // Empty data is dropped, as a read of 0 bytes would look like an end of file.
    if (!data.empty())
        port.incoming.push_back({at, std::string(data)});
    updateReady();
}

size_t panelport_unread(void)
{
    std::lock_guard lock(port.mutex);
    return port.incoming.size();
}

void panelport_onWrite(std::function<void(int, const std::string&)> hook)
{
    std::lock_guard lock(port.mutex);
    port.onWrite = std::move(hook);
}

void panelport_failWrites(int error)
{
    std::lock_guard lock(port.mutex);
    port.writeError = error;
}

void panelport_failOpens(int error)
{
    std::lock_guard lock(port.mutex);
    port.openError = error;
}

std::vector<PanelPortEvent> panelport_events(void)
{
    std::lock_guard lock(port.mutex);
    return port.events;
}

std::vector<PanelPortEvent> panelport_takeEvents(void)
{
    std::lock_guard lock(port.mutex);
    std::vector<PanelPortEvent> taken;
    taken.swap(port.events);
    return taken;
}

namespace {
std::string pushLines(const std::vector<PanelPortEvent>& events)
{
    std::string lines;
    // Request 0 marks a write, so ioctls and writes to other ports are left out.
    for (const PanelPortEvent& e : events)
        if (e.request == 0 && e.port == 1)
            lines += e.data;
    return lines;
}
}  // namespace

// Empties the whole event list, including events that are not pushes; panelport_pushed leaves the
// list alone.
std::string panelport_pushes(void)
{
    return pushLines(panelport_takeEvents());
}

std::string panelport_pushed(void)
{
    return pushLines(panelport_events());
}

std::vector<std::string> panelport_log(void)
{
    std::vector<std::string> log;
    char text[32];
    for (const PanelPortEvent& e : panelport_takeEvents()) {
        // A write of "abc" on port 1 gives "1 abc"; an ioctl gives its code in hex, followed by
        // the port if it answered one.
        if (e.request == 0)
            snprintf(text, sizeof text, "%d ", e.port);
        else if (e.port >= 0)
            snprintf(text, sizeof text, "0x%lX %d", e.request, e.port);
        else
            snprintf(text, sizeof text, "0x%lX", e.request);
        log.push_back(text + (e.request == 0 ? e.data : std::string()));
    }
    return log;
}
