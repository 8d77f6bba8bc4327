// The digitiser's triggered capture: its settings and trigger word, the
// arming lists of both generations, the status task that waits for the
// trigger and keeps the OPERation bits, the transfer task that fills a
// channel's ring from the soft core, the block handlers that empty it, and
// the abort with the program's exit hook.
//
// Beyond the plain design: both tasks start and end through the board's
// task machinery (so DIAG:COMPlete? waits for them and a failed thread
// start is reported); arming while a task of the board runs, or while the
// counter holds the sample memory, is -221; a transfer commits only whole
// entries received and ends its ring, so a handler gives what came and then
// -200; an abort ends the rings, freeing a waiting handler. Without sample
// memory every capture operation is -241 (byte counts 0) and sends nothing;
// a sample count without a 32-bit byte count (above 0x3FFFFFFF) starts
// nothing.
#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "hw/analyser/tolv_adfpga.h"
#include "hw/analyser/tolv_adfpga_ring.h"

namespace {

constexpr int NOT_FITTED = -241;
constexpr int GENERATION_1_ONLY = -113;
constexpr int BUSY = -221;
constexpr int EXECUTION_ERROR = -200;
constexpr uint32_t GENERATION_2 = 3;
constexpr uint32_t RING_ENTRIES = 0x100000;
constexpr uint32_t ENTRY_BYTES = 4;
constexpr uint32_t SAMPLES_MAX = 0x3FFFFFFF;  // the largest count with a 32-bit byte count
constexpr uint32_t TRIGGER_REPLY_BYTES = 4;

// The sample counts stand in the order A, B but the dividers in the order B, A; the arguments in
// TOLV_ADFPGA_captureFvstSamples follow this order and have to change with it.
constexpr const char* LIST_1 =
    "muxr,muxaa,muxba,dmafan%d,dmafbn%d,dmafbr%d,dmafar%d,muxe,dmaft%d,dmaflh%f,dmafll%f,dmafs";
// Has no muxr at its head, because TOLV_ADFPGA_captureFvstSamples sends that separately so that a
// mono command can go in between. The letters after deca and decb choose the demodulation.
constexpr const char* LIST_2 =
    "muxaa,muxba,dmafan%d,dmafbn%d,dmafbr%d,dmafar%d,muxe,dmaft%d,dmaflh%f,dmafll%f,deca%c,decb%c,dmafs";

int store(uint32_t& field, uint32_t value)
{
    field = value;
    return 0;
}

int storeByte(uint8_t& field, uint8_t value)
{
    field = value;
    return 0;
}

double clampLevel(DigitizerBoard* board, double v)
{
    return v < board->triggerLevelMin ? board->triggerLevelMin : v > board->triggerLevelMax ? board->triggerLevelMax : v;
}

// Limits both levels, then lowers low to high if they have crossed. With limits of -10 and 10,
// levels 12 and 8 are stored as 10 and 8, and levels 3 and 5 as 3 and 3.
int setWindow(DigitizerBoard* board, double high, double low)
{
    board->triggerLevelHigh = clampLevel(board, high);
    board->triggerLevelLow = clampLevel(board, low);
    if (board->triggerLevelLow > board->triggerLevelHigh)
        board->triggerLevelLow = board->triggerLevelHigh;
    return 0;
}

int demodAm(DigitizerBoard* board, uint32_t& field)
{
    return board->version < GENERATION_2 ? GENERATION_1_ONLY : store(field, 1);
}

bool hasMemory(const DigitizerBoard* board)
{
    return board->fvstRingA.buffer && board->fvstRingB.buffer;
}

bool usable(const DigitizerBoard* board)
{
    return board->fvstPresent && hasMemory(board);
}

TolvRing ringOf(FvstRing* ring)
{
    return {&ring->counters, reinterpret_cast<uint8_t*>(ring->buffer), RING_ENTRIES, ENTRY_BYTES, ring->event};
}

void endRings(DigitizerBoard* board)
{
    if (!hasMemory(board))
        return;
    tolvRing_end(ringOf(&board->fvstRingA));
    tolvRing_end(ringOf(&board->fvstRingB));
}

// Unlike the counts, dividers and trigger settings, the offset goes to the soft core at once and
// is not part of the arming list. The field keeps the new value even if the command fails.
int setOffset(DigitizerBoard* board, uint32_t& field, const char* format, uint32_t samples)
{
    if (!usable(board))
        return NOT_FITTED;
    field = samples;
    return TOLV_ADFPGA_fpgaCommandF(board, format, samples);
}

// The exit hook: the cookie first, the hook last; removed hook first.
void installExitHook(DigitizerBoard* board)
{
    // TOLV_ADFPGA_transferTask_exit uses its argument as the board without a check, so the hook
    // must not be visible while the cookie is still empty.
    rt_thread_exit_cookie.store(board);
    rt_thread_exit.store(TOLV_ADFPGA_transferTask_exit);
}

void removeExitHook()
{
    rt_thread_exit.store(nullptr);
    rt_thread_exit_cookie.store(nullptr);
}

void clearCaptureBits(DigitizerBoard* board)
{
    TOLV_ADFPGA_statusClear(board, TOLV_ADFPGA_OPERATION_WAITING_FOR_TRIG);
    TOLV_ADFPGA_statusClear(board, TOLV_ADFPGA_OPERATION_MEASURING);
}

// Asks for the trigger reply and waits for it; only its arrival counts, as the four bytes are not
// looked at. A cancel seen before the wait leaves got at 0, which ends as -200 like a short reply.
void* statusTask(void* argument)
{
    auto* board = static_cast<DigitizerBoard*>(argument);
    uint8_t reply[TRIGGER_REPLY_BYTES] = {};
    int e = TOLV_ADFPGA_listenSsc_nonrt(board, TRIGGER_REPLY_BYTES, 0);
    if (e == 0)
        e = TOLV_ADFPGA_sendFpga(board, "dmafr");
    uint32_t got = 0;
    if (e == 0 && !board->cancel)
        got = TOLV_ADFPGA_receiveAll(board, reply, TRIGGER_REPLY_BYTES, &e, nullptr);

    TOLV_ADFPGA_closeSsc(board);
    clearCaptureBits(board);
    board->fvstArmed = 0;
    // Taken away before the task ends, because the hook calls TOLV_ADFPGA_abort, which has no
    // place after a normal end.
    removeExitHook();
    if (e == 0 && got != TRIGGER_REPLY_BYTES)
        e = EXECUTION_ERROR;  // cancelled, or the reply ended short
    TOLV_ADFPGA_exitTransferTask(board, e);
    return nullptr;
}

// Takes its ring from activeRing once, on entry. Each round asks the soft core for as many entries
// as the ring grants and receives them straight into the ring's memory, so a capture of more than
// 1048576 entries needs a reader that empties the ring meanwhile.
void* transferTask(void* argument)
{
    auto* board = static_cast<DigitizerBoard*>(argument);
    FvstRing* r = board->activeRing;
    const TolvRing ring = ringOf(r);
    const char letter = r == &board->fvstRingA ? 'a' : 'b';
    int e = 0;
    r->transferred = 0;
    while (e == 0 && r->transferred < r->samplesCount.load()) {
        uint8_t* place = nullptr;
        uint32_t granted = 0;
        if (tolvRing_openBlockingWrite(ring, r->samplesCount.load() - r->transferred, &place, &granted) != 0) {
            e = EXECUTION_ERROR;  // aborted
            break;
        }
        const uint32_t bytes = granted * ENTRY_BYTES;
        e = TOLV_ADFPGA_listenSsc_nonrt(board, bytes, 0);
        if (e == 0)
            e = TOLV_ADFPGA_fpgaCommandF(board, "dmaf%cd%d", letter, int(granted));
        uint32_t received = 0;
        if (e == 0)
            received = TOLV_ADFPGA_receiveAll(board, place, bytes, &e,
                                 "TOLV_ADFPGA_transferTask(): FPGA data reception timed out\n");
        TOLV_ADFPGA_closeSsc(board);
        // Only the whole entries that came are data.
        const uint32_t entries = received / ENTRY_BYTES;
        // With 10 entries granted and 22 of the 40 bytes received, 5 entries are committed, the 2
        // odd bytes are dropped and the task ends with an error. A failed listen or command
        // commits 0.
        tolvRing_closeWritePart(ring, entries);
        r->transferred += entries;
        if (e == 0 && entries < granted)
            e = EXECUTION_ERROR;  // ended short or cancelled
    }
    // Done after a full transfer too, since the end of the ring is what tells the handler that no
    // more will come.
    tolvRing_end(ring);
    removeExitHook();
    TOLV_ADFPGA_exitTransferTask(board, e);
    return nullptr;
}

// The one task of the board for a capture: installed hook, started through
// the board's machinery; a thread that cannot start takes the hook away.
int startTask(DigitizerBoard* board, TolvTransferTaskEntry entry)
{
    // Has to come before the start, because the task removes the hook itself: a short task could
    // otherwise end first and leave a hook standing behind it.
    installExitHook(board);
    int rc = TOLV_ADFPGA_startTransferTask(board, entry);
    if (rc != 0)
        removeExitHook();
    return rc;
}

// -221 while a task of the board runs (a status task may wait for its
// trigger for ever) or the counter holds the sample memory.
int busy(DigitizerBoard* board)
{
    return TOLV_ADFPGA_cntrCounting(board) || TOLV_ADFPGA_guardTask(board) != 0 ? BUSY : 0;
}

// Asking for the size is also what starts the transfer, and it can block until the trigger comes.
// 1000 samples return 4000; with 0 samples a task still runs, but it only ends its ring.
int getHBytes(DigitizerBoard* board, FvstRing* ring)
{
    const uint32_t samples = ring->samplesCount.load();
    if (!usable(board) || samples > SAMPLES_MAX || TOLV_ADFPGA_cntrCounting(board))
        return 0;
    TOLV_ADFPGA_transferFvstSamples(board, ring);
    return int(samples * ENTRY_BYTES);
}

int handler(DigitizerBoard* board, int channel, int bytes, char* destination)
{
    if (!usable(board))
        return NOT_FITTED;
    const int copied = tolvRing_readEntries(ringOf(channel == 0 ? &board->fvstRingA : &board->fvstRingB), bytes,
                                            destination);
    return copied < 0 ? EXECUTION_ERROR : copied;  // the transfer has ended and everything was read
}

}  // namespace

