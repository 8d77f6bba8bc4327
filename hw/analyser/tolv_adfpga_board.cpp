// Digitiser board core: the record's init for both generations, the
// sample-clock reference and its lock, the ADC modes and selects, the self
// tests and device status, the FPGA temperature, and the configuration
// flash update and check. Every operation of one name dispatches on the
// board's version: 2 or lower runs the generation-1 code, any other the
// generation-2 code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

#include "core/zrdebug.h"
#include "core/zrmem.h"
#include "core/zrstuff.h"
#include "device/device_error.h"
#include "hw/analyser/tolv_adfpga.h"

namespace {
constexpr int kErrExecution = -200;
constexpr int kErrMissing = -241;

// One slave number can reach several chips: 248 serves the control and the status register, 249
// the ADF4002 as well as the AD9512 or the LTC6950, and 250 both AD9467. Control register bits
// choose the chip, so they have to be set before the transfer.
constexpr uint32_t kControlSlave = 248;
constexpr uint32_t kClockSlave = 249;
constexpr uint32_t kAdcSlave = 250;
constexpr uint32_t kFlashTxSlave = 252;
constexpr uint32_t kFlashRxSlave = 253;

// 0x400000 bytes for each channel, which is 2097152 samples of 16 bits.
constexpr uint32_t kHalfMemory = TOLV_ADFPGA_SAMPLE_MEMORY / 2;
constexpr uint32_t kSmallStage = TOLV_ADFPGA_STAGE_SMALL;
constexpr uint32_t kLargeStage = TOLV_ADFPGA_STAGE_LARGE;
// Spectrum stages from 1 on (stage 0 runs at the base rate).
constexpr double kStageRates[TOLV_ADFPGA_STAGES] = {0, 12.5e6, 1.25e6, 125e3, 12.5e3, 1250, 125, 12.5, 1.25};

// The lock is first looked at after 10 ms, then every 1 ms, until 100 ms have gone since the clock
// chip was written. The first wait counts towards the limit.
constexpr uint32_t kLockWaitUs = 10'000;
constexpr uint32_t kLockPollUs = 1'000;
constexpr uint64_t kLockLimitUs = 100'000;
constexpr uint32_t kSyncPulseUs = 2'000;
constexpr uint32_t kResetPulseUs = 100'000;

constexpr size_t kPingReply = 127;
constexpr uint32_t kSelftestSamples = 1024;

bool generation2(const DigitizerBoard* board)
{
    return board->version >= TOLV_ADFPGA_GENERATION_2;
}

// Step 1 of both inits. The record holds atomics and mutexes, so it is
// made anew rather than overwritten byte by byte.
void clearRecord(DigitizerBoard* board, uint32_t version)
{
    // Reads the old record, so the memory handed to an init must already hold a constructed one.
    // The event goes first because its handle is lost with the record.
    if (board->txEvent.created)
        rt_event_delete(&board->txEvent);
    board->~DigitizerBoard();
    new (board) DigitizerBoard{};
    // Set before anything else, since generation2() and setDefaults() choose by it.
    board->version = version;
}

// Fills in software settings only and sends nothing to the board. It needs the version that
// clearRecord() stored.
void setDefaults(DigitizerBoard* board)
{
    const bool gen2 = generation2(board);
    board->hBytes = 400;
    board->baseSampleFrequency = gen2 ? 250e6 : 125e6;
    for (int i = 0; i < TOLV_ADFPGA_STAGES; ++i) {
        // From stage 1 on both generations share the table, for example 125e3 for stage 3; just
        // stage 0 differs, with 250e6 against 125e6.
        board->fdSamplingFreq[i] = i == 0 ? board->baseSampleFrequency : kStageRates[i];
        board->scalingCorrection[i] = gen2 ? 1.0 : 0.0;
        board->fdCorrelations[i] = 1;
        // A table entry of 0 means no count of its own and becomes 64. Generation 1 ignores the
        // table and takes 512 for every stage.
        uint32_t hw = TOLV_ADFPGA_2_SAMPLES_HW[i];
        board->fdSamplesCount[i] = gen2 ? (hw ? hw : 64) : 512;
    }
    board->counterTimeout = 1.0;
    board->counterMinimum = 1000;
    board->cntrPresent = gen2 ? 1 : 0;
    // Stays in force after a generation-2 init, which sets no gate time; the generation-1 init
    // calls the gate time setter afterwards.
    board->cntrGateCount = 0xFFFFFF;
    board->tdSamplesCount = 1024;
    board->tdDivider = 1;
    board->tdChannels = 2;
    board->fdChannel = 2;
    // Version 0 has one stage fewer, yet the arrays above are filled for all stages, so their last
    // entries hold values there too.
    board->fdStagesMax = board->version == 0 ? 8 : 9;
    board->fdStages = board->fdStagesMax;
    board->fdStageMode = 1;
    board->triggerLevelMax = gen2 ? 100e6 : 50e6;
    board->triggerLevelMin = 0.0;
}

// Steps 8 to 10: the task, the pool's buffers, the status register and the
// rings' event. A failed allocation leaves its buffer NULL.
void finishInit(DigitizerBoard* board, StatusRegister* statusRegister, const uint32_t* stageBytes)
{
    TOLV_ADFPGA_initTransferTask(board);
    auto* memory = static_cast<uint8_t*>(zrmemAlloc(TOLV_ADFPGA_SAMPLE_MEMORY));
    // One block serves three users: the time-domain buffers, the two rings and the counter ring. A
    // and the counter start at offset 0, B at 0x400000, so a transfer of one kind overwrites the
    // samples of another and they cannot run side by side. Without the block all these pointers
    // stay NULL, which hasSampleMemory() detects.
    if (memory) {
        board->tdBufA = reinterpret_cast<uint16_t*>(memory);
        board->tdBufB = reinterpret_cast<uint16_t*>(memory + kHalfMemory);
        board->fvstRingA.buffer = reinterpret_cast<uint32_t*>(memory);
        board->fvstRingB.buffer = reinterpret_cast<uint32_t*>(memory + kHalfMemory);
        board->cntrRing.buffer = memory;
    }
    board->cntrStaging = static_cast<uint8_t*>(zrmemAlloc(TOLV_ADFPGA_COUNTER_STAGING));
    for (int i = 0; i < TOLV_ADFPGA_STAGES; i++)
        board->fdStageBuffer[i] = zrmemAlloc(stageBytes[i]);

    board->statusRegister = statusRegister;
    // The three rings share this event by its address inside the record, so the record must not be
    // moved or copied after init. A failed creation shows only in the printed code; the init still
    // completes.
    int rc = rt_event_create(&board->txEvent, nullptr, 0, 0);
    board->fvstRingA.event = &board->txEvent;
    board->fvstRingB.event = &board->txEvent;
    board->cntrRing.event = &board->txEvent;
    printd("TOLV_ADFPGA_init(): rt_event_create() %d, txEvent %p\n", rc, static_cast<void*>(&board->txEvent));
}

// ---- the status register

uint32_t status(DigitizerBoard* board)
{
    // Keeps the low 32 bits, enough for the status masks, which are bits 1 to 5.
    return uint32_t(SRO_getValue64_unshifted(&board->sro));
}

// The lock query reads twice and uses the second value.
uint32_t lockStatus(DigitizerBoard* board, const char* name)
{
    status(board);
    uint32_t value = status(board);
    printd("%s(): SRO 0x%02X\n", name, value);
    return value;
}

// ---- self tests

bool hasSampleMemory(const DigitizerBoard* board)
{
    return board->tdBufA && board->tdBufB;
}

// The capture settings a self test changes. Sample buffers and received counts are not part of it,
// so a self test leaves its own samples behind.
struct SavedCapture {
    uint32_t channels, count, divider;
};

// Returns the old settings and leaves both channels, divider 1 and 2 samples, the short set-up for
// a warm-up capture. Every call needs a matching restoreCapture() on the way out.
SavedCapture saveCapture(DigitizerBoard* board)
{
    SavedCapture saved{board->tdChannels, board->tdSamplesCount, board->tdDivider};
    TOLV_ADFPGA_setTdChannelBoth(board);
    TOLV_ADFPGA_setTdDivider(board, 1);
    TOLV_ADFPGA_setTdSamplesCount(board, 2);
    return saved;
}

// Writes the fields directly instead of calling the setters, so the values come back exactly as
// they were read.
void restoreCapture(DigitizerBoard* board, const SavedCapture& saved)
{
    board->tdChannels = saved.channels;
    board->tdSamplesCount = saved.count;
    board->tdDivider = saved.divider;
}

// "ping" answered by "*pong".
bool pingAnswered(DigitizerBoard* board)
{
    // Silence is not an error to the receive, which then returns 0 with a zero buffer. It is the
    // comparison that turns a missing answer into a failure, and only the first five characters
    // count.
    uint8_t reply[kPingReply] = {};
    if (TOLV_ADFPGA_sendFpga(board, "ping") != 0 || TOLV_ADFPGA_receiveFpga(board, reply, int(kPingReply), 1) != 0)
        return false;
    return memcmp(reply, "*pong", 5) == 0;
}

// Constant is what the one/zero pattern becomes at divider 2: taking every second word of 0x0000,
// 0xFFFF, 0x0000, 0xFFFF leaves one word repeated. Which of the two is left depends on where the
// capture starts, so both are accepted.
enum class Pattern { OneZero, Checkerboard, Constant };

// The index where the samples stop fitting the pattern, -1 when all the
// samples asked for arrived and fit. Alternating patterns: every sample is
// one of the two words and differs from its predecessor; constant: every
// sample equals the first, which is 0x0000 or 0xFFFF.
int patternFault(const uint16_t* s, uint32_t received, uint32_t expected, Pattern pattern)
{
    // Constant shares the words of OneZero, because it is checked while the ADC still sends that
    // pattern.
    const uint16_t a = pattern == Pattern::Checkerboard ? 0x5555 : 0x0000;
    const uint16_t b = pattern == Pattern::Checkerboard ? 0xAAAA : 0xFFFF;
    for (uint32_t i = 0; i < received; i++) {
        bool member = s[i] == a || s[i] == b;
        // The first sample has no predecessor and needs only to be one of the two words. With
        // OneZero, the samples 0x0000, 0xFFFF, 0xFFFF stop fitting at index 2; with Constant,
        // 0xFFFF, 0xFFFF, 0x0000 do so at index 2 as well.
        bool fits = pattern == Pattern::Constant ? (i == 0 ? member : s[i] == s[0])
                                                 : member && (i == 0 || s[i] != s[i - 1]);
        if (!fits)
            return int(i);
    }
    // A short transfer is a fault even if every sample fits: 1000 good samples of 1024 give 1000,
    // and none at all gives 0. In that case the index points just past the received data and must
    // not be used to read a sample.
    return received < expected ? int(received) : -1;
}

// "i=%d, tdBufA[i-2,..,i]=0x%X, 0x%X, 0x%X" with the samples that exist.
void printAround(const char* buffer, const uint16_t* s, uint32_t received, int i)
{
    std::string values;
    for (int k = i - 2; k <= i; k++) {
        // Skips indices before the buffer and past the received samples. A fault at 0 prints one
        // value; a transfer that stopped after 1000 samples gives i = 1000 and prints those at 998
        // and 999.
        if (k < 0 || uint32_t(k) >= received)
            continue;
        char text[16];
        snprintf(text, sizeof text, "%s0x%X", values.empty() ? "" : ", ", s[k]);
        values += text;
    }
    printd("i=%d, %s[i-2,..,i]=%s\n", i, buffer, values.c_str());
}

// One pattern step: the captures (the first ones warm-ups), then the check
// of one channel. False when a capture failed or the samples do not fit.
bool patternStep(DigitizerBoard* board, uint32_t divider, int captures, int channel, Pattern pattern)
{
    TOLV_ADFPGA_setTdSamplesCount(board, kSelftestSamples);
    TOLV_ADFPGA_setTdDivider(board, divider);
    // Captures run back to back and only what the last one left in the buffers is checked. A
    // failed capture ends the step without a sample print.
    for (int k = 0; k < captures; k++) {
        if (TOLV_ADFPGA_captureTdSamples(board) != 0)
            return false;
    }
    const uint16_t* s = channel == 0 ? board->tdBufA : board->tdBufB;
    uint32_t received = channel == 0 ? board->tdReceivedA : board->tdReceivedB;
    // Compares against the count held in the board rather than the constant, so the check follows
    // whatever the setter stored.
    int fault = patternFault(s, received, board->tdSamplesCount, pattern);
    if (fault >= 0)
        printAround(channel == 0 ? "tdBufA" : "tdBufB", s, received, fault);
    return fault < 0;
}

// Both ADCs answer on the same slave, so each write needs its chip selected first. Mode 0 ends the
// test pattern. Generation 2 only.
void setAdcTestModes(DigitizerBoard* board, uint32_t mode)
{
    ADFPGA_2_select_ADC(board, &board->ad9467A);
    AD9467_setTestMode(&board->ad9467A, mode);
    ADFPGA_2_select_ADC(board, &board->ad9467B);
    AD9467_setTestMode(&board->ad9467B, mode);
    ADFPGA_2_deselect_ADCs(board);
}

// The generation-2 steps from the test pattern on, each one only while the
// previous passed: test mode (0: left as it is), divider, captures,
// channel, pattern, failure line.
struct PatternRow {
    // 0 keeps the mode of an earlier row, so a row with 0 depends on the rows above it.
    uint32_t testMode;
    uint32_t divider;
    int captures;
    int channel;
    Pattern pattern;
    const char* failure;
};
// The order matters: the mode set in the first row also feeds the three after it, and the
// checkerboard row feeds the last. The first row captures twice, its first capture being a
// warm-up. Moving a row with mode 0 would test it against another pattern.
constexpr PatternRow kGen2Patterns[] = {
    {AD9467_TEST_ONE_ZERO, 1, 2, 0, Pattern::OneZero, "zero/one testpattern divider=1, cha"},
    {0, 1, 1, 1, Pattern::OneZero, "zero/one testpattern divider=1, chb"},
    {0, 2, 1, 0, Pattern::Constant, "zero/one testpattern divider=2, cha"},
    {0, 2, 1, 1, Pattern::Constant, "zero/one testpattern divider=2, chb"},
    {AD9467_TEST_CHECKERBOARD, 1, 1, 0, Pattern::Checkerboard, "checkerboard testpattern divider=1, cha"},
    {0, 1, 1, 1, Pattern::Checkerboard, "checkerboard testpattern divider=1, chb"},
};

// The soft core's own test pattern: 0x5555 and 0xAAAA alternating on A.
bool sscPatternPasses(DigitizerBoard* board)
{
    TOLV_ADFPGA_setTdSamplesCount(board, kSelftestSamples);
    if (TOLV_ADFPGA_captureSSCTestSamples(board) != 0)
        return false;
    const uint16_t* s = board->tdBufA;
    int fault = patternFault(s, board->tdReceivedA, board->tdSamplesCount, Pattern::Checkerboard);
    // The line shows a sample and its predecessor, so it needs an index above 0 that lies within
    // the received data. A fault at index 0 or a short transfer fails the check without this line.
    if (fault > 0 && uint32_t(fault) < board->tdReceivedA)
        printd("SSC test error. i=%d, tdBufA[i] = %X, tdBufA[i-1] = %X\n", fault, s[fault], s[fault - 1]);
    return fault < 0;
}

// ---- configuration flash

struct FlashLayout {
    // What differs between the flash chips of the two generations, so that updateFlash() and
    // checkFlash() need no version test. The space for the soft core is capacity minus
    // softcoreAddress: 0xBF0000 bytes on generation 1 and 0xD00000 on generation 2.
    const char* G;  // prefix of the update's lines
    uint32_t softcoreAddress;
    uint32_t capacity;
    int (*erase)(DigitizerBoard*);
    int (*write)(DigitizerBoard*, const char*, uint32_t);
    int (*compare)(DigitizerBoard*, const char*, uint32_t);
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// the layout.
const FlashLayout kGen1Flash = {
    "TOLV_ADFPGA_updateFpgaConfig(): ", TOLV_ADFPGA_1_SOFTCORE_ADDRESS, TOLV_ADFPGA_1_FLASH_BYTES,
    [](DigitizerBoard* b) { return W25Q_eraseChip(&b->w25q); },
    [](DigitizerBoard* b, const char* p, uint32_t a) { return W25Q_writeBinary(&b->w25q, p, a); },
    [](DigitizerBoard* b, const char* p, uint32_t a) { return W25Q_compareBinary(&b->w25q, p, a); }};
const FlashLayout kGen2Flash = {
    "TOLV_ADFPGA_2_updateFpgaConfig(): ", TOLV_ADFPGA_2_SOFTCORE_ADDRESS, TOLV_ADFPGA_2_FLASH_BYTES,
    [](DigitizerBoard* b) { return S25FL_eraseChip(&b->s25fl); },
    [](DigitizerBoard* b, const char* p, uint32_t a) { return S25FL_writeBinary(&b->s25fl, p, a); },
    [](DigitizerBoard* b, const char* p, uint32_t a) { return S25FL_compareBinary(&b->s25fl, p, a); }};

// Bytes of a file that can be opened for reading, -1 otherwise.
long long imageBytes(const char* path)
{
    // Opening the file shows that it can be read, which a look at its size alone would not. A NULL
    // path counts as a missing file.
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f)
        return -1;
    struct stat st;
    long long bytes = fstat(fileno(f), &st) == 0 ? (long long)st.st_size : -1;
    fclose(f);
    return bytes;
}

// Before anything is erased: both images there and fitting the layout.
int checkImages(const FlashLayout& layout, const char* fpgaImage, const char* softcoreImage)
{
    // Both files are measured before either is judged, so one run reports two bad images.
    long long fpga = imageBytes(fpgaImage), softcore = imageBytes(softcoreImage);
    int e = 0;
    // The FPGA image starts at 0 and may reach up to the soft core's address but not beyond, or
    // the second write would fall into it. On generation 1 that allows 0x410000 bytes, exactly
    // that size included.
    if (fpga < 0 || fpga > (long long)layout.softcoreAddress) {
        printf("%sImage file missing or too large: %s\n", layout.G, fpgaImage ? fpgaImage : "(null)");
        e = kErrExecution;
    }
    if (softcore < 0 || softcore > (long long)(layout.capacity - layout.softcoreAddress)) {
        printf("%sImage file missing or too large: %s\n", layout.G, softcoreImage ? softcoreImage : "(null)");
        e = kErrExecution;
    }
    return e;
}

// One step of the update: its heading, the step while no error is set, and
// its failure line whenever an error is set afterwards.
template <typename Step>
void updateStep(int& e, const char* G, const char* heading, const char* path, const char* failure, Step step)
{
    // Heading and failure line appear even for a step that is skipped. After a failed erase the
    // log therefore shows one "Erase failed!", two "Write failed!" and two "Check failed!", while
    // e keeps the erase's error.
    printf("%s%s", G, heading);
    if (path)
        printf("        (file %s)\n", path);
    if (!e)
        e = step();
    if (e)
        printf("%s%s", G, failure);
}

// Runs erase, two writes and two compares as a chain in which the first error stops the real work
// but not the log, the hand-back of the flash or the reset. Bad images are caught before the
// erase, so the old flash content then stays.
int updateFlash(DigitizerBoard* board, const FlashLayout& layout, const char* fpgaImage, const char* softcoreImage)
{
    const char* G = layout.G;
    int e = checkImages(layout, fpgaImage, softcoreImage);
    TOLV_ADFPGA_enableFlashLink(board);
    updateStep(e, G, "Erase FPGA config flash\n", nullptr, "Erase failed!\n", [&] { return layout.erase(board); });
    updateStep(e, G, "Write FPGA config flash (FPGA)\n", fpgaImage, "Write failed!\n",
               [&] { return layout.write(board, fpgaImage, 0); });
    updateStep(e, G, "Write FPGA config flash (Soft core firmware)\n", softcoreImage, "Write failed!\n",
               [&] { return layout.write(board, softcoreImage, layout.softcoreAddress); });
    updateStep(e, G, "Check FPGA config flash (FPGA)\n", nullptr, "Check failed!\n",
               [&] { return layout.compare(board, fpgaImage, 0); });
    updateStep(e, G, "Check FPGA config flash (Soft core firmware)\n", nullptr, "Check failed!\n",
               [&] { return layout.compare(board, softcoreImage, layout.softcoreAddress); });
    // Must come before the reset, because the FPGA loads its configuration from this flash once it
    // is released.
    TOLV_ADFPGA_disableFlashLink(board);
    // The handler is only informed; its result is dropped and the caller gets the original error.
    if (e) {
        std::string text = std::string(G) + "Config flash update failed";
        TOLV_ADFPGA_error(board, e, text.c_str());
    }
    printf("%sReset FPGA\n", G);
    // Holds the FPGA in reset for 100 ms and lets it go. The function returns right after the
    // release without waiting for the configured or soft core bits, so a caller that needs the
    // soft core has to check the status first.
    SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_FPGA_RESET);
    zrstuff_delay_us(kResetPulseUs);
    SRI_clearBit(&board->sri, TOLV_ADFPGA_SRI_FPGA_RESET);
    return e;
}

