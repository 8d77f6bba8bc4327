// The digitiser's continuous counter: the gate, the records per block, the
// counter task that polls the soft core, fetches blocks of 36-byte records
// and stores them as 32-byte records in the ring over the sample memory,
// and the block reader of the remote-control engine.
//
// One acquisition at a time: a start with another task of the board
// running is refused; while counting, the triggered capture and the
// spectrum start refuse too (tolv_adfpga_fvst.cpp, tolv_adfpga_capture.cpp).
// A task that ends by itself (a transfer error, a short status reply, an
// FPGA overflow) ends with -200 and clears the measuring bit; either way it
// ends the ring, so a waiting reader gets what was stored and then -200.
#include <cmath>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "hw/analyser/tolv_adfpga.h"
#include "hw/analyser/tolv_adfpga_ring.h"

namespace {

constexpr int NO_COUNTER = -241;
// Returned although a gate was stored: the wanted time was pulled to a limit.
constexpr int CLAMPED = -224;
constexpr int BUSY = -221;
constexpr int EXECUTION_ERROR = -200;
constexpr int ABORTED = 1;
constexpr double COUNTER_CLOCK = 250e6;
constexpr double GATE_MIN_SECONDS = 1e-4;
constexpr double GATE_MAX_SECONDS = 0.1;
constexpr uint32_t GATE_MAX = 0xFFFFFF;  // 24 bits
constexpr double BLOCK_SECONDS = 0.2;
constexpr uint32_t BLOCK_RECORDS_MAX = 1000;
constexpr uint32_t RING_RECORDS = 0x40000;
constexpr uint32_t STATUS_POLL_US = 1000;
constexpr uint32_t STATUS_BLOCK_READY = 1u << 0;
constexpr uint32_t STATUS_OVERFLOW = 1u << 1;
constexpr const char* READ_FAILED = "TOLV_ADFPGA_cntrTransferTask(): FPGA data reception timed out\n";

int storeByte(uint8_t& field, uint8_t value)
{
    field = value;
    return 0;
}

// The result is only a view that points to the board's own counters and buffer, so building a new
// one for each call loses no ring state.
TolvRing ringOf(DigitizerBoard* board)
{
    return {&board->cntrRing.counters, board->cntrRing.buffer, RING_RECORDS, TOLV_ADFPGA_COUNTER_RECORD_BYTES,
            board->cntrRing.event};
}

bool hasMemory(const DigitizerBoard* board)
{
    return board->cntrRing.buffer && board->cntrStaging;
}

// Joins the bytes lowest first, so neither the buffer's alignment nor the host's byte order
// matters: 78 56 34 12 gives 0x12345678.
uint32_t word(const uint8_t* bytes, int index)
{
    const uint8_t* b = bytes + 4 * index;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void putWord(uint8_t* bytes, int index, uint32_t value)
{
    uint8_t* b = bytes + 4 * index;
    b[0] = uint8_t(value);
    b[1] = uint8_t(value >> 8);
    b[2] = uint8_t(value >> 16);
    b[3] = uint8_t(value >> 24);
}

// Passes an earlier error through without sending, so a chain of calls stops at its first failure
// and e keeps that cause.
int sendCommand(DigitizerBoard* board, int e, const char* command)
{
    if (e != 0)
        return e;
    printd("fpga commands: %s\n", command);
    return TOLV_ADFPGA_fpgaCommandsImmediate(board, command);
}

// One status poll: the soft core's status word, or false when the task
// is to stop (*e set on an error, *stop on a short reply).
bool pollStatus(DigitizerBoard* board, uint32_t* status, int* e, bool* shortReply)
{
    uint8_t bytes[4] = {};
    *e = TOLV_ADFPGA_listenSsc_nonrt(board, 4, 0);
    if (*e == 0)
        *e = TOLV_ADFPGA_sendFpga(board, "freqat");
    uint32_t got = *e == 0 ? TOLV_ADFPGA_receiveAll(board, bytes, 4, e, READ_FAILED) : 0;
    // Reached on every path, also after a failed listen, so each poll leaves the channel closed
    // for the block fetch or the next poll.
    TOLV_ADFPGA_closeSsc(board);
    zrstuff_delay_us(STATUS_POLL_US);
    // Cancel is tested before the length, so a reply cut short by a cancel is not reported as a
    // short reply; the caller looks at board->cancel itself.
    if (*e != 0 || board->cancel)
        return false;
    if (got != 4) {
        *shortReply = true;
        return false;
    }
    *status = word(bytes, 0);
    return true;
}

// Stores the n records of the staging buffer; 1 after an abort.
int storeBlock(DigitizerBoard* board, uint32_t n)
{
    const TolvRing ring = ringOf(board);
    uint32_t stored = 0;
    // The ring may grant fewer records than asked for: if 600 of 1000 are granted, the next round
    // asks for 400 and converts from staging record 600 on.
    while (stored < n) {
        uint8_t* place = nullptr;
        uint32_t granted = 0;
        if (tolvRing_openBlockingWrite(ring, n - stored, &place, &granted) != 0) {
            printd("TOLV_ADFPGA_cntrOpenWriteAccess(): abort event occurred\n");
            return ABORTED;
        }
        for (uint32_t r = 0; r < granted; r++)
            TOLV_ADFPGA_cntrConvertRecord(board->cntrStaging + size_t(stored + r) * TOLV_ADFPGA_COUNTER_FPGA_BYTES,
                                          place + size_t(r) * TOLV_ADFPGA_COUNTER_RECORD_BYTES);
        stored += granted;
        tolvRing_closeWrite(ring);
    }
    return 0;
}

// Sets the input path and the gate, then repeats poll, fetch and store. Every way out of the loop
// meets in the steps at the end, which also run when a set-up command has failed.
void* counterTask(void* argument)
{
    auto* board = static_cast<DigitizerBoard*>(argument);
    int e = 0;
    bool endedItself = false;
    printd("TOLV_ADFPGA_cntrTransferTask(): entry \n");
    printd("TOLV_ADFPGA_cntrInitializeRing\n");
    // Worked out once, so the block size told to the soft core and the size of each fetch stay
    // equal even if the gate is set while counting.
    const uint32_t n = TOLV_ADFPGA_cntrRecordsPerBlock(board);

    e = sendCommand(board, e, "freqad,muxr,muxe");
    if (board->cntrInputFilter)
        e = sendCommand(board, e, "ddcfe");
    char item[TOLV_ADFPGA_ITEM_BUFFER];
    if (board->cntrDdc) {
        snprintf(item, sizeof item, "ddcd%d", int(board->cntrDdcPhaseIncrement));
        e = sendCommand(board, e, item);
    }
    snprintf(item, sizeof item, "freqac%d:%d", int(board->cntrGateCount), int(n));
    e = sendCommand(board, e, item);
    printd("TOLV_ADFPGA_cntrTransferTask start of infinite loop. board->zr_ssc_state: %d, err: %d\n",
           int(board->zr_ssc_state.load()), e);

    while (e == 0 && !board->cancel) {
        uint32_t status = 0;
        bool shortReply = false, polled = true;
        do {
            polled = pollStatus(board, &status, &e, &shortReply);
        } while (polled && !(status & STATUS_BLOCK_READY));
        if (e != 0) {
            printd("################ ERROR\n");
            break;
        }
        if (board->cancel) {
            printd("################ board->cancel\n");
            break;
        }
        if (shortReply) {
            printd("################ retBytes != 4\n");
            endedItself = true;
            break;
        }
        if (status & STATUS_OVERFLOW) {
            printd("################ CNTR_FPGA_OVERFLOW\n");
            endedItself = true;
            break;
        }
        const uint32_t bytes = n * TOLV_ADFPGA_COUNTER_FPGA_BYTES;
        e = TOLV_ADFPGA_listenSsc_nonrt(board, bytes, 0);
        if (e == 0)
            e = TOLV_ADFPGA_sendFpga(board, "freqap");
        const uint32_t got = e == 0 ? TOLV_ADFPGA_receiveAll(board, board->cntrStaging, bytes, &e, READ_FAILED) : 0;
        TOLV_ADFPGA_closeSsc(board);
        if (e != 0 || board->cancel)
            break;
        if (got != bytes) {
            // A block cut short holds no whole set of records to trust.
            printd("TOLV_ADFPGA_cntrTransferTask(): FPGA data reception timed out\n");
            e = EXECUTION_ERROR;
            break;
        }
        if (storeBlock(board, n) != 0) {
            e = ABORTED;
            break;
        }
    }

    // Sent whatever ended the loop; its result is dropped so that e keeps the first cause.
    TOLV_ADFPGA_sendFpga(board, "freqad");
    printd("FPGA commands: %s\n", "freqad");
    printd("TOLV_ADFPGA_cntrTransferTask(): exit\n");
    tolvRing_end(ringOf(board));
    // A short status reply and an overflow leave the loop with e still 0, so the error is put in
    // here. After a cancel the measuring bit is left to the abort methods, which clear it
    // themselves.
    if (endedItself)
        e = EXECUTION_ERROR;
    // Not stopped from outside: the count is over.
    if (!board->cancel)
        TOLV_ADFPGA_statusClear(board, TOLV_ADFPGA_OPERATION_MEASURING);
    board->counting = 0;
    TOLV_ADFPGA_exitTransferTask(board, e);
    return nullptr;
}

}  // namespace

// Gives b / (b - a) as a fraction of 2^32. Values between the limits come from a negative a with a
// positive b: a = -1 and b = 3 give 0.75, that is 0xC0000000. A positive a below b passes 1 and
// saturates; a negative b above a gives 0.
uint32_t TOLV_ADFPGA_cntrRatio(int32_t a, int32_t b)
{
    if (a == 0)
        return 0xFFFFFFFFu;
    if (a >= b)
        return 0;
    // The difference is taken in double because b - a can leave the int32_t range; the result is
    // limited before the cast because an out-of-range conversion is undefined.
    const double ratio = double(b) * 4294967296.0 / (double(b) - double(a));
    return ratio >= 4294967296.0 ? 0xFFFFFFFFu : ratio <= 0 ? 0 : uint32_t(ratio);
}

// Host words 0, 1, 3 and 4 are copies of input words 0 to 3; host words 2 and 5 are the ratios of
// input words 4, 5 and 6, 7. Input word 8 is not passed on, and two zero words fill the record.
void TOLV_ADFPGA_cntrConvertRecord(const uint8_t* fpga, uint8_t* host)
{
    const uint32_t w[9] = {word(fpga, 0), word(fpga, 1), word(fpga, 2), word(fpga, 3), word(fpga, 4),
                           word(fpga, 5), word(fpga, 6), word(fpga, 7), word(fpga, 8)};
    putWord(host, 0, w[0]);
    putWord(host, 1, w[1]);
    putWord(host, 2, TOLV_ADFPGA_cntrRatio(int32_t(w[4]), int32_t(w[5])));
    putWord(host, 3, w[2]);
    putWord(host, 4, w[3]);
    putWord(host, 5, TOLV_ADFPGA_cntrRatio(int32_t(w[6]), int32_t(w[7])));
    putWord(host, 6, 0);
    putWord(host, 7, 0);
}

// A gate set to 10 ms reads back as 10.000004 ms, so 0.2 s holds 19.99 gates and the cast leaves
// 19 records. The shortest gate would give 1999 and is held at 1000, which limits a fetch to 36000
// bytes.
uint32_t TOLV_ADFPGA_cntrRecordsPerBlock(DigitizerBoard* board)
{
    const double records = BLOCK_SECONDS / TOLV_ADFPGA_cntrGetGateTime(board);
    const uint32_t n = records >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(records);
    return n == 0 ? 1 : n > BLOCK_RECORDS_MAX ? BLOCK_RECORDS_MAX : n;
}

int TOLV_ADFPGA_cntrCounting(DigitizerBoard* board)
{
    return board->counting.load();
}

int TOLV_ADFPGA_cntrSetGateTime(DigitizerBoard* board, double seconds)
{
    int rc = 0;
    if (!(seconds >= GATE_MIN_SECONDS)) {  // NaN too
        seconds = GATE_MIN_SECONDS;
        rc = CLAMPED;
    } else if (seconds > GATE_MAX_SECONDS) {
        // rc can stay 0 here: 0.1 s becomes 24999999 counts, above GATE_MAX, so the 24-bit check
        // below returns CLAMPED. That check holds gates from about 67.1 ms up.
        seconds = GATE_MAX_SECONDS;
    }
    uint32_t count = uint32_t(seconds * COUNTER_CLOCK) - 1;
    if (count > GATE_MAX) {
        board->cntrGateCount = GATE_MAX;
        return CLAMPED;
    }
    board->cntrGateCount = count;
    return rc;
}

double TOLV_ADFPGA_cntrGetGateTime(DigitizerBoard* board)
{
    return (double(board->cntrGateCount) + 2) / COUNTER_CLOCK;
}

int TOLV_ADFPGA_cntrStartContinuousCounting(DigitizerBoard* board)
{
    printd("TOLV_ADFPGA_cntrStartContinuousCounting entry\n");
    if (!board->cntrPresent || !hasMemory(board))
        return NO_COUNTER;
    // A counter task is ended; any other task of the board is left alone.
    if (!board->counting && TOLV_ADFPGA_guardTask(board) != 0)
        return BUSY;
    // Ends an earlier counter task before the ring it writes to is reset. It also clears the
    // measuring bit, so the bit has to be set after this call.
    TOLV_ADFPGA_cntrAbort(board);
    TOLV_ADFPGA_ADC_setOutputMode2Complement(board);
    tolvRing_reset(ringOf(board));
    TOLV_ADFPGA_statusSet(board, TOLV_ADFPGA_OPERATION_MEASURING);
    // Set before the task starts, because counterTask clears it at its end: set afterwards, it
    // could stay 1 for a task that is already over.
    board->counting = 1;
    int rc = TOLV_ADFPGA_startTransferTask(board, counterTask);
    if (rc != 0) {
        board->counting = 0;
        tolvRing_end(ringOf(board));
        TOLV_ADFPGA_statusClear(board, TOLV_ADFPGA_OPERATION_MEASURING);
        return rc;
    }
    zrstuff_printMemoryUsage(nullptr, nullptr);
    return 0;
}

void TOLV_ADFPGA_cntrStopContinuousCounting(DigitizerBoard* board)
{
    printd("TOLV_ADFPGA_cntrStopContinuousCounting\n");
    TOLV_ADFPGA_cntrAbort(board);
}

void TOLV_ADFPGA_cntrAbort(DigitizerBoard* board)
{
    printd("TOLV_ADFPGA_cntrAbort()\n");
    // Only a counter task is cancelled: a capture keeps running.
    if (board->counting) {
        // Raised before the cancel, so that a task waiting for room in storeBlock can wake and
        // end. It is taken back only after the cancel; left standing, it would abort the next wait
        // for room.
        rt_event_signal(&board->txEvent, TOLV_RING_ABORT);
        printd("TOLV_ADFPGA_cntrAbort() TXEVENT_ABORT\n");
        TOLV_ADFPGA_cancelTransferTask(board);
        printd("TOLV_ADFPGA_cntrAbort() TransferTask cancelled\n");
        rt_event_clear(&board->txEvent, TOLV_RING_ABORT, nullptr);
        board->counting = 0;
    }
    TOLV_ADFPGA_statusClear(board, TOLV_ADFPGA_OPERATION_MEASURING);
    board->fvstArmed = 0;
}

uint32_t TOLV_ADFPGA_getCntrAvailableBytes(DigitizerBoard* board)
{
    if (!hasMemory(board))
        return 0;
    return tolvRing_waiting(ringOf(board)) * TOLV_ADFPGA_COUNTER_RECORD_BYTES;
}

int TOLV_ADFPGA_cntrBlockDataHandler(DigitizerBoard* board, int bytes, unsigned, char* destination)
{
    if (!board->cntrPresent || !hasMemory(board))
        return NO_COUNTER;
    const int copied = tolvRing_readEntries(ringOf(board), bytes, destination);
    return copied < 0 ? EXECUTION_ERROR : copied;  // the task has ended and everything was read
}

// Takes effect at the next start, because counterTask reads the setting only on entry; the same
// holds for the phase increment and the input filter.
int TOLV_ADFPGA_cntrEnableDDC(DigitizerBoard* board)
{
    return storeByte(board->cntrDdc, 1);
}

int TOLV_ADFPGA_cntrDisableDDC(DigitizerBoard* board)
{
    return storeByte(board->cntrDdc, 0);
}

// Clears the low 8 bits, so 0x12345678 is kept and read back as 0x12345600.
int TOLV_ADFPGA_setCntrDDCPhaseIncrement(DigitizerBoard* board, uint32_t increment)
{
    board->cntrDdcPhaseIncrement = increment & ~0xFFu;
    return 0;
}

uint32_t TOLV_ADFPGA_getCntrDDCPhaseIncrement(DigitizerBoard* board)
{
    return board->cntrDdcPhaseIncrement;
}

int TOLV_ADFPGA_cntrEnableInputFilter(DigitizerBoard* board)
{
    return storeByte(board->cntrInputFilter, 1);
}

int TOLV_ADFPGA_cntrDisableInputFilter(DigitizerBoard* board)
{
    return storeByte(board->cntrInputFilter, 0);
}