int TOLV_ADFPGA_enableFvst(DigitizerBoard* board)
{
    // No transfer yet: a handler has nothing to wait for.
    endRings(board);
    return storeByte(board->fvstPresent, 1);
}

// Bits 0x40 and 0x400 follow bits 0 and 1 of the mode number, so mode 3 sets both. Source 1 has no
// bit of its own beyond 0x08. Source 2 in mode 3 without continuous capture gives 0x08 + 0x40 +
// 0x80 + 0x400 = 0x4C8.
int TOLV_ADFPGA_fvstTriggerConfiguration(DigitizerBoard* board, uint32_t* word)
{
    uint32_t w = 0;
    const uint32_t source = board->triggerSource, mode = board->triggerMode;
    if (source != 0 && !board->continuousCapture)
        w |= 0x08;
    if (board->continuousCapture)
        w |= 0x20;
    if (mode == 1 || mode == 3)
        w |= 0x40;
    if (source == 2)
        w |= 0x80;
    if (mode == 2 || mode == 3)
        w |= 0x400;
    if (source == 3)
        w |= 0x800;
    *word = w;
    return 0;
}

// Waits without a time limit, and the result of the joined task is not passed on.
int TOLV_ADFPGA_waitComplete(DigitizerBoard* board)
{
    TOLV_ADFPGA_joinTransferTask(board, nullptr);
    board->taskRunning = 0;
    return 0;
}

