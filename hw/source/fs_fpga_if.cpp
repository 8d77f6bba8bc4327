#include "hw/source/fs_fpga_if.h"

#include "hw/source/fs_fpga.h"

int FS_FPGA_IF_awaitIdle(void)
{
    return 0;
}

int FS_FPGA_IF_funcout_setSourceOffLow(void)
{
    return 0;
}

int FS_FPGA_IF_funcout_setSourceOffHigh(void)
{
    return 0;
}

int FS_FPGA_IF_funcout_setSourcePulm(void)
{
    return 0;
}

int FS_FPGA_IF_funcout_setSourceTrigger(void)
{
    return 0;
}

int FS_FPGA_IF_pulm_enable(void)
{
    return 0;
}

int FS_FPGA_IF_pulm_disable(void)
{
    return 0;
}

int FS_FPGA_IF_pulm_setPolarityInverted(void)
{
    return 0;
}

int FS_FPGA_IF_pulm_setPolarityNormal(void)
{
    return 0;
}

int FS_FPGA_IF_pulm_setSourceInternal(void)
{
    return 0;
}

int FS_FPGA_IF_pulm_setSourceExternal(void)
{
    return 0;
}

int FS_FPGA_IF_pulm_setSourceBitstream(void)
{
    return 0;
}

int FS_FPGA_IF_pulm_setCount(int)
{
    return 0;
}

int FS_FPGA_IF_pulm_setVideoOutputPolarityInverted(void)
{
    return 0;
}

int FS_FPGA_IF_pulm_setVideoOutputPolarityNormal(void)
{
    return 0;
}

int FS_FPGA_IF_pulm_setVideoOutputSource(uint32_t)
{
    return 0;
}

int FS_FPGA_IF_pulm_setBitstreamBits(uint32_t)
{
    return 0;
}

int FS_FPGA_IF_pulm_setBitstreamDivider(uint32_t)
{
    return 0;
}

int FS_FPGA_IF_pulm_setBitstream(const uint8_t*, int)
{
    return 0;
}

int FS_FPGA_IF_pulm_setTimes(double, double)
{
    return 0;
}

int FS_FPGA_IF_setSweepCount(int)
{
    return 0;
}

int FS_FPGA_IF_setSweepWaiting_rfState_earlyTransient(int, int)
{
    return 0;
}

int FS_FPGA_IF_setJumpLabel(void)
{
    return 0;
}

int FS_FPGA_IF_setSweepTimer(double, double)
{
    return 0;
}

int FS_FPGA_IF_requestAwaitSweepTrigger(void)
{
    return 0;
}

int FS_FPGA_IF_awaitSweepPointProg(void)
{
    return 0;
}

int FS_FPGA_IF_markSweepLastPoint(void)
{
    return 0;
}

int FS_FPGA_IF_jumpToLabel(void)
{
    return 0;
}

int FS_FPGA_IF_flush(void)
{
    return 0;
}

int FS_FPGA_IF_setSweepTimerState_async(int)
{
    return 0;
}

int FS_FPGA_IF_IMM_setCbufState(int)
{
    return 0;
}

int FS_FPGA_IF_setSweepPulsorPolarityInverted(void)
{
    return 0;
}

int FS_FPGA_IF_setSweepPulsorPolarityNormal(void)
{
    return 0;
}

FsFpgaAdcLimits fs_fpga_adcLimits;

int FS_FPGA_IF_setAdcLimits(uint16_t upper, uint16_t lower)
{
    fs_fpga_adcLimits.upper = upper;
    fs_fpga_adcLimits.lower = lower;
    ++fs_fpga_adcLimits.calls;
    return -200;
}