int checkFlash(DigitizerBoard* board, const FlashLayout& layout, const char* fpgaImage, const char* softcoreImage)
{
    // Read-only counterpart of the update: no erase and no reset. The soft core image is compared
    // only if the FPGA image matched, and the flash is handed back in either case.
    TOLV_ADFPGA_enableFlashLink(board);
    int rc = layout.compare(board, fpgaImage, 0);
    if (rc == 0)
        rc = layout.compare(board, softcoreImage, layout.softcoreAddress);
    TOLV_ADFPGA_disableFlashLink(board);
    return rc;
}
}  // namespace

// ---------------------------------------------------------------- init

void TOLV_ADFPGA_init(DigitizerBoard* board, StatusRegister* statusRegister, uint32_t version)
{
    if (version >= TOLV_ADFPGA_GENERATION_2)
        TOLV_ADFPGA_2_init(board, statusRegister, version);
    else
        TOLV_ADFPGA_1_init(board, statusRegister, version);
}

// Brings up the control register, then the clock chips, the ADC, the status register and the
// flash, and last the defaults and buffers. The control register has to be first, since its bits
// decide which chip a later transfer reaches.
void TOLV_ADFPGA_1_init(DigitizerBoard* board, StatusRegister* statusRegister, uint32_t version)
{
    clearRecord(board, version);
    const uint8_t initial[3] = {0x00, 0x01, 0xE4};
    SRI_init(&board->sri, kControlSlave, initial, 3);
    if (version >= 1) {
        printd("TOLV_ADFPGA_init(): version >= 1D featuring reference PLL\n");
        // Slave 249 reaches the ADF4002 while bit 0 is set.
        SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_ADC_SELECT);
        ADF4002_init(&board->adf4002, kClockSlave, 0);
        ADF4002_powerUp(&board->adf4002);
        // With R = 2 and N = 25 a 10 MHz reference gives 10 / 2 * 25 = 125 MHz, the base sample
        // frequency of this generation.
        ADF4002_setManualRNConfig(&board->adf4002, 2, 25);
        ADF4002_setMUX(&board->adf4002, 1);
        // Gives slave 249 back to the AD9512, which is set up next over the same number.
        SRI_clearBit(&board->sri, TOLV_ADFPGA_SRI_ADC_SELECT);
    } else {
        printd("TOLV_ADFPGA_init(): version <=1C featuring free running reference\n");
    }
    AD9512_init(&board->ad9512, kClockSlave, 0);
    AD9512_setClockInput(&board->ad9512, 1);
    AD9512_powerUp(&board->ad9512, 1);
    AD9512_setDivideRatio(&board->ad9512, 1, 1);
    AD9512_powerUp(&board->ad9512, 2);
    AD9512_setDivideRatio(&board->ad9512, 2, 1);
    // The AD9512 takes over the settings written above only with this update.
    AD9512_update(&board->ad9512);
    AD9268_init(&board->ad9268, kAdcSlave);
    AD9268_setOutputModeLvds(&board->ad9268);
    AD9268_setOutputMode2Complement(&board->ad9268);
    SRO_init(&board->sro, kControlSlave, 0, 1);
    W25Q_init(&board->w25q, kFlashTxSlave, kFlashRxSlave, 0);
    // Has to precede the gate time call, because it writes the counter's gate count itself.
    setDefaults(board);
    TOLV_ADFPGA_cntrSetGateTime(board, 0.1);  // clamped to the longest gate: -224 is expected
    // Only stages 6 to 8 get large buffers here; generation 2 uses the large size for every stage.
    static constexpr uint32_t stageBytes[TOLV_ADFPGA_STAGES] = {kSmallStage, kSmallStage, kSmallStage,
                                                                kSmallStage, kSmallStage, kSmallStage,
                                                                kLargeStage, kLargeStage, kLargeStage};
    finishInit(board, statusRegister, stageBytes);
}