int TOLV_ADFPGA_captureFvstSamples(DigitizerBoard* board)
{
    printd("TOLV_ADFPGA_captureFvstSamples entry\n");
    if (!usable(board))
        return NOT_FITTED;
    if (busy(board) != 0)
        return BUSY;
    TOLV_ADFPGA_waitComplete(board);
    TOLV_ADFPGA_ADC_setOutputMode2Complement(board);
    uint32_t word = 0;
    TOLV_ADFPGA_fvstTriggerConfiguration(board, &word);

    int dA = int(board->fvstRingA.divider), dB = int(board->fvstRingB.divider);
    // Dividers of 1 and 1, or 1 and 2, go out as 2 and 2, while 1 and 4 stay as they are. Only the
    // local copies change, so the getters still report what was set.
    if ((dA == 1 && dB <= 2) || (dB == 1 && dA <= 2))
        dA = dB = 2;
    const int nA = int(board->fvstRingA.samplesCount.load()), nB = int(board->fvstRingB.samplesCount.load());
    const double high = board->triggerLevelHigh, low = board->triggerLevelLow;
    char list[TOLV_ADFPGA_LIST_BUFFER];
    int e = 0;
    if (board->version < GENERATION_2) {
        snprintf(list, sizeof list, LIST_1, nA, nB, dB, dA, int(word), high, low);
        e = TOLV_ADFPGA_fpgaCommandsImmediate(board, list);
    } else {
        const char decA = board->demodA == 1 ? 'a' : 'f', decB = board->demodB == 1 ? 'a' : 'f';
        snprintf(list, sizeof list, LIST_2, nA, nB, dB, dA, int(word), high, low, decA, decB);
        // The mono command goes between muxr and the rest of the list. The letters cross over:
        // monoA sends a muxb command and monoB a muxa command. A failure at one step skips the
        // later ones.
        e = TOLV_ADFPGA_sendFpga(board, "muxr");
        if (e == 0 && board->monoA)
            e = TOLV_ADFPGA_sendFpga(board, "muxbx1");
        else if (e == 0 && board->monoB)
            e = TOLV_ADFPGA_sendFpga(board, "muxax1");
        if (e == 0)
            e = TOLV_ADFPGA_fpgaCommandsImmediate(board, list);
    }
    printd("TOLV_ADFPGA_captureFvstSamples send config:\n%s\n", list);

    // The flag and the status bits are set before statusTask starts, because that task clears them
    // when its reply comes; set afterwards, they could outlast the capture.
    board->fvstArmed = 1;
    if (e == 0) {
        TOLV_ADFPGA_statusSet(board, TOLV_ADFPGA_OPERATION_MEASURING | TOLV_ADFPGA_OPERATION_WAITING_FOR_TRIG);
        printd("TOLV_ADFPGA_fvstHandler(): statusRegisters: setting OPERATION_MEASURING|OPERATION_WAITING_FOR_TRIG\n");
    }
    // With continuous capture no task waits for the trigger, so the armed flag stays set until an
    // abort clears it.
    if (!board->continuousCapture && startTask(board, statusTask) != 0) {
        clearCaptureBits(board);
        board->fvstArmed = 0;
        return EXECUTION_ERROR;
    }
    printd("TOLV_ADFPGA_captureFvstSamples return\n");
    return e;
}

