#include "platform/device_port.h"

#include <atomic>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The target form: the instrument's drivers own the flag conventions, so
// every call goes to them as it is.
int targetOpen(const char* path, int flags)
{
    return ::open(path, flags);
}

int targetIoctl(int fd, unsigned long request, void* arg)
{
    return ::ioctl(fd, request, arg);
}

int targetFcntl(int fd, int cmd, int arg)
{
    return ::fcntl(fd, cmd, arg);
}

}  // namespace

const DevportOps devport_targetOps = {targetOpen, ::read, ::write, targetIoctl, targetFcntl, ::close};

namespace {

// The PC build talks to the simulated peers; a build for the instrument's
// own hardware (no simulation) reaches its drivers.
#if TOLV_SIM
const DevportOps* const buildOps = &devport_hostOps;
#else
const DevportOps* const buildOps = &devport_targetOps;
#endif
std::atomic<const DevportOps*> current{buildOps};

}  // namespace

void devport_setOps(const DevportOps* ops)
{
    current = ops ? ops : buildOps;
}

const DevportOps* devport_ops(void)
{
    return current;
}

int devport_open(const char* path, int flags)
{
    return current.load()->open(path, flags);
}

ssize_t devport_read(int fd, void* buf, size_t count)
{
    return current.load()->read(fd, buf, count);
}

ssize_t devport_write(int fd, const void* buf, size_t count)
{
    return current.load()->write(fd, buf, count);
}

int devport_ioctl(int fd, unsigned long request, void* arg)
{
    return current.load()->ioctl(fd, request, arg);
}

int devport_fcntl(int fd, int cmd, int arg)
{
    return current.load()->fcntl(fd, cmd, arg);
}

int devport_close(int fd)
{
    return current.load()->close(fd);
}
