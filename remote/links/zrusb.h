// The USB-TMC and GPIB ports: one turn of each port's thread reads the
// device into its link, lets the executor run it and writes the answers
// back. The drivers signal message ends, triggers and device clears through
// flag bits in the counts and through errors (platform/device_port.h); an
// activity counter, counted down by the watcher, turns traffic into
// connect and disconnect events.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

struct ScpiLink;

struct Zrusb {
    int fd;  // -1 when not open
    int activity;  // 2 after traffic, counted down by the watcher
    unsigned char connected;
    // Guards activity and connected while a check decides and posts its
    // event: the port's thread and the watcher both check. Taken before
    // deviceAccessMutex (the event's), never while holding it.
    pthread_mutex_t mutex;
};
typedef Zrusb Zrgpib;

extern Zrusb zrusb;
extern Zrgpib zrgpib;

// Group execute triggers acknowledged so far.
extern std::atomic<int> ackGetIoctl;
// Progress of the GPIB thread: 0 before it starts, then the step (1 to 7)
// of the turn it entered last, -1 once it has ended.
extern std::atomic<int32_t> gpibState;

// The path is an instrument path (tolv_path). 0, or -1 when the device
// cannot be opened.
int zrusb_open(Zrusb* port, const char* path);
// Reads and drops what is pending, then restores the descriptor's flags.
void zrusb_flush(Zrusb* port);
// One turn: 0 to go on, -1 when the device is unusable.
int zrusb_handle(Zrusb* port, ScpiLink* link);
// Writes the unread answer; the failure (-1, errno) or the more-to-come
// flag.
int zrusb_write(Zrusb* port, ScpiLink* link);
// active 1: traffic; 0: the watcher's tick. Posts the connect and
// disconnect events (to no link). Always 0.
int zrusb_check_connection(Zrusb* port, ScpiLink* link, int active);
// -1 when not open.
int zrusb_read(Zrusb* port, void* buf, int size);
void zrusb_close(Zrusb* port);

int zrgpib_open(Zrgpib* port, const char* path);
int zrgpib_handle(Zrgpib* port, ScpiLink* link);
int zrgpib_write(Zrgpib* port, ScpiLink* link);
int zrgpib_check_connection(Zrgpib* port, ScpiLink* link, int active);
// The status byte for serial polls; the request's result.
int zrgpib_sendStb(Zrgpib* port, int statusByte);
// Acknowledges a group execute trigger (counted in ackGetIoctl).
int zrgpib_sendAckGet(Zrgpib* port);
int zrgpib_read(Zrgpib* port, void* buf, int size);
void zrgpib_close(Zrgpib* port);

// What both ports share.
// Resets the counter and the flag and opens the device read-write; the
// descriptor or -1.
int zrport_open(Zrusb* port, const char* path);
// Writes the link's unread answer, each write count carrying moreFlag
// while more is to come; the failure or the more-to-come flag.
int zrport_writeAnswer(Zrusb* port, ScpiLink* link, uint32_t moreFlag);
int zrport_checkConnection(Zrusb* port, int active, int connectEvent, int disconnectEvent);
// Repeats passes and writes while the write says more comes; the last
// write's result (errno kept).
int zrport_runLink(Zrusb* port, ScpiLink* link, int (*write)(Zrusb*, ScpiLink*));
