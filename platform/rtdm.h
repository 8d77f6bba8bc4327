// User side of the real-time driver model, as the firmware calls it:
// rt_dev_open/ioctl/read/write/close on a device found by name. On the
// host the devices live in the process: the kernel-driver stand-in, the
// sample-data device and the pulse-modulator devices register themselves
// here with a table of operations, and the calls are dispatched to them.
#pragma once

#include <cstddef>
#include <sys/types.h>

struct RtdmUserOps {
    // open gets the device's own pointer and returns 0 with *context set,
    // or a negative errno (-EBUSY for an exclusive device already open).
    int (*open)(void* device, int flags, void** context);
    int (*close)(void* context);
    int (*ioctl)(void* context, unsigned int request, void* argument);
    ssize_t (*read)(void* context, void* buffer, size_t size);
    ssize_t (*write)(void* context, const void* buffer, size_t size);
};

// Registers a device under its name; -EEXIST when the name is taken,
// -ENOSPC when the table is full.
int rtdm_user_register(const char* name, const RtdmUserOps* ops, void* device);
// Removes the device; open descriptors on it answer -ENODEV afterwards.
int rtdm_user_unregister(const char* name);

// Descriptors are small positive numbers; errors are negative errno values
// (-ENODEV for an unknown name, -EBADF for a closed descriptor, -ENOSYS for
// an operation the device does not have).
int rt_dev_open(const char* path, int oflag, ...);
int rt_dev_close(int fd);
int rt_dev_ioctl(int fd, int request, ...);
ssize_t rt_dev_read(int fd, void* buf, size_t nbyte);
ssize_t rt_dev_write(int fd, const void* buf, size_t nbyte);