// Record and defaults come first, then the hardware, then buffers and event. A reference that
// fails to lock does not stop it, so the board can come out of this without a locked clock.
void TOLV_ADFPGA_2_init(DigitizerBoard* board, StatusRegister* statusRegister, uint32_t version)
{
    clearRecord(board, version);
    setDefaults(board);
    printd("TOLV_ADFPGA_2_init(): version >= 2A\n");
    ADFPGA_2_init_hw(board);
    static constexpr uint32_t stageBytes[TOLV_ADFPGA_STAGES] = {kLargeStage, kLargeStage, kLargeStage,
                                                                kLargeStage, kLargeStage, kLargeStage,
                                                                kLargeStage, kLargeStage, kLargeStage};
    finishInit(board, statusRegister, stageBytes);
}

// Sets up clock, ADCs and flash while the FPGA is held in reset, and releases it as the last step.
// Nothing here may talk to the soft core, which starts only after that.
void ADFPGA_2_init_hw(DigitizerBoard* board)
{
    const uint8_t initial[3] = {0, 0, 0};
    SRI_init(&board->sri, kControlSlave, initial, 3);
    // Keeps the FPGA from loading while its clocks are not ready and while the CPU holds the
    // configuration flash below.
    SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_FPGA_RESET);
    SRO_init(&board->sro, kControlSlave, 0, 1);

    printd("Initializing LT6950\n");
    LTC6950_init(&board->ltc6950, kClockSlave, 0);
    // The initial zeros left this bit clear, as the chip's writes need it; setting it ends the
    // write phase.
    SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_LTC6950_WRITE);
    const uint64_t written = zr_abstime_us();
    zrstuff_delay_us(kLockWaitUs);
    while (!TOLV_ADFPGA_2_isRefLocked(board)) {
        // Measured from before the first wait. A time-out is only printed and the init goes on; a
        // later self test reports the missing lock as -2.
        if (zr_abstime_us() - written >= kLockLimitUs) {
            printd("ERROR LTC6950 locking timed out. Proceeding with ADFPGA_2 init anyway\n");
            break;
        }
        zrstuff_delay_us(kLockPollUs);
    }

    printd("Synchronizing LT6950 outputs\n");
    // Done after the wait for the lock, so that the outputs are aligned on a settled clock. The
    // second delay gives them time before the ADCs are set up.
    SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_LTC6950_SYNC);
    zrstuff_delay_us(kSyncPulseUs);
    SRI_clearBit(&board->sri, TOLV_ADFPGA_SRI_LTC6950_SYNC);
    zrstuff_delay_us(kSyncPulseUs);

    printd("Initializing ADC A\n");
    // Without the select the init would not reach the intended chip, as both ADCs share one slave
    // number.
    ADFPGA_2_select_ADC(board, &board->ad9467A);
    AD9467_init(&board->ad9467A, kAdcSlave);
    AD9467_setOutputMode2Complement(&board->ad9467A);
    printd("Initializing ADC B\n");
    ADFPGA_2_select_ADC(board, &board->ad9467B);
    AD9467_init(&board->ad9467B, kAdcSlave);
    AD9467_setOutputMode2Complement(&board->ad9467B);
    ADFPGA_2_deselect_ADCs(board);

    printd("Configuring S25FL flash\n");
    TOLV_ADFPGA_enableFlashLink(board);
    S25FL_init(&board->s25fl, kFlashTxSlave, kFlashRxSlave);
    TOLV_ADFPGA_disableFlashLink(board);

    // Released: the FPGA loads its configuration and starts the soft core.
    SRI_clearBit(&board->sri, TOLV_ADFPGA_SRI_FPGA_RESET);
}