// The ring must have memory, which getHBytes has checked. The result is 0 even if the task cannot
// start; the ended ring then lets the handler report -200.
int TOLV_ADFPGA_transferFvstSamples(DigitizerBoard* board, FvstRing* ring)
{
    // Waits for the status task, that is for the trigger.
    TOLV_ADFPGA_waitComplete(board);
    board->activeRing = ring;
    // Emptied before the task runs: a handler sees no earlier transfer.
    tolvRing_reset(ringOf(ring));
    if (startTask(board, transferTask) != 0)
        tolvRing_end(ringOf(ring));
    zrstuff_printMemoryUsage(nullptr, nullptr);
    return 0;
}

void TOLV_ADFPGA_transferTask_exit(void* board)
{
    TOLV_ADFPGA_abort(static_cast<DigitizerBoard*>(board));
}

int TOLV_ADFPGA_fvstAGetHBytes(DigitizerBoard* board)
{
    return getHBytes(board, &board->fvstRingA);
}

int TOLV_ADFPGA_fvstBGetHBytes(DigitizerBoard* board)
{
    return getHBytes(board, &board->fvstRingB);
}

int TOLV_ADFPGA_fvstHandler(DigitizerBoard* board, int channel, int bytes, unsigned, char* destination)
{
    return handler(board, channel, bytes, destination);
}

