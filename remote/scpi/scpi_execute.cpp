#include "remote/scpi/scpi_execute.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_table.h"
#include "platform/clock.h"
#include "platform/instrument_paths.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/scpi_scan.h"
#include "remote/scpi/zr_event.h"
#include "remote/scpi/scpi_context.h"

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

// The newline that ends the answer line of a message: now, or, while a
// cut answer waits, once its last byte is out.
void endAnswerLine(ScpiLink* link, int overflowCount)
{
    if (!link->answerOpen)
        return;
    if (overflowCount != 0) {
        link->answerOpen = 2;
        return;
    }
    link->ansBuffer[link->ansLength++] = '\n';
    link->ansBuffer[link->ansLength] = 0;
    link->answerOpen = 0;
}

// Answer bytes of a cut answer move from the spare area behind the
// unread bytes, in order; a line whose message ended gets its newline once
// all are out.
void drainOverflow(ScpiLink* link, int* count, char* character)
{
    char* ans = link->ansBuffer;
    const int m = *count;
    if (m > 0) {
        const int room = link->ansSize - 2 - link->ansLength;
        const int k = m < room ? m : room;
        if (k <= 0)
            return;
        char* dst = ans + link->ansLength;
        char* waiting = ans + link->ansSize - 1;  // the bytes behind the cut character
        dst[0] = *character;
        memmove(dst + 1, waiting, size_t(k - 1));
        link->ansLength += k;
        ans[link->ansLength] = 0;
        if (k < m) {
            *character = waiting[k - 1];
            memmove(waiting, waiting + k, size_t(m - k - 1));
            *count = m - k;
            return;
        }
    }
    *count = 0;
    if (link->answerOpen == 2)
        endAnswerLine(link, 0);
}

// The working values of one pass over a link: loaded from the link when
// the pass starts, stored back when it finishes. Every step below is
// called with the link mutex held by the pass's guard and returns with it
// held; a step that calls out (a block-data handler, an event, the command
// tree) releases it for that stretch.
struct LinkPass {
    ScpiLink* link;
    int received = 0;  // the received length, read at every repetition
    int executed = 0;  // start of the text not yet executed
    int scanned = 0;   // how far the text is scanned
    ScpiScanState scan{0, -1, false};
    int more = 0;  // more-to-come for the transport
    int overflowCount = 0;
    char overflowChar = 0;
};

// What a step leaves to the pass.
enum class Step {
    Next,    // nothing to do here: the next step
    Again,   // text or answer moved: the steps run again
    Finish,  // the pass ends: the executed text leaves, the requester is released
};

void loadPositions(LinkPass& p)
{
    ScpiLink* link = p.link;
    p.executed = link->cmdExecuted;
    p.scanned = link->cmdScanned;
    p.scan = {link->lastComma, link->blockHeaderPos, link->quoteOpen != 0};
}

int takeEvent(ScpiLink* link)
{
    int event = link->pendingEvent;
    link->pendingEvent = 0;
    return event;
}

enum class Clear { None, Dropped, Device };

// Device clear: the text, the answers and both block transfers go, and the
// device's clear operation runs. The handle request stays set, so the
// requester's wait ends after the following pass. A drop (the client left)
// does the same without the clear operation and goes on as a pass over
// the emptied link, which ends the requester's wait.
Clear deviceClear(LinkPass& p)
{
    ScpiLink* link = p.link;
    if (!link->clearRequest)
        return Clear::None;
    const bool device = link->clearRequest == SCPI_CLEAR_DEVICE;
    if (device)
        zr_event_handle(link, ZREV_CLEAR);
    scpi_exec_cancelBlockData(link);
    scpi_link_flushLocked(link);
    if (link->clearRequest == SCPI_CLEAR_DROP_UNFINISHED)
        scpi_parser_error(-200);
    link->clearRequest = 0;
    if (device)
        return Clear::Device;
    // The pass goes on from the emptied link, not from what it had done
    // so far (a cut answer that waited went with the answers).
    loadPositions(p);
    p.more = 0;
    p.overflowCount = 0;
    return Clear::Dropped;
}