// ---------------------------------------------------------------- self tests

int16_t TOLV_ADFPGA_selftest(DigitizerBoard* board)
{
    if (!generation2(board))
        return TOLV_ADFPGA_1_selftest(board);
    // Only this branch prints the result, because the generation-1 test prints its own.
    int16_t r = TOLV_ADFPGA_2_selftest(board);
    printd("TOLV_ADFPGA_2_selftest(): %d\n", r);
    return r;
}

int TOLV_ADFPGA_getDeviceStatus(DigitizerBoard* board)
{
    // Runs the complete self test, so it takes time and overwrites the sample buffers. Every
    // failure becomes -1, including the refusal while the board's task runs.
    return TOLV_ADFPGA_selftest(board) != 0 ? -1 : 0;
}

// Returns -1 when the soft core does not answer the ping, -2 for every other failure and 0 for a
// pass. Only channel A is checked: one/zero at divider 1, then a constant word at divider 2.
int16_t TOLV_ADFPGA_1_selftest(DigitizerBoard* board)
{
    // A record without sample memory (no board) or a running task: a
    // failed test, and nothing sent.
    if (!hasSampleMemory(board) || TOLV_ADFPGA_guardTask(board) != 0)
        return -2;
    // e stops the remaining steps, while r holds a result that differs from the general -2.
    int e = 0, r = 0;
    if (!pingAnswered(board)) {
        e = kErrExecution;
        r = -1;
    }
    if (!e)
        AD9268_setTestMode(&board->ad9268, AD9467_TEST_ONE_ZERO);
    SavedCapture saved = saveCapture(board);
    if (!e && TOLV_ADFPGA_captureTdSamples(board) != 0)  // warm-up of 2 samples
        e = kErrExecution;
    if (!e && !patternStep(board, 1, 1, 0, Pattern::OneZero))
        e = kErrExecution;
    if (!e && !patternStep(board, 2, 1, 0, Pattern::Constant))
        e = kErrExecution;
    // Reached on success and failure alike, so the settings come back and the ADC leaves its test
    // mode even if a step in between failed.
    restoreCapture(board, saved);
    AD9268_setTestMode(&board->ad9268, 0);
    int16_t result = int16_t(r ? r : e ? -2 : 0);
    printd("TOLV_ADFPGA_1_selftest(): %d\n", result);
    return result;
}