int TOLV_ADFPGA_fvstAHandler(DigitizerBoard* board, int bytes, unsigned, char* destination)
{
    return handler(board, 0, bytes, destination);
}

int TOLV_ADFPGA_fvstBHandler(DigitizerBoard* board, int bytes, unsigned, char* destination)
{
    return handler(board, 1, bytes, destination);
}

// Ends whatever task of the board runs. The armed flag is read on entry:
// the status task clears it as the cancel ends it.
int TOLV_ADFPGA_abort(DigitizerBoard* board)
{
    const bool armed = board->fvstArmed.load();
    const bool event = board->txEvent.created;
    if (event)
        rt_event_signal(&board->txEvent, TOLV_RING_ABORT);
    // The event raised before lets a task waiting for room in its ring wake and end. It is cleared
    // only after the cancel; left set, it would abort the next transfer at its first wait.
    TOLV_ADFPGA_cancelTransferTask(board);
    if (event)
        rt_event_clear(&board->txEvent, TOLV_RING_ABORT, nullptr);
    board->zr_ssc_state = TOLV_SSC_CANCELLED;
    board->counting = 0;
    // Continuous capture is still armed at this point, so dmafi goes out. After a status task that
    // has ended by itself the flag is already 0 and nothing is sent.
    if (armed)
        TOLV_ADFPGA_sendFpga(board, "dmafi");
    clearCaptureBits(board);
    board->fvstArmed = 0;
    endRings(board);
    TOLV_ADFPGA_cancelSsc(board);
    return 0;
}

// The count is read both when arming and again by the transfer, so a change between the two alters
// how many entries are fetched but not how many were armed.
int TOLV_ADFPGA_setFvstASamplesCount(DigitizerBoard* board, uint32_t count)
{
    board->fvstRingA.samplesCount = count;
    return 0;
}

uint32_t TOLV_ADFPGA_getFvstASamplesCount(DigitizerBoard* board)
{
    return board->fvstRingA.samplesCount;
}

int TOLV_ADFPGA_setFvstBSamplesCount(DigitizerBoard* board, uint32_t count)
{
    board->fvstRingB.samplesCount = count;
    return 0;
}

uint32_t TOLV_ADFPGA_getFvstBSamplesCount(DigitizerBoard* board)
{
    return board->fvstRingB.samplesCount;
}

// Kept as given; the rule for the pair of dividers is applied only when arming.
int TOLV_ADFPGA_setFvstADivider(DigitizerBoard* board, uint32_t divider)
{
    return store(board->fvstRingA.divider, divider);
}

uint32_t TOLV_ADFPGA_getFvstADivider(DigitizerBoard* board)
{
    return board->fvstRingA.divider;
}

int TOLV_ADFPGA_setFvstBDivider(DigitizerBoard* board, uint32_t divider)
{
    return store(board->fvstRingB.divider, divider);
}

