// The digitiser's captures: time-domain records and the H-mode stream, the
// two frequency counters, the staged spectra in the board's task with their
// restart by FPGA reset, the generation-2 FM- and AM-noise paths with their
// autoscaling and the signal statistics behind them, and the settings the
// measurement engine reads.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrmath.h"
#include "core/zrstuff.h"
#include "hw/analyser/tolv_adfpga.h"
#include "hw/analyser/tolv_ssc.h"
#include "platform/rtdm.h"

namespace {

// The codes are negative, so a function that returns a byte or sample count through the same int
// can still report a failure, and 0 stays free for success.
constexpr int kErrExecution = -200;
constexpr int kErrGeneration = -113;
constexpr int kErrRange = -224;
constexpr int kErrMissing = -241;
constexpr int kErrTimeout = -365;
constexpr int kErrSettings = -221;
// Samples per channel. At 2 bytes a sample this is 4 MiB, the part of the sample memory that
// tdBufA and tdBufB each have, so it is both the limit of the setting and the bound of the copy
// loop in transferTd().
constexpr uint32_t TD_CAPACITY = 0x200000;
constexpr uint32_t TD_DIVIDER_MAX = 2'000'000;
// Bytes per read, 1024 words of one A and one B sample. The local word arrays have this size, so
// it must stay a multiple of 4 and small enough for the stack.
constexpr uint32_t kReadChunk = 4096;
constexpr uint32_t kFdBinsMin = 64;
// A bin takes 8 bytes, so 8192 bins fill a large stage buffer of 65536 bytes exactly. Raising this
// limit needs larger buffers, or fetchStage() cuts the transfer short.
constexpr uint32_t kFdBinsMax = 8192;
constexpr uint32_t kResetPulseUs = 100'000;
constexpr uint32_t kResetLongWaitUs = 30'000'000;
// A generation-2 capture whose budget is used up gives each remaining
// stage this long (a time-out of 0 would mean none).
constexpr uint32_t kBudgetSpentUs = 2'000'000;
// Seconds. A generation-2 capture with a longer budget sleeps the excess away first. The 3600 s
// left are 3.6e9 us, which still fits the 32-bit time-out (about 4295 s at most).
constexpr double kLongCaptureS = 3600.0;
constexpr uint32_t kSleepStepUs = 100'000;
// Six 4-byte floats, the size of the Statistics record; the two must change together.
constexpr uint32_t kStatisticsBytes = 24;
constexpr uint32_t kAdcCounterBytes = 64;
constexpr uint32_t kAdcCounterTimeoutUs = 5000;
// FM autoscaling: the stages' offset divisors.
constexpr double kFmDivisors[3] = {1.0, 1.3114, 6.8791};

bool generation2(const DigitizerBoard* board)
{
    return board->version >= TOLV_ADFPGA_GENERATION_2;
}

bool validStage(int stage)
{
    return stage >= 0 && stage < TOLV_ADFPGA_STAGES;
}

// Returns 0 so that a setter can store and report success in one expression. The reference binds
// to 32-bit unsigned fields; the double settings are assigned directly.
int store(uint32_t& field, uint32_t value)
{
    field = value;
    return 0;
}

// Microseconds of a time-out: at least 1 (0 would mean none), at most the
// 32-bit maximum.
uint32_t timeoutUs(double us)
{
    return std::max<uint32_t>(1, chip_saturateU32(us));
}

double secondsSince(ZrAbsTime start)
{
    return zr_abstime2zr_time(zr_abstime() - start);
}

// The result is in bytes. For generation 1, stages 0 to 5 hold 4096 / 8 = 512 bins; its later
// stages and every generation-2 stage hold 65536 / 8 = 8192.
uint32_t stageCapacity(const DigitizerBoard* board, int stage)
{
    return !generation2(board) && stage < 6 ? TOLV_ADFPGA_STAGE_SMALL : TOLV_ADFPGA_STAGE_LARGE;
}

// Asks for the buffers of all nine stages, whatever fdStages says, because fetchStage() reads into
// them without a check of its own. Call it before a spectrum task is started.
bool hasStageBuffers(const DigitizerBoard* board)
{
    for (void* buffer : board->fdStageBuffer)
        if (!buffer)
            return false;
    return true;
}

// Reads an armed transfer into destination until max bytes, a read of 0
// bytes, a failure or a cancel; the bytes read go to *got.
int readInto(DigitizerBoard* board, void* destination, uint32_t max, uint32_t* got)
{
    *got = 0;
    // A read of 0 bytes or a cancel leaves the loop with rc still 0, so success does not mean that
    // max bytes arrived. Callers that need the full length must compare *got.
    int rc = 0;
    while (rc == 0 && *got < max && !board->cancel.load()) {
        uint32_t n = 0;
        // Primary mode is held for the one read and left again before the cancel flag is tested
        // and the next read begins.
        TOLV_ADFPGA_enterPrimaryMode();
        rc = TOLV_ADFPGA_receiveSsc_rt(board, static_cast<uint8_t*>(destination) + *got, max - *got, &n);
        TOLV_ADFPGA_leavePrimaryMode();
        if (n == 0)
            break;
        *got += n;
    }
    return rc;
}

// One synchronous reply over the sample device: arm, the item, read, close.
int fetch(DigitizerBoard* board, uint32_t bytes, uint32_t timeout, void* destination, uint32_t* got,
          const char* format, int argument)
{
    *got = 0;
    // The device is armed before the item is sent, so that it is ready when the reply starts. Each
    // step runs if the one before succeeded, but the close runs on every path, also after a failed
    // arm.
    int rc = TOLV_ADFPGA_listenSsc_nonrt(board, bytes, timeout);
    if (rc == 0)
        rc = TOLV_ADFPGA_fpgaCommandF(board, format, argument);
    if (rc == 0)
        rc = readInto(board, destination, bytes, got);
    TOLV_ADFPGA_closeSsc(board);
    return rc;
}

// Capture sends the sampling items and reads the samples, TestPattern requests a pattern and
// leaves the ADC output mode as it is, SetUpOnly sends the sampling items and reads nothing.
enum class TdKind { Capture, TestPattern, SetUpOnly };

// Arm for count x 4 bytes, send the items, read to the end splitting each
// word into its channel-A (low) and channel-B (high) sample (the set-up
// only: close at once). The counts give what arrived (the whole count for
// the set-up); every path closes the device.
int transferTd(DigitizerBoard* board, const char* name, TdKind kind)
{
    // Leaving here or at the task guard below changes nothing on the board: the received counts
    // still describe the previous record.
    if (!board->tdBufA || !board->tdBufB)
        return kErrMissing;
    int rc = TOLV_ADFPGA_guardTask(board);
    if (rc != 0)
        return rc;
    if (kind != TdKind::TestPattern)
        TOLV_ADFPGA_ADC_setOutputModeOffsetBinary(board);
    // Both settings are copied once, so the announced size, the items sent, the loop limit and the
    // log lines agree. At the largest count, 0x200000, count * 4 is 8 MiB and far from overflow.
    const uint32_t count = board->tdSamplesCount, divider = board->tdDivider;
    // This local hides the helper function of the same name for the rest of the body.
    const uint32_t timeoutUs = TOLV_ADFPGA_tdTimeoutUs(board);
    rc = TOLV_ADFPGA_listenSsc_nonrt(board, count * 4, timeoutUs);
    if (rc == 0) {
        rc = kind == TdKind::TestPattern
                 ? TOLV_ADFPGA_sendFpga(board, "test0x55555555")
                 : TOLV_ADFPGA_fpgaCommandF(board, "dbg0,muxr,muxaa,muxba,dmad%d,muxe,dmas%d", int(divider),
                                            int(count));
    }
    uint32_t received = kind == TdKind::SetUpOnly ? count : 0;
    while (kind != TdKind::SetUpOnly && rc == 0 && received < count) {
        uint32_t words[kReadChunk / 4];
        uint32_t got = 0;
        TOLV_ADFPGA_enterPrimaryMode();
        // The request is a whole chunk even when fewer words remain, so received could pass count.
        // The capacity test in the copy loop is what keeps both buffers from being overrun.
        rc = TOLV_ADFPGA_receiveSsc_rt(board, words, kReadChunk, &got);
        TOLV_ADFPGA_leavePrimaryMode();
        if (got == 0)
            break;
        // Each word carries one sample per channel: 0x80017FFF stores 0x7FFF in A and 0x8001 in B.
        // Both buffers therefore advance together and share one count.
        for (uint32_t i = 0; i < got / 4 && received < TD_CAPACITY; i++, received++) {
            board->tdBufA[received] = uint16_t(words[i]);
            board->tdBufB[received] = uint16_t(words[i] >> 16);
        }
    }
    if (rc != 0) {
        TOLV_ADFPGA_logFpga("%s(): FPGA data reception timed out\n", name);
        TOLV_ADFPGA_logFpga("%s(): tdSamplesCount %d, tdDivider %d, tmo_us %d\n\n", name, int(count), int(divider),
                            int(timeoutUs));
    }
    TOLV_ADFPGA_closeSsc(board);
    // Stored after a failed read too, so the samples that came before the failure can still be
    // fetched.
    board->tdReceivedA = received;
    board->tdReceivedB = received;
    return rc;
}

// The spectrum channel routing: B only, cross-correlation, A only.
const char* routingList(uint32_t fdChannel)
{
    // A value other than 1 or 2 falls through to channel A only.
    return fdChannel == 1 ? "muxax1,muxbx0" : fdChannel == 2 ? "muxax0,muxbx0" : "muxax0,muxbx1";
}

// Sends while no error is set; the first error stays.
void sendIfClear(int& e, DigitizerBoard* board, const char* list)
{
    if (e == 0)
        e = TOLV_ADFPGA_fpgaCommandsImmediate(board, list);
}

// The format is a parameter, so the compiler may not check it against the arguments. Callers cast
// to int or double to match the conversions exactly. Text longer than the buffer is cut by
// snprintf, not written past its end.
template <typename... Args>
void sendFIfClear(int& e, DigitizerBoard* board, const char* format, Args... args)
{
    if (e != 0)
        return;
    char list[TOLV_ADFPGA_LIST_BUFFER];
    snprintf(list, sizeof list, format, args...);
    e = TOLV_ADFPGA_fpgaCommandsImmediate(board, list);
}

// One stage's transfer into its buffer; the whole bins that arrived are
// kept in fdReceived. Failures are logged.
int fetchStage(DigitizerBoard* board, int stage, uint32_t timeout)
{
    const uint32_t bins = board->fdSamplesCount[stage];
    // Capped at the stage's buffer: a generation-1 stage 0 set to 1024 bins would need 8192 bytes
    // but reads 4096, and fdReceived then says 512.
    const uint32_t bytes = std::min(bins * 8, stageCapacity(board, stage));
    uint32_t got = 0;
    int rc = TOLV_ADFPGA_listenSsc_nonrt(board, bytes, timeout);
    if (rc == 0)
        rc = TOLV_ADFPGA_fpgaCommandF(board, "stage%df", stage);
    if (rc == 0)
        rc = readInto(board, board->fdStageBuffer[stage], bytes, &got);
    if (rc != 0) {
        TOLV_ADFPGA_logFpga("TOLV_ADFPGA_captureFdSamples(): FPGA data reception timed out\n");
        TOLV_ADFPGA_logFpga("TOLV_ADFPGA_captureFdSamples(): stage %d, correlations %d, tmo_us %d\n\n", stage,
                            int(board->fdCorrelations[stage]), int(timeout));
    }
    // Closed before returning, success or not, so that the next stage of the task can arm the
    // device again. If arming or the command failed, got is still 0 and so is the stage's received
    // count.
    TOLV_ADFPGA_closeSsc(board);
    board->fdReceived[stage] = got / 8;
    return rc;
}

// The stage set-up words.
void sendStageMode(int& e, DigitizerBoard* board)
{
    sendFIfClear(e, board, "stage#%c", board->fdStageMode == 1 ? 'n' : 'b');
    sendIfClear(e, board, "stage#x");
}

// Start, and once more after an FPGA reset when it fails.
int startWithRetry(DigitizerBoard* board, const char* name, int (*start)(DigitizerBoard*, float), float gate)
{
    // The counter holds the sample memory and its task never ends by itself.
    if (TOLV_ADFPGA_cntrCounting(board))
        return kErrSettings;
    // Any nonzero result of the first start leads to the reset, which blocks for over 30 s (a 0.1
    // s pulse, the long wait, then its own short captures). The whole start function runs again
    // afterwards because those captures change the ADC output mode and the routing that it had
    // set. A second failure is returned as it is.
    int rc = start(board, gate);
    if (rc != 0) {
        printd("%s(): TOLV_ADFPGA_resetFpga()\n", name);
        TOLV_ADFPGA_resetFpga(board, 1);
        rc = start(board, gate);
    }
    return rc;
}

// The unnamed gate is there to match the function pointer startWithRetry() takes. The reset also
// calls this function for its one-stage spectrum.
int startCross(DigitizerBoard* board, float)
{
    return generation2(board) ? TOLV_ADFPGA_2_tryCaptureFdSamples(board) : TOLV_ADFPGA_1_tryCaptureFdSamples(board);
}

int startFm(DigitizerBoard* board, float)
{
    // The noise starts differ from the ordinary generation-2 spectrum in the ADC and multiplexer
    // items sent before the task. The task itself is the same one, and it is not started when an
    // item fails.
    TOLV_ADFPGA_ADC_setOutputMode2Complement(board);
    int e = TOLV_ADFPGA_fpgaCommandsImmediate(board, "muxsf,muxe");
    return e != 0 ? e : TOLV_ADFPGA_startTransferTask(board, TOLV_ADFPGA_2_captureFdSamples_task);
}

int startAm(DigitizerBoard* board, float gate)
{
    TOLV_ADFPGA_ADC_setOutputMode2Complement(board);
    int e = TOLV_ADFPGA_fpgaCommandsImmediate(board, "muxsa,muxe");
    // A gate time of 0 or below leaves the gating items out. They go as a second list, and only if
    // the first was accepted.
    if (gate > 0)
        sendFIfClear(e, board, "muxme,muxmt%f", double(gate));
    return e != 0 ? e : TOLV_ADFPGA_startTransferTask(board, TOLV_ADFPGA_2_captureFdSamples_task);
}

// A noise-path capture: started (with its retry), then waited for.
int captureAndJoin(DigitizerBoard* board, const char* name, int (*start)(DigitizerBoard*, float), float gate)
{
    // Unlike TOLV_ADFPGA_captureFdSamples(), which returns once the task runs, this blocks until
    // the task has ended and returns the task's own result. After a failed start there is nothing
    // to join.
    if (!hasStageBuffers(board))
        return kErrMissing;
    int rc = startWithRetry(board, name, start, gate);
    if (rc != 0)
        return rc;
    int result = 0;
    TOLV_ADFPGA_joinTransferTask(board, &result);
    return result;
}

// The statistics record, in record order.
struct Statistics {
    // The order is that of the bytes received: channel A in 0 to 2, channel B in 3 to 5. Users
    // index it by number, so reordering breaks both autoscalings and the amplitude getters.
    float v[6];  // mean A, figure A, maximum A, mean B, figure B, maximum B
};

int statistics(DigitizerBoard* board, int stage, Statistics* s)
{
    return TOLV_ADFPGA_2_getSignalStatistics(board, stage, &s->v[0], &s->v[1], &s->v[2], &s->v[3], &s->v[4],
                                             &s->v[5]);
}

void statisticsIfClear(int& e, DigitizerBoard* board, int stage, Statistics* s)
{
    if (e == 0)
        e = statistics(board, stage, s);
}

// A gain set at one stage also counts for the stages after it, so the factor goes into all of them
// from there on. Levels 4, 0 and 1 at stages 0 to 2 give 2^-16 for stages 0 and 1, and 2^-20 from
// stage 2.
void scaleCorrections(DigitizerBoard* board, int from, double factor)
{
    for (int i = from; i < TOLV_ADFPGA_STAGES; i++)
        board->scalingCorrection[i] *= factor;
}

}  // namespace

