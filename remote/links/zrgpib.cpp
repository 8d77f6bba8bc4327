#include <cerrno>
#include <cstdint>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "platform/device_port.h"
#include "remote/links/zrusb.h"
#include "remote/scpi/scpi_link.h"

Zrgpib zrgpib = {-1, 0, 0, PTHREAD_MUTEX_INITIALIZER};
std::atomic<int> ackGetIoctl{0};
std::atomic<int32_t> gpibState{0};

namespace {
// The wait of a turn that found no room: the executor runs meanwhile.
constexpr uint32_t NO_ROOM_WAIT_US = 100000;

void deviceClear(ScpiLink* link)
{
    printd("zrgpib_handle(): clear\n");
    zrcommClear(link);
    printd("zrgpib_handle(): clear done\n");
}

// Lists the driver's signals that the link does not handle. A request that
// fails ends the list: the driver would give the same answer for ever.
void drainSignals(Zrgpib* port)
{
    printd("%d zrgpib_handle(): received a signal not handled in the GPIB kernel module\n", int(zr_abstime_ms()));
    for (;;) {
        unsigned char signal[2] = {0, 0};
        if (devport_ioctl(port->fd, GPIB_IOC_NEXT_SIGNAL, signal) < 0)
            return;
        if (signal[0] == 0 && signal[1] == 0)
            return;
        printd("        source: %x, mask: %x\n", signal[0], signal[1]);
    }
}

// Steps 1 to 5 of the turn: what the device gives goes into the link. -1
// when the device is unusable.
int receive(Zrgpib* port, ScpiLink* link)
{
    gpibState = 1;
    char* dst;
    int room = zrcommOpenCmd(link, &dst);
    if (room <= 0) {
        // An END mark waits for execution, or the buffer is full.
        printd("zrgpib_handle() error: zrcommOpenCmd() returned 0, retrying...\n");
        zrstuff_delay_us(NO_ROOM_WAIT_US);
        zrcommCloseCmd(link, 0);
        return 0;
    }
    gpibState = 2;
    ssize_t result = devport_read(port->fd, dst, size_t(room) | GPIB_READ_FLAGS);
    if (result < 0) {
        int error = errno;
        zrcommCloseCmd(link, 0);
        if (error == ECANCELED)
            deviceClear(link);
        return error == EFAULT ? -1 : 0;
    }
    gpibState = 3;
    const uint32_t flags = uint32_t(result);
    const int count = int(flags & DEVPORT_COUNT_MASK);
    if (flags & GPIB_READ_END)
        zrcommEndCmd(link, count);
    const bool trigger = flags & GPIB_READ_TRIGGER;
    if (flags & GPIB_READ_SIGNALS)
        drainSignals(port);
    gpibState = 4;
    zrcommCloseCmd(link, count);
    gpibState = 5;
    if (trigger) {
        zrcommEvent(link, ZREV_GET);
        zrgpib_sendAckGet(port);
    }
    if (count > 0 || trigger)
        zrgpib_check_connection(port, link, 1);
    return 0;
}
}  // namespace

int zrgpib_open(Zrgpib* port, const char* path)
{
    if (zrport_open(port, path) < 0) {
        printd("could not open the GPIB character device\n");
        return -1;
    }
    return 0;
}

int zrgpib_handle(Zrgpib* port, ScpiLink* link)
{
    if (receive(port, link) < 0)
        return -1;
    gpibState = 6;
    int written = zrport_runLink(port, link, zrgpib_write);
    int error = errno;
    gpibState = 7;
    if (written < 0 && error == ECANCELED)
        deviceClear(link);
    return 0;
}

int zrgpib_write(Zrgpib* port, ScpiLink* link)
{
    return zrport_writeAnswer(port, link, 0);
}

int zrgpib_check_connection(Zrgpib* port, ScpiLink*, int active)
{
    return zrport_checkConnection(port, active, ZREV_CONNECT_GPIB, ZREV_DISCONNECT_GPIB);
}

int zrgpib_sendStb(Zrgpib* port, int statusByte)
{
    return devport_ioctl(port->fd, GPIB_IOC_SET_STB, reinterpret_cast<void*>(uintptr_t(statusByte)));
}

int zrgpib_sendAckGet(Zrgpib* port)
{
    ackGetIoctl++;
    return devport_ioctl(port->fd, GPIB_IOC_ACK_GET, nullptr);
}

int zrgpib_read(Zrgpib* port, void* buf, int size)
{
    return zrusb_read(port, buf, size);
}

void zrgpib_close(Zrgpib* port)
{
    zrusb_close(port);
}