uint32_t TOLV_ADFPGA_getFvstBDivider(DigitizerBoard* board)
{
    return board->fvstRingB.divider;
}

int TOLV_ADFPGA_setTriggerOffsetA(DigitizerBoard* board, uint32_t samples)
{
    return setOffset(board, board->fvstRingA.triggerOffset, "dmafao%u", samples);
}

uint32_t TOLV_ADFPGA_getTriggerOffsetA(DigitizerBoard* board)
{
    return board->fvstRingA.triggerOffset;
}

int TOLV_ADFPGA_setTriggerOffsetB(DigitizerBoard* board, uint32_t samples)
{
    return setOffset(board, board->fvstRingB.triggerOffset, "dmafbo%u", samples);
}

uint32_t TOLV_ADFPGA_getTriggerOffsetB(DigitizerBoard* board)
{
    return board->fvstRingB.triggerOffset;
}

int TOLV_ADFPGA_setDemodAFM(DigitizerBoard* board)
{
    return store(board->demodA, 0);
}

int TOLV_ADFPGA_isDemodAFM(DigitizerBoard* board)
{
    return board->demodA == 0;
}

int TOLV_ADFPGA_setDemodAAM(DigitizerBoard* board)
{
    return demodAm(board, board->demodA);
}

int TOLV_ADFPGA_isDemodAAM(DigitizerBoard* board)
{
    return board->demodA == 1;
}

int TOLV_ADFPGA_setDemodBFM(DigitizerBoard* board)
{
    return store(board->demodB, 0);
}

int TOLV_ADFPGA_isDemodBFM(DigitizerBoard* board)
{
    return board->demodB == 0;
}

int TOLV_ADFPGA_setDemodBAM(DigitizerBoard* board)
{
    return demodAm(board, board->demodB);
}

int TOLV_ADFPGA_isDemodBAM(DigitizerBoard* board)
{
    return board->demodB == 1;
}

// Sets one flag and clears the other; any nonzero channelB means B. The choice is sent when a
// capture is armed, and only for the second generation.
int TOLV_ADFPGA_enableDemodMono(DigitizerBoard* board, int channelB)
{
    board->monoA = channelB ? 0 : 1;
    board->monoB = channelB ? 1 : 0;
    return 0;
}

int TOLV_ADFPGA_disableDemodMono(DigitizerBoard* board)
{
    board->monoA = 0;
    board->monoB = 0;
    return 0;
}

int TOLV_ADFPGA_isDemodMonoEnabled(DigitizerBoard* board)
{
    return board->monoA || board->monoB;
}

int TOLV_ADFPGA_setTriggerSourceImmediate(DigitizerBoard* board)
{
    return store(board->triggerSource, 0);
}

int TOLV_ADFPGA_isTriggerSourceImmediate(DigitizerBoard* board)
{
    return board->triggerSource == 0;
}

int TOLV_ADFPGA_setTriggerSourceA(DigitizerBoard* board)
{
    return store(board->triggerSource, 1);
}

int TOLV_ADFPGA_isTriggerSourceA(DigitizerBoard* board)
{
    return board->triggerSource == 1;
}

int TOLV_ADFPGA_setTriggerSourceB(DigitizerBoard* board)
{
    return store(board->triggerSource, 2);
}

int TOLV_ADFPGA_isTriggerSourceB(DigitizerBoard* board)
{
    return board->triggerSource == 2;
}

// Adds 0x800 to the trigger word at the next arming; like the other source and mode settings it
// sends nothing by itself.
int TOLV_ADFPGA_setTriggerSourceExternal(DigitizerBoard* board)
{
    return store(board->triggerSource, 3);
}

int TOLV_ADFPGA_isTriggerSourceExternal(DigitizerBoard* board)
{
    return board->triggerSource == 3;
}

int TOLV_ADFPGA_setTriggerModeNegative(DigitizerBoard* board)
{
    return store(board->triggerMode, 0);
}

