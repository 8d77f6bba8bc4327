#include "hw/source/fs_fpga_if.h"

int FS_FPGA_IF_awaitIdle(void)
{
    return 0;
}
