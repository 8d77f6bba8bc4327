/*
 * Moves command text and answers between a transport thread and the executor through the two
 * buffers of a link. A transport appends text under the link mutex, sets the link's handle request
 * and wakes the executor through one shared flag and condition; later it reads the answer and
 * marks it as taken. Opening the command buffer or peeking at the answer returns with the link
 * mutex held, and the matching close or clear call releases it. Events, clears and drops store
 * their request word first, then wake the executor and block until the handle request is reset.
 */
#include "remote/scpi/scpi_link.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/zrdebug.h"
#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/state_reporter.h"

ScpiLink* link_list = nullptr;
ScpiLink link_hc, link_file, link_console, link_socket, link_vxiA, link_vxiB, link_usb, link_gpib;

pthread_mutex_t zrcommDoMutex = PTHREAD_MUTEX_INITIALIZER;
int zrcommDo = 0;
pthread_cond_t zrcommDoCond;
pthread_mutex_t deviceAccessMutex = PTHREAD_MUTEX_INITIALIZER;

namespace {
// Indexed directly by LinkEventCode, so the order must follow that enum. The longest names have 20
// characters, which with the NUL gives the 21 bytes a caller must provide.
constexpr const char* eventNames[] = {
    "ZREV_NULL",           "ZREV_CONNECT_LAN",     "ZREV_DISCONNECT_LAN",  "ZREV_CONNECT_USB",
    "ZREV_DISCONNECT_USB", "ZREV_CONNECT_GPIB",    "ZREV_DISCONNECT_GPIB", "ZREV_CONNECT_VXIA",
    "ZREV_DISCONNECT_VXIA", "ZREV_CONNECT_VXIB",   "ZREV_DISCONNECT_VXIB", "ZREV_CLEAR",
    "ZREV_GET",
};

}  // namespace

int ZR_EVENT_toString(char* dst, int event)
{
    // A negative code or one past the table gets the fallback text, so the table is not read
    // outside its bounds.
    const char* name = (event >= 0 && event < int(sizeof eventNames / sizeof eventNames[0])) ? eventNames[event]
                                                                                            : "(unknown)";
    size_t n = strlen(name);
    memcpy(dst, name, n + 1);
    return int(n);
}

void scpi_link_initCond(void)
{
    // The executor's deadline is on the monotonic clock: a wall clock
    // stepped back must not stall the tick. Made once; the mutexes are
    // statically initialised.
    static std::once_flag once;
    std::call_once(once, [] {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&zrcommDoCond, &attr);
        pthread_condattr_destroy(&attr);
    });
}

void scpi_link_initAll(ScpiLink** list)
{
    *list = nullptr;
    // The condition must exist before a transport can signal it; links are added to the emptied
    // list only after this call.
    scpi_link_initCond();
    zrcommDo = 0;
    state_reporter_init();
}

