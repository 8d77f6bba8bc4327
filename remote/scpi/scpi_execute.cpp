#include "remote/scpi/scpi_execute.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_table.h"
#include "platform/clock.h"
#include "platform/instrument_paths.h"
#include "remote/scpi/anritsu.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/zr_event.h"
#include "scpi_tree/scpi_parser.h"

namespace {

int noParser(ScpiLink*, char*, char*, int, int, int)
{
    return 0;
}

int64_t abstime = 0;  // deadline of the next tick, monotonic ns; 0 ticks at once
uint8_t pdivCounter = 0;

constexpr int64_t NS_PER_S = 1000000000;

void waitForRequest(void)
{
    int64_t now = platform_clock_ns();
    if (now >= abstime)
        return;
    if (platform_clock_isFake()) {
        // The fake clock never waits: the wait lasts until the deadline.
        platform_clock_advance(abstime - now);
        return;
    }
    struct timespec until;
    until.tv_sec = time_t(abstime / NS_PER_S);
    until.tv_nsec = long(abstime % NS_PER_S);
    // One timed wait; a spurious wake-up only gives an extra pass.
    pthread_cond_timedwait(&zrcommDoCond, &zrcommDoMutex, &until);
}

void tick(DeviceRecord* device, int ms, int64_t now)
{
    uint8_t old = pdivCounter;
    uint8_t counter = uint8_t(old + 1);
    pdivCounter = counter;
    if (isBound(Device_periodic))
        Device_periodic(device, uint8_t(counter & ~old), counter);
    const uint32_t step = uint32_t(ms) * 1000u;
    for (DeferredCall& slot : deferredCalls) {
        if (!slot.function)
            continue;
        if (slot.us < step) {
            slot.function(slot.argument);
            slot = DeferredCall{};
        } else {
            slot.us -= step;
        }
    }
    int64_t sec = now / NS_PER_S + ms / 1000;
    int64_t nsec = now % NS_PER_S + int64_t(ms % 1000) * 1000000;
    if (nsec >= NS_PER_S) {
        sec += 1;
        nsec = 0;
    }
    abstime = sec * NS_PER_S + nsec;
}

enum class Stop { None, Newline, EndMark, Header };

// Answer bytes of a cut answer move from the spare area behind the
// unread bytes, in order; the answer gets its newline once all are out.
void drainOverflow(ScpiLink* link, int* count, char* character)
{
    char* ans = link->ansBuffer;
    if (*count == -1) {
        ans[link->ansLength++] = '\n';
        ans[link->ansLength] = 0;
        *count = 0;
        return;
    }
    int m = *count;
    int room = link->ansSize - 2 - link->ansLength;
    int k = m < room ? m : room;
    if (k <= 0)
        return;
    char* dst = ans + link->ansLength;
    char* waiting = ans + link->ansSize - 1;  // the bytes behind the cut character
    dst[0] = *character;
    memmove(dst + 1, waiting, size_t(k - 1));
    link->ansLength += k;
    if (k < m) {
        *character = waiting[k - 1];
        memmove(waiting, waiting + k, size_t(m - k - 1));
        *count = m - k;
    } else {
        ans[link->ansLength++] = '\n';
        *count = 0;
    }
    ans[link->ansLength] = 0;
}

// The position of the blank behind the last data terminator of the
// compatibility command set that stands between two blanks; -1 for none.
int lastTerminatorCut(const char* text, int length)
{
    for (int e = length - 1; e > 0; e--) {
        if (text[e] != ' ')
            continue;
        int s = e;
        while (s > 0 && text[s - 1] != ' ')
            s--;
        if (s == e)
            continue;
        if (s == 0)
            return -1;
        if (ANRITSU_isDataTerminator(text + s))
            return e;
        e = s;
    }
    return -1;
}

}  // namespace

ScpiUnitParser scpi_execute_parser = noParser;

void scpi_execute_reset(void)
{
    abstime = 0;
    pdivCounter = 0;
}

uint8_t scpi_execute_tickCounter(void)
{
    return pdivCounter;
}

