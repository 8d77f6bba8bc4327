/*
 * Plays a device for code that goes through the device-port table: plain functions answer from,
 * and record into, one shared ScriptedPort. Installing empties that object, so a test creates its
 * ScriptedPortInstall first, then fills the queues through scriptedPort() and checks the records
 * before the install goes away.
 */
#include "tests/links/scripted_port.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "platform/device_port.h"

namespace {
ScriptedPort port;

void called(const char* name)
{
    if (port.onCall)
        port.onCall(name);
}

int fail(int error)
{
    errno = error;
    return -1;
}

int scriptOpen(const char*, int)
{
    return port.openError ? fail(port.openError) : SCRIPTED_FD;
}

ssize_t scriptRead(int, void* buf, size_t count)
{
    // The hook runs before the queue is looked at, so it can still add the result for this very
    // read.
    called("read");
    port.readCounts.push_back(count);
    if (port.reads.empty())
        return fail(EFAULT);
    ScriptedRead r = port.reads.front();
    port.reads.pop_front();
    if (r.error)
        return fail(r.error);
    // With five scripted bytes and room for three, three are copied and the other two are lost, as
    // the entry has left the queue.
    size_t room = count & DEVPORT_COUNT_MASK;
    size_t n = r.bytes.size() < room ? r.bytes.size() : room;
    memcpy(buf, r.bytes.data(), n);
    return ssize_t(n | r.flags);
}

ssize_t scriptWrite(int, const void* buf, size_t count)
{
    called("write");
    size_t n = count & DEVPORT_COUNT_MASK;
    // Recorded ahead of the error check, so a write that is scripted to fail is listed too.
    port.writes.push_back({std::string(static_cast<const char*>(buf), n), count});
    if (!port.writeErrors.empty()) {
        int error = port.writeErrors.front();
        port.writeErrors.pop_front();
        if (error)
            return fail(error);
    }
    return ssize_t(n);
}

int scriptIoctl(int, unsigned long request, void* arg)
{
    called("ioctl");
    ScriptedRequest r{request, reinterpret_cast<uintptr_t>(arg), ""};
    if (request == USB_IOC_SET_SN && arg)
        r.text = static_cast<const char*>(arg);
    port.requests.push_back(r);
    if (request != GPIB_IOC_NEXT_SIGNAL)
        return 0;
    std::vector<int> answer = {0, 0, 0};
    if (!port.signals.empty()) {
        answer = port.signals.front();
        port.signals.pop_front();
    }
    // A negative result fails the request and leaves the caller's two bytes untouched; {0, 5, 2}
    // stores 5 and 2.
    if (answer[0] < 0)
        return fail(EIO);
    unsigned char* out = static_cast<unsigned char*>(arg);
    out[0] = (unsigned char)answer[1];
    out[1] = (unsigned char)answer[2];
    return 0;
}

int scriptFcntl(int, int cmd, int arg)
{
    if (cmd == F_GETFL)
        return port.flags;
    port.setFlags.push_back(arg);
    return 0;
}

int scriptClose(int)
{
    return 0;
}

const DevportOps scriptedOps = {scriptOpen, scriptRead, scriptWrite, scriptIoctl, scriptFcntl, scriptClose};
}  // namespace

ScriptedPort& scriptedPort(void)
{
    return port;
}

ScriptedPortInstall::ScriptedPortInstall()
{
    port = ScriptedPort{};
    devport_setOps(&scriptedOps);
}

ScriptedPortInstall::~ScriptedPortInstall()
{
    devport_setOps(nullptr);
    port = ScriptedPort{};
}