// First repetition: the answer bytes the transport took leave the front,
// and the waiting part of a cut answer moves behind the unread ones.
void compactAnswer(LinkPass& p)
{
    ScpiLink* link = p.link;
    if (link->ansRead > 0) {
        int unread = link->ansLength - link->ansRead;
        memmove(link->ansBuffer, link->ansBuffer + link->ansRead, size_t(unread));
        link->ansLength = unread;
        link->ansBuffer[unread] = 0;
        link->ansRead = 0;
        if (p.overflowCount != 0)
            drainOverflow(link, &p.overflowCount, &p.overflowChar);
    }
    loadPositions(p);
}

// Block data in: while a receive runs, every received byte goes to it and
// no command of the link runs.
Step receiveBlock(LinkPass& p, ScpiMutexGuard& lock)
{
    ScpiLink* link = p.link;
    if (!scpi_exec_receivingBlockData(link))
        return Step::Next;
    link->cmdScanned = p.scanned;
    ScpiMutexUnlocked unlocked(lock);
    const int offered = p.received - p.scanned;
    if (offered <= 0)
        return Step::Finish;
    const int consumed = scpi_exec_handleBlockDataReceive(link, link->cmdBuffer + p.executed, offered);
    // A transfer of no data ends without taking a byte; the text behind it
    // runs in this pass.
    if (consumed <= 0 && scpi_exec_receivingBlockData(link))
        return Step::Finish;
    p.executed += consumed;
    p.scanned += consumed;
    return Step::Again;
}

// Block data out, once a cut answer is out: the send fills the free
// answer space.
Step sendBlock(LinkPass& p, ScpiMutexGuard& lock)
{
    ScpiLink* link = p.link;
    if (p.overflowCount != 0 || !scpi_exec_sendingBlockData(link))
        return Step::Next;
    int given;
    {
        ScpiMutexUnlocked unlocked(lock);
        const int room = link->ansSize - link->ansLength;
        if (room <= 0) {
            p.more = 1;
            return Step::Finish;
        }
        given = scpi_exec_handleBlockDataSend(link, link->ansBuffer + link->ansLength, room);
        if (given <= 0) {
            printd("scpi_execute_link(): chunk is too small, returning to comm layer\n");
            p.more = 1;
            return Step::Finish;
        }
    }
    link->ansLength += given;
    return Step::Again;
}

// While a cut answer waits, or the answer buffer has no room for a unit
// (a block send filled it), no further message runs on this link: the
// transport takes what is there first. A pending event is still acted on.
Step holdForAnswer(LinkPass& p, ScpiMutexGuard& lock)
{
    if (p.overflowCount == 0 && p.link->ansLength <= p.link->ansSize - 2)
        return Step::Next;
    p.more = 1;
    const int event = takeEvent(p.link);
    ScpiMutexUnlocked unlocked(lock);
    if (event)
        zr_event_handle(p.link, event);
    return Step::Finish;
}

// A full buffer without a message end: the range is cut so that a first
// part runs now and the rest waits for more text. A cut at a ";" runs
// whole units; the others leave the range's last unit partial.
ScpiCut cutFullBuffer(LinkPass& p, const ScpiScan& scan)
{
    char* cmd = p.link->cmdBuffer;
    printd("cbufFull\n");
    const std::span<const char> text(cmd, size_t(p.received));
    // Nothing ran yet in this pass: the text starts at 0, and its quote
    // flag there follows from the flag at its end.
    const bool quotedAtStart = scan.state.quoted != scpi_scanQuotesOdd(text, 0, p.received);
    const ScpiCut cut = scpi_scanCut(text, p.scan.lastComma, quotedAtStart);
    switch (cut.at) {
    case ScpiCutAt::Unit:
        printd("scpi_execute_link(): buffer full, execute until last program message unit separator ';'\n");
        break;
    case ScpiCutAt::Comma:
        printd("scpi_execute_link(): buffer full, execute until last program data separator ','\n");
        break;
    case ScpiCutAt::Terminator:
        printd("scpi_execute_link(): buffer full, execute until (including) last Anritsu data terminator\n");
        break;
    case ScpiCutAt::Whole:
        // The spare byte behind the text ends the unit, so no character of
        // the text is lost.
        printd("scpi_execute_link(): buffer full, continue parsing\n");
        cmd[p.received] = 0;
        break;
    }
    p.scanned = cut.position;
    return cut;
}

