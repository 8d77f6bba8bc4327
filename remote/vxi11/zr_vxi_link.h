// The VXI-11 server. Until it is built, its links exist but no RPC
// service runs and start-up starts no VXI-11 thread.
#pragma once

struct ScpiLink;

void zr_vxi_link_init(ScpiLink* channelA, ScpiLink* channelB);
// Serves the RPC channels; returns only when the service ends.
void zr_vxi_link_run(void);
