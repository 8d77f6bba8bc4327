// The FS FPGA of the signal sources with the FS option: its transport.
//
// Everything reaches the FPGA as frames of the FS command byte stream: the
// immediate path composes one frame at a time and hands it to the link
// (platform/fs_link); the buffered path appends frames to a double buffer
// that a consumer thread hands over buffer by buffer. Register reads and
// RAM writes go to the link too. Without a link (the instrument's own
// build) or after a failed self-test, every operation that would send
// something returns -200 and composes nothing, and register reads fail
// with -365 after their failure lines.
//
// The front end (fs_fpga_front.h) reaches the transport through fsFunc,
// filled by FS_ZRCONT_registerFsFpgaFunctions.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <pthread.h>

#include "core/zrstuff.h"
#include "hw/chips/shift_register.h"
#include "hw/chips/w25q.h"
#include "hw/source/fs_fpga_front.h"
#include "hw/source/fs_fpga_if.h"

// ---- the double buffer of the stream

struct DoubleBufferHalf {
    uint8_t* base;
    uint32_t capacity;
    uint32_t pending;  // handed to the reader, not yet consumed
    uint32_t written;  // written, not yet handed over
};

// One writer and one reader. The counts and indexes both sides touch are
// accessed atomically; readDone and flipped are the only waits.
struct DoubleBuffer {
    DoubleBufferHalf buffer[2];
    uint32_t readIndex;   // the reader's buffer is readIndex & 1
    uint32_t writeIndex;  // the writer's buffer is writeIndex & 1
    ZrEvent readDone;
    ZrEvent flipped;
    int32_t flipMode;  // 0: hand over after every write; else on a flip
    uint8_t openForWrite;
};

// The blocking open's longest wait for the reader.
constexpr uint64_t DOUBLE_BUFFER_OPEN_WAIT_US = 1'000'000;

void DOUBLE_BUFFER_init(DoubleBuffer* db, uint32_t capacity, uint8_t* base0, uint8_t* base1);
uint32_t DOUBLE_BUFFER_openWrite(DoubleBuffer* db, uint8_t** out);
void DOUBLE_BUFFER_closeWrite(DoubleBuffer* db, uint32_t length);
// 0 once at least minimum bytes are free; -200 when minimum exceeds a
// buffer or the reader frees none within DOUBLE_BUFFER_OPEN_WAIT_US.
int DOUBLE_BUFFER_openWrite_blocking(DoubleBuffer* db, uint32_t minimum, uint8_t** out);
void DOUBLE_BUFFER_flip(DoubleBuffer* db);
void DOUBLE_BUFFER_flipSilentlyRt(DoubleBuffer* db);
void DOUBLE_BUFFER_setFlipMode(DoubleBuffer* db, int32_t mode);
uint32_t DOUBLE_BUFFER_openRead(DoubleBuffer* db, uint8_t** out);
void DOUBLE_BUFFER_closeRead(DoubleBuffer* db);
void DOUBLE_BUFFER_closeReadSilentlyRt(DoubleBuffer* db);
uint32_t DOUBLE_BUFFER_pendingForRead(DoubleBuffer* db);
int DOUBLE_BUFFER_waitWriteEvent(DoubleBuffer* db);
int DOUBLE_BUFFER_waitReadEvent(DoubleBuffer* db);
void DOUBLE_BUFFER_printInfo(DoubleBuffer* db);
void DOUBLE_BUFFER_release(DoubleBuffer* db);

// ---- the instance

// Bits of the FS board's 1-byte control register.
constexpr uint32_t FS_FPGA_SR_CONFIG_RESTART = 0;
constexpr uint32_t FS_FPGA_SR_HOLD = 1;
constexpr uint32_t FS_FPGA_SR_FLASH_ACCESS = 2;
constexpr uint32_t FS_FPGA_SR_EXT_CLOCK = 3;
constexpr SpiSlaveAddress FS_FPGA_SLAVE_SHIFT_REGISTER = 0x40FE;
constexpr SpiSlaveAddress FS_FPGA_SLAVE_FLASH = 0x40FD;

// Each of the stream's two buffers.
constexpr uint32_t FS_FPGA_STREAM_BYTES = 4096;

struct FsFpgaInstance {
    W25qChip flash;
    ShiftRegisterIn shiftRegister;
    pthread_t txThread;
    DoubleBuffer stream;
    uint8_t usable;  // 0 after a failed self-test: nothing is sent
    pthread_mutex_t pathLock;
    pthread_mutex_t spareLock;
    pthread_mutex_t channelLock;
    uint8_t channelLockedForThread;
    uint8_t chipSelected;
    uint32_t selectedAddress;
    uint8_t forceFastImmediatePath;
};

extern FsFpgaInstance fs_fpga_inst;
// NULL until FS_FPGA_init (or the console test) sets it.
extern FsFpgaInstance* fs_fpga_ptr;

// Stays declared here for the command tree's parser (fs_fpga_front.h).
extern int32_t (*fsFpgaLog_callback)(const char* format, va_list arguments);