void scpi_link_init(ScpiLink** list, ScpiLink* link, int commandSize, int answerSize, const char* name)
{
    // zrcommOpenCmd and zrcommWriteCmd offer at most cmdSize bytes, so one byte stays free behind
    // a full buffer.
    link->cmdBuffer = static_cast<char*>(calloc(size_t(commandSize) + 1, 1));
    link->cmdSize = commandSize;
    // An answer size of 1000 allocates 1000 + 1 + 1000 + 132 = 2133 bytes, while ansSize keeps the
    // plain 1000.
    link->ansBuffer = static_cast<char*>(calloc(scpi_link_answerAllocation(answerSize), 1));
    link->ansSize = answerSize;
    link->cmdLength = link->cmdExecuted = link->cmdScanned = 0;
    link->lastComma = 0;
    // Position 0 is a valid place for a "#" or an END byte, so "none" has to be -1 here and in
    // endMark.
    link->blockHeaderPos = -1;
    link->quoteOpen = 0;
    link->endMark = -1;
    link->ansLength = link->ansRead = 0;
    link->moreToCome = 0;
    link->overflowCount = 0;
    link->overflowChar = 0;
    link->answerOpen = 0;
    link->dropUnit = 0;
    snprintf(link->name, sizeof link->name, "%s", name ? name : "");
    pthread_mutex_init(&link->mutex, nullptr);
    pthread_mutex_init(&link->handleMutex, nullptr);
    pthread_cond_init(&link->handledCond, nullptr);
    link->storedPath[0] = 0;
    // The cursor points into the link record itself, so a record must not be copied or moved once
    // it is initialised.
    link->pathCursor = link->storedPath;
    link->handleRequest = link->clearRequest = link->pendingEvent = 0;
    scpi_exec_initBlockDataConfig(&link->receive);
    scpi_exec_initBlockDataConfig(&link->send);
    link->continuation = ScpiContinuation{};
    link->flags = 0;
    link->next = nullptr;
    // Appending at the tail keeps the list in the order of initialisation. The link must not be on
    // the list yet, or it would become its own successor.
    ScpiLink** tail = list;
    while (*tail)
        tail = &(*tail)->next;
    *tail = link;
}

void scpi_link_checkLinkList(ScpiLink** list)
{
    for (ScpiLink* l = *list; l; l = l->next)
        printd("    at %p link name: <%s>\n", static_cast<void*>(l), l->name);
}

// Only positions and message state are reset; the buffer bytes, the request words, the block
// transfers and the continuation stay as they are.
int scpi_link_flushLocked(ScpiLink* link)
{
    link->cmdLength = link->cmdExecuted = link->cmdScanned = 0;
    link->blockHeaderPos = -1;
    link->quoteOpen = 0;
    link->endMark = -1;
    link->lastComma = 0;
    link->ansLength = link->ansRead = 0;
    // A cut answer waiting for the transport goes with the rest.
    link->overflowCount = 0;
    link->moreToCome = 0;
    link->answerOpen = 0;
    link->dropUnit = 0;
    // The message in progress goes, and with it the path its units built.
    link->storedPath[0] = 0;
    link->pathCursor = link->storedPath;
    return 1;
}

int scpi_link_flush(ScpiLink* link)
{
    // The mutex is not recursive, so a caller that already holds it must use
    // scpi_link_flushLocked.
    ScpiMutexGuard lock(&link->mutex);
    return scpi_link_flushLocked(link);
}

void scpi_link_destroy(ScpiLink* link)
{
    free(link->cmdBuffer);
    free(link->ansBuffer);
    // With the pointers cleared, a second call frees nothing.
    link->cmdBuffer = link->ansBuffer = nullptr;
}

int scpi_link_isQueryEchoEnabled(ScpiLink* link)
{
    return link->flags & 1;
}

void scpi_link_enableQueryEcho(ScpiLink* link)
{
    link->flags |= 1;
}

void scpi_link_disableQueryEcho(ScpiLink* link)
{
    link->flags &= ~1;
}

int zrcommOpenCmd(ScpiLink* link, char** dst)
{
    // Stays locked on both returns, also when the room is 0, so zrcommCloseCmd must follow in
    // every case.
    pthread_mutex_lock(&link->mutex);
    *dst = link->cmdBuffer + link->cmdLength;
    // A message ended by END must be executed before more text comes.
    if (link->endMark >= 0)
        return 0;
    return link->cmdSize - link->cmdLength;
}

void zrcommCloseCmd(ScpiLink* link, int n)
{
    if (n > 0)
        link->cmdLength += n;
    pthread_mutex_unlock(&link->mutex);
}

void zrcommEndCmd(ScpiLink* link, int n)
{
    // Counts from the length before the new bytes are added, so it must run between open and
    // close: with cmdLength 10 and n 5 the mark is 14, the last new byte.
    if (n > 0)
        link->endMark = link->cmdLength + n - 1;
}

