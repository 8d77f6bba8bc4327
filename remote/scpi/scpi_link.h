// The SCPI link record of one transport, the list the executor walks, the
// hand-off between a transport thread and the executor, and the
// executor's shared wake-up objects.
#pragma once

#include <pthread.h>
#include <cstdint>
#include <cstdio>

#include "core/ate_codes.h"
#include "remote/scpi/scpi_blockdata.h"

struct ScpiLink;
struct DeviceRecord;

// Holds a pthread mutex for a scope.
struct ScpiMutexGuard {
    pthread_mutex_t* mutex;
    explicit ScpiMutexGuard(pthread_mutex_t* m) : mutex(m) { pthread_mutex_lock(mutex); }
    ~ScpiMutexGuard() { pthread_mutex_unlock(mutex); }
    ScpiMutexGuard(const ScpiMutexGuard&) = delete;
    ScpiMutexGuard& operator=(const ScpiMutexGuard&) = delete;
};

// Releases a guard's mutex for a scope and takes it again at the end, so a
// guard always holds its mutex outside such a scope (the executor runs
// commands and block-data handlers without the link mutex).
struct ScpiMutexUnlocked {
    ScpiMutexGuard& guard;
    explicit ScpiMutexUnlocked(ScpiMutexGuard& g) : guard(g) { pthread_mutex_unlock(guard.mutex); }
    ~ScpiMutexUnlocked() { pthread_mutex_lock(guard.mutex); }
    ScpiMutexUnlocked(const ScpiMutexUnlocked&) = delete;
    ScpiMutexUnlocked& operator=(const ScpiMutexUnlocked&) = delete;
};

// A continuation: (link, text, answer area, answer size, more-follows flag)
// -> answer length written.
typedef int (*ScpiContinuationHandler)(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);

// The list operation of the generic lists, kept with its form so that a
// continuation only ever calls the form it was configured with.
enum class ScpiListOpForm : uint8_t { None, NumberCommand, NumberQuery, TextQuery };
struct ScpiListOperation {
    ScpiListOpForm form;
    union {
        int (*numberCommand)(DeviceRecord* device, int phase, double* item);
        double* (*numberQuery)(DeviceRecord* device, int index);
        const char* (*textQuery)(DeviceRecord* device, int index);
    };
    constexpr ScpiListOperation() : form(ScpiListOpForm::None), numberCommand(nullptr) {}
    constexpr ScpiListOperation(int (*op)(DeviceRecord*, int, double*))
        : form(ScpiListOpForm::NumberCommand), numberCommand(op) {}
    constexpr ScpiListOperation(double* (*op)(DeviceRecord*, int)) : form(ScpiListOpForm::NumberQuery), numberQuery(op) {}
    constexpr ScpiListOperation(const char* (*op)(DeviceRecord*, int))
        : form(ScpiListOpForm::TextQuery), textQuery(op) {}
};

// Items of one test-set list, the end item included.
constexpr int SCPI_TESTSET_ITEMS = 64;

struct ScpiContinuation {
    ScpiContinuationHandler continuation;  // NULL = none
    int state;                             // the list's error so far
    int index;                             // next item of a query list
    int mode;                              // generic lists: 0 numbers, 1 texts
    ScpiListOperation operation;           // generic lists: the operation that takes or gives the items
    // The test-set list of the current message, over all its buffers.
    int itemCount;
    AteTestSetItem items[SCPI_TESTSET_ITEMS];
};

constexpr int SCPI_LINK_NAME_SIZE = 32;
constexpr int SCPI_STORED_PATH_SIZE = 32;
// Spare bytes behind the answer buffer: the part of an answer that does
// not fit the room waits there.
constexpr int SCPI_ANSWER_SPARE = 132;
// Every unit answers into the room of an empty answer buffer (answer size
// - 2) wherever the answers before it end, behind the ";" that joins it to
// them; what does not fit the room left waits behind the buffer and
// follows in later passes. So the buffer holds the answer size, the ";",
// one unit's room and the spare bytes.
constexpr size_t scpi_link_answerAllocation(int answerSize)
{
    return size_t(answerSize) + 1 + size_t(answerSize) + SCPI_ANSWER_SPARE;
}