// A "#" block that the command in front of it did not take: its bytes
// are taken and dropped as any receive of that header would take them
// (buffer by buffer, a device clear ends it), so they never run as
// commands. The command's own error, when it has one, is queued first.
void dropUnclaimedBlock(ScpiLink* link, const char* header)
{
    scpi_exec_startBdReceive_handler(link, nullptr, nullptr, nullptr, nullptr, header);
    printd("scpi_execute_link(): block data not taken by its command, %u bytes dropped\n", link->receive.dataLength);
    scpi_parser_error(-168);
}

// How a delimited range ends.
enum class RangeEnd {
    Message,       // a newline or the END byte: the message ends with it
    Header,        // a complete block header: the block follows, then the rest of the message
    Partial,       // a full buffer cut inside the range's last unit
    Unit,          // a full buffer cut at a ";": the rest of the message follows
    Continuation,  // no text: a list continuation produces its next piece
};

// Runs [executed, scanned] as one program message or a part of one; the
// next range starts behind it.
void executeRange(LinkPass& p, const ScpiScan& scan, RangeEnd end, const ScpiCut& cut)
{
    ScpiLink* link = p.link;
    char* cmd = link->cmdBuffer;
    const bool header = end == RangeEnd::Header;
    // The byte behind a block header ends the header's unit for the call.
    // The parser edits the unit text in place, so the header is copied
    // first.
    char saved = 0;
    char headerText[BD_ASCII_HEADER_MAX + 1] = "";
    if (header) {
        const int n = p.scanned - scan.header;
        memcpy(headerText, cmd + scan.header, size_t(n));
        headerText[n] = 0;
        saved = cmd[p.scanned];
        cmd[p.scanned] = 0;
    }
    // Whether the unit a cut falls into holds any text (a buffer of
    // blanks cuts no unit); looked at before the parser edits the text.
    bool cutUnitHasText = false;
    if (end == RangeEnd::Partial) {
        int unitStart = p.executed;
        for (int i = p.executed; i < p.scanned; i++)
            if (cmd[i] == ';')
                unitStart = i + 1;
        for (int i = unitStart; i < p.scanned && !cutUnitHasText; i++)
            cutUnitHasText = static_cast<unsigned char>(cmd[i]) > ' ';
    }
    int held = -1;
    const bool messageEnds = end == RangeEnd::Message || end == RangeEnd::Continuation;
    const int w = scpi_execute_linkProgramMessage(link, end == RangeEnd::Partial, &p.overflowCount, &p.overflowChar,
                                                  &held, messageEnds);
    if (header)
        cmd[p.scanned] = saved;

    int next;
    if (held >= 0)
        next = held;  // rescanned once the cut answer is out
    else if (header || end == RangeEnd::Continuation)
        next = p.scanned;
    else
        next = p.scanned + 1 < p.received ? p.scanned + 1 : p.received;
    if (held >= 0 || end == RangeEnd::Partial || end == RangeEnd::Unit) {
        // The scan goes on from `next` with the quote flag it had there.
        p.scan.blockHeader = -1;
        p.scan.quoted = scan.state.quoted != scpi_scanQuotesOdd({cmd, size_t(p.received)}, next, scan.position);
    } else if (end != RangeEnd::Continuation) {
        p.scan.quoted = false;  // a new message, or the text behind a block
    }
    if (header && held < 0 && !scpi_exec_receivingBlockData(link) && !scpiListMode)
        dropUnclaimedBlock(link, headerText);
    // The rest of a cut unit starts no new unit when the cut lies inside a
    // quoted string, or when the unit took no list continuation that
    // streams it (the compatibility set's terminator cut streams as
    // before); it is dropped with -223, once.
    if (end == RangeEnd::Partial && held < 0 && cutUnitHasText &&
        (cut.quoted || (cut.at != ScpiCutAt::Terminator && !link->continuation.continuation))) {
        printd("scpi_execute_link(): buffer full inside a unit, dropping the rest of it\n");
        link->dropUnit = 1;
        scpi_parser_error(-223);
    }
    p.executed = p.scanned = next;
    if (p.overflowCount != 0)
        p.more = 1;
    if (end == RangeEnd::Continuation && w == 0)
        p.more = 1;
    p.scan.lastComma = 0;
}