// ---------------------------------------------------------------- time domain

uint32_t TOLV_ADFPGA_tdTimeoutUs(const DigitizerBoard* board)
{
    // The record's sampling time with a 20 % margin plus 2 s. At 100 MHz, 1,000,000 samples and
    // divider 1 take 10,000 us, giving 2,012,000 us. The product is formed in double from the
    // left, so count times divider cannot wrap in 32 bits; the largest settings exceed the range
    // and are saturated.
    double us = 1e6 / board->baseSampleFrequency * board->tdSamplesCount * board->tdDivider * 1.2 + 2e6;
    return chip_saturateU32(us);
}

int TOLV_ADFPGA_captureTdSamples(DigitizerBoard* board)
{
    return transferTd(board, "TOLV_ADFPGA_captureTdSamples", TdKind::Capture);
}

int TOLV_ADFPGA_captureSSCTestSamples(DigitizerBoard* board)
{
    return transferTd(board, "TOLV_ADFPGA_captureSSCTestSamples", TdKind::TestPattern);
}

int TOLV_ADFPGA_captureFavstSamples(DigitizerBoard* board)
{
    // This call and the next differ in nothing but the name written to the log. They leave the
    // sample buffers untouched, although the received counts are set.
    return transferTd(board, "TOLV_ADFPGA_captureFavstSamples", TdKind::SetUpOnly);
}