// Works from the clock outwards: lock, FPGA configuration, soft core, ping, the soft core's
// pattern, and then the ADC patterns. Each check relies on the ones before it, so the first
// failure ends the sequence and names the cause.
int16_t TOLV_ADFPGA_2_selftest(DigitizerBoard* board)
{
    if (!hasSampleMemory(board) || TOLV_ADFPGA_guardTask(board) != 0)
        return -2;
    int e = 0, r = 0;
    // Records the first failure code and sets e, which every later check tests before it runs.
    auto fail = [&](int code, const char* line) {
        e = kErrExecution;
        if (!r)
            r = code;
        printd("TOLV_ADFPGA_2_selftest %s\n", line);
    };
    SavedCapture saved = saveCapture(board);
    if (!TOLV_ADFPGA_2_isRefLocked(board))
        fail(-2, "LTC6950 not locked");
    if (!e && !(status(board) & TOLV_ADFPGA_SRO_CONFIGURED))
        fail(-2, "FPGA not configured yet");
    if (!e) {
        uint32_t s = status(board);
        // A status of 0x1A has bits 1, 3 and 4 set, meaning configured, locked and soft core
        // running, and passes; 0x3A adds the fault bit 5 and gives -1.
        if (!(s & TOLV_ADFPGA_SRO_SOFTCORE) || (s & TOLV_ADFPGA_SRO_SOFTCORE_FAULT))
            fail(-1, "Softcore not started up yet");
    }
    if (!e && !pingAnswered(board))
        fail(-1, "SPI check (ping-pong) FAILED");
    if (!e && !sscPatternPasses(board))
        fail(-2, "SSC testpattern FAILED");
    // The ADCs' test modes are touched only once the checks above passed,
    // and put back only when one was set.
    bool testModeSet = false;
    for (const PatternRow& row : kGen2Patterns) {
        if (e)
            break;
        if (row.testMode) {
            // Changes the mode of both ADCs at once, so the following rows for channel B find it
            // already set.
            setAdcTestModes(board, row.testMode);
            testModeSet = true;
        }
        if (!patternStep(board, row.divider, row.captures, row.channel, row.pattern)) {
            std::string line = std::string(row.failure) + " FAILED";
            fail(-2, line.c_str());
        }
    }
    restoreCapture(board, saved);
    if (testModeSet)
        setAdcTestModes(board, 0);
    return int16_t(r ? r : e ? -2 : 0);
}