void scpi_execute(ScpiLink* linkListHead, DeviceRecord* device, int ms)
{
    scpi_link_initCond();
    pthread_mutex_lock(&zrcommDoMutex);
    if (!zrcommDo)
        waitForRequest();
    zrcommDo = 0;
    pthread_mutex_unlock(&zrcommDoMutex);

    ScpiMutexGuard access(&deviceAccessMutex);
    int64_t now = platform_clock_ns();
    if (now >= abstime)
        tick(device, ms, now);
    for (ScpiLink* link = linkListHead; link; link = link->next)
        scpi_execute_link(link);
}

void scpi_execute_link(ScpiLink* link)
{
    pthread_mutex_lock(&link->handleMutex);
    int request = link->handleRequest;
    pthread_mutex_unlock(&link->handleMutex);
    if (!request)
        return;

    pthread_mutex_lock(&link->mutex);
    bool locked = true;
    char* cmd = link->cmdBuffer;
    int received = link->cmdLength;
    int executed = 0, scanned = 0, lastComma = 0, blockHeader = -1;
    int more = 0;
    int overflowCount = link->overflowCount;
    char overflowChar = link->overflowChar;
    bool first = true;

    for (;;) {
        // Device clear: drop text, answers and both block transfers. The
        // handle request stays set, so the requester's wait ends after
        // the following pass.
        if (link->clearRequest) {
            bool deviceClear = link->clearRequest == SCPI_CLEAR_DEVICE;
            if (deviceClear)
                zr_event_handle(link, ZREV_CLEAR);
            scpi_exec_cancelBlockData(link);
            scpi_link_flushLocked(link);
            link->clearRequest = 0;
            if (deviceClear) {
                pthread_mutex_unlock(&link->mutex);
                return;
            }
            // A drop goes on as a pass over the emptied link, which ends
            // the requester's wait.
        }

        if (first) {
            first = false;
            if (link->ansRead > 0) {
                int unread = link->ansLength - link->ansRead;
                memmove(link->ansBuffer, link->ansBuffer + link->ansRead, size_t(unread));
                link->ansLength = unread;
                link->ansBuffer[unread] = 0;
                link->ansRead = 0;
                if (overflowCount != 0)
                    drainOverflow(link, &overflowCount, &overflowChar);
            }
            executed = link->cmdExecuted;
            scanned = link->cmdScanned;
            lastComma = link->lastComma;
            blockHeader = link->blockHeaderPos;
        }
        received = link->cmdLength;
        link->cmdExecuted = executed;

        // Block data in: every received byte goes to the transfer.
        if (scpi_exec_receivingBlockData(link)) {
            link->cmdScanned = scanned;
            pthread_mutex_unlock(&link->mutex);
            locked = false;
            int offered = received - scanned;
            if (offered <= 0)
                break;
            int consumed = scpi_exec_handleBlockDataReceive(link, cmd + executed, offered);
            // A transfer of no data ends without taking a byte; the text
            // behind it runs in this pass.
            if (consumed <= 0 && scpi_exec_receivingBlockData(link))
                break;
            executed += consumed;
            scanned += consumed;
            pthread_mutex_lock(&link->mutex);
            locked = true;
            continue;
        }

        // Block data out, once a cut answer is out.
        if (overflowCount == 0 && scpi_exec_sendingBlockData(link)) {
            pthread_mutex_unlock(&link->mutex);
            locked = false;
            int room = link->ansSize - link->ansLength;
            if (room <= 0) {
                more = 1;
                break;
            }
            int given = scpi_exec_handleBlockDataSend(link, link->ansBuffer + link->ansLength, room);
            if (given <= 0) {
                printd("scpi_execute_link(): chunk is too small, returning to comm layer\n");
                more = 1;
                break;
            }
            pthread_mutex_lock(&link->mutex);
            locked = true;
            link->ansLength += given;
            continue;
        }

        // While a cut answer waits, no further message runs on this link.
        if (overflowCount != 0) {
            more = 1;
            int event = link->pendingEvent;
            link->pendingEvent = 0;
            pthread_mutex_unlock(&link->mutex);
            locked = false;
            if (event)
                zr_event_handle(link, event);
            break;
        }

        // Scan for the end of a message.
        Stop stop = Stop::None;
        int i = scanned;
        for (; i < received; i++) {
            unsigned char c = static_cast<unsigned char>(cmd[i]);
            if (c < '!' && c != '\n') {
                cmd[i] = ' ';
                c = ' ';
            }
            if (i == link->endMark) {
                stop = Stop::EndMark;
                break;
            }
            if (blockHeader >= 0) {
                int header = zrscpi_isArbitraryBlock(cmd + blockHeader, i - blockHeader + 1);
                if (header > 0) {
                    i = blockHeader + header;
                    blockHeader = -1;
                    stop = Stop::Header;
                    break;
                }
                if (header < 0)
                    continue;
                blockHeader = -1;  // not a header: the "#" is forgotten
            }
            if (c == ',')
                lastComma = i;
            else if (c == '#')
                blockHeader = i;
            else if (c == '\n') {
                stop = Stop::Newline;
                break;
            }
        }
        scanned = i;

        // Full buffer: cut it so that a first part can run.
        bool partial = false;
        if (stop == Stop::None && executed == 0 && received == link->cmdSize) {
            printd("cbufFull\n");
            partial = true;
            int cut;
            if (cmd[lastComma] == ',') {
                printd("scpi_execute_link(): buffer full, execute until last program data separator ','\n");
                scanned = lastComma;
            } else if ((cut = lastTerminatorCut(cmd, received)) >= 0) {
                printd("scpi_execute_link(): buffer full, execute until (including) last Anritsu data "
                       "terminator\n");
                scanned = cut;
            } else {
                // The whole text; the spare byte behind it ends the unit, so
                // no character of the text is lost.
                printd("scpi_execute_link(): buffer full, continue parsing\n");
                scanned = received;
                cmd[received] = 0;
            }
        }

        int event = link->pendingEvent;
        link->pendingEvent = 0;
        link->cmdScanned = scanned;
        pthread_mutex_unlock(&link->mutex);
        locked = false;
        if (event)
            zr_event_handle(link, event);

        bool continuation =
            link->continuation.continuation != nullptr && more == 0 && received - executed == 0;
        if (continuation)
            cmd[received] = 0;
        if (stop == Stop::None && !partial && !continuation)
            break;

        char saved = 0;
        bool header = stop == Stop::Header;
        if (header) {
            saved = cmd[scanned];
            cmd[scanned] = 0;
        }
        int held = -1;
        int w = scpi_execute_linkProgramMessage(link, partial && !header, &overflowCount, &overflowChar, &held);
        if (header)
            cmd[scanned] = saved;

        int next;
        if (held >= 0) {
            next = held;  // rescanned once the cut answer is out
            blockHeader = -1;
        } else if (header || continuation) {
            next = scanned;
        } else {
            next = scanned + 1 < received ? scanned + 1 : received;
        }
        executed = scanned = next;
        if (overflowCount != 0)
            more = 1;
        if (continuation && w == 0)
            more = 1;
        lastComma = 0;
        pthread_mutex_lock(&link->mutex);
        locked = true;
    }

    if (!locked)
        pthread_mutex_lock(&link->mutex);
    // Remove the executed text from the front.
    int length = link->cmdLength;
    if (executed > 0) {
        memmove(cmd, cmd + executed, size_t(length - executed));
        link->cmdLength = length - executed;
        scanned -= executed;
        if (link->endMark >= 0) {
            link->endMark -= executed;
            if (link->endMark < 0)
                link->endMark = -1;
        }
        if (blockHeader >= 0) {
            blockHeader -= executed;
            if (blockHeader < 0)
                blockHeader = -1;
        }
        if (lastComma != 0) {
            lastComma -= executed;
            if (lastComma < 0)
                lastComma = 0;
        }
    }
    if (scanned < 0)
        scanned = 0;
    if (overflowCount != 0)
        more = 1;
    link->cmdScanned = scanned;
    link->moreToCome = more;
    link->lastComma = lastComma;
    link->blockHeaderPos = blockHeader;
    link->overflowCount = overflowCount;
    link->overflowChar = overflowChar;
    link->cmdExecuted = 0;
    pthread_mutex_unlock(&link->mutex);

    pthread_mutex_lock(&link->handleMutex);
    link->handleRequest = 0;
    pthread_cond_broadcast(&link->handledCond);
    pthread_mutex_unlock(&link->handleMutex);
}

