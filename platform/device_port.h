// Device ports: the character devices of the instrument's own drivers
// (the USB-TMC function, the GPIB bus, the front panel). Firmware
// code reaches them only through these calls, which follow the system's
// (-1 with errno on failure).
//
// Paths are instrument paths as the path table resolves them (tolv_path:
// the device's own path on the target). Counts go in and out in the driver's
// convention, flag bits included (below). The descriptor that open returns
// can be waited on with select: it is readable when a read would not block.
//
// Forms:
//  - target: every call goes to the system unchanged (the flag conventions
//    belong to the instrument's drivers);
//  - host (the form of the PC build with its simulated instrument, host
//    and armel alike): each path is a driver stand-in that talks to a
//    simulated peer over a Unix-domain socket of the instrument root
//    (device_port_wire.h); it takes the low 28 bits of a count as the size
//    and the rest as flags, so no count with flag bits ever reaches a
//    system call;
//  - a test may install a table of its own (a scripted port).
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// ---- the drivers' conventions

// Size part of a count; the bits above it are flags.
constexpr uint32_t DEVPORT_COUNT_MASK = 0x0FFFFFFF;

// GPIB read: the count asks for these flags, and the result carries them.
constexpr uint32_t GPIB_READ_SIGNALS = 0x10000000;  // signals wait (request GPIB_IOC_NEXT_SIGNAL)
constexpr uint32_t GPIB_READ_END = 0x20000000;      // the last byte carried END (EOI)
constexpr uint32_t GPIB_READ_TRIGGER = 0x40000000;  // a group execute trigger arrived
constexpr uint32_t GPIB_READ_FLAGS = GPIB_READ_SIGNALS | GPIB_READ_END | GPIB_READ_TRIGGER;
// USB write: more of this answer follows.
constexpr uint32_t USB_WRITE_MORE = 0x40000000;

// Requests. By-value arguments travel as (void*)(uintptr_t)value.
constexpr unsigned long GPIB_IOC_SET_STB = 0xD001;      // the status byte, by value
constexpr unsigned long GPIB_IOC_NEXT_SIGNAL = 0xD002;  // 2 bytes {source, mask}; {0, 0}: none left
constexpr unsigned long GPIB_IOC_ACK_GET = 0xD003;      // no argument
constexpr unsigned long USB_IOC_SET_SN = 0xD101;        // the serial-number text
// Front panel (/dev/zrhc). Its transmit ports: 1 the push port (lines and
// the firmware's queries), 2 the answer port (answers to the panel's own
// commands).
constexpr unsigned long ZRHC_IOC_SELECT_HC = 0xE003;    // AT91 panel identified: HC mode
constexpr unsigned long ZRHC_IOC_SELECT_AT91 = 0xE006;  // AT91 panel, before its identification
constexpr unsigned long ZRHC_IOC_GET_RX_PORT = 0xE007;  // int* in: the transmit port; out: the port of the last data read
constexpr unsigned long ZRHC_IOC_SELECT_STM = 0xE008;   // STM panel
constexpr unsigned long ZRHC_IOC_TX_PORT1 = 0xE00A;     // following writes go out on port 1
constexpr unsigned long ZRHC_IOC_TX_PORT2 = 0xE00B;     // ... on port 2

// ---- calls

int devport_open(const char* path, int flags);
ssize_t devport_read(int fd, void* buf, size_t count);
ssize_t devport_write(int fd, const void* buf, size_t count);
int devport_ioctl(int fd, unsigned long request, void* arg);
// F_GETFL and F_SETFL (O_NONBLOCK is what the host form keeps).
int devport_fcntl(int fd, int cmd, int arg);
int devport_close(int fd);

// ---- forms

struct DevportOps {
    int (*open)(const char* path, int flags);
    ssize_t (*read)(int fd, void* buf, size_t count);
    ssize_t (*write)(int fd, const void* buf, size_t count);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    int (*fcntl)(int fd, int cmd, int arg);
    int (*close)(int fd);
};

extern const DevportOps devport_targetOps;
extern const DevportOps devport_hostOps;

// The table the calls go to; NULL restores the build's own form.
void devport_setOps(const DevportOps* ops);
const DevportOps* devport_ops(void);

// ---- host form: what tests look into

// The socket calls of the stand-ins that carry a size, so that a test can
// wrap them and see every size that reaches the system.
struct msghdr;
struct DevportSocketCalls {
    ssize_t (*recvmsg)(int fd, struct msghdr* message, int flags);
    ssize_t (*sendmsg)(int fd, const struct msghdr* message, int flags);
};
// NULL restores the system's.
void devport_setSocketCalls(const DevportSocketCalls* calls);

// Datagrams the stand-in behind the descriptor took from its peer since
// the device opened (so a test knows what arrived); -1 when the descriptor
// is none of its.
long devport_hostDelivered(int fd);

// Largest payload of one datagram either way; a longer write is partial.
constexpr size_t DEVPORT_MAX_PAYLOAD = 65536;