int zrcommWriteCmd(ScpiLink* link, const char* src, int n)
{
    ScpiMutexGuard lock(&link->mutex);
    // Text that does not fit is left to the caller, who learns from the returned count where to go
    // on.
    int room = link->cmdSize - link->cmdLength;
    int copied = n < room ? n : room;
    if (copied <= 0)
        return 0;
    memcpy(link->cmdBuffer + link->cmdLength, src, size_t(copied));
    link->cmdLength += copied;
    return copied;
}

int zrcommPeekAns(ScpiLink* link, char** src, int* more)
{
    // Held until zrcommClearAns, so the answer cannot change under the mutex while the transport
    // sends it.
    pthread_mutex_lock(&link->mutex);
    *src = link->ansBuffer + link->ansRead;
    if (more)
        *more = link->moreToCome;
    return link->ansLength - link->ansRead;
}

int zrcommClearAns(ScpiLink* link, int n, int* more)
{
    // A transport may take the answer in parts: with 10 bytes of answer and 4 read, n = 20 takes
    // the remaining 6, and a negative n takes none.
    int unread = link->ansLength - link->ansRead;
    int taken = n < unread ? n : unread;
    if (taken < 0)
        taken = 0;
    link->ansRead += taken;
    if (more)
        *more = link->moreToCome;
    pthread_mutex_unlock(&link->mutex);
    return taken;
}

int zrcommWriteAnsTo(ScpiLink* link, FILE* out, int* more)
{
    char* src;
    int unread = zrcommPeekAns(link, &src, more);
    if (unread > 0) {
        fwrite(src, 1, size_t(unread), out);
        fflush(out);
    }
    // Called with nothing unread as well, because this call releases the mutex.
    return zrcommClearAns(link, unread, more);
}

void scpi_link_doHandle(ScpiLink* link)
{
    // The request is set before the wake-up, so the woken executor finds it. Without a link, only
    // the wake-up is sent.
    if (link) {
        pthread_mutex_lock(&link->handleMutex);
        link->handleRequest = 1;
        pthread_mutex_unlock(&link->handleMutex);
    }
    pthread_mutex_lock(&zrcommDoMutex);
    // The flag outlasts the signal, which would be lost if nobody were waiting at that moment.
    zrcommDo = 1;
    pthread_cond_signal(&zrcommDoCond);
    pthread_mutex_unlock(&zrcommDoMutex);
}

int scpi_link_handlePending(ScpiLink* link)
{
    ScpiMutexGuard handle(&link->handleMutex);
    return link->handleRequest;
}

void scpi_link_waitHandled(ScpiLink* link)
{
    pthread_mutex_lock(&link->handleMutex);
    // Checked in a loop because a condition wait can return without a signal; with no request set
    // the call returns at once.
    while (link->handleRequest)
        pthread_cond_wait(&link->handledCond, &link->handleMutex);
    pthread_mutex_unlock(&link->handleMutex);
}

void zrcommEvent(ScpiLink* link, int event)
{
    if (!link) {
        scpi_executeNullLinkEvent(event);
        return;
    }
    {
        // Released before the wait below: the executor takes this mutex for its pass, so holding
        // it here would block both sides.
        ScpiMutexGuard lock(&link->mutex);
        link->pendingEvent = event;
    }
    scpi_link_doHandle(link);
    scpi_link_waitHandled(link);
}

void zrcommClear(ScpiLink* link)
{
    {
        ScpiMutexGuard lock(&link->mutex);
        link->clearRequest = SCPI_CLEAR_DEVICE;
    }
    scpi_link_doHandle(link);
    scpi_link_waitHandled(link);
}

void dropLink(ScpiLink* link, int request)
{
    if (!link)
        return;
    {
        ScpiMutexGuard lock(&link->mutex);
        link->clearRequest = request;
    }
    scpi_link_doHandle(link);
    scpi_link_waitHandled(link);
}