int scpi_execute_linkProgramMessage(ScpiLink* link, int partial, int* overflowCount, char* overflowChar,
                                    int* heldFrom)
{
    *overflowCount = 0;
    if (heldFrom)
        *heldFrom = -1;
    char* cmd = link->cmdBuffer;
    char* ans = link->ansBuffer;
    const int entryLength = link->ansLength;
    const int first = link->cmdExecuted;
    const int last = link->cmdScanned;
    // The rest of a message whose answer was cut joins that answer.
    bool answered = link->answerOpen != 0;
    link->answerOpen = 0;
    bool held = false;

    scpi_parser_prepare();
    int unitStart = first;
    for (int i = first; i <= last; i++) {
        char c = cmd[i];
        int restoreAt = -1;
        char restore = 0;
        if (c == '\n' || c == ';' || c == 0) {
            cmd[i] = 0;
        } else if (i == last && (partial || link->continuation.continuation)) {
            cmd[i] = 0;
        } else if (i == link->endMark) {
            // The END byte belongs to the unit it ends.
            restoreAt = i + 1;
            restore = cmd[restoreAt];
            cmd[restoreAt] = 0;
        } else {
            continue;
        }

        int room = link->ansSize - 2 - link->ansLength;
        char* area = ans + link->ansLength;
        int n = scpi_execute_parser(link, cmd + unitStart, area, room, partial, 0);
        if (restoreAt >= 0)
            cmd[restoreAt] = restore;
        unitStart = i + 1;
        if (n > 0) {
            int len = (n == 1 && area[0] == 0) ? 0 : n;  // 1 with an empty text: an empty answer
            if (answered && link->ansLength > 0 && ans[link->ansLength - 1] == '\n')
                ans[link->ansLength - 1] = ';';
            answered = true;
            if (len < room) {
                area[len] = '\n';
                area[len + 1] = 0;
                link->ansLength += len + 1;
            } else {
                *overflowCount = len == room ? -1 : len - room;
                link->ansLength += room;
                *overflowChar = area[room];
                area[room] = 0;
                if (i < last) {
                    // The further units wait until the cut answer is out.
                    held = true;
                    link->answerOpen = 1;
                    if (heldFrom)
                        *heldFrom = i + 1;
                    break;
                }
            }
        }
    }
    scpi_parser_execute();
    if (!held) {
        link->storedPath[0] = 0;
        link->pathCursor = link->storedPath;
    }
    return link->ansLength - entryLength;
}

