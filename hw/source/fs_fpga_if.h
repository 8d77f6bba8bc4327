// The FS FPGA's command interface: its functions as named operations, each
// a fixed register write, bit change or command frame through the front end
// (fs_fpga_front.h). IMM in a name is the immediate path, BUF the buffered
// one; per-channel registers are 16 x c + k for the current channel c.
//
// Every operation returns 0, the first non-zero result of its front-end
// calls (several writes stop at the first failure), or -200 while the FS
// interface is not enabled.
#pragma once

#include <cstdint>

#include "hw/source/fs_fpga_blocks.h"

// Seconds (or any value) times scale plus add as a tick count: NaN and
// negative values give 0, values beyond 32 bits 0xFFFFFFFF.
uint32_t FS_FPGA_ticks(double seconds, double scale, double add = 0.0);

// ---- one-byte stream commands
int FS_FPGA_IF_noOperation(void);
int FS_FPGA_IF_setIoupdate(void);
int FS_FPGA_IF_awaitTriggerNotContinuousImmediate(void);
int FS_FPGA_IF_awaitSweepPointProg(void);
// Sets the current channel's throttled flag 2 first.
int FS_FPGA_IF_awaitTrigger(void);
int FS_FPGA_IF_ioupdateAll(void);
int FS_FPGA_IF_awaitSpiIdle(int flag);
int FS_FPGA_IF_awaitAdcValid(void);
int FS_FPGA_IF_ioupdate(void);

// ---- long commands on the buffered path
int FS_FPGA_IF_setJumpLabel(void);
// Marks the current channel's loop active (also when the command fails).
int FS_FPGA_IF_jumpToLabel(void);
int FS_FPGA_IF_setBufferedMode(void);
int FS_FPGA_IF_setDirectMode(void);
int FS_FPGA_IF_nextBlock(void);
int FS_FPGA_IF_armSysref(void);
int FS_FPGA_IF_unimod_update(uint8_t value);
// Code 125 for 10 us or more, else seconds in 80 ns units.
int FS_FPGA_IF_markOutputValid(double seconds);
int FS_FPGA_IF_markOutputInvalid(void);
int FS_FPGA_IF_delayTicks(uint32_t ticks);
int FS_FPGA_IF_delayUs(uint32_t microseconds);

// ---- register operations
int FS_FPGA_IF_IMM_enableCombineStreams(void);
int FS_FPGA_IF_IMM_disableCombineStreams(void);
int FS_FPGA_IF_IMM_enableBlockMode(void);
int FS_FPGA_IF_IMM_disableBlockMode(void);
int FS_FPGA_IF_IMM_enableFcp(void);
int FS_FPGA_IF_IMM_disableFcp(void);
int FS_FPGA_IF_IMM_selectSourceStream(int flag);
int FS_FPGA_IF_BUF_selectSourceStream(int flag);
int FS_FPGA_IF_setAdcPolarityInverted(void);
int FS_FPGA_IF_setAdcPolarityNormal(void);
int FS_FPGA_IF_setAdcModeDc(void);
int FS_FPGA_IF_setAdcModeBinary(void);
int FS_FPGA_IF_setAdcModeNormal(void);
int FS_FPGA_IF_IMM_setFcpMode8bits(void);
int FS_FPGA_IF_IMM_setFcpMode16bits(void);
int FS_FPGA_IF_funcout_setSourceTrigger(void);
int FS_FPGA_IF_funcout_setSourcePulm(void);
int FS_FPGA_IF_funcout_setSourceOffHigh(void);
int FS_FPGA_IF_funcout_setSourceOffLow(void);
int FS_FPGA_IF_IMM_setDiagFcpData(uint32_t data);
int FS_FPGA_IF_IMM_setDiagFcpLoopback(int flag);
int FS_FPGA_IF_IMM_setDiagFcpMaster(int flag);
int FS_FPGA_IF_setUnimodSourceFcpVco(int path);
int FS_FPGA_IF_setUnimodSourceFcpAmpl(int path);
int FS_FPGA_IF_setUnimodSourceFcpFreq(int path);
int FS_FPGA_IF_setUnimodSourceAdc(int path);
int FS_FPGA_IF_IMM_setFcpOperationModeFrequencyAmplitude(void);
int FS_FPGA_IF_IMM_setFcpOperationModeAmplitude(void);
int FS_FPGA_IF_IMM_setFcpOperationModeFrequency(void);
int FS_FPGA_IF_IMM_setFcpOperationModeList(void);
int FS_FPGA_IF_IMM_setFcpAddressRange(uint32_t range);
int FS_FPGA_IF_restartPhaseMemory(void);
// Both limits clamped to their 6-bit fields (a lower limit of 0x4000 or
// more would carry into the upper one).
int FS_FPGA_IF_setAdcLimits(uint32_t upper, uint32_t lower);
int FS_FPGA_IF_IMM_setCbufState(int state);
int FS_FPGA_IF_markSweepLastPoint(void);
int FS_FPGA_IF_requestAwaitSweepTrigger(void);
int FS_FPGA_IF_setSweepPulsorPolarityInverted(void);
int FS_FPGA_IF_setSweepPulsorPolarityNormal(void);
int FS_FPGA_IF_setSweepBlankInvalidAll_async(void);
int FS_FPGA_IF_setSweepBlankInvalidThis_async(void);
int FS_FPGA_IF_setSweepBlankInvalidOff_async(void);
int FS_FPGA_IF_setSweepTransientAtPulseEnable(int flag);
int FS_FPGA_IF_setSweepWaiting_rfState_earlyTransient(int rfState, int early);
int FS_FPGA_IF_setSweepCount(int count);
int FS_FPGA_IF_setSweepTimerState_async(int flag);
int FS_FPGA_IF_setSweepTimerState(int flag);
int FS_FPGA_IF_setSweepTimer(double onSeconds, double offSeconds);
int FS_FPGA_IF_setSweepTimer_async(double onSeconds, double offSeconds);
int FS_FPGA_IF_setPhmemfactor(uint32_t low, uint32_t high);
int FS_FPGA_IF_setModX_am(uint32_t mode, uint32_t a, uint32_t b, uint32_t c);
int FS_FPGA_IF_setModX_fmPm(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
int FS_FPGA_IF_setModX_fcp(uint32_t mode, uint64_t x, uint64_t y, uint32_t c, uint32_t d);

// ---- flags and queries
int FS_FPGA_IF_isBufThrottled(void);
int FS_FPGA_IF_isAnyBufThrottled(void);
int FS_FPGA_IF_isBufferedMode(void);
int FS_FPGA_IF_setBufThrottled(uint32_t flags);
int FS_FPGA_IF_clearBufThrottled(uint32_t flags);
int FS_FPGA_IF_getTemperature(float* temperature);
int FS_FPGA_IF_getPdAdc(int* adc);
// -200 while the current channel loops or is throttled; else one byte from
// the bridge's idle slave, the client's result.
int FS_FPGA_IF_awaitIdle(void);
int FS_FPGA_IF_flush(void);
int FS_FPGA_IF_rst(void);
int FS_FPGA_IF_setBusConfiguration(int configuration);
int FS_FPGA_IF_ioupdateChannel(uint32_t address);