int TOLV_ADFPGA_isTriggerModeNegative(DigitizerBoard* board)
{
    return board->triggerMode == 0;
}

int TOLV_ADFPGA_setTriggerModePositive(DigitizerBoard* board)
{
    return store(board->triggerMode, 1);
}

int TOLV_ADFPGA_isTriggerModePositive(DigitizerBoard* board)
{
    return board->triggerMode == 1;
}

// Mode 2 sets 0x400 alone in the trigger word; mode 3 adds 0x40 to it.
int TOLV_ADFPGA_setTriggerModeOut(DigitizerBoard* board)
{
    return store(board->triggerMode, 2);
}

int TOLV_ADFPGA_isTriggerModeOut(DigitizerBoard* board)
{
    return board->triggerMode == 2;
}

int TOLV_ADFPGA_setTriggerModeIn(DigitizerBoard* board)
{
    return store(board->triggerMode, 3);
}

int TOLV_ADFPGA_isTriggerModeIn(DigitizerBoard* board)
{
    return board->triggerMode == 3;
}

// Takes effect at the next arming; a capture that is already armed keeps its status task.
int TOLV_ADFPGA_enableContinousCapture(DigitizerBoard* board)
{
    return storeByte(board->continuousCapture, 1);
}

// The abort ends whatever task of the board runs, so this call also stops a counter or a transfer,
// even when continuous capture was already off.
int TOLV_ADFPGA_disableContinousCapture(DigitizerBoard* board)
{
    storeByte(board->continuousCapture, 0);
    return TOLV_ADFPGA_abort(board);
}

int TOLV_ADFPGA_isContinousCaptureEnabled(DigitizerBoard* board)
{
    return board->continuousCapture;
}

// Moves the window and keeps its width: a window from 1 to 3 set to level 5 becomes 4 to 6. With
// an upper limit of 5.5 it becomes 4 to 5.5, and later moves keep the width of 1.5.
int TOLV_ADFPGA_setTriggerLevel(DigitizerBoard* board, double level)
{
    double h = board->triggerLevelHigh - board->triggerLevelLow;
    return setWindow(board, level + h / 2, level - h / 2);
}

// The middle of the stored window, so after limiting it can differ from the level that was set: a
// window from 4 to 5.5 gives 4.75.
double TOLV_ADFPGA_getTriggerLevel(DigitizerBoard* board)
{
    return (board->triggerLevelHigh + board->triggerLevelLow) / 2;
}

// A high level below the low one pulls the low one down with it: with low at 2, setting 1 stores 1
// and 1.
int TOLV_ADFPGA_setTriggerLevelHigh(DigitizerBoard* board, double level)
{
    return setWindow(board, level, board->triggerLevelLow);
}

double TOLV_ADFPGA_getTriggerLevelHigh(DigitizerBoard* board)
{
    return board->triggerLevelHigh;
}

// A low level above the high one is cut to it: with high at 3, setting 4 stores 3.
int TOLV_ADFPGA_setTriggerLevelLow(DigitizerBoard* board, double level)
{
    return setWindow(board, board->triggerLevelHigh, level);
}

double TOLV_ADFPGA_getTriggerLevelLow(DigitizerBoard* board)
{
    return board->triggerLevelLow;
}

// Keeps the middle and changes the width: a window from 1 to 3 with hysteresis 1 becomes 1.5 to
// 2.5. A negative width crosses the levels and setWindow closes the window: -1 stores 1.5 and 1.5.
int TOLV_ADFPGA_setTriggerHysteresis(DigitizerBoard* board, double hysteresis)
{
    double c = (board->triggerLevelHigh + board->triggerLevelLow) / 2;
    return setWindow(board, c + hysteresis / 2, c - hysteresis / 2);
}

double TOLV_ADFPGA_getTriggerHysteresis(DigitizerBoard* board)
{
    return board->triggerLevelHigh - board->triggerLevelLow;
}
