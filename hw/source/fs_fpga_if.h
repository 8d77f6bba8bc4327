// The FS FPGA's command interface. So far the idle wait that the operation
// complete query calls.
#pragma once

// Waits until the current channel's command stream is idle; 0 for now.
int FS_FPGA_IF_awaitIdle(void);
