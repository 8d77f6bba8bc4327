#include "remote/links/zrsocket.h"

#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/zrdebug.h"
#include <cstdint>

#include "core/zrfreq.h"

Zrsocket zrsocket = {-1, {}, 0, {}, {-1, -1}, 0, 0x7FFFFFFF, 0};
ZrsocketBcast dvqdevFinderSocket = {-1, nullptr};

void Zrsocket_open(Zrsocket*, int)
{
}

int Zrsocket_openListenSocket(Zrsocket* s)
{
    if (s->listenSocket >= 0)
        return 0;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        printd("Zrsocket_openListenSocket(): error opening socket (%d)\n", fd);
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(uint16_t(s->port));
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        if (error == EACCES)
            printf("Zrsocket_openListenSocket() error: bind error EACCES\n");
        else if (error == EADDRINUSE)
            printf("Zrsocket_openListenSocket() error: bind error EADDRINUSE\n");
        else
            printf("Zrsocket_openListenSocket() error: bind error %d\n", error);
        printf("zrsockOpen(): error in bind() (%d)\n", error);
        close(fd);
        return -1;
    }
    if (listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    s->listenSocket = fd;
    return 0;
}

void Zrsocket_closeListenSocket(Zrsocket* s)
{
    if (s->listenSocket >= 0)
        close(s->listenSocket);
    s->listenSocket = -1;
}

void Zrsocket_reset(Zrsocket*)
{
}

int Zrsocket_handle(Zrsocket*, ScpiLink*)
{
    return -1;
}

int Zrsocket_hasAddressChanged(char*)
{
    return 0;
}

void zrsocketBcastOpen(ZrsocketBcast*, int, DeviceRecord*)
{
}

void zrsocketBcastHandle(ZrsocketBcast*)
{
}

// ---- inactivity time-out (the command tree's operations; the device
// record is not used)

ZrTime* Zrsocket_getInactivityTimeout(DeviceRecord*)
{
    globalZrTime = double(zrsocket.timeoutSeconds) + double(zrsocket.timeoutMicroseconds) * 1e-6;
    return &globalZrTime;
}

ZrTime* Zrsocket_getInactivityTimeoutMin(DeviceRecord*)
{
    static ZrTime minimum = 0.0;
    return &minimum;
}

ZrTime* Zrsocket_getInactivityTimeoutMax(DeviceRecord*)
{
    static ZrTime maximum = 1000000.0;
    return &maximum;
}

int Zrsocket_setInactivityTimeout(DeviceRecord*, ZrTime* seconds)
{
    double s = seconds ? *seconds : 0.0;
    if (!(s >= 0.0))
        s = 0.0;
    if (s > 1000000.0)
        s = 1000000.0;
    uint64_t microseconds = uint64_t(s * 1000000.0);
    zrsocket.timeoutSeconds = int(microseconds / 1000000u);
    zrsocket.timeoutMicroseconds = int(microseconds % 1000000u);
    return 0;
}

int Zrsocket_setInactivityTimeoutInfinite(DeviceRecord*)
{
    zrsocket.timeoutSeconds = 0x7FFFFFFF;
    zrsocket.timeoutMicroseconds = 0;
    return 0;
}

int Zrsocket_isInactivityTimeoutInfinite(DeviceRecord*)
{
    return zrsocket.timeoutSeconds == 0x7FFFFFFF;
}