// ---------------------------------------------------------------- temperature

float TOLV_ADFPGA_getFPGATemp(DigitizerBoard* board)
{
    return generation2(board) ? TOLV_ADFPGA_2_getFPGATemp(board) : 0.0f;
}

float TOLV_ADFPGA_2_getFPGATemp(DigitizerBoard* board)
{
    // Zeroed: a refused or failed read leaves only its first byte set.
    char reply[64] = {};
    TOLV_ADFPGA_2_getFPGATempString(board, reply);
    // The five characters after the first ("*45.67").
    char number[6] = {};
    // Copies at most five characters and leaves the sixth as the NUL: "*45.67" becomes "45.67",
    // and "*100.25" becomes "100.2". An empty reply leaves no digits, which strtod() turns into 0,
    // so a failed reading looks like 0 degrees.
    for (int i = 0; i < 5 && reply[1 + i]; i++)
        number[i] = reply[1 + i];
    return float(strtod(number, nullptr));
}

int TOLV_ADFPGA_2_getFPGATempString(DigitizerBoard* board, char* destination)
{
    // Makes the result an empty string even if the guard refuses the read.
    destination[0] = 0;
    int rc = TOLV_ADFPGA_guardTask(board);
    if (rc != 0)
        return rc;
    // Zeroed first: a silent soft core reads as no text at all.
    char reply[64] = {};
    constexpr uint32_t kTimeoutUs = 5000;
    // The device is armed before the command goes out, so the start of the reply cannot be missed.
    rc = TOLV_ADFPGA_listenSsc_nonrt(board, sizeof reply, kTimeoutUs);
    if (rc == 0)
        rc = TOLV_ADFPGA_sendFpga(board, "xadcp");
    // The reply may come in pieces, say 40 bytes and then 24, each read being limited to the space
    // left. The loop ends at 64 bytes, on an error, or when a read delivers nothing, which is no
    // error by itself.
    for (uint32_t at = 0; rc == 0 && at < sizeof reply;) {
        uint32_t got = 0;
        TOLV_ADFPGA_enterPrimaryMode();
        rc = TOLV_ADFPGA_receiveSsc_rt(board, reply + at, uint32_t(sizeof reply) - at, &got);
        TOLV_ADFPGA_leavePrimaryMode();
        if (got == 0)
            break;
        at += got;
    }
    if (rc != 0) {
        TOLV_ADFPGA_logFpga("TOLV_ADFPGA_2_getFPGATempString(): FPGA data reception timed out\n");
        TOLV_ADFPGA_logFpga("TOLV_ADFPGA_2_getFPGATempString(): Command xadcp, tmo_us %d\n\n", int(kTimeoutUs));
    }
    TOLV_ADFPGA_closeSsc(board);
    // Copied after a failure too, so destination may then hold the part that had arrived. The last
    // of the 64 bytes is given up for the NUL.
    memcpy(destination, reply, sizeof reply - 1);
    destination[sizeof reply - 1] = 0;
    return rc;
}

