#include "remote/vxi11/zr_vxi_link.h"

void zr_vxi_link_init(ScpiLink*, ScpiLink*)
{
}

void zr_vxi_link_run(void)
{
}
