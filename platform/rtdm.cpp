/*
 * Dispatches device calls to operation tables registered in this process. Opening finds the device
 * by name, makes a real descriptor, runs the device's own open and files the context under that
 * descriptor; later calls go from descriptor to context and operation. The device table and the
 * open files share one mutex, which is released before any device operation runs, so a slow device
 * does not block the others. The trace has its own mutex, and the two are never held together.
 */
#include "platform/rtdm.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/instrument_paths.h"

namespace {
constexpr int kMaxDevices = 16;
constexpr size_t kTraceSize = 4096;

// A slot is free while ops is null. openCount includes opens whose device call is still running.
struct Device {
    char name[64];
    const RtdmUserOps* ops;
    void* device;
    unsigned flags;
    // New at each registration, so descriptors opened on a slot's former device are not taken for
    // its present one.
    unsigned generation;
    int openCount;
};

struct OpenFile {
    int device;  // index into devices
    unsigned generation;
    void* context;
};

std::mutex tableMutex;
Device devices[kMaxDevices];
std::unordered_map<int, OpenFile> files;
unsigned nextGeneration = 1;

std::mutex traceMutex;
std::deque<RtdmTraceEntry> trace;

void record(char call, int fd, unsigned request, uintptr_t argument, long result)
{
    std::lock_guard<std::mutex> lock(traceMutex);
    if (trace.size() == kTraceSize)
        trace.pop_front();
    trace.push_back({call, fd, request, argument, result});
}

// mkdir -p of a host path's folders.
void makeFolders(const std::string& path)
{
    // Starts past a leading slash and leaves out the last component: "/a/b/c" makes "/a" and
    // "/a/b". Results of mkdir are ignored because a folder may exist already; the open that
    // follows reports a path that is still unusable.
    for (size_t i = 1; i < path.size(); i++) {
        if (path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
    }
}

// The descriptor of a new open. An exclusive device under an instrument
// root is its node file there, locked so that another process on the same
// root cannot open it; everything else gets a private anonymous file.
int openDescriptor(const Device& d)
{
    bool rooted = tolv_root()[0] != '\0';
    if (!(d.flags & RTDM_USER_EXCLUSIVE) || !rooted) {
        // The name is only a label here, so each open gets a separate file. An exclusive device
        // without a root also comes this way and is then guarded by openCount alone.
        int fd = memfd_create(d.name, MFD_CLOEXEC);
        return fd < 0 ? -errno : fd;
    }
    std::string node = std::string(tolv_path(TOLV_PATH_RTDM_NODE_DIR)) + d.name;
    makeFolders(node);
    int fd = open(node.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return -errno;
    // Non-blocking, since the caller holds the table mutex and waiting here would stall the other
    // calls that need it. The lock lasts as long as the returned descriptor is open; the node file
    // stays behind, and its mere existence blocks nobody.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -EBUSY;
    }
    return fd;
}

// The caller must hold tableMutex.
int findDevice(const char* name)
{
    for (int i = 0; i < kMaxDevices; i++)
        if (devices[i].ops && strcmp(devices[i].name, name) == 0)
            return i;
    return -1;
}

// Finds the open file of fd; on success copies what a call needs so the
// device runs outside the table lock.
int lookup(int fd, const RtdmUserOps** ops, void** context)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    auto it = files.find(fd);
    if (it == files.end())
        return -EBADF;
    const Device& d = devices[it->second.device];
    // A descriptor we know whose device has gone gives -ENODEV, also when another device has since
    // taken the slot; an unknown descriptor gives -EBADF above.
    if (!d.ops || d.generation != it->second.generation)
        return -ENODEV;
    *ops = d.ops;
    *context = it->second.context;
    return 0;
}
}  // namespace

int rtdm_user_register(const char* name, const RtdmUserOps* ops, void* device, unsigned flags)
{
    // Names may have up to 63 characters, to leave room for the terminator. A slash is refused
    // because the name becomes a file name in the node folder.
    if (!name || !name[0] || !ops || strlen(name) >= sizeof devices[0].name || strchr(name, '/'))
        return -EINVAL;
    std::lock_guard<std::mutex> lock(tableMutex);
    if (findDevice(name) >= 0)
        return -EEXIST;
    for (auto& d : devices) {
        if (!d.ops) {
            strcpy(d.name, name);
            d.ops = ops;
            d.device = device;
            d.flags = flags;
            d.generation = nextGeneration++;
            d.openCount = 0;
            return 0;
        }
    }
    return -ENOSPC;
}

int rtdm_user_unregister(const char* name)
{
    if (!name)
        return -EINVAL;
    std::lock_guard<std::mutex> lock(tableMutex);
    int index = findDevice(name);
    if (index < 0)
        return -ENODEV;
    // Open files keep their entries, so they can still be closed. A call already past lookup may
    // still be running, so the owner must keep the operations and the device alive until it
    // returns.
    devices[index].ops = nullptr;
    devices[index].name[0] = 0;
    return 0;
}

