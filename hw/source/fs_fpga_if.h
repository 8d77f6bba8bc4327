// The FS FPGA's command interface. So far the idle wait that the operation
// complete query calls and the function-output source of its own path,
// which the controller board's function output sets.
#pragma once

// Waits until the current channel's command stream is idle; 0 for now.
int FS_FPGA_IF_awaitIdle(void);

// The FS FPGA's function-output source; 0, and nothing is sent yet.
int FS_FPGA_IF_funcout_setSourceOffLow(void);
int FS_FPGA_IF_funcout_setSourceOffHigh(void);
int FS_FPGA_IF_funcout_setSourcePulm(void);
int FS_FPGA_IF_funcout_setSourceTrigger(void);
