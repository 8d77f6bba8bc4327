// Digitiser board: the command channel to the FPGA's soft core (items over
// SPI, replies polled over SPI), the sample transport over the sample-data
// device, the board's background transfer task, and the operations the
// device model calls (board core, captures, triggered capture, counter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>

#include "core/zrfreq.h"
#include "hw/analyser/tolv_adfpga_board.h"

// SPI slaves of the soft core.
constexpr uint32_t TOLV_ADFPGA_COMMAND_SLAVE = 251;
constexpr uint32_t TOLV_ADFPGA_REPLY_SLAVE = 254;
// The send buffer: one item has at most 103 characters and its NUL.
constexpr size_t TOLV_ADFPGA_ITEM_BUFFER = 104;
// A formatted list has at most 255 characters.
constexpr size_t TOLV_ADFPGA_LIST_BUFFER = 256;
constexpr size_t TOLV_ADFPGA_TASK_STACK = 0x4000;

// ---- command channel: 0, -200 when an SPI transfer failed, -321 for an
// item or list too long for the soft core's buffers
int TOLV_ADFPGA_sendFpga(DigitizerBoard* board, const char* item);
// Sends every comma-separated item (",," sends an empty one); the text is
// only read. Returns the first failure; the other items are still sent.
int TOLV_ADFPGA_fpgaCommandsImmediate(DigitizerBoard* board, const char* list);
int TOLV_ADFPGA_fpgaCommandF(DigitizerBoard* board, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Reads a reply of exactly len bytes into buffer (byte 0 first as sent).
// With poll set it waits 20, 40, 80, ... ms before each receive until the
// reply starts or 1.26 s have gone; no reply is 0 with a zero buffer.
int TOLV_ADFPGA_receiveFpga(DigitizerBoard* board, uint8_t* buffer, int len, int poll);

// ---- sample transport
// Opens and arms the sample device for n bytes with a read time-out in
// microseconds (0 for none); 0, or -200 when it cannot be opened or armed.
int TOLV_ADFPGA_listenSsc_nonrt(DigitizerBoard* board, uint32_t n, uint32_t timeoutUs);
// One read of the largest multiple of 4 bytes not above max. 0 with
// *bytesRead 0 when the transfer has ended (or is not open), -365 when the
// read failed (time-out, cancel). The caller is in primary mode.
int TOLV_ADFPGA_receiveSsc_rt(DigitizerBoard* board, void* destination, uint32_t max, uint32_t* bytesRead);
int TOLV_ADFPGA_closeSsc(DigitizerBoard* board);
// Reads (in primary mode) into destination until n bytes have come, a read
// delivers none, a read fails (*e its error, failure printed when given),
// or the transfer is cancelled (the cancel flag or state 4). The bytes
// received.
uint32_t TOLV_ADFPGA_receiveAll(DigitizerBoard* board, uint8_t* destination, uint32_t n, int* e,
                                const char* failure);
// State 4 and a cancel request to the open device; 0.
int TOLV_ADFPGA_cancelSsc(DigitizerBoard* board);

// Primary mode around a read of the sample device or a wait on txEvent:
// the thread is made a real-time task first (repeated calls are harmless).
void TOLV_ADFPGA_enterPrimaryMode(void);
void TOLV_ADFPGA_leavePrimaryMode(void);

// ---- transfer task
// The task fields of a zeroed record as the board's init leaves them:
// mutexes and condition initialised, no task, transferComplete 1.
void TOLV_ADFPGA_initTransferTask(DigitizerBoard* board);
typedef void* (*TolvTransferTaskEntry)(void* board);
// Joins the previous task, then starts entry(board) on a 16 KiB stack.
// -200 when the thread cannot be created: the board then holds a finished
// task with result -200 and no thread.
int TOLV_ADFPGA_startTransferTask(DigitizerBoard* board, TolvTransferTaskEntry entry);
// A task's last act: stores its result and signals completion; 0.
int TOLV_ADFPGA_exitTransferTask(DigitizerBoard* board, int result);
// Waits for the task to end; hands out its result when result is not NULL; 0.
int TOLV_ADFPGA_joinTransferTask(DigitizerBoard* board, int* result);
// As the join, but -365 when the task has not completed within timeoutUs
// (it is then left running and not joined).
int TOLV_ADFPGA_joinTransferTask_timeout(DigitizerBoard* board, int* result, uint64_t timeoutUs);
// Cancels the running transfer and joins the task; 0.
int TOLV_ADFPGA_cancelTransferTask(DigitizerBoard* board);

// How the task's thread is created (zrstuffPthreadCreate); tests replace it
// to make creation fail. NULL restores the default.
typedef int (*TolvThreadCreate)(pthread_t* thread, void* (*body)(void*), void* argument, size_t stackSize);
void TOLV_ADFPGA_setThreadCreate(TolvThreadCreate create);

// ---- the device's OPERation register, which the captures and the counter
// keep up to date: the device model registers the status block's set and
// clear at start-up (without them, and on a record without a register,
// nothing is changed).
constexpr uint16_t TOLV_ADFPGA_OPERATION_MEASURING = 0x10;
constexpr uint16_t TOLV_ADFPGA_OPERATION_WAITING_FOR_TRIG = 0x20;
typedef void (*TolvStatusChange)(StatusRegister* reg, uint16_t bits);
typedef uint16_t (*TolvStatusRead)(StatusRegister* reg);
void TOLV_ADFPGA_setStatusRegisterOps(TolvStatusChange set, TolvStatusChange clear, TolvStatusRead condition);
void TOLV_ADFPGA_statusSet(DigitizerBoard* board, uint16_t bits);
void TOLV_ADFPGA_statusClear(DigitizerBoard* board, uint16_t bits);
// The register's condition (0 without the read or a register).
uint16_t TOLV_ADFPGA_statusCondition(DigitizerBoard* board);

// ---- synchronous transfers beside the board's task
// 0, or -221 while the board's task runs uncompleted: the synchronous
// transfers (time domain, test pattern, temperature, the self tests) share
// the one sample-device handle and the ADCs with it and must not start.
int TOLV_ADFPGA_guardTask(DigitizerBoard* board);
// Appends a line to the FPGA log (opened for appending each time) and
// prints it through the debug printer.
void TOLV_ADFPGA_logFpga(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- board core
// Generation 2 or lower: version 3 and above.
constexpr uint32_t TOLV_ADFPGA_GENERATION_2 = 3;
constexpr uint32_t TOLV_ADFPGA_SAMPLE_MEMORY = 0x800000;
constexpr uint32_t TOLV_ADFPGA_COUNTER_STAGING = 36000;
// Control register (sri) bits.
constexpr uint32_t TOLV_ADFPGA_SRI_ADC_SELECT = 0;  // generation 1: ADF4002 on slave 249
constexpr uint32_t TOLV_ADFPGA_SRI_FLASH_LINK = 3;
constexpr uint32_t TOLV_ADFPGA_SRI_FPGA_RESET = 4;
constexpr uint32_t TOLV_ADFPGA_SRI_LTC6950_SYNC = 9;
constexpr uint32_t TOLV_ADFPGA_SRI_ADC_A = 13;  // active low
constexpr uint32_t TOLV_ADFPGA_SRI_ADC_B = 14;
constexpr uint32_t TOLV_ADFPGA_SRI_REF_EXTERNAL = 16;
constexpr uint32_t TOLV_ADFPGA_SRI_LTC6950_WRITE = 21;  // clear while the LTC6950 is written
// Status register (sro, shifted right by one) bits.
constexpr uint32_t TOLV_ADFPGA_SRO_CONFIGURED = 1u << 1;
constexpr uint32_t TOLV_ADFPGA_SRO_REF_FAULT = 1u << 2;
constexpr uint32_t TOLV_ADFPGA_SRO_LOCKED = 1u << 3;
constexpr uint32_t TOLV_ADFPGA_SRO_SOFTCORE = 1u << 4;
constexpr uint32_t TOLV_ADFPGA_SRO_SOFTCORE_FAULT = 1u << 5;
// Configuration flash layout: the FPGA image at 0, the soft core's here.
constexpr uint32_t TOLV_ADFPGA_1_SOFTCORE_ADDRESS = 0x410000;
constexpr uint32_t TOLV_ADFPGA_2_SOFTCORE_ADDRESS = 0x1300000;
constexpr uint32_t TOLV_ADFPGA_1_FLASH_BYTES = 0x1000000;
constexpr uint32_t TOLV_ADFPGA_2_FLASH_BYTES = 0x2000000;

void TOLV_ADFPGA_1_init(DigitizerBoard* board, StatusRegister* statusRegister, uint32_t version);
void TOLV_ADFPGA_2_init(DigitizerBoard* board, StatusRegister* statusRegister, uint32_t version);
void ADFPGA_2_init_hw(DigitizerBoard* board);
int16_t TOLV_ADFPGA_1_selftest(DigitizerBoard* board);
int16_t TOLV_ADFPGA_2_selftest(DigitizerBoard* board);
float TOLV_ADFPGA_2_getFPGATemp(DigitizerBoard* board);
// The "xadcp" reply, at most 63 characters and a NUL into destination (at
// least 64 bytes); 0, -365 or -200 (-221 beside a running task).
int TOLV_ADFPGA_2_getFPGATempString(DigitizerBoard* board, char* destination);
// Generation 1: -241 on version 0, which has no reference PLL.
int TOLV_ADFPGA_1_setRefInternal10M(DigitizerBoard* board);
int TOLV_ADFPGA_1_setRefExternal10M(DigitizerBoard* board);
int TOLV_ADFPGA_2_setRefInternal10M(DigitizerBoard* board);
int TOLV_ADFPGA_2_setRefExternal10M(DigitizerBoard* board);
int TOLV_ADFPGA_2_setRefExternal100M(DigitizerBoard* board);
// The LTC6950's reference divider, written with the control register's
// write bit cleared around it; 0.
int TOLV_ADFPGA_2_setRefDivider(DigitizerBoard* board, uint32_t R);
int TOLV_ADFPGA_1_isRefExternalEnabled(DigitizerBoard* board);
int TOLV_ADFPGA_2_isRefExternalEnabled(DigitizerBoard* board);
int TOLV_ADFPGA_1_isRefLocked(DigitizerBoard* board);
int TOLV_ADFPGA_2_isRefLocked(DigitizerBoard* board);
// Both ADCs (generation 2: A, then B when A succeeded); 0 or the chip's error.
int TOLV_ADFPGA_ADC_setOutputMode2Complement(DigitizerBoard* board);
int TOLV_ADFPGA_ADC_setOutputModeOffsetBinary(DigitizerBoard* board);
// Generation 2: the control register's select of ad9467A or ad9467B; any
// other record selects nothing.
void ADFPGA_2_select_ADC(DigitizerBoard* board, const Ad9467Chip* adc);
void ADFPGA_2_deselect_ADCs(DigitizerBoard* board);
// The configuration flash to the CPU and back; 0.
int TOLV_ADFPGA_enableFlashLink(DigitizerBoard* board);
int TOLV_ADFPGA_disableFlashLink(DigitizerBoard* board);
// Both images checked first (present, fitting the layout), then chip erase,
// the two files written with read-back, compared, and the FPGA reset in
// every case. 0 or the first failure.
int TOLV_ADFPGA_updateFpgaConfig(DigitizerBoard* board, const char* fpgaImage, const char* softcoreImage);
int TOLV_ADFPGA_1_updateFpgaConfig(DigitizerBoard* board, const char* fpgaImage, const char* softcoreImage);
int TOLV_ADFPGA_2_updateFpgaConfig(DigitizerBoard* board, const char* fpgaImage, const char* softcoreImage);
// 0 when both images match the flash, else the compare's error.
int TOLV_ADFPGA_checkFpgaConfig(DigitizerBoard* board, const char* fpgaImage, const char* softcoreImage);
int TOLV_ADFPGA_1_checkFpgaConfig(DigitizerBoard* board, const char* fpgaImage, const char* softcoreImage);
int TOLV_ADFPGA_2_checkFpgaConfig(DigitizerBoard* board, const char* fpgaImage, const char* softcoreImage);
// The global error handler's result.
int TOLV_ADFPGA_error(DigitizerBoard* board, int code, const char* text);
// Hands the time-domain and stage buffers back to the pool (which keeps them).
void TOLV_ADFPGA_free(DigitizerBoard* board);

// ---- time-domain transfers (both channels, 32-bit words: A low, B high)
// The soft core's test pattern in place of ADC samples, ADC modes left
// alone. 0, -241 without sample memory, -221 beside a running task, or the
// transfer's error (-200, -365).
int TOLV_ADFPGA_captureSSCTestSamples(DigitizerBoard* board);
// Microseconds a time-domain transfer of the current settings may take.
uint32_t TOLV_ADFPGA_tdTimeoutUs(const DigitizerBoard* board);
// Both time-domain set-ups without reading: the device is closed at once
// and the received counts set; 0, or the arming or send error (logged).
int TOLV_ADFPGA_captureFavstSamples(DigitizerBoard* board);
int TOLV_ADFPGA_captureFbvstSamples(DigitizerBoard* board);

// ---- counts
// The one-second gate of counter 0, polled ten times with its result
// printed; 0.
int TOLV_ADFPGA_frequencyCounterTest(DigitizerBoard* board);

// ---- staged spectra (the board's task) and the generation-2 noise paths
// Starts of the generation's capture task; 0 or the start error.
int TOLV_ADFPGA_1_tryCaptureFdSamples(DigitizerBoard* board);
int TOLV_ADFPGA_2_tryCaptureFdSamples(DigitizerBoard* board);
// Task bodies: their result goes to TOLV_ADFPGA_exitTransferTask.
void* TOLV_ADFPGA_1_captureFdSamples_task(void* board);
void* TOLV_ADFPGA_2_captureFdSamples_task(void* board);
int TOLV_ADFPGA_2_captureFdSamplesFMNoise(DigitizerBoard* board);
int TOLV_ADFPGA_2_captureFdSamplesAMNoise(DigitizerBoard* board, float gateTime);
// The spectrum channel routing as one list; its send result.
int TOLV_ADFPGA_2_fpgaSelectChannel(DigitizerBoard* board);
int TOLV_ADFPGA_2_FMNoiseAutoscaling(DigitizerBoard* board, double* offsetA, double* offsetB);
int TOLV_ADFPGA_2_AMNoiseAutoscaling(DigitizerBoard* board, float* levelA, float* levelB, float* rawMeanA,
                                     float* rawMeanB, float* maxA, float* maxB, int stage, float gateTime,
                                     float offsetA, float offsetB);
// A stage's statistics record: mean, second figure and maximum of A, then
// of B (zero where nothing arrived); 0 or the transfer error, -221 beside a
// running task.
int TOLV_ADFPGA_2_getSignalStatistics(DigitizerBoard* board, int stage, float* meanA, float* figureA, float* maxA,
                                      float* meanB, float* figureB, float* maxB);
// Stage 3's means, or maxima.
int TOLV_ADFPGA_2_getMeanAmplitude(DigitizerBoard* board, float* a, float* b);
int TOLV_ADFPGA_2_getMaxAmplitude(DigitizerBoard* board, float* a, float* b);
double adfpga_abs(double x);

// ---- triggered capture
// The trigger word of the settings ("dmaft%d"); 0.
int TOLV_ADFPGA_fvstTriggerConfiguration(DigitizerBoard* board, uint32_t* word);
// Joins the board's task (under the join mutex, as every join) and clears
// taskRunning; 0.
int TOLV_ADFPGA_waitComplete(DigitizerBoard* board);
// Waits for the status task, then starts the transfer of the ring; 0.
int TOLV_ADFPGA_transferFvstSamples(DigitizerBoard* board, FvstRing* ring);
// The program's exit hook while a capture task runs: the abort.
void TOLV_ADFPGA_transferTask_exit(void* board);
// The handlers' common body: channel 0 A, else B.
int TOLV_ADFPGA_fvstHandler(DigitizerBoard* board, int channel, int bytes, unsigned offset, char* destination);

// ---- console test parsers (the dispatcher TOLV_ADFPGA_test is a board
// operation); 0 when left, -221 beside a running task, -241 on a record
// without sample memory
int TOLV_ADFPGA_1_test(DigitizerBoard* board);
int TOLV_ADFPGA_2_test(DigitizerBoard* board);
// Programs the flash, checks the references, the FPGA's boot, the self
// test, the ADC inputs and the trigger input with a verdict on standard
// output, then sleeps in 1 s steps for ever: until a test's stop.
void TOLV_ADFPGA_2_production_test(DigitizerBoard* board);
void TOLV_ADFPGA_2_stopProductionTest(bool stop);

// ---- continuous counter
constexpr uint32_t TOLV_ADFPGA_COUNTER_FPGA_BYTES = 36;    // nine words from the soft core
constexpr uint32_t TOLV_ADFPGA_COUNTER_RECORD_BYTES = 32;  // the host's record
// ratio(a, b): 0xFFFFFFFF for a 0, b 2^32 / (b - a) saturated for a < b, else 0.
uint32_t TOLV_ADFPGA_cntrRatio(int32_t a, int32_t b);
// One soft-core record (w0..w8) to the host's: w0, w1, ratio(w4, w5), w2, w3,
// ratio(w6, w7), 0, 0 (little-endian words).
void TOLV_ADFPGA_cntrConvertRecord(const uint8_t* fpga, uint8_t* host);
// Records per block: 0.2 s of gates, 1 to 1000.
uint32_t TOLV_ADFPGA_cntrRecordsPerBlock(DigitizerBoard* board);
// 1 while the counter holds the sample memory.
int TOLV_ADFPGA_cntrCounting(DigitizerBoard* board);
// Ends a counter task (a capture's task is left running), clears the
// measuring bit and the armed flag.
void TOLV_ADFPGA_cntrAbort(DigitizerBoard* board);

int TOLV_ADFPGA_setTdChannelBOnly(DigitizerBoard* board);
int TOLV_ADFPGA_isTdChannelAOnly(DigitizerBoard* board);
int TOLV_ADFPGA_isTdChannelBOnly(DigitizerBoard* board);

// ---- the operations the device model calls (tolv_adfpga_ops.def)
#define BOARD_OP(ret, name, params) ret name params;
#include "hw/analyser/tolv_adfpga_ops.def"
#undef BOARD_OP
