// The FS FPGA's command interface. So far the idle wait that the operation
// complete query calls, the function-output source of its own path, which
// the controller board's function output sets, the pulse block that its
// pulse modulation drives and the sweep commands of its pulse trains.
#pragma once

#include <cstdint>

// Waits until the current channel's command stream is idle; 0 for now.
int FS_FPGA_IF_awaitIdle(void);

// The FS FPGA's function-output source; 0, and nothing is sent yet.
int FS_FPGA_IF_funcout_setSourceOffLow(void);
int FS_FPGA_IF_funcout_setSourceOffHigh(void);
int FS_FPGA_IF_funcout_setSourcePulm(void);
int FS_FPGA_IF_funcout_setSourceTrigger(void);

// The pulse block; 0, and nothing is sent yet.
int FS_FPGA_IF_pulm_enable(void);
int FS_FPGA_IF_pulm_disable(void);
int FS_FPGA_IF_pulm_setPolarityInverted(void);
int FS_FPGA_IF_pulm_setPolarityNormal(void);
int FS_FPGA_IF_pulm_setSourceInternal(void);
int FS_FPGA_IF_pulm_setSourceExternal(void);
int FS_FPGA_IF_pulm_setSourceBitstream(void);
int FS_FPGA_IF_pulm_setCount(int flag);
int FS_FPGA_IF_pulm_setVideoOutputPolarityInverted(void);
int FS_FPGA_IF_pulm_setVideoOutputPolarityNormal(void);
int FS_FPGA_IF_pulm_setVideoOutputSource(uint32_t source);
int FS_FPGA_IF_pulm_setBitstreamBits(uint32_t count);
int FS_FPGA_IF_pulm_setBitstreamDivider(uint32_t divider);
int FS_FPGA_IF_pulm_setBitstream(const uint8_t* data, int byteCount);
// On and off times in seconds (the rest of the period off).
int FS_FPGA_IF_pulm_setTimes(double onSeconds, double offSeconds);

// The sweep commands of a pulse train's program; 0, and nothing is sent yet.
int FS_FPGA_IF_setSweepCount(int count);
int FS_FPGA_IF_setSweepWaiting_rfState_earlyTransient(int rfState, int early);
int FS_FPGA_IF_setJumpLabel(void);
int FS_FPGA_IF_setSweepTimer(double onSeconds, double offSeconds);
int FS_FPGA_IF_requestAwaitSweepTrigger(void);
int FS_FPGA_IF_awaitSweepPointProg(void);
int FS_FPGA_IF_markSweepLastPoint(void);
int FS_FPGA_IF_jumpToLabel(void);
int FS_FPGA_IF_flush(void);
int FS_FPGA_IF_setSweepTimerState_async(int flag);
int FS_FPGA_IF_IMM_setCbufState(int state);
int FS_FPGA_IF_setSweepPulsorPolarityInverted(void);
int FS_FPGA_IF_setSweepPulsorPolarityNormal(void);