struct ScpiLink {
    char* cmdBuffer;     // command size + 1 bytes
    int cmdSize;
    int cmdLength;       // bytes received; transports append here
    int cmdExecuted;     // start of the text not yet executed; 0 between passes
    int cmdScanned;      // how far the text is scanned for message ends
    int lastComma;       // last "," scanned since the last execution; 0 = none
    int blockHeaderPos;  // "#" whose header is not complete yet; -1 = none
    int quoteOpen;       // 1 when the scanned text ends inside a quoted string
    int endMark;         // byte that came with END/EOI; -1 = none
    char* ansBuffer;     // scpi_link_answerAllocation(answer size) bytes
    int ansSize;
    int ansLength;
    int ansRead;         // bytes of the answer taken by the transport
    int moreToCome;
    int overflowCount;   // bytes of a cut answer still waiting; -1 none, but the answer filled the room; 0 none
    char overflowChar;   // the answer byte that a NUL replaced at the cut
    pthread_mutex_t mutex;  // buffers, positions and the request words the transports set
    pthread_mutex_t handleMutex;
    pthread_cond_t handledCond;
    int handleRequest;
    int clearRequest;  // SCPI_CLEAR_DEVICE, SCPI_CLEAR_DROP or SCPI_CLEAR_DROP_UNFINISHED; 0 = none
    int pendingEvent;  // a LinkEventCode; 0 = none
    char name[SCPI_LINK_NAME_SIZE + 1];
    BlockDataTransfer receive;
    BlockDataTransfer send;
    ScpiContinuation continuation;
    char storedPath[SCPI_STORED_PATH_SIZE];
    char* pathCursor;
    int flags;  // bit 0 query echo; bit 1 tested by the socket wait
    ScpiLink* next;
    // The answer line of the message in progress: 0 none open; 1 open, its
    // further answers join it with ";" (units held behind a cut answer, the
    // rest of a message cut at a ";", a list's further pieces); 2 the
    // message ended and its newline follows once the cut answer is out.
    int answerOpen;
    // 1 while the rest of a unit cut by a full buffer is dropped, up to its
    // ";" outside quotes or the message end (a cut inside a quoted string or
    // inside a unit that is no list continuation never starts a new unit).
    int dropUnit;
};

// Requests of clearRequest: a device clear; a drop (the transport's client
// left: both transfers cancelled and the link emptied, without the
// device's clear operation; the requester's wait ends with that pass).
constexpr int SCPI_CLEAR_DEVICE = 1;
constexpr int SCPI_CLEAR_DROP = 2;
// A drop of an unfinished message whose client went idle holding the link:
// as SCPI_CLEAR_DROP, and -200 is queued.
constexpr int SCPI_CLEAR_DROP_UNFINISHED = 3;

enum LinkEventCode : int {
    ZREV_NULL = 0,
    ZREV_CONNECT_LAN = 1,
    ZREV_DISCONNECT_LAN = 2,
    ZREV_CONNECT_USB = 3,
    ZREV_DISCONNECT_USB = 4,
    ZREV_CONNECT_GPIB = 5,
    ZREV_DISCONNECT_GPIB = 6,
    ZREV_CONNECT_VXIA = 7,
    ZREV_DISCONNECT_VXIA = 8,
    ZREV_CONNECT_VXIB = 9,
    ZREV_DISCONNECT_VXIB = 10,
    ZREV_CLEAR = 11,
    ZREV_GET = 12,
};

// Copies the event's name with its NUL into dst (room for 21 bytes);
// returns the name's length.
int ZR_EVENT_toString(char* dst, int event);

extern ScpiLink* link_list;
extern ScpiLink link_hc, link_file, link_console, link_socket, link_vxiA, link_vxiB, link_usb, link_gpib;

// Shared objects of the executor.
extern pthread_mutex_t zrcommDoMutex;
extern int zrcommDo;
extern pthread_cond_t zrcommDoCond;  // on the monotonic clock
extern pthread_mutex_t deviceAccessMutex;

void scpi_link_initAll(ScpiLink** list);
void scpi_link_init(ScpiLink** list, ScpiLink* link, int commandSize, int answerSize, const char* name);
void scpi_link_checkLinkList(ScpiLink** list);
int scpi_link_flush(ScpiLink* link);
void scpi_link_destroy(ScpiLink* link);
int scpi_link_isQueryEchoEnabled(ScpiLink* link);
void scpi_link_enableQueryEcho(ScpiLink* link);
void scpi_link_disableQueryEcho(ScpiLink* link);

// Transport side. Every call that locks the link mutex has a partner that
// unlocks it.
int zrcommOpenCmd(ScpiLink* link, char** dst);
void zrcommCloseCmd(ScpiLink* link, int n);
void zrcommEndCmd(ScpiLink* link, int n);
int zrcommWriteCmd(ScpiLink* link, const char* src, int n);
int zrcommPeekAns(ScpiLink* link, char** src, int* more);
int zrcommClearAns(ScpiLink* link, int n, int* more);
// Writes the unread answer to a stream and takes it (the console and
// command files); returns the bytes taken.
int zrcommWriteAnsTo(ScpiLink* link, FILE* out, int* more);
void scpi_link_doHandle(ScpiLink* link);
// Whether the link's handle request is still set (read under its handle
// mutex: the transport and the executor change it under that mutex).
int scpi_link_handlePending(ScpiLink* link);
void scpi_link_waitHandled(ScpiLink* link);
void zrcommEvent(ScpiLink* link, int event);
void zrcommClear(ScpiLink* link);
// The client of a link is gone (or another took its place): the executor
// cancels both transfers and empties the link, a device clear without the
// device's clear operation; returns after that pass. NULL does nothing.
// With SCPI_CLEAR_DROP_UNFINISHED the client stays connected and loses its
// unfinished text, with -200.
void dropLink(ScpiLink* link, int request = SCPI_CLEAR_DROP);

// Empties both buffers; the caller holds the link mutex (the executor).
int scpi_link_flushLocked(ScpiLink* link);
// Makes zrcommDoCond (once); scpi_link_initAll and the executor call it.
void scpi_link_initCond(void);
