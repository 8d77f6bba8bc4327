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

// ---- the operations the device model calls (tolv_adfpga_ops.def)
#define BOARD_OP(ret, name, params) ret name params;
#include "hw/analyser/tolv_adfpga_ops.def"
#undef BOARD_OP
