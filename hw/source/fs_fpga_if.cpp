#include "hw/source/fs_fpga_if.h"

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
