/*
 * Drives an FPGA and the SPI chips behind it with short command frames. Path 0 appends frames to a
 * double buffer that a consumer thread streams to the link; the immediate path hands each frame to
 * the link at once. FS_FPGA_init must run first: it sets fs_fpga_ptr, fills the function tables,
 * starts the consumer and tests both paths, and a failed test bars further sending. Register reads
 * wait for the handed-over stream to be played, so they see its effects. The pathLock keeps
 * multi-frame sequences together, while fsBase holds the current channel and the state of each
 * channel.
 */
#include "hw/source/fs_fpga.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "hw/source/fs_fpga_if.h"
#include "platform/clock.h"
#include "platform/fs_link.h"

FsFpgaInstance fs_fpga_inst;
// Null until FS_FPGA_init. The calls that take no instance work on this pointer and fail while it
// is null.
FsFpgaInstance* fs_fpga_ptr = nullptr;

namespace {
constexpr int kFailed = -200;
constexpr int kTimeout = -365;
constexpr int kNoReceivePath = -241;
constexpr int kLongDataMax = 15;
constexpr int kChunkMax = 16;
constexpr int kRamChunk = 15;
// A RAM write after the first chunk of one call appends.
constexpr int kRamAppend = 3;

// The stream's storage, outside the record.
uint8_t streamStorage[2][FS_FPGA_STREAM_BYTES];
// Atomic because the stopping thread sets it while the consumer reads it. The consumer itself
// never looks at consumerRunning.
std::atomic<bool> consumerStop{false};
bool consumerRunning = false;

// Reader and writer share these plain fields without a lock. The sequentially consistent load and
// store also order the buffer bytes: whoever sees a new pending count sees the bytes copied before
// it was stored.
uint32_t load(const uint32_t& value)
{
    return std::atomic_ref<const uint32_t>(value).load();
}

void store(uint32_t& value, uint32_t v)
{
    std::atomic_ref<uint32_t>(value).store(v);
}

// ---- the link

// Whether anything may be sent: a link, and a self-test that has not
// failed.
bool canSend(const FsFpgaInstance* instance)
{
    return instance && instance->usable && fs_link_attached();
}

int deliverFrame(const uint8_t* bytes, size_t n)
{
    return fs_link_frame(bytes, n) == 0 ? 0 : kFailed;
}

// Opens room (open bytes, as the caller's composition asks), copies the
// frame bytes and closes with their count.
int appendStream(FsFpgaInstance* instance, uint32_t open, const uint8_t* bytes, uint32_t n)
{
    uint8_t* at = nullptr;
    // When room is short this hands the filled half to the reader and waits, up to
    // DOUBLE_BUFFER_OPEN_WAIT_US. On failure the buffer is left closed with nothing of this frame
    // in it.
    if (DOUBLE_BUFFER_openWrite_blocking(&instance->stream, open, &at) != 0)
        return kFailed;
    if (n)
        memcpy(at, bytes, n);
    DOUBLE_BUFFER_closeWrite(&instance->stream, n);
    return 0;
}

// Waits for the reader's next freed buffer until the deadline (platform
// clock): true when one was freed. In steps of at most 100 ms, so that on
// the fake clock, where a step that sees no signal within its grace moves
// the clock on, a busy reader still has ten graces to answer.
constexpr int64_t kReadDoneStepNs = 100'000'000;

bool awaitReadDone(DoubleBuffer* db, int64_t deadline)
{
    for (;;) {
        int64_t left = deadline - platform_clock_ns();
        if (left <= 0)
            return false;
        int64_t step = left < kReadDoneStepNs ? left : kReadDoneStepNs;
        // Nanoseconds become microseconds, and the added 1 keeps a short rest from turning into a
        // wait of zero: 500 ns left gives 1 us, a full step gives 100001 us.
        if (zr_event_waitTimed(&db->readDone, uint64_t(step) / 1000 + 1) == 0)
            return true;
    }
}

// Waits (bounded) until the consumer has played what was handed over.
void awaitStreamPlayed(FsFpgaInstance* instance)
{
    DoubleBuffer* db = &instance->stream;
    // Without a consumer nothing would ever empty the buffer, and the wait would just run to its
    // deadline.
    if (!consumerRunning)
        return;
    int64_t deadline = platform_clock_ns() + int64_t(DOUBLE_BUFFER_OPEN_WAIT_US) * 1000;
    bool took = false;
    // Counts only halves already handed over. Bytes gathered under flip mode 1 and not yet flipped
    // are not waited for.
    while (DOUBLE_BUFFER_pendingForRead(db) != 0) {
        if (!awaitReadDone(db, deadline))
            break;
        took = true;
    }
    // A writer waiting for room must not lose the signal this wait took.
    if (took)
        zr_event_signal(&db->readDone);
}

// A register read over the link: 0 with the value, or the link's failure.
int linkRead(FsFpgaInstance* instance, int condition, int reg, int length, uint64_t* value)
{
    if (!instance || !fs_link_attached())
        return kTimeout;
    // Register writes may still sit in the stream. Reading before they are played would return the
    // state from before them.
    awaitStreamPlayed(instance);
    *value = 0;
    return fs_link_readRegister(condition, reg, length, value) == 0 ? 0 : kTimeout;
}

// Stores the low bytes first and touches only length bytes of out, limited to 0..8. Value 0x1234
// with length 2 stores 0x34, then 0x12.
void storeValue(uint64_t value, int length, void* out)
{
    int n = length < 0 ? 0 : (length > 8 ? 8 : length);
    auto* bytes = static_cast<uint8_t*>(out);
    for (int i = 0; i < n; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

void printLockAlwaysError(int condition, int reg)
{
    printf("FS_FPGA_readRegister_lockAlways() error: retval %d, cond %d, R5->SPR %d, regAddr %d\n", kNoReceivePath,
           condition, 0, reg);
}

// ---- address words of the chips behind the bridge

uint32_t busOf(uint32_t address)
{
    // An address word packs the frame fields: the low byte goes out as it is, bits 9-10 are the
    // bus, bits 15-17 the mode and bits 18-20 the clock code. The word 0x144CF6 used in
    // FS_FPGA_init gives low byte 0xF6, bus 2, mode bits 0 and clock code 5.
    return (address >> 9) & 3;
}

uint32_t clockOf(uint32_t address)
{
    return (address >> 18) & 7;
}

// The bits change their order on the way: 16 goes to bit 7, 15 to bit 6 and 17 to bit 5, so one
// shift can't replace this. Bits 0-4 stay free for the clock code and the read or write mark.
uint8_t modeBits(uint32_t address)
{
    return uint8_t(((address >> 16) & 1) << 7 | ((address >> 15) & 1) << 6 | ((address >> 17) & 1) << 5);
}

// Bit 5 of a frame's first byte marks the immediate path: 0x80 becomes 0xA0, 0x90 becomes 0xB0.
uint8_t pathBit(int path)
{
    return uint8_t((path & 1) << 5);
}

FsFpgaChannelState& currentChannelState()
{
    int c = FS_FPGA_getChannel();
    return fsBase.perChannel[c & 3];
}

// Holds pathLock for a scope, so each early return releases it. The mutex has default attributes
// and must not be taken twice by one thread; code that already holds it calls the lockAlways
// functions, which do not lock. Copying is barred because a copy would unlock a second time.
struct PathLock {
    explicit PathLock(FsFpgaInstance* instance) : lock(&instance->pathLock) { pthread_mutex_lock(lock); }
    ~PathLock() { pthread_mutex_unlock(lock); }
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;
    pthread_mutex_t* lock;
};

void* consumerBody(void* argument)
{
    FS_FPGA_txHandler(static_cast<FsFpgaInstance*>(argument));
    return nullptr;
}

// ---- device operations of the FS log
int deviceIsFsLogEnabled(DeviceRecord*)
{
    return FS_FPGA_isFsLogEnabled();
}

int deviceDisableFsLog(DeviceRecord*)
{
    return FS_FPGA_disableFsLog();
}

int deviceEnableFsLog(DeviceRecord*)
{
    return FS_FPGA_enableFsLog();
}
}  // namespace

// ---------------------------------------------------------------- double buffer

void DOUBLE_BUFFER_init(DoubleBuffer* db, uint32_t capacity, uint8_t* base0, uint8_t* base1)
{
    db->buffer[0] = DoubleBufferHalf{base0, capacity, 0, 0};
    db->buffer[1] = DoubleBufferHalf{base1, capacity, 0, 0};
    // Both indices only count upwards, and their lowest bit picks the half. Flip mode 0 hands over
    // the written half at every close.
    db->readIndex = 0;
    db->writeIndex = 0;
    db->flipMode = 0;
    db->openForWrite = 0;
    zr_event_init(&db->readDone);
    zr_event_init(&db->flipped);
}

// Gives the room left in the writer's half, or 0 while the reader still owns that half. The
// pointer is set in either case, so a caller must check the room before it writes. Each open is
// paired with DOUBLE_BUFFER_closeWrite.
uint32_t DOUBLE_BUFFER_openWrite(DoubleBuffer* db, uint8_t** out)
{
    if (db->openForWrite)
        printd("DOUBLE_BUFFER_openWrite() warning: nested open write or concurrent access\n");
    DoubleBufferHalf& w = db->buffer[load(db->writeIndex) & 1];
    *out = w.base + w.written;
    db->openForWrite = 1;
    return load(w.pending) == 0 ? w.capacity - w.written : 0;
}

void DOUBLE_BUFFER_closeWrite(DoubleBuffer* db, uint32_t length)
{
    if (!db->openForWrite)
        printd("DOUBLE_BUFFER_closeWrite() warning: nested close write or concurrent access\n");
    DoubleBufferHalf& w = db->buffer[load(db->writeIndex) & 1];
    // A length beyond the room is refused as a whole: written stays as it was, so the next open
    // offers the same place again. The subtraction can't wrap, because written never passes
    // capacity.
    if (length > w.capacity - w.written) {
        db->openForWrite = 0;
        printd("DOUBLE_BUFFER_closeWrite() warning: too many bytes written\n");
        return;
    }
    w.written += length;
    db->openForWrite = 0;
    if (db->flipMode == 0)
        DOUBLE_BUFFER_flip(db);
}

int DOUBLE_BUFFER_openWrite_blocking(DoubleBuffer* db, uint32_t minimum, uint8_t** out)
{
    // More than one buffer holds can never be offered.
    if (minimum > db->buffer[0].capacity)
        return kFailed;
    if (DOUBLE_BUFFER_openWrite(db, out) >= minimum)
        return 0;
    int64_t deadline = platform_clock_ns() + int64_t(DOUBLE_BUFFER_OPEN_WAIT_US) * 1000;
    for (;;) {
        // Closed first, since a flip of an open buffer warns. The flip then sends a partly filled
        // half on its way: with 10 bytes left and 18 wanted, the writer moves to the other half,
        // which offers its full capacity once the reader has freed it.
        DOUBLE_BUFFER_closeWrite(db, 0);
        DOUBLE_BUFFER_flip(db);
        if (DOUBLE_BUFFER_openWrite(db, out) >= minimum)
            return 0;
        if (!awaitReadDone(db, deadline)) {
            // One last look: the reader may have freed a buffer as the time ran out.
            DOUBLE_BUFFER_closeWrite(db, 0);
            if (DOUBLE_BUFFER_openWrite(db, out) >= minimum)
                return 0;
            DOUBLE_BUFFER_closeWrite(db, 0);
            return kFailed;
        }
    }
}

namespace {
bool flipQuietly(DoubleBuffer* db)
{
    if (db->openForWrite)
        printd("DOUBLE_BUFFER_flip() warning: buffer is currently open for writing\n");
    uint32_t index = load(db->writeIndex);
    DoubleBufferHalf& w = db->buffer[index & 1];
    // An empty half is not handed over, for the reader takes a pending count of 0 as nothing to
    // read.
    if (w.written == 0)
        return false;
    uint32_t n = w.written;
    w.written = 0;
    // This store is the hand-over: from here the half belongs to the reader until its pending
    // count is 0 again. Advancing the index then turns the writer to the other half.
    store(w.pending, n);
    store(db->writeIndex, index + 1);
    return true;
}

bool closeReadQuietly(DoubleBuffer* db)
{
    uint32_t index = load(db->readIndex);
    DoubleBufferHalf& r = db->buffer[index & 1];
    if (load(r.pending) == 0)
        return false;
    store(db->readIndex, index + 1);
    // Clearing pending comes last because it gives the half back to the writer. By then the
    // reader's index already points to the other half.
    store(r.pending, 0);
    return true;
}
}  // namespace

// Signals only when bytes were handed over, so a flip of an empty half wakes nobody.
void DOUBLE_BUFFER_flip(DoubleBuffer* db)
{
    if (flipQuietly(db))
        zr_event_signal(&db->flipped);
}

// Same hand-over without the signal: a consumer asleep on the flipped event is not woken by it.
void DOUBLE_BUFFER_flipSilentlyRt(DoubleBuffer* db)
{
    flipQuietly(db);
}

void DOUBLE_BUFFER_setFlipMode(DoubleBuffer* db, int32_t mode)
{
    db->flipMode = mode;
    // Returning to mode 0 hands over at once what was gathered under the other mode; otherwise it
    // would stay until the next close.
    if (mode == 0)
        DOUBLE_BUFFER_flip(db);
}

// Gives the byte count of the reader's half, 0 when none is handed over. The half stays the
// reader's, and its bytes stay unchanged, until DOUBLE_BUFFER_closeRead.
uint32_t DOUBLE_BUFFER_openRead(DoubleBuffer* db, uint8_t** out)
{
    DoubleBufferHalf& r = db->buffer[load(db->readIndex) & 1];
    *out = r.base;
    return load(r.pending);
}

void DOUBLE_BUFFER_closeRead(DoubleBuffer* db)
{
    if (closeReadQuietly(db))
        zr_event_signal(&db->readDone);
}

void DOUBLE_BUFFER_closeReadSilentlyRt(DoubleBuffer* db)
{
    closeReadQuietly(db);
}

uint32_t DOUBLE_BUFFER_pendingForRead(DoubleBuffer* db)
{
    return load(db->buffer[0].pending) + load(db->buffer[1].pending);
}

// Named for the side that causes the event: this one waits for the writer's flip and is for
// readers, while DOUBLE_BUFFER_waitReadEvent waits for a freed half and is for writers.
int DOUBLE_BUFFER_waitWriteEvent(DoubleBuffer* db)
{
    zr_event_wait(&db->flipped);
    return 0;
}

int DOUBLE_BUFFER_waitReadEvent(DoubleBuffer* db)
{
    zr_event_wait(&db->readDone);
    return 0;
}

void DOUBLE_BUFFER_printInfo(DoubleBuffer* db)
{
    printf("DOUBLE_BUFFER_printInfo(): writeBuffer %d, readBuffer %d, usage[0] %d, usage[1] %d\n",
           int(load(db->writeIndex)), int(load(db->readIndex)), int(load(db->buffer[0].pending)),
           int(load(db->buffer[1].pending)));
}

// For use once the reader thread has ended, as stopConsumer does after its join, because the
// indices and events are reset under its feet otherwise.
void DOUBLE_BUFFER_release(DoubleBuffer* db)
{
    store(db->writeIndex, 0);
    store(db->readIndex, 0);
    store(db->buffer[0].pending, 0);
    store(db->buffer[1].pending, 0);
    zr_event_release(&db->readDone);
    zr_event_release(&db->flipped);
}

namespace {
FsFpgaInstance* consumerInstance = nullptr;

void stopConsumer(void)
{
    if (!consumerRunning)
        return;
    // The flag is set before the signal, so the woken consumer finds it. It still plays what is
    // pending before it ends, and only after the join may the buffer be released.
    consumerStop = true;
    zr_event_signal(&consumerInstance->stream.flipped);
    pthread_join(consumerInstance->txThread, nullptr);
    consumerRunning = false;
    DOUBLE_BUFFER_release(&consumerInstance->stream);
}
}  // namespace

// ---------------------------------------------------------------- start-up

void FS_ZRCONT_registerFsFpgaFunctions(void)
{
    fsBase.enabled = 1;
    // The tables are filled by position, so the entries must keep the order of the fields in
    // FsFpgaFunctions and FsFpgaChipOps.
    fsFunc = FsFpgaFunctions{
        FS_ZRCONT_IF_sendRaw,
        FS_ZRCONT_IF_longCommand,
        FS_ZRCONT_IF_modifyRam,
        FS_FPGA_IF_readRegister,
        FS_ZRCONT_getChannel,
        FS_ZRCONT_selectChannel,
        FS_ZRCONT_lockChannelForThread,
        FS_ZRCONT_unlockChannelForThread,
        FS_ZRCONT_longSpiModuleCommand_spiOpened,
        FS_ZRCONT_longSpiModuleCommand_spiClosed,
        FS_ZRCONT_printInfo,
    };
    fsChipOps = FsFpgaChipOps{
        FS_FPGA_SPI_selectChip,
        FS_FPGA_SPI_deselectChip,
        FS_FPGA_SPI_send,
        FS_FPGA_SPI_sendModulatorData,
        FS_FPGA_SPI_updatePhaseMemoryOffset,
        FS_FPGA_SPI_updatePhaseMemoryCorrection,
        FS_FPGA_IF_unimod_update,
        FS_FPGA_IF_armSysref,
        FS_FPGA_IF_setPhmemfactor,
    };
    static const OpBinding log[] = {
        OP_BIND(Device_isFsLogEnabled, deviceIsFsLogEnabled),
        OP_BIND(Device_disableFsLog, deviceDisableFsLog),
        OP_BIND(Device_enableFsLog, deviceEnableFsLog),
    };
    op_bindAll(log);
}

int FS_FPGA_reset(FsFpgaInstance* instance)
{
    SRI_setBit(&instance->shiftRegister, FS_FPGA_SR_HOLD);
    zrstuff_delay_us(10'000);
    SRI_clearBit(&instance->shiftRegister, FS_FPGA_SR_HOLD);
    zrstuff_delay_us(1'000'000);
    printf("FS_FPGA_reset(): FS_FPGA_restartRx()\n");
    printf("FS_FPGA_reset(): done\n");
    return 0;
}

int FS_FPGA_init(FsFpgaInstance* instance)
{
    if (fs_fpga_ptr) {
        printd("FS_FPGA_init(): already initialized, nothing to do\n");
        return 0;
    }
    printf("FS_FPGA_init()\n");
    // A start after the pointer was cleared by hand: the old consumer
    // must not run on the instance cleared here.
    stopConsumer();
    *instance = FsFpgaInstance{};
    fsBase.busConfiguration = 0;
    instance->usable = 1;
    pthread_mutex_init(&instance->pathLock, nullptr);
    pthread_mutex_init(&instance->spareLock, nullptr);
    pthread_mutex_init(&instance->channelLock, nullptr);
    // The pointer and the tables come before the self-test, since FS_FPGA_longSpiRead and the
    // channel calls used there fail without them.
    fs_fpga_ptr = instance;
    FS_ZRCONT_registerFsFpgaFunctions();

    const uint8_t zero = 0;
    SRI_init(&instance->shiftRegister, FS_FPGA_SLAVE_SHIFT_REGISTER, &zero, 1);
    FS_FPGA_reset(instance);
    W25Q_init(&instance->flash, FS_FPGA_SLAVE_FLASH, FS_FPGA_SLAVE_FLASH, 1);
    // The buffer and its events must be ready, and the stop flag cleared, before the thread
    // starts: it opens the buffer at once and would end straight away on an old stop flag.
    DOUBLE_BUFFER_init(&instance->stream, FS_FPGA_STREAM_BYTES, streamStorage[0], streamStorage[1]);
    consumerStop = false;
    consumerRunning = zrstuffPthreadCreate(&instance->txThread, consumerBody, instance, 0x4000) == 0;
    consumerInstance = instance;

    printf("    Test IMM path - Read status register\n");
    uint32_t status = 0;
    if (FS_ZRCONT_readRegister(instance, 0, 5, 4, &status) != 0) {
        printf("        failed, shut down FPGA\n");
        // From here canSend refuses, so later commands fail without reaching the link.
        instance->usable = 0;
        return kFailed;
    }
    printf("        0x%08X\n", status);
    printf("        TRGI %d, PULI %d, RLD1 %d, RLD0 %d\n", int((status >> 22) & 1), int((status >> 21) & 1),
           int((status >> 20) & 1), int((status >> 19) & 1));
    printf("    Test IMM path - Read XADC register\n");
    uint32_t xadc = 0;
    FS_ZRCONT_readRegister(instance, 0, 3, 4, &xadc);
    printf("        0x%08X\n", xadc);
    printf("        ADC %d\n", int((xadc >> 12) & 0xFFF));
    // The low 12 bits are the temperature code: 2424 gives 2424 * 503.975 / 4096 - 273.15, about
    // 25.1 degrees.
    printf("        temp %f\n", double(xadc & 0xFFF) * 503.975 / 4096 - 273.15);

    constexpr uint32_t kTc77 = 0x144CF6;
    for (int channel = 0; channel < FS_FPGA_CHANNELS; ++channel) {
        printf("    Test BUF path - channel % d\n", channel);
        FS_FPGA_selectChannel(channel);
        uint8_t bytes[4] = {};
        int rc = FS_FPGA_longSpiRead(0, kTc77, 2, nullptr, bytes);
        // The low byte comes first. The TC77 puts its 13 bits at the top of the word, so the three
        // low bits are masked off and 128 counts make one degree: 0x0C87 becomes 0x0C80, 3200 /
        // 128 = 25 degrees.
        int data = int(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8);
        printf("        2 bytes SPI read at address %u returned: error %d, data %d (TC77: %f degC)\n", kTc77, rc, data,
               double(data & 0xFFF8) / 128);
        if (rc != 0) {
            printf("FS_FPGA_init(): channel %d buffered path test failed, exiting\n", channel);
            instance->usable = 0;
        }
    }

    FS_FPGA_setRegisterBits(1, 7, 0x1000000);
    for (int channel = 0; channel < FS_FPGA_CHANNELS; ++channel) {
        // The buffered path accepts only the 16 registers of the current channel, from 16 *
        // (channel + 1). Register 16 * channel + 18 is the third of them, so the select has to
        // come before the clear.
        FS_FPGA_selectChannel(channel);
        // After a channel select: the select steers only the stream.
        FS_FPGA_clearRegisterBits(0, 16 * channel + 18, 0xFFFF);
        FS_FPGA_IF_markOutputValid(0.0);
    }
    FS_FPGA_selectChannel(0);
    if (device_config_usesFS_ARM_CONT_2CorNewer())
        FS_FPGA_writeRegisterBitfield(1, 6, 2, 1, 1);
    return instance->usable ? 0 : kFailed;
}

int FS_FPGA_txHandler(FsFpgaInstance* instance)
{
    DoubleBuffer* db = &instance->stream;
    for (;;) {
        uint8_t* bytes = nullptr;
        uint32_t n = DOUBLE_BUFFER_openRead(db, &bytes);
        if (n) {
            fs_link_stream(bytes, n);
            // Closed only after the link call returns, so the writer can't overwrite bytes that
            // are still being sent.
            DOUBLE_BUFFER_closeRead(db);
            continue;
        }
        // Looked at only when nothing is pending, so a stop does not cut off data already handed
        // over.
        if (consumerStop.load())
            return 0;
        zr_event_wait(&db->flipped);
    }
}

int FS_FPGA_condEvenHandler(void)
{
    return 0;
}


void FS_FPGA_resetForTests(void)
{
    // The consumer works on the instance's buffer and events, so it must have ended before the
    // record is overwritten below.
    stopConsumer();
    fs_fpga_ptr = nullptr;
    fsBase = FsFpgaBase{};
    fsFunc = FsFpgaFunctions{};
    fsChipOps = FsFpgaChipOps{};
    fs_fpga_inst = FsFpgaInstance{};
    fsFpgaLog_callback = nullptr;
}

// ---------------------------------------------------------------- clocks, XADC, flush

int FS_FPGA_setClkExt(FsFpgaInstance* instance)
{
    printf("FS_FPGA_setClkExt(): enable external clock driver, switch to external clock\n");
    // The external driver is on before the FPGA switches to it. FS_FPGA_setClkInt goes the other
    // way round, so the FPGA does not run from a clock whose driver is already off.
    SRI_setBit(&instance->shiftRegister, FS_FPGA_SR_EXT_CLOCK);
    return FS_ZRCONT_writeRegisterBitfield(instance, 1, 5, 18, 18, 1);
}

int FS_FPGA_setClkInt(FsFpgaInstance* instance)
{
    printf("FS_FPGA_setClkInt(): switch to internal clock, disable external clock driver\n");
    int rc = FS_ZRCONT_writeRegisterBitfield(instance, 1, 5, 18, 18, 0);
    SRI_clearBit(&instance->shiftRegister, FS_FPGA_SR_EXT_CLOCK);
    return rc;
}

// A null instance gives 0 here and in FS_FPGA_isClkInt too, so 0 from one does not imply 1 from
// the other.
int FS_FPGA_isClkExt(const FsFpgaInstance* instance)
{
    return instance && SRI_getBit(&instance->shiftRegister, FS_FPGA_SR_EXT_CLOCK) ? 1 : 0;
}

int FS_FPGA_isClkInt(const FsFpgaInstance* instance)
{
    return instance && !SRI_getBit(&instance->shiftRegister, FS_FPGA_SR_EXT_CLOCK) ? 1 : 0;
}

int FS_FPGA_setBusConfiguration(FsFpgaInstance* instance, int configuration)
{
    // Anything but 1 or 2 is stored and sent as 0, which also keeps the value within the two-bit
    // field at bits 2-3.
    fsBase.busConfiguration = configuration == 1 || configuration == 2 ? configuration : 0;
    return FS_ZRCONT_writeRegisterBitfield(instance, 1, 5, 3, 2, uint32_t(fsBase.busConfiguration));
}

// Either output may be null, and neither is touched when the read fails. The temperature code sits
// in bits 0-11 and the ADC value in bits 12-23.
int FS_FPGA_getXadc(FsFpgaInstance* instance, float* temperature, int* adc)
{
    uint32_t value = 0;
    int rc = FS_ZRCONT_readRegister(instance, 0, 3, 4, &value);
    if (rc == 0) {
        if (temperature)
            *temperature = float(double(value & 0xFFF) * 503.975 / 4096 - 273.15);
        if (adc)
            *adc = int((value & 0xFFF000) >> 12);
    }
    return rc;
}

// While this is set, chip selects and SPI transfers asked for on path 0 go out on the immediate
// path instead.
int FS_FPGA_enableForceFastImmPath(FsFpgaInstance* instance)
{
    instance->forceFastImmediatePath = 1;
    return 0;
}

int FS_FPGA_disableForceFastImmPath(FsFpgaInstance* instance)
{
    instance->forceFastImmediatePath = 0;
    return 0;
}

int FS_FPGA_setFlushModeNever(void)
{
    if (!fs_fpga_ptr)
        return kFailed;
    // In mode 1 a close no longer hands data over. It gathers until FS_FPGA_setFlushModeAlways, or
    // until a write finds too little room and flips the half itself.
    DOUBLE_BUFFER_setFlipMode(&fs_fpga_ptr->stream, 1);
    return 0;
}

int FS_FPGA_setFlushModeAlways(void)
{
    if (!fs_fpga_ptr)
        return kFailed;
    DOUBLE_BUFFER_setFlipMode(&fs_fpga_ptr->stream, 0);
    return 0;
}

int FS_FPGA_flip(void)
{
    return kFailed;
}

int FS_FPGA_flush(void)
{
    return kFailed;
}

int FS_FPGA_sendImm(void)
{
    return kFailed;
}

// ---------------------------------------------------------------- transport

int FS_ZRCONT_sendRaw(FsFpgaInstance* instance, int path, int length, const uint8_t* bytes)
{
    // A negative length must be refused before the casts below, which would make it a huge
    // unsigned count.
    if (!canSend(instance) || length < 0)
        return kFailed;
    if (path == 0)
        return appendStream(instance, uint32_t(length), bytes, uint32_t(length));
    PathLock lock(instance);
    return deliverFrame(bytes, size_t(length));
}

// The forms with IF in their name work on fs_fpga_ptr and give -200 until
// FS_ZRCONT_registerFsFpgaFunctions has set enabled.
int FS_ZRCONT_IF_sendRaw(int path, int length, const uint8_t* bytes)
{
    return fsBase.enabled ? FS_ZRCONT_sendRaw(fs_fpga_ptr, path, length, bytes) : kFailed;
}

int FS_ZRCONT_longCommand_lockAlways(FsFpgaInstance* instance, int path, int op, int reg, int length,
                                     const uint8_t* data)
{
    // A frame carries at most 15 data bytes.
    if (length < 0 || length > kLongDataMax) {
        printd("FS_FPGA_longCommand() error: %d data bytes do not fit a frame\n", length);
        return kFailed;
    }
    // In the stream, operations 0 to 3 reach only the 16 registers of the current channel: 16-31
    // for channel 0, 32-47 for channel 1. Other registers need the immediate path.
    if (path == 0 && op <= 3) {
        int c = FS_FPGA_getChannel();
        if (reg < 16 * (c + 1) || reg > 16 * (c + 1) + 15) {
            printf("FS_FPGA_longCommand() error: register %d can not be reached from within buffered stream\n",
                   reg);
            return kFailed;
        }
    }
    if (!canSend(instance))
        return kFailed;
    uint8_t frame[3 + kLongDataMax];
    // Low nibble is the data length, 0x20 the immediate mark. The data is turned round, so
    // low-byte-first input leaves high byte first. Setting mask 0x1000000 in register 7 on path 1
    // gives F4 02 07 01 00 00 00.
    frame[0] = uint8_t(0xD0 | (path != 0 ? 0x20 : 0) | (length & 0x0F));
    frame[1] = uint8_t(op);
    frame[2] = uint8_t(reg);
    for (int i = 0; i < length; ++i)
        frame[3 + i] = data[length - 1 - i];
    if (path != 0)
        return deliverFrame(frame, size_t(length + 3));
    // Asks for 18 bytes, the longest possible frame (3 + 15), whatever the real length; the close
    // counts only the bytes used.
    return appendStream(instance, 18, frame, uint32_t(length + 3));
}

int FS_ZRCONT_longCommand(FsFpgaInstance* instance, int path, int op, int reg, int length, const uint8_t* data)
{
    // The lock lives in the instance, so null is tested first. A null instance goes on without the
    // lock and is refused by canSend.
    if (path == 1 && instance) {
        PathLock lock(instance);
        return FS_ZRCONT_longCommand_lockAlways(instance, path, op, reg, length, data);
    }
    return FS_ZRCONT_longCommand_lockAlways(instance, path, op, reg, length, data);
}

int FS_ZRCONT_IF_longCommand(int path, int op, int reg, int length, const uint8_t* data)
{
    return fsBase.enabled ? FS_ZRCONT_longCommand(fs_fpga_ptr, path, op, reg, length, data) : kFailed;
}

int FS_ZRCONT_writeRegister(FsFpgaInstance* instance, int path, int reg, int length, const uint8_t* data)
{
    return FS_ZRCONT_longCommand(instance, path, 0, reg, length, data);
}

namespace {
// Lays the mask out low byte first, the order in which longCommand expects its data. Operation 2
// sets the bits in the mask and 3 clears them; the other bits keep their value.
int maskCommand(FsFpgaInstance* instance, int path, int op, int reg, uint32_t mask)
{
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(mask >> (8 * i));
    return FS_ZRCONT_longCommand(instance, path, op, reg, 4, bytes);
}
}  // namespace

int FS_ZRCONT_setRegisterBits(FsFpgaInstance* instance, int path, int reg, uint32_t mask)
{
    return maskCommand(instance, path, 2, reg, mask);
}

int FS_ZRCONT_clearRegisterBits(FsFpgaInstance* instance, int path, int reg, uint32_t mask)
{
    return maskCommand(instance, path, 3, reg, mask);
}

int FS_ZRCONT_writeRegisterBitfield(FsFpgaInstance* instance, int path, int reg, uint32_t msb, uint32_t lsb,
                                    uint32_t value)
{
    FsBitfield field = FS_FPGA_bitfield(msb, lsb, value);
    // Clear, then set, as two commands: between them the field can be seen cleared. When the clear
    // fails the set is not sent.
    int rc = FS_ZRCONT_clearRegisterBits(instance, path, reg, field.clear);
    return rc != 0 ? rc : FS_ZRCONT_setRegisterBits(instance, path, reg, field.set);
}

// Holds pathLock for the whole read, so the caller must not hold it. On failure out is left
// untouched and the result is -365, whatever the link returned.
int FS_ZRCONT_readRegister(FsFpgaInstance* instance, int condition, int reg, int length, void* out)
{
    if (!instance)
        return kTimeout;
    PathLock lock(instance);
    uint64_t value = 0;
    if (linkRead(instance, condition, reg, length, &value) == 0) {
        storeValue(value, length, out);
        return 0;
    }
    if (condition != 0)
        printLockAlwaysError(condition, reg);
    printf("FS_ZRCONT_readRegister() error: err %d, cond %d, regAddr %d, length %d\n", kTimeout, condition, reg,
           length);
    return kTimeout;
}

int FS_FPGA_IF_readRegister(int condition, int reg, int length, void* out)
{
    return fsBase.enabled ? FS_ZRCONT_readRegister(fs_fpga_ptr, condition, reg, length, out) : kFailed;
}

// For callers that hold pathLock already, such as the SPI reads. The value pointer may be null
// when only success matters.
int FS_FPGA_readRegister_lockAlways(FsFpgaInstance* instance, int condition, int reg, uint32_t* value)
{
    uint64_t word = 0;
    if (linkRead(instance, condition, reg, 4, &word) == 0) {
        if (value)
            *value = uint32_t(word);
        return 0;
    }
    if (condition != 0)
        printLockAlwaysError(condition, reg);
    return kTimeout;
}

int FS_FPGA_receiveRegisterData_lockAlways(void)
{
    return kNoReceivePath;
}

int FS_FPGA_restartRx(void)
{
    return kNoReceivePath;
}

int FS_ZRCONT_modifyRam(FsFpgaInstance* instance, int ram, int mode, int length, const uint8_t* data)
{
    if (!canSend(instance) || length < 0)
        return kFailed;
    PathLock lock(instance);
    if (length == 0)
        return fs_link_writeRam(ram, mode, nullptr, 0) == 0 ? 0 : kFailed;
    // Only the first piece carries the caller's mode. 40 bytes go as 15 with that mode, then 15
    // and 10 with mode 3. The lock keeps other calls that take it from writing between the pieces.
    for (int at = 0; at < length; at += kRamChunk) {
        int n = length - at < kRamChunk ? length - at : kRamChunk;
        if (fs_link_writeRam(ram, at == 0 ? mode : kRamAppend, data + at, size_t(n)) != 0)
            return kFailed;
    }
    return 0;
}

int FS_ZRCONT_IF_modifyRam(int ram, int mode, int length, const uint8_t* data)
{
    return fsBase.enabled ? FS_ZRCONT_modifyRam(fs_fpga_ptr, ram, mode, length, data) : kFailed;
}

// ---------------------------------------------------------------- channels

int FS_ZRCONT_getChannel(void)
{
    return fsBase.enabled ? fsBase.channel : 0;
}

int FS_ZRCONT_selectChannel(int channel)
{
    FsFpgaInstance* instance = fs_fpga_ptr;
    if (!instance)
        return kFailed;
    pthread_mutex_lock(&instance->channelLock);
    // The flag does not record who set it, so while it is set every caller is refused, the locking
    // thread included.
    int rc = instance->channelLockedForThread ? kFailed : FS_FPGA_sendSelectChannel_notThreadSafe(channel);
    pthread_mutex_unlock(&instance->channelLock);
    return rc;
}

int FS_ZRCONT_lockChannelForThread(int channel)
{
    printd("FS_FPGA_lockChannelForThread()\n");
    FsFpgaInstance* instance = fs_fpga_ptr;
    if (!instance)
        return kFailed;
    pthread_mutex_lock(&instance->channelLock);
    // Select and flag change under one hold of channelLock, so no other select slips in between.
    // The flag is set whatever the select returns, so FS_ZRCONT_unlockChannelForThread is due in
    // either case.
    int rc = FS_FPGA_sendSelectChannel_notThreadSafe(channel);
    instance->channelLockedForThread = 1;
    pthread_mutex_unlock(&instance->channelLock);
    return rc;
}

int FS_ZRCONT_unlockChannelForThread(void)
{
    printd("FS_FPGA_unlockChannelForThread()\n");
    FsFpgaInstance* instance = fs_fpga_ptr;
    if (!instance)
        return kFailed;
    pthread_mutex_lock(&instance->channelLock);
    instance->channelLockedForThread = 0;
    pthread_mutex_unlock(&instance->channelLock);
    return 0;
}

void FS_ZRCONT_printInfo(void)
{
}

// Expects channelLock to be held by the caller. The current channel is not sent again, and a real
// change queues one stream frame: channel 2 gives D0 05 0A, which applies to the frames queued
// after it.
int FS_FPGA_sendSelectChannel_notThreadSafe(int channel)
{
    if (channel < 0 || channel >= FS_FPGA_CHANNELS) {
        printf("FS_FPGA_sendSelectChannel_notThreadSafe() error: channel %d is out of bounds\n", channel);
        return kFailed;
    }
    if (channel == fsBase.channel)
        return 0;
    if (!canSend(fs_fpga_ptr))
        return kFailed;
    fsBase.channel = channel;
    const uint8_t frame[3] = {0xD0, 0x05, uint8_t(8 + channel)};
    return appendStream(fs_fpga_ptr, 18, frame, 3);
}

// ---------------------------------------------------------------- SPI bridge

int FS_FPGA_SPI_selectChip(int path, uint32_t address)
{
    FsFpgaInstance* instance = fs_fpga_ptr;
    // Selecting the chip that is already selected sends nothing and succeeds.
    if (instance && instance->chipSelected && instance->selectedAddress == address)
        return 0;
    if (!fsBase.enabled || !instance)
        return kFailed;
    if (instance->forceFastImmediatePath)
        path = 1;
    if (path == 0 && currentChannelState().loopActive) {
        printd("FS_FPGA_selectChip() error: buffered stream path is busy (loop is active)\n");
        return kFailed;
    }
    if (!canSend(instance))
        return kFailed;
    // The fixed 0x16 is clock code 5 in bits 2-4 plus the write mark 2, so the clock code of the
    // address is not used here.
    const uint8_t frame[3] = {uint8_t(0x80 | pathBit(path) | busOf(address)), uint8_t(0x16 | modeBits(address)),
                              uint8_t(address)};
    int rc;
    {
        PathLock lock(instance);
        rc = path == 0 ? appendStream(instance, 12, frame, 3) : deliverFrame(frame, 3);
    }
    if (rc != 0)
        return rc;
    instance->selectedAddress = address;
    // Recorded only after the frame went out. While it is set, the SPI transfers leave out their
    // closing deselect, so several can follow one another under a single select.
    instance->chipSelected = 1;
    return 0;
}

int FS_FPGA_SPI_deselectChip(int path)
{
    FsFpgaInstance* instance = fs_fpga_ptr;
    if (!fsBase.enabled || !instance)
        return kFailed;
    int rc;
    if (instance->forceFastImmediatePath || path != 0) {
        if (!canSend(instance))
            return kFailed;
        // 0xA4 is the deselect 0x84 with the immediate mark 0x20.
        const uint8_t byte = (instance->forceFastImmediatePath || (path & 1)) ? 0xA4 : 0x84;
        PathLock lock(instance);
        rc = deliverFrame(&byte, 1);
    } else {
        if (currentChannelState().loopActive) {
            printd("FS_FPGA_deselectChip() error: buffered stream path is busy (loop is active)\n");
            return kFailed;
        }
        if (!canSend(instance))
            return kFailed;
        const uint8_t byte = 0x84;
        PathLock lock(instance);
        rc = appendStream(instance, 12, &byte, 1);
    }
    // After a failed send the chip still counts as selected, so the deselect can be tried again.
    if (rc == 0)
        instance->chipSelected = 0;
    return rc;
}

int FS_FPGA_SPI_send(int path, uint32_t address, int length, const uint8_t* data)
{
    if (!fsBase.enabled || (address & 0x100))
        return kFailed;
    return FS_FPGA_longSpiWrite(path, 0, address, length, data);
}

namespace {
// The frames of an SPI write or read, one after another as the immediate
// path sends them; the buffered path appends them as one write.
template <uint32_t Bytes>
struct FrameList {
    uint8_t bytes[Bytes];
    uint32_t size = 0;
    // Holds the offset just past each frame, so a frame runs from the previous entry to its own.
    // The frames lie without gaps, which lets the buffered path append them in one copy. Nothing
    // checks the bounds: the user must choose Bytes large enough.
    uint32_t ends[Bytes / 2];
    uint32_t frames = 0;

    void add(std::initializer_list<uint8_t> frame)
    {
        for (uint8_t b : frame)
            bytes[size++] = b;
        ends[frames++] = size;
    }
    // A chunk of n bytes of data taken from its end towards its start.
    void chunk(uint8_t first, const uint8_t* data, int from, int n)
    {
        bytes[size++] = first;
        for (int i = 0; i < n; ++i)
            bytes[size++] = data ? data[from - i] : 0;
        ends[frames++] = size;
    }
    // Sends frame by frame and stops at the first failure; the frames before it have already gone
    // out.
    int deliver() const
    {
        uint32_t start = 0;
        for (uint32_t f = 0; f < frames; ++f) {
            if (deliverFrame(bytes + start, ends[f] - start) != 0)
                return kFailed;
            start = ends[f];
        }
        return 0;
    }
};

// Room for the data and all frame bytes, with some to spare. 40 bytes make 3 for the address, 43
// for chunks of 16, 16 and 8 with their first bytes, and 1 for the deselect: 47 of the 60 asked
// for.
uint32_t spiOpenBytes(int length)
{
    return uint32_t(length + 4 * (length / 16) + 12);
}
}  // namespace

int FS_FPGA_longSpiWrite(int path, int receive, uint32_t address, int length, const uint8_t* data)
{
    FsFpgaInstance* instance = fs_fpga_ptr;
    if (!fsBase.enabled || !instance || length < 0)
        return kFailed;
    if (instance->forceFastImmediatePath)
        path = 1;
    if (path == 0 && currentChannelState().loopActive)
        return kFailed;
    // A transfer larger than one half could never be offered, so it is refused before anything is
    // built.
    if (path == 0 && spiOpenBytes(length) > FS_FPGA_STREAM_BYTES)
        return kFailed;
    if (!canSend(instance))
        return kFailed;
    // Kept off the stack: a write may fill a whole buffer.
    static FrameList<FS_FPGA_STREAM_BYTES + 64> list;
    // The list is static and shared by all callers, so it may be reset and filled only under the
    // lock.
    PathLock lock(instance);
    list.size = 0;
    list.frames = 0;
    uint8_t i = pathBit(path);
    if (path == 1)
        list.add({0xF0, 0x05, 0x10});
    list.add({uint8_t(0x80 | i | busOf(address)),
              uint8_t(modeBits(address) | clockOf(address) << 2 | (receive ? 1 : 2)), uint8_t(address)});
    // Data goes from its end to its start, up to 16 bytes a frame, with the count less one in the
    // low nibble. 20 bytes on path 0 go as 0x9F with data[19] to data[4], then 0x93 with data[3]
    // to data[0].
    for (int left = length; left > 0; left -= kChunkMax) {
        int n = left < kChunkMax ? left : kChunkMax;
        list.chunk(uint8_t(0x90 | i | (n - 1)), data, left - 1, n);
    }
    if (!instance->chipSelected)
        list.add({uint8_t(0x84 | i)});
    if (path == 0)
        return appendStream(instance, spiOpenBytes(length), list.bytes, list.size);
    if (path == 1)
        list.add({0xF0, 0x05, 0x11});
    return list.deliver();
}

int FS_FPGA_longSpiRead(int path, uint32_t address, int length, const uint8_t* transmitData, uint8_t* receiveData)
{
    FsFpgaInstance* instance = fs_fpga_ptr;
    if (!fsBase.enabled || !instance || length < 0)
        return kFailed;
    if (instance->forceFastImmediatePath)
        path = 1;
    // Short reads on the immediate path go to the atomic form, which takes pathLock itself, so
    // this must come before the lock below.
    if (path == 1 && length <= 4)
        return FS_FPGA_longSpiRead_atomicImm(address, length, transmitData, receiveData);
    if (path == 0) {
        FsFpgaChannelState& state = currentChannelState();
        if (state.loopActive)
            return kFailed;
        if (state.throttled != 0) {
            printd("FS_FPGA_longSpiRead() error: buffered stream path is busy (throttled)\n");
            return kFailed;
        }
        if (state.bufferedMode) {
            printd("FS_FPGA_longSpiRead() error: buffered stream path is stopped\n");
            return kFailed;
        }
    }
    if (!canSend(instance))
        return kFailed;
    PathLock lock(instance);
    // Clock codes below 5 are raised to 5 for a read, unless the fast immediate path is forced;
    // the other address bits stay.
    if (clockOf(address) < 5 && !instance->forceFastImmediatePath)
        address = (address & ~(7u << 18)) | 5u << 18;
    uint8_t i = pathBit(path);
    const uint8_t select[3] = {uint8_t(0x80 | i | busOf(address)), uint8_t(modeBits(address) | clockOf(address) << 2 | 1),
                               uint8_t(address)};
    int rc = path == 0 ? appendStream(instance, spiOpenBytes(length), select, 3) : deliverFrame(select, 3);
    if (rc != 0)
        return rc;
    int result = 0;
    if (length > 0) {
        // At most four bytes, since the answer is fetched from register 4 as one 32-bit word.
        // Without transmit data zeros are clocked out.
        int n = length < 4 ? length : 4;
        uint8_t chunk[5];
        chunk[0] = uint8_t(0x90 | i | (n - 1));
        for (int k = 0; k < n; ++k)
            chunk[1 + k] = transmitData ? transmitData[length - 1 - k] : 0;
        rc = path == 0 ? appendStream(instance, uint32_t(n + 12), chunk, uint32_t(n + 1))
                       : deliverFrame(chunk, size_t(n + 1));
        if (rc != 0)
            return rc;
        uint32_t value = 0;
        // The byte count is passed as the read's condition. On path 0 the read first waits until
        // the queued select and chunk are played.
        if (FS_FPGA_readRegister_lockAlways(instance, n, 4, &value) == 0) {
            storeValue(value, n, receiveData);
        } else {
            printf("FS_FPGA_longSpiRead() error: err %d, address %d, length %d\n", kTimeout, int(address), length);
            result = kTimeout;
        }
    }
    // Reached after a timed-out read as well, so the chip is not left selected. The result keeps
    // the read's failure rather than that of the deselect.
    if (!instance->chipSelected) {
        const uint8_t deselect = uint8_t(0x84 | i);
        rc = path == 0 ? appendStream(instance, 12, &deselect, 1) : deliverFrame(&deselect, 1);
        if (rc != 0 && result == 0)
            result = rc;
    }
    return result;
}

int FS_FPGA_longSpiRead_atomicImm(uint32_t address, int length, const uint8_t* transmitData, uint8_t* receiveData)
{
    FsFpgaInstance* instance = fs_fpga_ptr;
    if (!fsBase.enabled || !instance || length < 0 || length > 4)
        return kFailed;
    if (!canSend(instance))
        return kFailed;
    PathLock lock(instance);
    if (clockOf(address) < 5)
        address = (address & ~(7u << 18)) | 5u << 18;
    // The longest list is 3 + 3 + 5 + 1 + 3 = 15 bytes in five frames, well within the 32 bytes
    // and 16 ends.
    FrameList<32> list;
    list.add({0xF0, 0x05, 0x10});
    list.add({uint8_t(0xA0 | busOf(address)), uint8_t(modeBits(address) | clockOf(address) << 2 | 1),
              uint8_t(address)});
    if (length > 0)
        list.chunk(uint8_t(0xB0 | (length - 1)), transmitData, length - 1, length);
    // Sent whether or not a chip counts as selected, unlike the deselect in FS_FPGA_longSpiRead.
    list.add({0xA4});
    list.add({0xF0, 0x05, 0x11});
    if (list.deliver() != 0)
        return kFailed;
    uint32_t value = 0;
    if (length > 0 && FS_FPGA_readRegister_lockAlways(instance, length, 4, &value) == 0) {
        storeValue(value, length, receiveData);
        return 0;
    }
    printf("FS_FPGA_longSpiRead_atomicImm(): FS_FPGA_readRegister_lockAlways() returned %d (address %d, length %d)\n",
           kTimeout, int(address), length);
    return kTimeout;
}

namespace {
// Sends a two-byte frame. On the buffered path it is refused while the channel's loop is active;
// the immediate path takes the lock and adds its mark to the first byte.
int moduleCommand(int path, uint8_t first, uint8_t second)
{
    FsFpgaInstance* instance = fs_fpga_ptr;
    if (!instance)
        return kFailed;
    if (path == 0 && currentChannelState().loopActive)
        return kFailed;
    if (!canSend(instance))
        return kFailed;
    if (path != 0) {
        const uint8_t frame[2] = {uint8_t(first | pathBit(path)), second};
        PathLock lock(instance);
        return deliverFrame(frame, 2);
    }
    const uint8_t frame[2] = {first, second};
    return appendStream(instance, 12, frame, 2);
}

// The code is the current channel plus an offset that picks the action: on channel 2 the modulator
// data uses 18, the offset update 10 and the correction update 2.
int phaseMemoryCommand(int path, int offset)
{
    if (!fsBase.enabled)
        return kFailed;
    return FS_FPGA_longSpiModuleCommand_spiOpened(path, FS_FPGA_getChannel() + offset);
}
}  // namespace

int FS_ZRCONT_longSpiModuleCommand_spiOpened(int path, int code)
{
    return moduleCommand(path, 0x8F, uint8_t(code));
}

// The bus goes into the two low bits of the first byte. Address 0x144CF6 on path 1 gives AE F6.
int FS_ZRCONT_longSpiModuleCommand_spiClosed(int path, uint32_t address)
{
    return moduleCommand(path, uint8_t(0x8C | busOf(address)), uint8_t(address));
}

int FS_FPGA_SPI_sendModulatorData(int path)
{
    return phaseMemoryCommand(path, 16);
}

int FS_FPGA_SPI_updatePhaseMemoryOffset(int path)
{
    if (fsBase.enabled)
        printd("FS_FPGA_SPI_updatePhaseMemoryOffset(): FS FPGA channel %d\n", FS_FPGA_getChannel());
    return phaseMemoryCommand(path, 8);
}

int FS_FPGA_SPI_updatePhaseMemoryCorrection(int path)
{
    if (fsBase.enabled)
        printd("FS_FPGA_SPI_updatePhaseMemoryCorrection(): FS FPGA channel %d\n", FS_FPGA_getChannel());
    return phaseMemoryCommand(path, 0);
}
