// The raw SCPI socket server: a TCP server on the configured port whose
// clients share link_socket, one session at a time (a new client takes
// over after the inactivity time-out) or up to 20 at once; the file
// transfer of the maker's PC tool over the same clients; the instrument's
// own IPv4 address for the watcher.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <sys/select.h>

#include "core/zrtypes.h"
#include "remote/links/zrsocket_bcast.h"

struct ScpiLink;
struct DeviceRecord;

constexpr int ZRSOCKET_MAX_CLIENTS = 20;
constexpr int ZRSOCKET_INFINITE = 0x7FFFFFFF;  // time-out seconds meaning "no time-out"
// Bit of Zrsocket_wait's result: a new connection waits on the listen socket.
constexpr int ZRSOCKET_NEW_CONNECTION = 1;
// Bit of Zrsocket_wait's result: a client sent data.
constexpr int ZRSOCKET_CLIENT_DATA = 2;
// A dvq transfer without progress that long ends (the PC tool answers
// every "/\n" at once).
constexpr int ZRSOCKET_TRANSFER_LIMIT_MS = 10000;
// Several sessions: a client that holds the link with an unfinished
// message and sends nothing for this long loses that text (where the
// inactivity time-out is 0 or infinite; else the time-out is the limit).
constexpr int64_t ZRSOCKET_HOLD_LIMIT_US = 5000000;

struct Zrsocket {
    int listenSocket = -1;  // -1 when closed
    // -1 = free; one session uses slot 0. The socket thread owns the
    // sessions; they are atomics so that others (the tests) may look.
    std::atomic<int> clients[ZRSOCKET_MAX_CLIENTS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int port = 0;
    fd_set readSet{};  // of the last wait
    int wakePipe[2] = {-1, -1};
    std::atomic<int> resetFlag{0};
    // The inactivity time-out; the executor sets it while the socket thread
    // waits, so both fields go under timeoutMutex.
    int timeoutSeconds = ZRSOCKET_INFINITE;
    int timeoutMicroseconds = 0;
    pthread_mutex_t timeoutMutex = PTHREAD_MUTEX_INITIALIZER;

    // The link the socket thread serves (set by Zrsocket_handle).
    ScpiLink* link = nullptr;
    // Slot whose text the executor is running now (set before the socket
    // thread asks for a pass, -1 otherwise): the only peer of a dvq
    // transfer.
    std::atomic<int> executingSlot{-1};
    // Several sessions: the slot that holds the link with an unfinished
    // message or a block receive it started; -1 none.
    std::atomic<int> holder{-1};
    int64_t holderActiveNs = 0;  // platform clock of the holder's last data
    // One session: platform clock of the client's last data (or its
    // connect); a new client takes over once it is idle for the time-out.
    int64_t clientActiveNs = 0;
    std::atomic<int> connected{0};  // clients connected now
    int transferLimitMs = ZRSOCKET_TRANSFER_LIMIT_MS;  // tests shorten it
};

extern Zrsocket zrsocket;

void Zrsocket_open(Zrsocket* s, int port);
// Opens the listen socket when it is closed; 0 when open afterwards.
int Zrsocket_openListenSocket(Zrsocket* s);
void Zrsocket_closeListenSocket(Zrsocket* s);
// The listener move of a port change (device_config_setPort), registered
// with device_config_setListenerMove at start-up: closes the listen socket
// of zrsocket, waits 1 s and listens on port; when that fails, listens on
// previous again and returns false.
bool Zrsocket_moveListener(int port, int previous);
// Ends a pending wait with -256 (the watcher, after an address change).
void Zrsocket_reset(Zrsocket* s);
// One turn of the socket thread.
int Zrsocket_handle(Zrsocket* s, ScpiLink* link);

// Each chooses the one- or several-session form by device_config_getMses().
int Zrsocket_wait(Zrsocket* s, ScpiLink* link);
int Zrsocket_read(Zrsocket* s, ScpiLink* link);
int Zrsocket_accept(Zrsocket* s, ScpiLink* link);
int Zrsocket_wait_single(Zrsocket* s, ScpiLink* link);
int Zrsocket_read_single(Zrsocket* s, ScpiLink* link);
int Zrsocket_accept_single(Zrsocket* s, ScpiLink* link);
int Zrsocket_wait_multi(Zrsocket* s, ScpiLink* link);
int Zrsocket_read_multi(Zrsocket* s, ScpiLink* link);
int Zrsocket_accept_multi(Zrsocket* s, ScpiLink* link);
// Writes the whole unread answer to the slot's client; returns the link's
// more-to-come flag.
int Zrsocket_write(Zrsocket* s, ScpiLink* link, int slot);

// The PC tool's file transfer, for a command that came on link (anything
// but the socket client whose message runs now: -113, nothing moved).
// Send: the file in pieces of at most 128 bytes, a last newline left out,
// then "/\n"; 0. Receive: pieces up to one with "/" replace the file
// (instrument path); 0 when replaced, -365 after the time limit without
// progress, -200 when the transfer broke off (the old file stays).
int Zrsocket_dvqSendFile(Zrsocket* s, ScpiLink* link, const char* path);
int Zrsocket_dvqReceiveFile(Zrsocket* s, ScpiLink* link, const char* path);

// The inactivity time-out (the command tree's operations; the device
// record is not used): 0 to 1,000,000 s, or infinite.
int Zrsocket_setInactivityTimeout(DeviceRecord* device, ZrTime* seconds);
// Into globalZrTime; returns its address.
ZrTime* Zrsocket_getInactivityTimeout(DeviceRecord* device);
ZrTime* Zrsocket_getInactivityTimeoutMin(DeviceRecord* device);
ZrTime* Zrsocket_getInactivityTimeoutMax(DeviceRecord* device);
int Zrsocket_setInactivityTimeoutInfinite(DeviceRecord* device);
int Zrsocket_isInactivityTimeoutInfinite(DeviceRecord* device);

// Own address: "eth0:avahi" before "eth0", as dotted text (room for 18
// bytes); 0, or -1 with "0.0.0.0" when there is none.
int ZrsocketGetMyAddr(char* text);
// 1 when the address now found differs from the last one seen (which then
// takes it); the address in text.
int Zrsocket_hasAddressChanged(char* text);
void ZrsocketPrintMyAddr(void);
extern char currentIpAddress[18];