// ---------------------------------------------------------------- references

int TOLV_ADFPGA_setRefInternal10M(DigitizerBoard* board)
{
    if (generation2(board))
        return TOLV_ADFPGA_2_setRefInternal10M(board);
    // The result is dropped: version 0 has no reference PLL and nothing changes there, but the
    // caller still gets 0. The external counterpart behaves the same way.
    TOLV_ADFPGA_1_setRefInternal10M(board);
    return 0;
}

int TOLV_ADFPGA_setRefExternal10M(DigitizerBoard* board)
{
    if (generation2(board))
        return TOLV_ADFPGA_2_setRefExternal10M(board);
    TOLV_ADFPGA_1_setRefExternal10M(board);
    return 0;
}

int TOLV_ADFPGA_setRefExternal100M(DigitizerBoard* board)
{
    // Generation 1 has no 100 MHz input setting, so the request is answered with -241 and nothing
    // is changed.
    return generation2(board) ? TOLV_ADFPGA_2_setRefExternal100M(board) : kErrMissing;
}

int TOLV_ADFPGA_isRefExternalEnabled(DigitizerBoard* board)
{
    return generation2(board) ? TOLV_ADFPGA_2_isRefExternalEnabled(board) : TOLV_ADFPGA_1_isRefExternalEnabled(board);
}

int TOLV_ADFPGA_isRefLocked(DigitizerBoard* board)
{
    return generation2(board) ? TOLV_ADFPGA_2_isRefLocked(board) : TOLV_ADFPGA_1_isRefLocked(board);
}

int TOLV_ADFPGA_1_setRefInternal10M(DigitizerBoard* board)
{
    if (board->version == 0)
        return kErrMissing;
    printd("TOLV_ADFPGA_1_setRefInternal10M\n");
    // The flag is what the isRefExternalEnabled queries return; they do not read the hardware. It
    // must change together with the control bit.
    board->refExternalEnabled = 0;
    SRI_clearBit(&board->sri, TOLV_ADFPGA_SRI_REF_EXTERNAL);
    return 0;
}

int TOLV_ADFPGA_1_setRefExternal10M(DigitizerBoard* board)
{
    if (board->version == 0)
        return kErrMissing;
    printd("TOLV_ADFPGA_1_setRefExternal10M\n");
    board->refExternalEnabled = 1;
    SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_REF_EXTERNAL);
    return 0;
}

int TOLV_ADFPGA_2_setRefInternal10M(DigitizerBoard* board)
{
    printd("TOLV_ADFPGA_2_setRefInternal10M\n");
    board->refExternalEnabled = 0;
    SRI_clearBit(&board->sri, TOLV_ADFPGA_SRI_REF_EXTERNAL);
    return TOLV_ADFPGA_2_setRefDivider(board, 1);
}

int TOLV_ADFPGA_2_setRefExternal10M(DigitizerBoard* board)
{
    printd("TOLV_ADFPGA_2_setRefExternal10M\n");
    board->refExternalEnabled = 1;
    SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_REF_EXTERNAL);
    return TOLV_ADFPGA_2_setRefDivider(board, 1);
}

int TOLV_ADFPGA_2_setRefExternal100M(DigitizerBoard* board)
{
    printd("TOLV_ADFPGA_2_setRefExternal100M\n");
    board->refExternalEnabled = 1;
    SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_REF_EXTERNAL);
    // Dividing 100 MHz by 10 gives the same 10 MHz that the other two settings pass on with a
    // divider of 1.
    return TOLV_ADFPGA_2_setRefDivider(board, 10);
}

int TOLV_ADFPGA_2_setRefDivider(DigitizerBoard* board, uint32_t R)
{
    printd("TOLV_ADFPGA_2_setRefDivider: set R div: %d\n", int(R));
    // The write bit must be low during the transfer and high again afterwards. The function does
    // not wait for a new lock; a caller that needs one has to poll the lock query.
    SRI_clearBit(&board->sri, TOLV_ADFPGA_SRI_LTC6950_WRITE);
    LTC6950_set_R_div(&board->ltc6950, R);
    SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_LTC6950_WRITE);
    return 0;
}

int TOLV_ADFPGA_1_isRefExternalEnabled(DigitizerBoard* board)
{
    return board->refExternalEnabled;
}

int TOLV_ADFPGA_2_isRefExternalEnabled(DigitizerBoard* board)
{
    return board->refExternalEnabled;
}

int TOLV_ADFPGA_1_isRefLocked(DigitizerBoard* board)
{
    return (lockStatus(board, "TOLV_ADFPGA_1_isRefExternalLocked") & TOLV_ADFPGA_SRO_LOCKED) ? 1 : 0;
}

