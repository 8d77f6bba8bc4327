#include "platform/rtdm.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {
constexpr int kMaxDevices = 16;
constexpr int kMaxOpen = 32;
constexpr int kFirstFd = 3;  // keep clear of 0..2 so a mix-up with stdio shows

struct Device {
    char name[64];
    const RtdmUserOps* ops;
    void* device;
    unsigned generation;
};

struct OpenFile {
    int device;  // index into devices, -1 when free
    unsigned generation;
    void* context;
};

std::mutex tableMutex;
Device devices[kMaxDevices];
OpenFile files[kMaxOpen] = {};
unsigned nextGeneration = 1;
bool filesReady = false;

void prepare_files()
{
    if (!filesReady) {
        for (auto& f : files)
            f.device = -1;
        filesReady = true;
    }
}

// Finds the open file of fd; on success copies what a call needs so the
// device runs outside the table lock.
int lookup(int fd, const RtdmUserOps** ops, void** context)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    prepare_files();
    int slot = fd - kFirstFd;
    if (slot < 0 || slot >= kMaxOpen || files[slot].device < 0)
        return -EBADF;
    const Device& d = devices[files[slot].device];
    if (!d.ops || d.generation != files[slot].generation)
        return -ENODEV;
    *ops = d.ops;
    *context = files[slot].context;
    return 0;
}
}  // namespace

int rtdm_user_register(const char* name, const RtdmUserOps* ops, void* device)
{
    if (!name || !ops || strlen(name) >= sizeof devices[0].name)
        return -EINVAL;
    std::lock_guard<std::mutex> lock(tableMutex);
    int freeSlot = -1;
    for (int i = 0; i < kMaxDevices; i++) {
        if (devices[i].ops && strcmp(devices[i].name, name) == 0)
            return -EEXIST;
        if (!devices[i].ops && freeSlot < 0)
            freeSlot = i;
    }
    if (freeSlot < 0)
        return -ENOSPC;
    Device& d = devices[freeSlot];
    strcpy(d.name, name);
    d.ops = ops;
    d.device = device;
    d.generation = nextGeneration++;
    return 0;
}

int rtdm_user_unregister(const char* name)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    for (auto& d : devices) {
        if (d.ops && strcmp(d.name, name) == 0) {
            d.ops = nullptr;
            d.name[0] = 0;
            return 0;
        }
    }
    return -ENODEV;
}

int rt_dev_open(const char* path, int oflag, ...)
{
    if (!path)
        return -EINVAL;
    const RtdmUserOps* ops = nullptr;
    void* device = nullptr;
    int index = -1;
    unsigned generation = 0;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        for (int i = 0; i < kMaxDevices; i++) {
            if (devices[i].ops && strcmp(devices[i].name, path) == 0) {
                index = i;
                ops = devices[i].ops;
                device = devices[i].device;
                generation = devices[i].generation;
                break;
            }
        }
    }
    if (index < 0)
        return -ENODEV;
    void* context = nullptr;
    if (ops->open) {
        int rc = ops->open(device, oflag, &context);
        if (rc < 0)
            return rc;
    }
    std::lock_guard<std::mutex> lock(tableMutex);
    prepare_files();
    for (int slot = 0; slot < kMaxOpen; slot++) {
        if (files[slot].device < 0) {
            files[slot] = {index, generation, context};
            return slot + kFirstFd;
        }
    }
    if (ops->close)
        ops->close(context);
    return -EMFILE;
}

int rt_dev_close(int fd)
{
    const RtdmUserOps* ops = nullptr;
    void* context = nullptr;
    int rc = lookup(fd, &ops, &context);
    if (rc == -EBADF)
        return rc;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        files[fd - kFirstFd].device = -1;
    }
    if (rc == 0 && ops->close)
        return ops->close(context);
    return 0;
}

int rt_dev_ioctl(int fd, int request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* argument = va_arg(ap, void*);
    va_end(ap);
    const RtdmUserOps* ops = nullptr;
    void* context = nullptr;
    int rc = lookup(fd, &ops, &context);
    if (rc < 0)
        return rc;
    if (!ops->ioctl)
        return -ENOSYS;
    return ops->ioctl(context, (unsigned int)request, argument);
}

ssize_t rt_dev_read(int fd, void* buf, size_t nbyte)
{
    const RtdmUserOps* ops = nullptr;
    void* context = nullptr;
    int rc = lookup(fd, &ops, &context);
    if (rc < 0)
        return rc;
    if (!ops->read)
        return -ENOSYS;
    return ops->read(context, buf, nbyte);
}

ssize_t rt_dev_write(int fd, const void* buf, size_t nbyte)
{
    const RtdmUserOps* ops = nullptr;
    void* context = nullptr;
    int rc = lookup(fd, &ops, &context);
    if (rc < 0)
        return rc;
    if (!ops->write)
        return -ENOSYS;
    return ops->write(context, buf, nbyte);
}
