/*
 * Moves commands from a USB device into a link and the link's answers back, with the answer loop,
 * the connection check and the pass loop written once for use by more than one port. A turn reads
 * into the link's command buffer, lets the link be handled, then alternates writes and further
 * passes until no more output is announced. Errors travel through errno, so it is saved around
 * link calls that might change it.
 */
#include "remote/links/zrusb.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#include "core/zrdebug.h"
#include "device/device_config.h"
#include "platform/device_port.h"
#include "remote/scpi/scpi_link.h"

Zrusb zrusb = {-1, 0, 0, PTHREAD_MUTEX_INITIALIZER};

namespace {
// Traffic sets the counter to 2: the first idle tick leaves 1 and the port connected, the second
// reaches 0 and posts the disconnect. One quiet tick between two messages therefore causes no
// event.
constexpr int ACTIVE_TICKS = 2;
constexpr int FLUSH_PIECE = 1024;
}  // namespace

// ---- shared by both ports

int zrport_open(Zrusb* port, const char* path)
{
    {
        ScpiMutexGuard lock(&port->mutex);
        port->activity = 0;
        port->connected = 0;
    }
    port->fd = devport_open(path, O_RDWR);
    return port->fd;
}

int zrport_writeAnswer(Zrusb* port, ScpiLink* link, uint32_t moreFlag)
{
    char* src;
    int more;
    int unread = zrcommPeekAns(link, &src, &more);
    if (unread <= 0) {
        zrcommClearAns(link, 0, &more);
        return more;
    }
    int result = 0;
    for (int done = 0; done < unread;) {
        size_t count = size_t(unread - done);
        // The flag goes into the count of each piece while more is to come; the final part of an
        // answer goes out without it. After a partial write, say 1000 of 3000 bytes, the next
        // count is 2000.
        if (more)
            count |= moreFlag;
        ssize_t n = devport_write(port->fd, src + done, count);
        // A write of 0 leaves errno unset, and an old ECANCELED there would make zrusb_handle
        // clear the link, hence the explicit EIO.
        if (n <= 0) {
            // A write that takes nothing would be repeated for ever.
            if (n == 0)
                errno = EIO;
            result = -1;
            break;
        }
        done += int(n);
    }
    // A failed write ends the answer: the unread rest counts as taken.
    int error = errno;
    zrcommClearAns(link, unread, &more);
    errno = error;
    return result < 0 ? result : more;
}

int zrport_checkConnection(Zrusb* port, int active, int connectEvent, int disconnectEvent)
{
    ScpiMutexGuard lock(&port->mutex);
    if (active) {
        port->activity = ACTIVE_TICKS;
    } else if (port->activity > 0) {
        port->activity--;
    }
    // Events are posted on changes of state only, so repeated traffic on a connected port just
    // refills the counter.
    if (port->activity > 0 && !port->connected) {
        zrcommEvent(nullptr, connectEvent);
        port->connected = 1;
    } else if (port->activity == 0 && port->connected) {
        zrcommEvent(nullptr, disconnectEvent);
        port->connected = 0;
    }
    return 0;
}

int zrport_runLink(Zrusb* port, ScpiLink* link, int (*write)(Zrusb*, ScpiLink*))
{
    int result;
    do {
        scpi_link_doHandle(link);
        // The answer is complete enough to write only once the pass has been handled, so the wait
        // must stay between the request and the write.
        scpi_link_waitHandled(link);
        result = write(port, link);
    } while (result > 0);
    return result;
}

// ---- USB

int zrusb_open(Zrusb* port, const char* path)
{
    if (zrport_open(port, path) < 0) {
        puts("zrusb_open() error: could not open the USBTMC character device");
        return -1;
    }
    if (fallbackEnabled) {
        printd("zrusb_open(): setting fallback SN\n");
        devport_ioctl(port->fd, USB_IOC_SET_SN, const_cast<char*>(device_config_getSN()));
    }
    zrusb_flush(port);
    return 0;
}

void zrusb_flush(Zrusb* port)
{
    int flags = devport_fcntl(port->fd, F_GETFL, 0);
    // Without O_NONBLOCK the loop below would block as soon as the pending data is used up.
    devport_fcntl(port->fd, F_SETFL, flags | O_NONBLOCK);
    char piece[FLUSH_PIECE];
    while (devport_read(port->fd, piece, sizeof piece) > 0) {
    }
    devport_fcntl(port->fd, F_SETFL, flags);
}

int zrusb_handle(Zrusb* port, ScpiLink* link)
{
    char* dst;
    int room = zrcommOpenCmd(link, &dst);
    ssize_t n = devport_read(port->fd, dst, size_t(room > 0 ? room : 0));
    int error = errno;
    // The opened command buffer is closed on a failed read too, with 0 bytes. The read's errno is
    // kept beforehand, as the tests below depend on it.
    zrcommCloseCmd(link, n > 0 ? int(n) : 0);
    if (n > 0)
        zrusb_check_connection(port, link, 1);
    if (n < 0 && error == ECANCELED)
        zrcommClear(link);
    else if (n < 0 && error == EFAULT)
        return -1;
    if (zrport_runLink(port, link, zrusb_write) < 0 && errno == ECANCELED)
        zrcommClear(link);
    return 0;
}

int zrusb_write(Zrusb* port, ScpiLink* link)
{
    return zrport_writeAnswer(port, link, USB_WRITE_MORE);
}

int zrusb_check_connection(Zrusb* port, ScpiLink*, int active)
{
    return zrport_checkConnection(port, active, ZREV_CONNECT_USB, ZREV_DISCONNECT_USB);
}

int zrusb_read(Zrusb* port, void* buf, int size)
{
    if (port->fd < 0)
        return -1;
    return int(devport_read(port->fd, buf, size_t(size > 0 ? size : 0)));
}

void zrusb_close(Zrusb* port)
{
    if (port->fd >= 0)
        devport_close(port->fd);
    port->fd = -1;
}