int TOLV_ADFPGA_captureFbvstSamples(DigitizerBoard* board)
{
    return transferTd(board, "TOLV_ADFPGA_captureFbvstSamples", TdKind::SetUpOnly);
}

int TOLV_ADFPGA_getTdBuffer(DigitizerBoard* board, int channel, uint16_t** out)
{
    if (out)
        *out = channel == 0 ? board->tdBufA : board->tdBufB;
    // Bytes, where TOLV_ADFPGA_getTdBufferSize() gives samples. A null out asks for the size
    // alone, and a channel other than 0 means B.
    return int((channel == 0 ? board->tdReceivedA : board->tdReceivedB) * 2);
}

uint32_t TOLV_ADFPGA_getTdBufferSize(DigitizerBoard* board, int channel)
{
    return channel == 0 ? board->tdReceivedA : board->tdReceivedB;
}

int TOLV_ADFPGA_setTdSamplesCount(DigitizerBoard* board, uint32_t count)
{
    // A count of 0 is kept as 0. Others are brought into range and made even by clearing the
    // lowest bit: 1 becomes 2, 5 becomes 4, and anything above the capacity becomes 0x200000,
    // which is even already.
    if (count != 0)
        count = (count < 2 ? 2 : count > TD_CAPACITY ? TD_CAPACITY : count) & ~1u;
    return store(board->tdSamplesCount, count);
}

uint32_t TOLV_ADFPGA_getTdSamplesCount(DigitizerBoard* board)
{
    return board->tdSamplesCount;
}

int TOLV_ADFPGA_setTdDivider(DigitizerBoard* board, uint32_t divider)
{
    // A divider of 0 becomes 1, so the time-out calculation does not drop to its fixed 2 s for a
    // record that has samples.
    return store(board->tdDivider, divider == 0 ? 1 : divider > TD_DIVIDER_MAX ? TD_DIVIDER_MAX : divider);
}

uint32_t TOLV_ADFPGA_getTdDivider(DigitizerBoard* board)
{
    return board->tdDivider;
}

int TOLV_ADFPGA_setTdChannelAOnly(DigitizerBoard* board)
{
    // The choice shapes the H-mode stream. transferTd() does not look at it and fills both channel
    // buffers each time.
    return store(board->tdChannels, 0);
}

int TOLV_ADFPGA_setTdChannelBOnly(DigitizerBoard* board)
{
    return store(board->tdChannels, 1);
}

int TOLV_ADFPGA_setTdChannelBoth(DigitizerBoard* board)
{
    return store(board->tdChannels, 2);
}

int TOLV_ADFPGA_isTdChannelAOnly(DigitizerBoard* board)
{
    return board->tdChannels == 0;
}

int TOLV_ADFPGA_isTdChannelBOnly(DigitizerBoard* board)
{
    return board->tdChannels == 1;
}

int TOLV_ADFPGA_isTdChannelBoth(DigitizerBoard* board)
{
    return board->tdChannels == 2;
}

// ---------------------------------------------------------------- H mode

int TOLV_ADFPGA_startHMode(DigitizerBoard* board)
{
    // Beside a running task the stream would take the task's device: an
    // empty stream instead.
    int rc = TOLV_ADFPGA_guardTask(board);
    if (rc != 0) {
        board->hBytes = 0;
        return rc;
    }
    TOLV_ADFPGA_ADC_setOutputModeOffsetBinary(board);
    const uint32_t timeout = TOLV_ADFPGA_tdTimeoutUs(board);
    // Kept in seconds, together with the start time, for the log lines of TOLV_ADFPGA_handler()
    // when a read fails.
    board->hTimeout = timeout / 1e6;
    board->hStartTime = zr_abstime();
    const uint32_t count = board->tdSamplesCount;
    // What the reader will receive, not what the device transfers. For 1000 samples the device is
    // armed for 4000 bytes in either case; a single-channel stream hands on 2000 of them because
    // the other half of each word is dropped.
    board->hBytes = count * (board->tdChannels == 2 ? 4 : 2);
    // A failure to arm or send does not change the result of 0. The reader learns of a stream that
    // is not armed from TOLV_ADFPGA_handler(), which then returns -1.
    if (TOLV_ADFPGA_listenSsc_nonrt(board, count * 4, timeout) == 0)
        TOLV_ADFPGA_fpgaCommandF(board, "dbg0,muxr,muxaa,muxba,dmad%d,muxe,dmas%d", int(board->tdDivider), int(count));
    return 0;
}

uint32_t TOLV_ADFPGA_getHBytes(DigitizerBoard* board)
{
    return board->hBytes;
}