int TOLV_ADFPGA_2_isRefLocked(DigitizerBoard* board)
{
    uint32_t s = lockStatus(board, "TOLV_ADFPGA_2_isRefExternalLocked");
    // Needs the lock bit and no reference fault: 0x08 gives 1, while 0x0C gives 0. Generation 1
    // looks at the lock bit alone and would report 1 for both.
    return (s & TOLV_ADFPGA_SRO_LOCKED) && !(s & TOLV_ADFPGA_SRO_REF_FAULT) ? 1 : 0;
}

// ---------------------------------------------------------------- ADCs

void ADFPGA_2_select_ADC(DigitizerBoard* board, const Ad9467Chip* adc)
{
    // Compares addresses, so adc must point at the chip inside this very record; a copy of it
    // would select nothing. The chip's own bit goes low to select it, and bit 0 is set for A and
    // cleared for B.
    if (adc == &board->ad9467A) {
        SRI_clearBit(&board->sri, TOLV_ADFPGA_SRI_ADC_A);
        SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_ADC_SELECT);
    } else if (adc == &board->ad9467B) {
        SRI_clearBit(&board->sri, TOLV_ADFPGA_SRI_ADC_B);
        SRI_clearBit(&board->sri, TOLV_ADFPGA_SRI_ADC_SELECT);
    }
}

void ADFPGA_2_deselect_ADCs(DigitizerBoard* board)
{
    // Raises both select bits and leaves bit 0 as the last selection set it.
    SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_ADC_A);
    SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_ADC_B);
}

namespace {
// Generation 2: A, then B when A succeeded, each selected; both deselected.
int setAdcMode(DigitizerBoard* board, int (*gen1)(Ad9467Chip*), int (*gen2)(Ad9467Chip*))
{
    if (!generation2(board))
        return gen1(&board->ad9268);
    ADFPGA_2_select_ADC(board, &board->ad9467A);
    // If A fails, B is not written and keeps its former mode, so after an error the two channels
    // may deliver different number formats.
    int rc = gen2(&board->ad9467A);
    if (rc == 0) {
        ADFPGA_2_select_ADC(board, &board->ad9467B);
        rc = gen2(&board->ad9467B);
    }
    ADFPGA_2_deselect_ADCs(board);
    return rc;
}
}  // namespace

int TOLV_ADFPGA_ADC_setOutputMode2Complement(DigitizerBoard* board)
{
    return setAdcMode(board, AD9268_setOutputMode2Complement, AD9467_setOutputMode2Complement);
}

int TOLV_ADFPGA_ADC_setOutputModeOffsetBinary(DigitizerBoard* board)
{
    return setAdcMode(board, AD9268_setOutputModeOffsetBinary, AD9467_setOutputModeOffsetBinary);
}

// ---------------------------------------------------------------- flash

int TOLV_ADFPGA_enableFlashLink(DigitizerBoard* board)
{
    // flashSelectB reverses the meaning of the link bit: with 0 a set bit gives the flash to the
    // CPU, otherwise a cleared one does. It must not change between enable and disable, or the
    // disable would repeat the enabling level and leave the flash with the CPU.
    if (board->flashSelectB == 0)
        SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_FLASH_LINK);
    else
        SRI_clearBit(&board->sri, TOLV_ADFPGA_SRI_FLASH_LINK);
    return 0;
}

int TOLV_ADFPGA_disableFlashLink(DigitizerBoard* board)
{
    if (board->flashSelectB == 0)
        SRI_clearBit(&board->sri, TOLV_ADFPGA_SRI_FLASH_LINK);
    else
        SRI_setBit(&board->sri, TOLV_ADFPGA_SRI_FLASH_LINK);
    return 0;
}

int TOLV_ADFPGA_updateFpgaConfig(DigitizerBoard* board, const char* fpgaImage, const char* softcoreImage)
{
    return generation2(board) ? TOLV_ADFPGA_2_updateFpgaConfig(board, fpgaImage, softcoreImage)
                              : TOLV_ADFPGA_1_updateFpgaConfig(board, fpgaImage, softcoreImage);
}

int TOLV_ADFPGA_1_updateFpgaConfig(DigitizerBoard* board, const char* fpgaImage, const char* softcoreImage)
{
    return updateFlash(board, kGen1Flash, fpgaImage, softcoreImage);
}

int TOLV_ADFPGA_2_updateFpgaConfig(DigitizerBoard* board, const char* fpgaImage, const char* softcoreImage)
{
    return updateFlash(board, kGen2Flash, fpgaImage, softcoreImage);
}

int TOLV_ADFPGA_checkFpgaConfig(DigitizerBoard* board, const char* fpgaImage, const char* softcoreImage)
{
    return generation2(board) ? TOLV_ADFPGA_2_checkFpgaConfig(board, fpgaImage, softcoreImage)
                              : TOLV_ADFPGA_1_checkFpgaConfig(board, fpgaImage, softcoreImage);
}

int TOLV_ADFPGA_1_checkFpgaConfig(DigitizerBoard* board, const char* fpgaImage, const char* softcoreImage)
{
    return checkFlash(board, kGen1Flash, fpgaImage, softcoreImage);
}

int TOLV_ADFPGA_2_checkFpgaConfig(DigitizerBoard* board, const char* fpgaImage, const char* softcoreImage)
{
    return checkFlash(board, kGen2Flash, fpgaImage, softcoreImage);
}

int TOLV_ADFPGA_error(DigitizerBoard*, int code, const char* text)
{
    // The board is not used; the code and text go straight to the program-wide handler.
    return globalErrorHandler(code, text);
}

void TOLV_ADFPGA_free(DigitizerBoard* board)
{
    zrmemFree(board->tdBufA);
    zrmemFree(board->tdBufB);
    for (void* buffer : board->fdStageBuffer)
        zrmemFree(buffer);
}
