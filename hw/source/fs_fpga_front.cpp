// Stand-ins until the FS FPGA front end is built here: the analyser has no
// FS interface, so the enabled byte is 0.
#include "hw/source/fs_fpga_front.h"

int32_t FS_FPGA_getChannel(void)
{
    return 0;
}

int32_t FS_FPGA_modifyRam(int32_t, int32_t, int32_t, const uint8_t*)
{
    return -200;
}