int TOLV_ADFPGA_handler(DigitizerBoard* board, int n, unsigned, char* destination)
{
    const bool both = board->tdChannels == 2;
    const uint32_t state = board->zr_ssc_state.load();
    // Stays -1 when the transfer is neither armed nor receiving, so a closed, failed or cancelled
    // stream takes the error path below without touching the device.
    int rc = -1;
    uint32_t got = 0;
    uint32_t words[kReadChunk / 4];
    if (state == TOLV_SSC_ARMED || state == TOLV_SSC_RECEIVING) {
        // For both channels the words go straight to the destination, in multiples of 4 bytes so
        // that no sample pair is split. For one channel twice the wanted bytes are read into a
        // local buffer: n = 1000 reads 2000 bytes and returns 1000. The 4096-byte cap means such a
        // call returns at most 2048 bytes, so the caller must loop.
        const uint32_t wanted = n > 0 ? uint32_t(n) : 0;
        TOLV_ADFPGA_enterPrimaryMode();
        rc = both ? TOLV_ADFPGA_receiveSsc_rt(board, destination, wanted & ~3u, &got)
                  : TOLV_ADFPGA_receiveSsc_rt(board, words, std::min<uint64_t>(2ull * wanted, kReadChunk), &got);
        TOLV_ADFPGA_leavePrimaryMode();
    }
    if (rc < 0) {
        // The failed state makes later calls return -1 at once, with no further read, until the
        // stream is armed again.
        board->zr_ssc_state = TOLV_SSC_FAILED;
        const double passed = secondsSince(board->hStartTime);
        if (both) {
            TOLV_ADFPGA_logFpga("TOLV_ADFPGA_handler(): error (receiving both channels)\n");
            TOLV_ADFPGA_logFpga("TOLV_ADFPGA_handler(): tdSamplesCount %d, tdDivider %d\n", int(board->tdSamplesCount),
                                int(board->tdDivider));
            TOLV_ADFPGA_logFpga("TOLV_ADFPGA_handler(): timeout %f s, time passed %f s\n\n", board->hTimeout, passed);
        } else {
            printd("TOLV_ADFPGA_handler(): error (receiving single channel)\n");
            printd("TOLV_ADFPGA_handler(): timeout %f s, time passed %f s\n", board->hTimeout, passed);
        }
        return rc;
    }
    if (both)
        return int(got);
    // Channel A is the low half of each word, B the high half.
    const int shift = board->tdChannels == 1 ? 16 : 0;
    for (uint32_t i = 0; i < got / 4; i++) {
        // Copied bytewise because the destination is a char pointer and need not be aligned for
        // 16-bit access.
        const uint16_t sample = uint16_t(words[i] >> shift);
        memcpy(destination + 2 * i, &sample, 2);
    }
    return int(got / 2);
}

void TOLV_ADFPGA_endHMode(DigitizerBoard* board)
{
    // The valid-byte count has to be fetched while the handle is open, hence before the close.
    // With no open device, validSscBytes keeps its earlier value. The ioctl runs after primary
    // mode has been left.
    const int fd = board->sscHandle.load();
    if (fd > 0) {
        uint8_t none;
        TOLV_ADFPGA_enterPrimaryMode();
        rt_dev_read(fd, &none, 0);
        TOLV_ADFPGA_leavePrimaryMode();
        rt_dev_ioctl(fd, int(TOLV_SSC_IOC_VALID_BYTES), &board->validSscBytes);
    }
    TOLV_ADFPGA_closeSsc(board);
}

uint32_t TOLV_ADFPGA_getValidSscBytes(DigitizerBoard* board)
{
    // The count is given out once the state is closed. A failed or cancelled transfer that has not
    // been closed reads 0 as well.
    return board->zr_ssc_state.load() != TOLV_SSC_CLOSED ? 0 : board->validSscBytes;
}

int TOLV_ADFPGA_setFpgaBytes(DigitizerBoard* board, uint32_t bytes)
{
    // Writes the field that TOLV_ADFPGA_startHMode() also sets, so a value stored here lasts until
    // the next stream is started.
    return store(board->hBytes, bytes);
}

// ---------------------------------------------------------------- counters

int TOLV_ADFPGA_countFrequency(DigitizerBoard* board, ZrFrequency* f)
{
    int e = TOLV_ADFPGA_guardTask(board);
    if (e != 0)
        return e;
    // The gate in sample periods: 100 MHz for 0.1 s gives 10,000,000. The item below joins counter
    // number 0 and the gate without a separator, here "freq010000000".
    const uint32_t gate = chip_saturateU32(board->baseSampleFrequency * board->counterTimeout);
    e = TOLV_ADFPGA_fpgaCommandF(board, "freq%d%u", 0, gate);
    const ZrAbsTime start = zr_abstime();
    // These defaults mean 0 Hz without a division by zero. They remain if the result text cannot
    // be parsed, in which case e is still 0.
    uint32_t ns = 0, nc = 1;
    while (e == 0) {
        // Polls the status until its first byte is '1', then asks for the result. The buffer is
        // cleared on each round, so a short reply cannot show the byte of an earlier one.
        uint8_t status[64] = {};
        e = TOLV_ADFPGA_sendFpga(board, "freq0g");
        if (e == 0)
            e = TOLV_ADFPGA_receiveFpga(board, status, sizeof status, 1);
        if (e != 0)
            break;
        if (status[0] == '1') {
            char text[64] = {};
            e = TOLV_ADFPGA_sendFpga(board, "freq0r");
            if (e == 0)
                e = TOLV_ADFPGA_receiveFpga(board, reinterpret_cast<uint8_t*>(text), 63, 1);
            text[63] = '\0';
            unsigned signal = 0, count = 0;
            // Two hexadecimal numbers, signal periods first. The '>' in the format does not affect
            // the result: sscanf returns 2 once both numbers are read.
            if (e == 0 && sscanf(text, "%x %x>", &signal, &count) == 2) {
                ns = signal;
                nc = count;
            }
            break;
        }
        // Tested after a finished status exchange, so the real limit is this time plus the length
        // of one exchange.
        if (secondsSince(start) > board->counterTimeout * 1.2 + 2)
            e = kErrTimeout;
    }
    if (e != 0) {
        ns = 0;
        nc = 1;
    }
    printd("TOLV_ADFPGA_measureFrequency(): %u signal periods, %u count periods (counter %u)\n", ns, nc, 0u);
    // At 100 MHz, 1000 signal periods in 10,000 count periods give 2 * 1e8 * 1000 / 10000 = 20
    // MHz. After a failure the caller's frequency is still written, as 0.
    if (f) {
        // A count of 0 periods is no frequency.
        const double hz = nc != 0 ? 2 * board->baseSampleFrequency * ns / nc : 0.0;
        double2zrfreq(&hz, f);
    }
    // The smaller of the two counts, and 0 after a failure. It replaces whatever
    // TOLV_ADFPGA_setCounterMinimum() stored before.
    board->counterMinimum = std::min(ns, nc);
    return e;
}

