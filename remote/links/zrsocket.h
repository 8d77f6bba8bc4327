// The raw SCPI socket server and the UDP device finder. Until the socket
// server is built, opening them does nothing and start-up starts neither
// thread.
#pragma once

#include <sys/select.h>

#include "core/zrtypes.h"

struct ScpiLink;
struct DeviceRecord;

constexpr int ZRSOCKET_MAX_CLIENTS = 20;

struct Zrsocket {
    int listenSocket;  // -1 when closed
    int clients[ZRSOCKET_MAX_CLIENTS];
    int port;
    fd_set readSet;
    int wakePipe[2];
    int resetFlag;
    int timeoutSeconds;  // 0x7FFFFFFF = infinite
    int timeoutMicroseconds;
};

struct ZrsocketBcast {
    int socket;  // -1 when none
    DeviceRecord* device;
};

extern Zrsocket zrsocket;
extern ZrsocketBcast dvqdevFinderSocket;

void Zrsocket_open(Zrsocket* s, int port);
// Opens the listen socket when it is closed; 0 when open afterwards.
int Zrsocket_openListenSocket(Zrsocket* s);
void Zrsocket_closeListenSocket(Zrsocket* s);
void Zrsocket_reset(Zrsocket* s);
int Zrsocket_handle(Zrsocket* s, ScpiLink* link);
// 1 when the own IPv4 address differs from the last one seen.
int Zrsocket_hasAddressChanged(char* text);
void zrsocketBcastOpen(ZrsocketBcast* finder, int port, DeviceRecord* device);
void zrsocketBcastHandle(ZrsocketBcast* finder);

// Inactivity time-out of the socket clients (the record's timeout fields):
// 0 to 1,000,000 s, or infinite. The device record is not used.
ZrTime* Zrsocket_getInactivityTimeout(DeviceRecord* device);
ZrTime* Zrsocket_getInactivityTimeoutMin(DeviceRecord* device);
ZrTime* Zrsocket_getInactivityTimeoutMax(DeviceRecord* device);
int Zrsocket_setInactivityTimeout(DeviceRecord* device, ZrTime* seconds);
int Zrsocket_setInactivityTimeoutInfinite(DeviceRecord* device);
int Zrsocket_isInactivityTimeoutInfinite(DeviceRecord* device);