void openSynchronousDeviceAccess(void)
{
    pthread_mutex_lock(&deviceAccessMutex);
}

void closeSynchronousDeviceAccess(void)
{
    pthread_mutex_unlock(&deviceAccessMutex);
}

void scpi_executeNullLinkEvent(int event)
{
    ScpiMutexGuard access(&deviceAccessMutex);
    zr_event_handle(nullptr, event);
}

void scpi_execute_commandFile(ScpiLink* link, const char* path)
{
    char resolved[512];
    if (tolv_resolvePath(path, resolved, sizeof resolved) != 0)
        return;
    FILE* file = fopen(resolved, "r");
    if (!file)
        return;
    for (;;) {
        char* dst;
        int room = zrcommOpenCmd(link, &dst);
        if (room <= 0) {
            // The passes left no room: reading on would never end.
            zrcommCloseCmd(link, 0);
            break;
        }
        // The buffer has a spare byte, so room + 1 lets fgets fill the room.
        if (!fgets(dst, room + 1, file)) {
            zrcommCloseCmd(link, 0);
            break;
        }
        zrcommCloseCmd(link, int(strlen(dst)));
        int more;
        do {
            scpi_link_doHandle(link);
            openSynchronousDeviceAccess();
            scpi_execute_link(link);
            closeSynchronousDeviceAccess();
            scpi_link_waitHandled(link);
            zrcommWriteAnsTo(link, stdout, &more);
        } while (more);
    }
    fclose(file);
    // A last line without its newline stays unexecuted.
    scpi_link_flush(link);
}