// The rest of a cut unit goes up to its ";" outside quotes or the end of
// its message; a block inside it goes with it. Nothing of it runs.
Step dropRestOfUnit(LinkPass& p)
{
    ScpiLink* link = p.link;
    if (!link->dropUnit)
        return Step::Next;
    char* cmd = link->cmdBuffer;
    const ScpiScan scan = scpi_scanMessage({cmd, size_t(p.received)}, p.scanned, link->endMark, p.scan, true);
    p.scan = scan.state;
    p.scan.lastComma = 0;
    switch (scan.end) {
    case ScpiScanEnd::None:
        // All of it goes but a "#" whose header is not complete yet.
        p.scanned = p.received;
        p.executed = p.scan.blockHeader >= 0 ? p.scan.blockHeader : p.received;
        return Step::Finish;
    case ScpiScanEnd::BlockHeader: {
        char header[BD_ASCII_HEADER_MAX + 1] = "";
        memcpy(header, cmd + scan.header, size_t(scan.position - scan.header));
        scpi_exec_startBdReceive_handler(link, nullptr, nullptr, nullptr, nullptr, header);
        p.executed = p.scanned = scan.position;
        p.scan.quoted = false;
        return Step::Again;
    }
    case ScpiScanEnd::Separator:
        break;
    case ScpiScanEnd::Newline:
    case ScpiScanEnd::EndMark:
        // The message ends with the dropped unit.
        link->storedPath[0] = 0;
        link->pathCursor = link->storedPath;
        endAnswerLine(link, p.overflowCount);
        break;
    }
    link->dropUnit = 0;
    p.scan.quoted = false;
    p.executed = p.scanned = scan.position + 1 < p.received ? scan.position + 1 : p.received;
    return Step::Again;
}

// Scans for the end of the message, cuts a full buffer, acts on a pending
// event and runs the delimited text; with a continuation and no text, the
// continuation produces its next piece.
Step runMessage(LinkPass& p, ScpiMutexGuard& lock)
{
    ScpiLink* link = p.link;
    char* cmd = link->cmdBuffer;
    const ScpiScan scan = scpi_scanMessage({cmd, size_t(p.received)}, p.scanned, link->endMark, p.scan);
    scpi_scanBlanks(cmd, p.scanned, scan.blankEnd);
    p.scan = scan.state;
    p.scanned = scan.position;

    RangeEnd end = scan.end == ScpiScanEnd::BlockHeader ? RangeEnd::Header : RangeEnd::Message;
    bool ready = scan.end != ScpiScanEnd::None;
    ScpiCut cut{ScpiCutAt::Whole, 0, false};
    if (!ready && p.executed == 0 && p.received == link->cmdSize) {
        cut = cutFullBuffer(p, scan);
        end = cut.at == ScpiCutAt::Unit ? RangeEnd::Unit : RangeEnd::Partial;
        ready = true;
    }

    const int event = takeEvent(link);
    link->cmdScanned = p.scanned;
    ScpiMutexUnlocked unlocked(lock);
    if (event)
        zr_event_handle(link, event);

    if (!ready && link->continuation.continuation != nullptr && p.more == 0 && p.received - p.executed == 0) {
        cmd[p.received] = 0;
        end = RangeEnd::Continuation;
        ready = true;
    }
    if (!ready)
        return Step::Finish;
    executeRange(p, scan, end, cut);
    return Step::Again;
}

// Finish: the executed text leaves the front of the command buffer, the
// positions behind it move back with it, and the pass's values go back
// into the link.
void compactCommand(LinkPass& p)
{
    ScpiLink* link = p.link;
    char* cmd = link->cmdBuffer;
    const int executed = p.executed;
    if (executed > 0) {
        const int length = link->cmdLength;
        memmove(cmd, cmd + executed, size_t(length - executed));
        link->cmdLength = length - executed;
        p.scanned -= executed;
        if (link->endMark >= 0) {
            link->endMark -= executed;
            if (link->endMark < 0)
                link->endMark = -1;
        }
        if (p.scan.blockHeader >= 0) {
            p.scan.blockHeader -= executed;
            if (p.scan.blockHeader < 0)
                p.scan.blockHeader = -1;
        }
        if (p.scan.lastComma != 0) {
            p.scan.lastComma -= executed;
            if (p.scan.lastComma < 0)
                p.scan.lastComma = 0;
        }
    }
    if (p.scanned < 0)
        p.scanned = 0;
    if (p.overflowCount != 0)
        p.more = 1;
    link->cmdScanned = p.scanned;
    link->moreToCome = p.more;
    link->lastComma = p.scan.lastComma;
    link->blockHeaderPos = p.scan.blockHeader;
    link->quoteOpen = p.scan.quoted ? 1 : 0;
    link->overflowCount = p.overflowCount;
    link->overflowChar = p.overflowChar;
    link->cmdExecuted = 0;
}

