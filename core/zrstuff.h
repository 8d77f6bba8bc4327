// System services: time base and delays, deferred calls, shell commands and
// the file-system scripts, user memory, threads, random numbers, the event
// object and small bit-field and string helpers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <pthread.h>

#include "core/zrtypes.h"

// ---- time base (all from rt_timer_read, nanoseconds)
ZrAbsTime zr_abstime(void);
uint64_t zr_abstime_us(void);
uint64_t zr_abstime_ms(void);
double zr_abstime2zr_time(ZrAbsTime t);
ZrAbsTime zr_abstime_setnew(ZrAbsTime* t, uint32_t us);
ZrAbsTime zr_abstime_setmin(ZrAbsTime* t, uint32_t us);
int zr_abstime_wait(const ZrAbsTime* t);
int zr_abstime_waitTaskBody(const ZrAbsTime* t);
void zrstuff_delay_us(uint32_t us);
int zrstuff_delay_us_spi(uint32_t us);

// The SPI client offers delays to its capture through this hook (installed
// by hw/spi, which sits above core): it returns non-zero when the capture
// took the delay as a record for the kernel driver to replay. Unset, the
// delay is always slept.
typedef int (*ZrSpiCaptureOffer)(uint32_t slave, int len, uint32_t mode, const void* data);
void zrstuff_setSpiCaptureOffer(ZrSpiCaptureOffer offer);

extern uint64_t zr_tic_time;
uint64_t zr_tic(void);
uint64_t zr_toc(void);
uint64_t zr_toc_tic(void);

// ---- deferred calls, served by the executor on its 250 ms tick
typedef void (*DeferredFunction)(void* argument);
struct DeferredCall {
    DeferredFunction function;
    void* argument;
    uint32_t us;  // remaining delay
};
extern DeferredCall deferredCalls[2];
int zrstuff_deferredCall(DeferredFunction function, void* argument, uint32_t us);
void zrstuff_executeDeferredCallsImmediately(void);
// One executor tick of ms milliseconds: slot 0, then slot 1, runs when its
// remaining delay is below ms x 1000 microseconds, else loses that much.
void zrstuff_serveDeferredCalls(uint32_t ms);

// ---- shell and file systems
int zrstuffSystem(const char* command);
// 0 when zrstuffSystem would run command, -200 when it would refuse it
// (too long, or a tool without its stand-in in the host form); runs nothing.
int zrstuffSystemCheck(const char* command);
int zrstuffSystemChild(const char* command);
extern int sused_max;

int zrstuffWriteZr(void);
int zrstuffProtectZr(void);
int zrstuffWriteRoot(void);
int zrstuffProtectRoot(void);
void zrstuffWriteStorage(void);
void zrstuffProtectStorage(void);
void zrstuffReadStorage(void);

// Path predicates on logical (target-spelled) paths; 1 or 0.
int zrstuffIsTempFile(const char* path);
int zrstuffIsZrFile(const char* path);
int zrstuffIsStorageFile(const char* path);
int zrstuffIsRootFile(const char* path);

// Runs a fixed program (absolute logical path, resolved against the
// instrument root) with an argument vector and no shell: for every command
// that must carry outside text. Returns the wait status, -1 when it cannot
// start, -200 when refused.
int zrstuffRunArgv(const char* const argv[]);

int zrstuff_getUserMemoryStats(uint64_t* freeBytes, uint64_t* usedBytes);
void zrstuff_deleteUserMemory(void);
void zrstuffTTYMessage(const char* text);
void zrstuff_printMemoryUsage(uint64_t* virtualSize, uint64_t* lockedKiB);

// ---- threads, random numbers, events
int zrstuffPthreadCreate(pthread_t* thread, void* (*body)(void*), void* argument, size_t stackSize);
int zrstuff_getRandomNumber(int lo, int hi);
float zrstuff_randn(float mean, float sigma);

struct ZrEvent {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int flag;
};
void zr_event_init(ZrEvent* event);
void zr_event_signal(ZrEvent* event);
void zr_event_wait(ZrEvent* event);
// As zr_event_wait, for at most us microseconds on the platform clock (the
// fake clock too): 0 when signalled, -1 when the time ran out.
int zr_event_waitTimed(ZrEvent* event, uint64_t us);
void zr_event_release(ZrEvent* event);

// ---- small functions
void setBfU32(uint32_t* word, uint32_t msb, uint32_t lsb, uint32_t value);
uint32_t getBfU32(uint32_t word, uint32_t msb, uint32_t lsb);
char* uint8ToBin(uint8_t byte, char* buffer);
int strappend(char** pointer, int* room, const char* format, ...) __attribute__((format(printf, 3, 4)));
int strcicmp(const char* a, const char* b);
int sortCsvLine(char* line, char separator);
double zrstuff_roundInStep(double x, double step);
int roundResistance(int ohms);
int zrstuff_getVojMinimumTiming_us(const int64_t* f, const int64_t* fPrevious);