int rt_dev_open(const char* path, int oflag, ...)
{
    if (!path)
        return -EINVAL;
    std::unique_lock<std::mutex> lock(tableMutex);
    int index = findDevice(path);
    if (index < 0)
        return -ENODEV;
    Device& d = devices[index];
    if ((d.flags & RTDM_USER_EXCLUSIVE) && d.openCount > 0) {
        lock.unlock();
        record('o', -EBUSY, 0, 0, -EBUSY);
        return -EBUSY;
    }
    int fd = openDescriptor(d);
    if (fd < 0) {
        lock.unlock();
        record('o', fd, 0, 0, fd);
        return fd;
    }
    // Counted before the device's open runs, so a racing second open of
    // an exclusive device is refused.
    d.openCount++;
    // Copied under the lock, because the slot may be unregistered or reused while the device's
    // open runs.
    const RtdmUserOps* ops = d.ops;
    void* device = d.device;
    unsigned generation = d.generation;
    lock.unlock();

    void* context = nullptr;
    int rc = ops->open ? ops->open(device, oflag, &context) : 0;
    lock.lock();
    if (rc < 0) {
        // Takes back the early count, unless the slot now belongs to a newer registration with a
        // count of its own.
        if (devices[index].generation == generation)
            devices[index].openCount--;
        lock.unlock();
        close(fd);
        record('o', fd, 0, 0, rc);
        return rc;
    }
    // Filed only once the context is ready, so no other call can find a half-opened descriptor. If
    // the device was unregistered meanwhile, the saved generation makes later calls answer
    // -ENODEV.
    files[fd] = {index, generation, context};
    lock.unlock();
    record('o', fd, 0, 0, fd);
    return fd;
}

int rt_dev_close(int fd)
{
    std::unique_lock<std::mutex> lock(tableMutex);
    auto it = files.find(fd);
    if (it == files.end())
        return -EBADF;
    OpenFile file = it->second;
    // Removed before the device's close runs, so a second close of the same descriptor gets -EBADF
    // and the device is closed once.
    files.erase(it);
    Device& d = devices[file.device];
    bool alive = d.ops && d.generation == file.generation;
    const RtdmUserOps* ops = alive ? d.ops : nullptr;
    if (alive)
        d.openCount--;
    lock.unlock();
    int rc = 0;
    // When the device has been unregistered its close is skipped and the result is 0.
    if (ops && ops->close)
        rc = ops->close(file.context);
    // Last, so the system cannot hand out the same number, nor another process take the node's
    // lock, while the device is still closing.
    close(fd);
    record('c', fd, 0, 0, rc);
    return rc;
}

int rt_dev_ioctl(int fd, int request, ...)
{
    va_list ap;
    va_start(ap, request);
    // Fetched as a pointer whatever the request, so callers must pass an argument of that size
    // even where the request takes none.
    void* argument = va_arg(ap, void*);
    va_end(ap);
    const RtdmUserOps* ops = nullptr;
    void* context = nullptr;
    int rc = lookup(fd, &ops, &context);
    if (rc == 0)
        rc = ops->ioctl ? ops->ioctl(context, (unsigned int)request, argument) : -ENOSYS;
    // Unknown descriptors reached no device and stay out of the trace, while -ENODEV and -ENOSYS
    // are recorded.
    if (rc != -EBADF)
        record('i', fd, (unsigned int)request, reinterpret_cast<uintptr_t>(argument), rc);
    return rc;
}

ssize_t rt_dev_read(int fd, void* buf, size_t nbyte)
{
    const RtdmUserOps* ops = nullptr;
    void* context = nullptr;
    ssize_t rc = lookup(fd, &ops, &context);
    if (rc == 0)
        rc = ops->read ? ops->read(context, buf, nbyte) : -ENOSYS;
    // The trace keeps the size asked for as the argument and the bytes moved, or the error, as the
    // result.
    if (rc != -EBADF)
        record('r', fd, 0, nbyte, long(rc));
    return rc;
}

ssize_t rt_dev_write(int fd, const void* buf, size_t nbyte)
{
    const RtdmUserOps* ops = nullptr;
    void* context = nullptr;
    ssize_t rc = lookup(fd, &ops, &context);
    if (rc == 0)
        rc = ops->write ? ops->write(context, buf, nbyte) : -ENOSYS;
    if (rc != -EBADF)
        record('w', fd, 0, nbyte, long(rc));
    return rc;
}

std::vector<RtdmTraceEntry> rtdm_trace(void)
{
    std::lock_guard<std::mutex> lock(traceMutex);
    // A copy, oldest call first, which later calls do not change.
    return {trace.begin(), trace.end()};
}

void rtdm_traceClear(void)
{
    std::lock_guard<std::mutex> lock(traceMutex);
    trace.clear();
}