// The repetitions of one pass under the link mutex; false when a device
// clear ended it (the requester then waits for the following pass).
bool runPass(ScpiLink* link)
{
    ScpiMutexGuard lock(&link->mutex);
    LinkPass p{link};
    p.overflowCount = link->overflowCount;
    p.overflowChar = link->overflowChar;
    for (bool first = true;; first = false) {
        if (deviceClear(p) == Clear::Device)
            return false;
        if (first)
            compactAnswer(p);
        p.received = link->cmdLength;
        link->cmdExecuted = p.executed;
        Step step = receiveBlock(p, lock);
        if (step == Step::Next)
            step = sendBlock(p, lock);
        if (step == Step::Next)
            step = holdForAnswer(p, lock);
        if (step == Step::Next)
            step = dropRestOfUnit(p);
        if (step == Step::Next)
            step = runMessage(p, lock);
        if (step == Step::Finish)
            break;
    }
    compactCommand(p);
    return true;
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
    {
        ScpiMutexGuard handle(&link->handleMutex);
        if (!link->handleRequest)
            return;
    }
    if (!runPass(link))
        return;
    ScpiMutexGuard handle(&link->handleMutex);
    link->handleRequest = 0;
    pthread_cond_broadcast(&link->handledCond);
}

int scpi_execute_linkProgramMessage(ScpiLink* link, int partial, int* overflowCount, char* overflowChar,
                                    int* heldFrom, bool messageEnds)
{
    *overflowCount = 0;
    if (heldFrom)
        *heldFrom = -1;
    char* cmd = link->cmdBuffer;
    char* ans = link->ansBuffer;
    const int entryLength = link->ansLength;
    const int first = link->cmdExecuted;
    const int last = link->cmdScanned;
    bool held = false;

    scpi_parser_prepare();
    const std::span<const char> text(cmd, size_t(last) + 1);
    for (int unitStart = first; unitStart <= last;) {
        const ScpiUnitBound unit =
            scpi_scanUnit(text, unitStart, last, link->endMark, partial || link->continuation.continuation);
        if (unit.end == ScpiUnitEnd::None)
            break;
        const int i = unit.position;
        int restoreAt = -1;
        char restore = 0;
        if (unit.end == ScpiUnitEnd::Separator) {
            cmd[i] = 0;
        } else {
            // The END byte belongs to the unit it ends.
            restoreAt = i + 1;
            restore = cmd[restoreAt];
            cmd[restoreAt] = 0;
        }

        // A unit of a message whose answer line is open answers behind a
        // ";"; a list's further piece goes on with the answer before it.
        // Every unit answers into the room of an empty buffer: an answer
        // longer than the room left is cut there below and the units behind
        // it wait until it is out, so none is lost for want of room.
        const int separator = link->answerOpen && !link->continuation.continuation ? 1 : 0;
        const int room = link->ansSize - 2 - link->ansLength;
        char* area = ans + link->ansLength;
        int n = scpi_execute_parser(link, cmd + unitStart, area + separator, link->ansSize - 2, partial, 0);
        if (restoreAt >= 0)
            cmd[restoreAt] = restore;
        unitStart = i + 1;
        if (n <= 0)
            continue;
        const int len = (n == 1 && area[separator] == 0) ? 0 : n;  // 1 with an empty text: an empty answer
        if (separator)
            area[0] = ';';
        const int total = separator + len;
        link->answerOpen = 1;
        if (total < room) {
            link->ansLength += total;
            ans[link->ansLength] = 0;
            continue;
        }
        *overflowCount = total == room ? -1 : total - room;
        link->ansLength += room;
        *overflowChar = area[room];
        area[room] = 0;
        if (i < last) {
            // The further units wait until the cut answer is out.
            held = true;
            if (heldFrom)
                *heldFrom = i + 1;
            break;
        }
    }
    scpi_parser_execute();
    if (messageEnds && !held) {
        link->storedPath[0] = 0;
        link->pathCursor = link->storedPath;
        // A list still producing ends the line with its last piece.
        if (!link->continuation.continuation)
            endAnswerLine(link, *overflowCount);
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