int TOLV_ADFPGA_countFrequencyAdc(DigitizerBoard* board, ZrFrequency* fA, ZrFrequency* fB)
{
    int e = TOLV_ADFPGA_guardTask(board);
    if (e != 0)
        return e;
    TOLV_ADFPGA_ADC_setOutputMode2Complement(board);
    const uint32_t gate = chip_saturateU32(board->baseSampleFrequency * board->counterTimeout);
    unsigned nA = 0, cA = 0, nB = 0, cB = 0;
    e = TOLV_ADFPGA_sendFpga(board, "freqae");
    // Remembers that the counter was started, so that it is stopped on every way out of the loop,
    // and not when the start itself failed. The result of the stop is dropped to keep the error
    // already found.
    const bool counting = e == 0;
    const ZrAbsTime start = zr_abstime();
    while (e == 0) {
        char text[kAdcCounterBytes + 1] = {};  // terminated whatever arrives
        uint32_t got = 0;
        int rc = fetch(board, kAdcCounterBytes, kAdcCounterTimeoutUs, text, &got, "freqag", 0);
        if (rc != 0) {
            TOLV_ADFPGA_logFpga("TOLV_ADFPGA_countFrequencyAdc(): FPGA data reception timed out\n");
            TOLV_ADFPGA_logFpga("TOLV_ADFPGA_countFrequencyAdc(): Command freqag, tmo_us %d\n\n",
                                int(kAdcCounterTimeoutUs));
            e = rc;
            break;
        }
        unsigned v[4];
        // A reply that does not hold four numbers leaves the last good counts in place, and the
        // loop polls again.
        if (sscanf(text, "*%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3]) == 4) {
            nA = v[0];
            cA = v[1];
            nB = v[2];
            cB = v[3];
        }
        // A channel whose output pointer is null is not waited for. With both null, the first
        // successful poll ends the loop.
        if ((!fA || cA > gate) && (!fB || cB > gate))
            break;
        if (secondsSince(start) > board->counterTimeout)
            e = kErrTimeout;
    }
    if (counting)
        TOLV_ADFPGA_sendFpga(board, "freqad");
    // No sample periods counted is no frequency.
    const double base = board->baseSampleFrequency;
    // 1000 signal periods in 10,000,000 sample periods at 100 MHz give 10 kHz. This also runs
    // after a time-out or a failed poll, with the latest counts, so callers must look at the
    // return value before using the frequency.
    const double hzA = cA != 0 ? nA * base / cA : 0.0, hzB = cB != 0 ? nB * base / cB : 0.0;
    if (fA)
        double2zrfreq(&hzA, fA);
    if (fB)
        double2zrfreq(&hzB, fB);
    return e;
}

int TOLV_ADFPGA_frequencyCounterTest(DigitizerBoard* board)
{
    int e = TOLV_ADFPGA_fpgaCommandF(board, "freq0%u", unsigned(board->baseSampleFrequency));
    // Makes ten rounds whatever happens: after an error nothing more is sent and empty texts are
    // printed. Reads stop at 39 of 40 cleared bytes so that the texts stay terminated. The result
    // is 0 in every case; the log is the outcome.
    for (int i = 0; i < 10; i++) {
        zrstuff_delay_us(100'000);
        uint8_t status[40] = {}, result[40] = {};
        if (e == 0)
            e = TOLV_ADFPGA_sendFpga(board, "freq0g");
        if (e == 0)
            e = TOLV_ADFPGA_receiveFpga(board, status, 39, 1);
        printd("TOLV_ADFPGA_frequencyCounterTest(): <%s>\n", reinterpret_cast<char*>(status));
        if (e == 0)
            e = TOLV_ADFPGA_sendFpga(board, "freq0r");
        if (e == 0)
            e = TOLV_ADFPGA_receiveFpga(board, result, 39, 1);
        printd("TOLV_ADFPGA_frequencyCounterTest(): <%s>\n\n", reinterpret_cast<char*>(result));
    }
    return 0;
}

int TOLV_ADFPGA_setCounterTimeout(DigitizerBoard* board, const double* seconds)
{
    board->counterTimeout = *seconds;
    return 0;
}

double* TOLV_ADFPGA_getCounterTimeout(DigitizerBoard* board)
{
    // Points into the board record, so a caller sees later changes and can make them. The record
    // is never freed, which keeps the pointer valid.
    return &board->counterTimeout;
}

int TOLV_ADFPGA_setCounterMinimum(DigitizerBoard* board, uint32_t minimum)
{
    return store(board->counterMinimum, minimum);
}

uint32_t TOLV_ADFPGA_getCounterMinimum(DigitizerBoard* board)
{
    return board->counterMinimum;
}

// ---------------------------------------------------------------- spectra

int TOLV_ADFPGA_2_fpgaSelectChannel(DigitizerBoard* board)
{
    return TOLV_ADFPGA_fpgaCommandsImmediate(board, routingList(board->fdChannel));
}

int TOLV_ADFPGA_1_tryCaptureFdSamples(DigitizerBoard* board)
{
    return TOLV_ADFPGA_startTransferTask(board, TOLV_ADFPGA_1_captureFdSamples_task);
}

int TOLV_ADFPGA_2_tryCaptureFdSamples(DigitizerBoard* board)
{
    // The caller's thread sets the ADC mode and routing here because the generation-2 task is
    // shared with the noise paths, which need other items first. The generation-1 task sets the
    // mode itself.
    TOLV_ADFPGA_ADC_setOutputMode2Complement(board);
    int e = TOLV_ADFPGA_sendFpga(board, "muxr");
    return e != 0 ? e : TOLV_ADFPGA_startTransferTask(board, TOLV_ADFPGA_2_captureFdSamples_task);
}

int TOLV_ADFPGA_captureFdSamples(DigitizerBoard* board)
{
    // Returns as soon as the task runs. TOLV_ADFPGA_getFdBuffer() waits for its end and gives its
    // result.
    if (!hasStageBuffers(board))
        return kErrMissing;
    return startWithRetry(board, "TOLV_ADFPGA_captureFdSamples", startCross, 0.0f);
}

int TOLV_ADFPGA_captureFdSamplesFMNoise(DigitizerBoard* board)
{
    return generation2(board) ? TOLV_ADFPGA_2_captureFdSamplesFMNoise(board) : kErrGeneration;
}

int TOLV_ADFPGA_captureFdSamplesAMNoise(DigitizerBoard* board, float gateTime)
{
    return generation2(board) ? TOLV_ADFPGA_2_captureFdSamplesAMNoise(board, gateTime) : kErrGeneration;
}

int TOLV_ADFPGA_2_captureFdSamplesFMNoise(DigitizerBoard* board)
{
    return captureAndJoin(board, "TOLV_ADFPGA_captureFdSamplesFMNoise", startFm, 0.0f);
}

int TOLV_ADFPGA_2_captureFdSamplesAMNoise(DigitizerBoard* board, float gateTime)
{
    return captureAndJoin(board, "TOLV_ADFPGA_captureFdSamplesAMNoise", startAm, gateTime);
}

void* TOLV_ADFPGA_1_captureFdSamples_task(void* argument)
{
    auto* board = static_cast<DigitizerBoard*>(argument);
    int e = 0;
    TOLV_ADFPGA_ADC_setOutputMode2Complement(board);
    sendIfClear(e, board, "muxd,muxaa,muxba");
    sendIfClear(e, board, routingList(board->fdChannel));
    sendStageMode(e, board);
    // Bounds the index into the per-stage arrays even if fdStages should hold more than nine.
    const int stages = int(std::min<uint32_t>(board->fdStages, TOLV_ADFPGA_STAGES));
    for (int i = 0; i < stages; i++) {
        char item[TOLV_ADFPGA_ITEM_BUFFER];
        // Stages 0 to 5 have fixed lengths in generation 1, so a length goes out from stage 6 on.
        // It is twice the bins: 512 bins at stage 6 give "stage6l1024".
        if (i >= 6) {
            snprintf(item, sizeof item, "stage%dl%d", i, int(2 * board->fdSamplesCount[i]));
            printd("TOLV_ADFPGA_1_captureFdSamples_task fpgaCommands: %s\n", item);
            sendIfClear(e, board, item);
        }
        // The stage is a single digit and the correlation count follows directly: stage 3 with 100
        // correlations is "stage3100". A tenth stage would make this text ambiguous.
        snprintf(item, sizeof item, "stage%d%d", i, int(board->fdCorrelations[i]));
        printd("TOLV_ADFPGA_1_captureFdSamples_task fpgaCommands: %s\n", item);
        sendIfClear(e, board, item);
    }
    sendIfClear(e, board, "muxe");
    for (int i = 0; i < stages && !board->cancel.load(); i++) {
        const uint32_t bins = board->fdSamplesCount[i];
        // Microseconds, ten times longer for each further stage. At 100 MHz, stage 2 with 10
        // correlations of 512 bins gives 2 * 10 * 1.5 * 0.01 * 512 * 100 = 15,360 us. With the
        // margin below, the time-out is 2,018,432 us.
        const double t = 2.0 * board->fdCorrelations[i] * 1.5 * (1e6 / board->baseSampleFrequency) * bins *
                         std::pow(10.0, i);
        printd("TOLV_ADFPGA_1_captureFdSamples_task  stage: %d, timeout_us_real: %f\n", i, t);
        const int rc = fetchStage(board, i, timeoutUs(t * 1.2 + 2e6));
        if (rc != 0)
            printd("TOLV_ADFPGA_captureFdSamples(): stage %d, samples %d, fdSamplesCount %d\n\n", i,
                   int(board->fdReceived[i]), int(bins));
        // The first failure stays the result; later stages still run.
        if (e == 0)
            e = rc;
    }
    if (board->cancel.load())
        TOLV_ADFPGA_sendFpga(board, "stagea");
    // Has to come last: the error handed over here is what a join reports, and a waiting caller
    // may then use the buffers and change the settings.
    TOLV_ADFPGA_exitTransferTask(board, e);
    return nullptr;
}

void* TOLV_ADFPGA_2_captureFdSamples_task(void* argument)
{
    auto* board = static_cast<DigitizerBoard*>(argument);
    // Taken before the set-up items, so the time spent sending them counts against the budget.
    const ZrAbsTime start = zr_abstime();
    printd("TOLV_ADFPGA_2_captureFdSamples_task start\n");
    int e = 0;
    sendIfClear(e, board, "muxd,muxaa,muxba");
    if (e == 0)
        TOLV_ADFPGA_2_fpgaSelectChannel(board);
    sendStageMode(e, board);
    const int stages = int(std::min<uint32_t>(board->fdStages, TOLV_ADFPGA_STAGES));
    for (int i = 0; i < stages; i++) {
        sendFIfClear(e, board, "stage%dl%d", i, int(2 * board->fdSamplesCount[i]));
        sendFIfClear(e, board, "stage%d%d", i, int(board->fdCorrelations[i]));
    }
    sendIfClear(e, board, "muxe");

    // The budget: the longest stage's sampling against the soft core's own
    // transforms of the lengths it does not do in hardware.
    double sampling = 0.0, soft = 0.0;
    for (int i = 0; i < stages; i++) {
        const uint32_t n = board->fdSamplesCount[i], k = board->fdCorrelations[i];
        const double fs = board->fdSamplingFreq[i];
        // 64 bits, because 8192 bins with 262,144 correlations already reach 2^32.
        const uint64_t p = uint64_t(n) * k * 2;
        double t = fs > 0 ? double(p) / fs : 0.0;
        // From stage 4 on, three further correlations are counted per additional record length: k
        // = 10 needs (10 - 1) / 3 + 1 = 4 lengths instead of 10. The division is in integers on
        // purpose, since it counts whole steps.
        if (i > 3 && k > 1 && fs > 0)
            t = (2.0 * n / fs) * double((k - 1) / 3 + 1);
        if (i == 0)
            t = 2 * t;
        // Sampling keeps the longest stage, while the software transforms add up over the stages,
        // at 100,000 samples per second. Stage 4 with 1024 bins and 50 correlations adds 102,400 /
        // 100,000 = 1.024 s; stage 0 with its hardware length of 4096 adds nothing.
        sampling = std::max(sampling, t);
        if (n != TOLV_ADFPGA_2_SAMPLES_HW[i])
            soft += double(p) / 100000;
    }
    double total = std::max(sampling, soft);
    printd("  timeout_sampling_sec: %.3f, timeout_soft_fft_sec: %.3f, timeout_total_sec: %.3f\n", sampling, soft,
           total);
    total = total * 1.2 + 2;
    printd("  timeout_total_sec with added margins: %.3f\n", total);

    if (total > kLongCaptureS) {
        // A budget of 5000 s sleeps 1400 s in 14,000 steps, so a cancel is noticed within about
        // 0.1 s. The step count is 64 bits wide so that ten times the seconds cannot wrap.
        const unsigned seconds = unsigned(total - kLongCaptureS);
        printd("  long timeout, going to sleep for %u s in 0.1s steps\n", seconds);
        for (uint64_t step = 0; step < uint64_t(seconds) * 10 && !board->cancel.load(); step++)
            zrstuff_delay_us(kSleepStepUs);
        printd("  exit long sleep\n");
    }

    for (int i = 0; i < stages && !board->cancel.load(); i++) {
        // A stage without correlations is not fetched, and its fdReceived keeps the value it had.
        if (board->fdCorrelations[i] == 0)
            continue;
        // The stages share one deadline counted from start: time used by one stage is no longer
        // there for the next, instead of each having a time-out of its own.
        const double left = total - secondsSince(start);
        const uint32_t timeout = left > 0 ? timeoutUs(left * 1e6) : kBudgetSpentUs;
        const int rc = fetchStage(board, i, timeout);
        // The first failure stays the result; later stages still run.
        if (e == 0)
            e = rc;
        printd("  stage: %u, samples: %4u, correlations: %6u ", unsigned(i), unsigned(board->fdSamplesCount[i]),
               unsigned(board->fdCorrelations[i]));
        printd("  t_passed_sec: %.3f s, tmo_us: %.3f s\n", secondsSince(start), timeout / 1e6);
    }
    printd("   > TOLV_ADFPGA_2_captureFdSamples_task completed data acquisition time: %.3fs\n", secondsSince(start));
    if (board->cancel.load()) {
        printd("TOLV_ADFPGA_captureFdSamples() cancelled, sending stagea command\n");
        TOLV_ADFPGA_sendFpga(board, "stagea");
        // A cancelled capture thus reports -200, unless a set-up item or a stage had failed
        // before; that first error is kept.
        if (e == 0)
            e = kErrExecution;
    }
    TOLV_ADFPGA_exitTransferTask(board, e);
    return nullptr;
}

int TOLV_ADFPGA_getFdBuffer(DigitizerBoard* board, int stage, void** buffer, int* result)
{
    int taskResult = 0;
    // The wait comes before the buffer is handed out, because the task writes into it until it
    // ends. This can block for the whole capture; a negative stage uses the call just for that
    // wait and the result.
    TOLV_ADFPGA_joinTransferTask(board, &taskResult);
    if (result)
        *result = taskResult;
    if (stage < 0) {
        if (buffer)
            *buffer = nullptr;
        return 0;
    }
    // A stage beyond the last is treated as the last, not rejected as in the per-stage settings.
    // The size returned is in bytes, 8 per bin.
    const int i = std::min(stage, TOLV_ADFPGA_STAGES - 1);
    if (buffer)
        *buffer = board->fdStageBuffer[i];
    return int(board->fdReceived[i] * 8);
}

int TOLV_ADFPGA_getFdBufferSize(DigitizerBoard* board, int stage)
{
    // Bins, not bytes, and without waiting for the task. Call TOLV_ADFPGA_getFdBuffer() first if a
    // capture may still be running.
    return stage < 0 ? 0 : int(board->fdReceived[std::min(stage, TOLV_ADFPGA_STAGES - 1)]);
}

// ---------------------------------------------------------------- statistics and autoscaling

int TOLV_ADFPGA_2_getSignalStatistics(DigitizerBoard* board, int stage, float* meanA, float* figureA, float* maxA,
                                      float* meanB, float* figureB, float* maxB)
{
    int rc = TOLV_ADFPGA_guardTask(board);
    if (rc != 0)
        return rc;
    // 2000 us up to stage 3, then ten times more per stage: 20,000 us at stage 4 and 200,000 us at
    // stage 5.
    const uint32_t timeout = stage <= 3 ? 2000 : chip_saturateU32(std::pow(10.0, stage - 3) * 2000);
    float record[6] = {};
    uint32_t got = 0;
    rc = fetch(board, kStatisticsBytes, timeout, record, &got, "bfifo%dm100", stage);
    if (rc != 0)
        TOLV_ADFPGA_logFpga("TOLV_ADFPGA_2_getSignalStatistics(): FPGA data reception timed out\n");
    // The outputs are written after a failed transfer too, with zeros where nothing arrived. When
    // the task guard refuses, they are left alone, which is why callers clear their record first.
    float* outs[6] = {meanA, figureA, maxA, meanB, figureB, maxB};
    for (int i = 0; i < 6; i++)
        if (outs[i])
            *outs[i] = record[i];
    return rc;
}

int TOLV_ADFPGA_2_getMeanAmplitude(DigitizerBoard* board, float* a, float* b)
{
    // Cleared so that a refused or failed reading gives amplitudes of 0 and not stale values.
    Statistics s = {};
    int rc = statistics(board, 3, &s);
    if (a)
        *a = s.v[0];
    if (b)
        *b = s.v[3];
    return rc;
}

int TOLV_ADFPGA_2_getMaxAmplitude(DigitizerBoard* board, float* a, float* b)
{
    Statistics s = {};
    int rc = statistics(board, 3, &s);
    if (a)
        *a = s.v[2];
    if (b)
        *b = s.v[5];
    return rc;
}

double adfpga_abs(double x)
{
    return x < 0 ? -x : x;
}

int TOLV_ADFPGA_FMNoiseAutoscaling(DigitizerBoard* board, double* offsetA, double* offsetB)
{
    return generation2(board) ? TOLV_ADFPGA_2_FMNoiseAutoscaling(board, offsetA, offsetB) : kErrGeneration;
}

int TOLV_ADFPGA_2_FMNoiseAutoscaling(DigitizerBoard* board, double* offsetA, double* offsetB)
{
    int e = TOLV_ADFPGA_guardTask(board);
    if (e != 0)
        return e;
    // The corrections are multiplied up below, so without this reset repeated autoscaling would
    // pile up factors from earlier runs.
    std::fill(std::begin(board->scalingCorrection), std::end(board->scalingCorrection), 1.0);
    TOLV_ADFPGA_ADC_setOutputMode2Complement(board);
    sendIfClear(e, board, "muxr,muxsf,muxe");
    if (e == 0)
        e = TOLV_ADFPGA_2_fpgaSelectChannel(board);
    Statistics s = {};
    // The offsets are input and output, and neither pointer may be null. A nonzero *offsetA
    // selects the fixed scaling with the given offsets. Zero selects the measured one, which
    // writes the stage-0 means back, so passing the same variables again normally takes the fixed
    // branch.
    if (*offsetA != 0.0) {
        printd("############################ fixed scaling\n");
        statisticsIfClear(e, board, 0, &s);
        char list[TOLV_ADFPGA_LIST_BUFFER];
        snprintf(list, sizeof list, "filt%dao%8.6f,filt%dbo%8.6f", 0, -*offsetA * 8e-9 / kFmDivisors[0], 0,
                 -*offsetB * 8e-9 / kFmDivisors[0]);
        printd("fpgaCommands: %s\n", list);
        sendIfClear(e, board, list);
        statisticsIfClear(e, board, 0, &s);
        printd("stage%d scaling %f\n", 0, 64.0);
        sendFIfClear(e, board, "filt%dal%d,filt%dbl%d", 0, 3, 0, 3);
        // The same rule as in the measured branch: level 3 gives 2^(-4 * 3) = 2^-12, and the
        // logged scaling is 1 / sqrt(2^-12) = 64.
        scaleCorrections(board, 0, std::ldexp(1.0, -12));
    } else {
        for (int i = 0; i < 3; i++) {
            statisticsIfClear(e, board, i, &s);
            if (i == 0) {
                *offsetA = s.v[0];
                *offsetB = s.v[3];
            }
            sendFIfClear(e, board, "filt%dao%8.6f,filt%dbo%8.6f", i, -s.v[0] / kFmDivisors[i], i,
                         -s.v[3] / kFmDivisors[i]);
            // Measured again once the offset is in place, so that the level below is chosen from
            // the corrected signal and not from its mean.
            statisticsIfClear(e, board, i, &s);
            const double m = 2 * std::max({std::fabs(s.v[1]), std::fabs(s.v[2]), std::fabs(s.v[5]), std::fabs(s.v[4])});
            // Both channels get one level, so the largest figure of either decides. The exponents
            // rise, so the first match is the highest level: below 2^-8 level 4, then 3, 2, 1, and
            // 0 from 2^-2 up. A largest figure of 0.01 gives m = 0.02, which is below 2^-4 but not
            // 2^-6, hence level 2.
            int level = 0;
            for (int exponent : {-8, -6, -4, -2})
                if (m < std::ldexp(1.0, exponent)) {
                    level = 4 - (exponent + 8) / 2;
                    break;
                }
            // Level 2 gives 2^-8, logged as a scaling of 16. The correction is the inverse square
            // of that scaling, and it applies from this stage on.
            const double u = std::ldexp(1.0, -4 * level);
            printd("   stage%d scaling %f\n", i, 1 / std::sqrt(u));
            sendFIfClear(e, board, "filt%dal%d,filt%dbl%d", i, level, i, level);
            scaleCorrections(board, i, u);
        }
    }
    statisticsIfClear(e, board, 2, &s);
    return e;
}

int TOLV_ADFPGA_AMNoiseAutoscaling(DigitizerBoard* board, float* levelA, float* levelB, float* rawMeanA,
                                   float* rawMeanB, float* maxA, float* maxB, int stage, float gateTime,
                                   float offsetA, float offsetB)
{
    if (!generation2(board))
        return kErrGeneration;
    return TOLV_ADFPGA_2_AMNoiseAutoscaling(board, levelA, levelB, rawMeanA, rawMeanB, maxA, maxB, stage, gateTime,
                                            offsetA, offsetB);
}

int TOLV_ADFPGA_2_AMNoiseAutoscaling(DigitizerBoard* board, float* levelA, float* levelB, float* rawMeanA,
                                     float* rawMeanB, float* maxA, float* maxB, int stage, float gateTime,
                                     float offsetA, float offsetB)
{
    if (!levelA || !levelB)
        return kErrExecution;
    int e = TOLV_ADFPGA_guardTask(board);
    if (e != 0)
        return e;
    // Both levels at 0 ask for a measurement, whose results are written back. Otherwise the given
    // levels are used directly, and the four other output pointers may be null.
    if (*levelA == 0 && *levelB == 0) {
        if (!rawMeanA || !rawMeanB || !maxA || !maxB)
            return kErrExecution;
        TOLV_ADFPGA_ADC_setOutputMode2Complement(board);
        sendIfClear(e, board, "muxr");
        if (e == 0)
            e = TOLV_ADFPGA_2_fpgaSelectChannel(board);
        Statistics s = {};
        // The raw means are read before "muxsa" is sent and the levels after it, so the order of
        // the two readings must stay.
        statisticsIfClear(e, board, stage, &s);
        *rawMeanA = s.v[0];
        *rawMeanB = s.v[3];
        sendIfClear(e, board, "muxd,muxsa");
        if (gateTime > 0 && e == 0) {
            char list[TOLV_ADFPGA_LIST_BUFFER];
            snprintf(list, sizeof list, "muxme,muxmt%f", double(gateTime));
            printd("pulse Gating: %s\n", list);
            sendIfClear(e, board, list);
        }
        // If an item failed in between, the second reading is skipped. Without this clearing, the
        // raw means would then pass for levels; now the levels are 0 and the error is returned
        // below.
        s = {};
        statisticsIfClear(e, board, stage, &s);
        *levelA = s.v[0];
        *maxA = s.v[2];
        *levelB = s.v[3];
        *maxB = s.v[5];
        sendIfClear(e, board, "muxd");
    }
    // The test below is written as a negated comparison so that it also catches a NaN, besides 0
    // and negative levels.
    const float a = *levelA, b = *levelB;
    // A level of 0 (or none measured) gives no scale: nothing is sent.
    if (!(a > 0) || !(b > 0))
        return e != 0 ? e : kErrExecution;
    float scaleA = 1.0f, scaleB = 1.0f;
    // The stronger channel is scaled down to the weaker, so no factor exceeds 1. Levels A 0.5 and
    // B 0.4 give A the scale 0.8, and its offset shrinks by the same factor; B keeps 1. The
    // offsets are copies, so the caller's values do not change.
    if (b < a) {
        scaleA = b / a;
        offsetA *= b / a;
    } else {
        scaleB = a / b;
        offsetB *= a / b;
    }
    sendFIfClear(e, board, "muxas%8.6f,muxbs%8.6f", double(scaleA), double(scaleB));
    // Offsets are sent as a pair: if either is 0, neither goes out.
    if (offsetA != 0 && offsetB != 0) {
        if (e != 0)
            return e;
        sendFIfClear(e, board, "filt0ao%8.6f,filt0bo%8.6f", double(offsetA), double(offsetB));
    }
    sendIfClear(e, board, "muxd");
    return e;
}

// ---------------------------------------------------------------- settings

int TOLV_ADFPGA_setFdChannelAOnly(DigitizerBoard* board)
{
    return store(board->fdChannel, 0);
}

int TOLV_ADFPGA_setFdChannelBOnly(DigitizerBoard* board)
{
    return store(board->fdChannel, 1);
}

int TOLV_ADFPGA_setFdChannelCrosscorrelation(DigitizerBoard* board)
{
    return store(board->fdChannel, 2);
}

int TOLV_ADFPGA_isFdChannelAOnly(DigitizerBoard* board)
{
    return board->fdChannel == 0;
}

int TOLV_ADFPGA_isFdChannelBOnly(DigitizerBoard* board)
{
    return board->fdChannel == 1;
}

int TOLV_ADFPGA_isFdChannelCrosscorrelation(DigitizerBoard* board)
{
    return board->fdChannel == 2;
}

int TOLV_ADFPGA_setFdStages(DigitizerBoard* board, uint32_t stages)
{
    // Limited to the board's own maximum. The capture tasks additionally limit the value to the
    // size of the stage arrays.
    return store(board->fdStages, stages > board->fdStagesMax ? board->fdStagesMax : stages);
}

uint32_t TOLV_ADFPGA_getFdStages(DigitizerBoard* board)
{
    return board->fdStages;
}

uint32_t TOLV_ADFPGA_getFdStagesMin(DigitizerBoard*)
{
    return 1;
}

uint32_t TOLV_ADFPGA_getFdStagesMax(DigitizerBoard* board)
{
    return board->fdStagesMax;
}

// Per-stage settings: a stage index from outside that is not a stage
// stores nothing (-224) and reads 0.
int TOLV_ADFPGA_setFdSamplesCount(DigitizerBoard* board, int stage, uint32_t count)
{
    if (!validStage(stage))
        return kErrRange;
    // Reports success although nothing is stored, so a caller can set the stages of both
    // generations in the same way.
    if (!generation2(board) && stage < 6)
        return 0;  // fixed lengths
    // Limited before rounding: both limits are powers of two themselves, so a value at either end
    // needs no rounding.
    count = std::clamp(count, kFdBinsMin, kFdBinsMax);
    return store(board->fdSamplesCount[stage], zrmath_roundToPow2(count));
}

uint32_t TOLV_ADFPGA_getFdSamplesCount(DigitizerBoard* board, int stage)
{
    return validStage(stage) ? board->fdSamplesCount[stage] : 0;
}

int TOLV_ADFPGA_setFdCorrelations(DigitizerBoard* board, int stage, uint32_t count)
{
    return validStage(stage) ? store(board->fdCorrelations[stage], count) : kErrRange;
}

uint32_t TOLV_ADFPGA_getFdCorrelations(DigitizerBoard* board, int stage)
{
    return validStage(stage) ? board->fdCorrelations[stage] : 0;
}

double TOLV_ADFPGA_getFdSamplingFreq(DigitizerBoard* board, int stage)
{
    return validStage(stage) ? board->fdSamplingFreq[stage] : 0.0;
}

double TOLV_ADFPGA_getScalingCorrection(DigitizerBoard* board, int stage)
{
    return validStage(stage) ? board->scalingCorrection[stage] : 0.0;
}

uint32_t TOLV_ADFPGA_getBaseSampleFrequency(DigitizerBoard* board)
{
    return uint32_t(board->baseSampleFrequency);
}

// ---------------------------------------------------------------- reset

int TOLV_ADFPGA_resetFpga(DigitizerBoard* board, int longWait)
{
    SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_FPGA_RESET);
    zrstuff_delay_us(kResetPulseUs);
    SRI_clearBit(&board->sri, TOLV_ADFPGA_SRI_FPGA_RESET);
    if (longWait)
        zrstuff_delay_us(kResetLongWaitUs);

    // A short time-domain capture and a one-stage spectrum start the soft
    // core's paths afresh.
    const uint32_t channels = board->tdChannels, divider = board->tdDivider, count = board->tdSamplesCount;
    // The capture takes its parameters from the board, so the user's settings are saved, replaced
    // by the smallest record and put back. The received counts and the start of the sample buffers
    // are not restored: an earlier time-domain record is lost by a reset.
    board->tdChannels = 2;
    board->tdDivider = 1;
    board->tdSamplesCount = 2;
    TOLV_ADFPGA_captureTdSamples(board);
    board->tdChannels = channels;
    board->tdDivider = divider;
    board->tdSamplesCount = count;

    if (hasStageBuffers(board)) {
        const uint32_t correlations = board->fdCorrelations[0], stages = board->fdStages,
                       fdChannel = board->fdChannel;
        board->fdCorrelations[0] = 1;
        board->fdStages = 1;
        board->fdChannel = 2;
        // Started directly and not through startWithRetry(), which would call this reset again on
        // failure and recurse. The results of both short captures are ignored.
        startCross(board, 0.0f);
        TOLV_ADFPGA_joinTransferTask(board, nullptr);  // the task reads the settings until it ends
        board->fdCorrelations[0] = correlations;
        board->fdStages = stages;
        board->fdChannel = fdChannel;
    }

    // Also counts the resets that a failed capture start triggers by itself, so a caller comparing
    // the count before and after can tell that one took place.
    board->resetCount++;
    return 0;
}

uint32_t TOLV_ADFPGA_getResetCount(DigitizerBoard* board)
{
    return board->resetCount;
}
