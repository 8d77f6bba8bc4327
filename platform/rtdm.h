// User side of the real-time driver model, as the firmware calls it:
// rt_dev_open/ioctl/read/write/close on a device found by name. On the
// host the devices live in the process: the kernel stand-in registers the
// drivers it loads here, other simulated devices register themselves with a
// table of operations, and the calls are dispatched to them.
//
// Descriptors are real file descriptors, so flock works on them. An
// exclusive device admits one open: a second one in the process gets
// -EBUSY, and so does one in another process of the same instrument root,
// through an exclusive lock on the device's node file under the root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

struct RtdmUserOps {
    // open gets the device's own pointer and returns 0 with *context set,
    // or a negative errno.
    int (*open)(void* device, int flags, void** context);
    int (*close)(void* context);
    int (*ioctl)(void* context, unsigned int request, void* argument);
    ssize_t (*read)(void* context, void* buffer, size_t size);
    ssize_t (*write)(void* context, const void* buffer, size_t size);
};

constexpr unsigned RTDM_USER_EXCLUSIVE = 1;

// Registers a device under its name; -EEXIST when the name is taken,
// -ENOSPC when the table is full, -EINVAL for a bad name.
int rtdm_user_register(const char* name, const RtdmUserOps* ops, void* device, unsigned flags = 0);
// Removes the device; open descriptors on it answer -ENODEV afterwards and
// can still be closed.
int rtdm_user_unregister(const char* name);

// Errors are negative errno values: -ENODEV for an unknown name, -EBUSY for
// an exclusive device already open, -EBADF for a descriptor that is not
// one of ours, -ENOSYS for an operation the device does not have.
// Arguments of rt_dev_ioctl travel pointer-sized: pass by-value arguments
// as (void*)(uintptr_t)value.
int rt_dev_open(const char* path, int oflag, ...);
int rt_dev_close(int fd);
int rt_dev_ioctl(int fd, int request, ...);
ssize_t rt_dev_read(int fd, void* buf, size_t nbyte);
ssize_t rt_dev_write(int fd, const void* buf, size_t nbyte);

// Trace of the calls that reached a device (bounded; oldest dropped).
struct RtdmTraceEntry {
    char call;  // 'o' open, 'c' close, 'i' ioctl, 'r' read, 'w' write
    int fd;
    unsigned int request;  // ioctl only
    uintptr_t argument;    // ioctl argument as passed; size for read/write
    long result;
};
std::vector<RtdmTraceEntry> rtdm_trace(void);
void rtdm_traceClear(void);