// ---- start-up, reset, clocks, XADC
int FS_FPGA_init(FsFpgaInstance* instance);
void FS_ZRCONT_registerFsFpgaFunctions(void);
int FS_FPGA_reset(FsFpgaInstance* instance);
int FS_FPGA_setClkExt(FsFpgaInstance* instance);
int FS_FPGA_setClkInt(FsFpgaInstance* instance);
int FS_FPGA_isClkExt(const FsFpgaInstance* instance);
int FS_FPGA_isClkInt(const FsFpgaInstance* instance);
int FS_FPGA_setBusConfiguration(FsFpgaInstance* instance, int configuration);
int FS_FPGA_getXadc(FsFpgaInstance* instance, float* temperature, int* adc);
int FS_FPGA_enableForceFastImmPath(FsFpgaInstance* instance);
int FS_FPGA_disableForceFastImmPath(FsFpgaInstance* instance);
int FS_FPGA_setFlushModeNever(void);
int FS_FPGA_setFlushModeAlways(void);
int FS_FPGA_flip(void);
int FS_FPGA_flush(void);
int FS_FPGA_sendImm(void);
int FS_FPGA_txHandler(FsFpgaInstance* instance);
int FS_FPGA_condEvenHandler(void);

// The ADC limit window last asked for (the command tree's diagnostic
// rows), with the number of calls; FS_FPGA_IF_setAdcLimits (fs_fpga_if.h)
// keeps it.
struct FsFpgaAdcLimits {
    uint16_t upper;
    uint16_t lower;
    uint32_t calls;
};
extern FsFpgaAdcLimits fs_fpga_adcLimits;

// ---- transport (path 1 immediate, 0 buffered)
int FS_ZRCONT_sendRaw(FsFpgaInstance* instance, int path, int length, const uint8_t* bytes);
int FS_ZRCONT_IF_sendRaw(int path, int length, const uint8_t* bytes);
int FS_ZRCONT_longCommand(FsFpgaInstance* instance, int path, int op, int reg, int length, const uint8_t* data);
int FS_ZRCONT_longCommand_lockAlways(FsFpgaInstance* instance, int path, int op, int reg, int length,
                                     const uint8_t* data);
int FS_ZRCONT_IF_longCommand(int path, int op, int reg, int length, const uint8_t* data);
int FS_ZRCONT_writeRegister(FsFpgaInstance* instance, int path, int reg, int length, const uint8_t* data);
int FS_ZRCONT_setRegisterBits(FsFpgaInstance* instance, int path, int reg, uint32_t mask);
int FS_ZRCONT_clearRegisterBits(FsFpgaInstance* instance, int path, int reg, uint32_t mask);
int FS_ZRCONT_writeRegisterBitfield(FsFpgaInstance* instance, int path, int reg, uint32_t msb, uint32_t lsb,
                                    uint32_t value);
// length bytes of register reg into out, least significant first: 0, or
// -365 with out unwritten.
int FS_ZRCONT_readRegister(FsFpgaInstance* instance, int condition, int reg, int length, void* out);
int FS_FPGA_IF_readRegister(int condition, int reg, int length, void* out);
// Without the path lock; value (when given) gets the word read.
int FS_FPGA_readRegister_lockAlways(FsFpgaInstance* instance, int condition, int reg, uint32_t* value = nullptr);
int FS_FPGA_receiveRegisterData_lockAlways(void);
int FS_FPGA_restartRx(void);
int FS_ZRCONT_modifyRam(FsFpgaInstance* instance, int ram, int mode, int length, const uint8_t* data);
int FS_ZRCONT_IF_modifyRam(int ram, int mode, int length, const uint8_t* data);
int FS_ZRCONT_getChannel(void);
int FS_ZRCONT_selectChannel(int channel);
int FS_ZRCONT_lockChannelForThread(int channel);
int FS_ZRCONT_unlockChannelForThread(void);
void FS_ZRCONT_printInfo(void);
int FS_FPGA_sendSelectChannel_notThreadSafe(int channel);

// ---- SPI bridge
int FS_FPGA_SPI_selectChip(int path, uint32_t address);
int FS_FPGA_SPI_deselectChip(int path);
int FS_FPGA_SPI_send(int path, uint32_t address, int length, const uint8_t* data);
int FS_FPGA_longSpiWrite(int path, int receive, uint32_t address, int length, const uint8_t* data);
// transmitData may be NULL (zeros are sent); receiveData gets the bytes
// received as a number, least significant first.
int FS_FPGA_longSpiRead(int path, uint32_t address, int length, const uint8_t* transmitData,
                        uint8_t* receiveData);
int FS_FPGA_longSpiRead_atomicImm(uint32_t address, int length, const uint8_t* transmitData,
                                  uint8_t* receiveData);
int FS_ZRCONT_longSpiModuleCommand_spiOpened(int path, int code);
int FS_ZRCONT_longSpiModuleCommand_spiClosed(int path, uint32_t address);
int FS_FPGA_SPI_sendModulatorData(int path);
int FS_FPGA_SPI_updatePhaseMemoryOffset(int path);
int FS_FPGA_SPI_updatePhaseMemoryCorrection(int path);

// Tests: stops the consumer, clears fs_fpga_ptr, fsBase, fsFunc, the
// instance and the log callback.
void FS_FPGA_resetForTests(void);
