// The VXI-11 services: the core channel (TCP port 1024) and the abort
// channel (1025), served by the platform's RPC library in one thread
// (zr_vxi_link_run), and the client side of the interrupt channel. The
// records, the XDR routines and the dispatchers are generated from
// remote/vxi11/vxi11.x into the build tree.
#pragma once

#include <cstdint>

constexpr uint16_t VXI_CORE_PORT = 1024;
constexpr uint16_t VXI_ASYNC_PORT = 1025;

// Where the next svc_init calls bind and whether they register with the
// portmapper. The instrument's are 1024, 1025 and yes; a test serving in
// its own process takes free ports (0) and no portmapper.
void zr_vxi_svc_configure(uint16_t corePort, uint16_t asyncPort, int portmapper);
// The ports bound by the last svc_init calls; 0 for a service not running.
uint16_t zr_vxi_svc_corePort(void);
uint16_t zr_vxi_svc_asyncPort(void);

// Create and register one service: 0 serving; 1 skipped (its socket could
// not be opened or bound, a line said why); -1 the service could not be
// created or registered (a line on standard error), which ends the thread.
int zr_device_core_svc_init(void);
int zr_device_async_svc_init(void);
// The service thread gives up: a debug line; its caller returns.
void zr_vxi_error(void);

// The interrupt channel towards a client: hostAddr and hostPort in host
// order as the request carries them; callerAddr (host order) is the
// transport's remote address of the call, the only one the channel may
// name. A VXI-11 error code.
int zr_device_intr_clnt_create(uint32_t hostAddr, uint16_t hostPort, uint32_t progNum, uint32_t progVers,
                               int progFamily, uint32_t callerAddr);
int zr_device_intr_clnt_destroy(void);
