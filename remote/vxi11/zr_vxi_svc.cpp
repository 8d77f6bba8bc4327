#include "remote/vxi11/zr_vxi_svc.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "remote/scpi/scpi_link.h"
#include "remote/vxi11/zr_vxi_link.h"

extern "C" {
#include "remote/vxi11/vxi11.h"
// The generated dispatchers (the header does not declare them).
void device_core_1(struct svc_req* request, SVCXPRT* transport);
void device_async_1(struct svc_req* request, SVCXPRT* transport);
}

namespace {

// Write flag and read reasons of the protocol.
constexpr long VXI_FLAG_END = 8;
constexpr long VXI_REASON_REQCNT = 1;
constexpr long VXI_REASON_END = 4;
constexpr uint32_t UDP_RETRY_S = 3;
// A read takes at most this much of the answer; the rest follows in the
// next read.
constexpr int READ_CHUNK = 4096;

// One service: its program, the texts of its failures, where it binds.
struct Service {
    const char* socketError;
    const char* bindError;
    const char* createError;
    const char* registerError;
    rpcprog_t program;
    rpcvers_t version;
    void (*dispatch)(struct svc_req*, SVCXPRT*);
    uint16_t port;     // to bind
    uint16_t bound;    // bound and serving; 0 none
};

Service core{
    "device_core_open() (VXI-11): error opening socket (%d)\n",
    "device_core_open() (VXI-11): error in bind() (%d)\n",
    "zr_device_core_svc_init(): cannot create tcp service.\n",
    "zr_device_core_svc_init(): unable to register (DEVICE_CORE, DEVICE_CORE_VERSION, tcp).\n",
    DEVICE_CORE,
    DEVICE_CORE_VERSION,
    device_core_1,
    VXI_CORE_PORT,
    0,
};

Service async{
    "zr_device_async_svc() (VXI-11): error opening socket (%d)\n",
    "zr_device_async_svc() (VXI-11): error in bind() (%d)\n",
    "zr_device_async_svc_init(): cannot create tcp service.\n",
    "zr_device_async_svc_init(): unable to register (DEVICE_ASYNC, DEVICE_ASYNC_VERSION, tcp).\n",
    DEVICE_ASYNC,
    DEVICE_ASYNC_VERSION,
    device_async_1,
    VXI_ASYNC_PORT,
    0,
};

bool withPortmapper = true;

// A TCP socket bound to the port on all addresses; -1 after the line.
int boundSocket(const Service& s)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        printf(s.socketError, errno);
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(s.port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        printf(s.bindError, errno);
        close(fd);
        return -1;
    }
    // The RPC library listens only on a socket it bound itself.
    listen(fd, SOMAXCONN);
    return fd;
}

uint16_t portOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

int serviceInit(Service& s)
{
    s.bound = 0;
    int fd = boundSocket(s);
    if (fd < 0)
        return 1;
    if (withPortmapper)
        pmap_unset(s.program, s.version);
    SVCXPRT* transport = svctcp_create(fd, 0, 0);
    if (!transport) {
        fputs(s.createError, stderr);
        close(fd);
        return -1;
    }
    if (!svc_register(transport, s.program, s.version, s.dispatch, withPortmapper ? IPPROTO_TCP : 0)) {
        fputs(s.registerError, stderr);
        svc_destroy(transport);
        return -1;
    }
    s.bound = portOf(fd);
    return 0;
}

// The link of a call's id, or NULL and the debug line of the procedure.
ScpiLink* linkOf(Device_Link id, const char* procedure)
{
    ScpiLink* link = id >= 1 && id <= VXI_LINK_ID_LAST ? zr_vxi_link_get(int(id)) : nullptr;
    if (!link)
        printd("%s() (VXI-11): invalid link ID\n", procedure);
    return link;
}

// Error 11 when another link holds the lock (the caller's id refreshed).
int lockedOut(Device_Link id)
{
    int own = id >= 1 && id <= VXI_LINK_ID_LAST ? int(id) : VXI_LINK_FREE;
    zr_vxi_link_get(own);
    return zr_vxi_link_lockedByOther(own) ? VXI_DEVICE_LOCKED : VXI_OK;
}

void pass(ScpiLink* link)
{
    scpi_link_doHandle(link);
    scpi_link_waitHandled(link);
}

// One piece of a write: what fits of the rest. The piece that ends a write
// flagged END ends the message with it, as the GPIB END does.
int writePiece(ScpiLink* link, const char* data, int left, bool end)
{
    if (!end)
        return zrcommWriteCmd(link, data, left);
    char* dst;
    int room = zrcommOpenCmd(link, &dst);
    int copied = std::clamp(room, 0, left);
    memcpy(dst, data, size_t(copied));
    if (copied == left)
        zrcommEndCmd(link, copied);
    zrcommCloseCmd(link, copied);
    return copied;
}

// The data into the link, a pass after each piece. Two pieces in a row
// that took nothing, a pass between them, mean the link cannot take text
// (an answer waits to be read, a block receive stalls): error 17 with the
// count taken, instead of spinning the only RPC thread.
u_long feed(ScpiLink* link, const char* data, u_int size, bool end, Device_ErrorCode* error)
{
    u_int taken = 0;
    int emptyPieces = 0;
    while (taken < size) {
        const u_int rest = size - taken;
        const int left = int(std::min<u_int>(rest, INT_MAX));
        int n = writePiece(link, data + taken, left, end && u_int(left) == rest);
        taken += u_int(n);
        pass(link);
        if (n > 0) {
            emptyPieces = 0;
        } else if (++emptyPieces == 2) {
            printd("device_write_1_svc() (VXI-11): link takes no more text\n");
            *error = VXI_IO_ERROR;
            break;
        }
    }
    return taken;
}

CLIENT* intrClient(void)
{
    return static_cast<CLIENT*>(zr_vxi_link_getIntrChanClient());
}

// The caller's IPv4 address in host order; 0 when the transport has none.
uint32_t callerAddress(struct svc_req* request)
{
    const struct netbuf* caller = svc_getrpccaller(request->rq_xprt);
    if (!caller || !caller->buf || caller->len < sizeof(sockaddr_in))
        return 0;
    const sockaddr_in* address = static_cast<const sockaddr_in*>(caller->buf);
    return address->sin_family == AF_INET ? ntohl(address->sin_addr.s_addr) : 0;
}

Device_Error* answer(Device_Error& result, Device_ErrorCode code)
{
    result.error = code;
    return &result;
}

// Trigger, remote and local: answered, and nothing else happens here (but
// the lock is honoured).
Device_Error* accepted(Device_Error& result, const char* procedure, Device_Link id)
{
    printd("%s() (VXI-11)\n", procedure);
    return answer(result, lockedOut(id));
}

}  // namespace

void zr_vxi_svc_configure(uint16_t corePort, uint16_t asyncPort, int portmapper)
{
    core.port = corePort;
    async.port = asyncPort;
    withPortmapper = portmapper != 0;
}

uint16_t zr_vxi_svc_corePort(void)
{
    return core.bound;
}

uint16_t zr_vxi_svc_asyncPort(void)
{
    return async.bound;
}

int zr_device_core_svc_init(void)
{
    return serviceInit(core);
}

int zr_device_async_svc_init(void)
{
    return serviceInit(async);
}

void zr_vxi_error(void)
{
    printd("Fatal error in VXI-11 link, shutting down VXI-11\n");
}

void zr_vxi_link_run(void)
{
    if (zr_device_core_svc_init() < 0 || zr_device_async_svc_init() < 0) {
        zr_vxi_error();
        return;
    }
    svc_run();
    printd("zr_vxi_link_run(): svc_run() returned\n");
    fputs("svc_run returned\n", stderr);
    zr_vxi_error();
}

int zr_device_intr_clnt_create(uint32_t hostAddr, uint16_t hostPort, uint32_t progNum, uint32_t progVers,
                               int progFamily, uint32_t callerAddr)
{
    if (progFamily != DEVICE_TCP && progFamily != DEVICE_UDP) {
        printd("zr_device_intr_clnt_create(): error: family neither TCP nor UDP\n");
        return VXI_NOT_SUPPORTED;
    }
    if (progNum != DEVICE_INTR) {
        printd("zr_device_intr_clnt_create(): error: invalid program number\n");
        return VXI_NOT_SUPPORTED;
    }
    if (progVers != DEVICE_INTR_VERSION) {
        printd("zr_device_intr_clnt_create(): error: invalid program version\n");
        return VXI_NOT_SUPPORTED;
    }
    if (intrClient()) {
        printd("zr_device_intr_clnt_create(): error: established before\n");
        return VXI_CHANNEL_ESTABLISHED;
    }
    // The channel goes back to the caller only: a request must not aim the
    // instrument at a third party.
    if (callerAddr == 0 || hostAddr != callerAddr) {
        printd("zr_device_intr_clnt_create(): error: not the caller's address\n");
        return VXI_CHANNEL_NOT_ESTABLISHED;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(hostPort);
    address.sin_addr.s_addr = htonl(hostAddr);
    int sock = RPC_ANYSOCK;
    CLIENT* client;
    if (progFamily == DEVICE_UDP) {
        timeval retry{UDP_RETRY_S, 0};
        client = clntudp_create(&address, progNum, progVers, retry, &sock);
    } else {
        client = clnttcp_create(&address, progNum, progVers, &sock, 0, 0);
    }
    if (!client) {
        printd("zr_device_intr_clnt_create(): error: establishing channel failed\n");
        return VXI_CHANNEL_NOT_ESTABLISHED;
    }
    zr_vxi_link_setIntrChanClient(client);
    printd("zr_device_intr_clnt_create(): success\n");
    return VXI_OK;
}

int zr_device_intr_clnt_destroy(void)
{
    CLIENT* client = intrClient();
    if (!client)
        return VXI_CHANNEL_NOT_ESTABLISHED;
    clnt_destroy(client);
    zr_vxi_link_setIntrChanClient(nullptr);
    return VXI_OK;
}

// ---- service routines (called by the generated dispatchers; a result
// lives until the next call of its routine, as the dispatcher sends it
// before it calls again)

extern "C" {

Create_LinkResp* create_link_1_svc(Create_LinkParms* request, struct svc_req*)
{
    static Create_LinkResp result;
    result = Create_LinkResp{};
    if (!request->device || strcicmp(request->device, "inst0") != 0) {
        result.error = VXI_DEVICE_NOT_ACCESSIBLE;
        return &result;
    }
    // A link that asks for the lock gets it with the link, or no link.
    if (request->lockDevice && vxilink.lockHolder != VXI_LINK_FREE) {
        result.error = VXI_DEVICE_LOCKED;
        return &result;
    }
    int id;
    if (!zr_vxi_link_open(&id)) {
        printd("create_link_1_svc() (VXI-11): failed as no link is available\n");
        result.error = VXI_OUT_OF_RESOURCES;
        return &result;
    }
    if (request->lockDevice)
        zr_vxi_link_lock(id);
    result.error = VXI_OK;
    result.lid = id;
    result.abortPort = async.bound ? async.bound : VXI_ASYNC_PORT;
    result.maxRecvSize = VXI_MAX_RECV_SIZE;
    return &result;
}

Device_WriteResp* device_write_1_svc(Device_WriteParms* request, struct svc_req*)
{
    static Device_WriteResp result;
    result = Device_WriteResp{};
    ScpiLink* link = linkOf(request->lid, "device_write_1_svc");
    if (!link) {
        result.error = VXI_INVALID_LINK;
        return &result;
    }
    if ((result.error = lockedOut(request->lid)) != VXI_OK)
        return &result;
    result.size =
        feed(link, request->data.data_val, request->data.data_len, request->flags & VXI_FLAG_END, &result.error);
    return &result;
}

Device_ReadResp* device_read_1_svc(Device_ReadParms* request, struct svc_req*)
{
    static Device_ReadResp result;
    static char data[READ_CHUNK];
    result = Device_ReadResp{};
    result.data.data_val = data;
    ScpiLink* link = linkOf(request->lid, "device_read_1_svc");
    if (!link) {
        result.error = VXI_INVALID_LINK;
        return &result;
    }
    if ((result.error = lockedOut(request->lid)) != VXI_OK)
        return &result;
    // The commands written before run first.
    pass(link);
    char* answerText;
    int more = 0;
    int unread = zrcommPeekAns(link, &answerText, &more);
    const u_long wanted = request->requestSize;
    int n = int(std::min<u_long>({u_long(std::max(unread, 0)), wanted, u_long(READ_CHUNK)}));
    memcpy(data, answerText, size_t(n));
    zrcommClearAns(link, n, &more);
    result.data.data_len = u_int(n);
    if (u_long(n) < wanted && n == unread && !more)
        result.reason = VXI_REASON_END;
    else if (u_long(n) == wanted)
        result.reason = VXI_REASON_REQCNT;
    return &result;
}

Device_ReadStbResp* device_readstb_1_svc(Device_GenericParms* request, struct svc_req*)
{
    static Device_ReadStbResp result;
    result = Device_ReadStbResp{};
    result.error = lockedOut(request->lid);
    return &result;
}

Device_Error* device_trigger_1_svc(Device_GenericParms* request, struct svc_req*)
{
    static Device_Error result;
    return accepted(result, "device_trigger_1_svc", request->lid);
}

Device_Error* device_clear_1_svc(Device_GenericParms* request, struct svc_req*)
{
    static Device_Error result;
    printd("device_clear_1_svc() (VXI-11)\n");
    ScpiLink* link = linkOf(request->lid, "device_clear_1_svc");
    if (!link)
        return answer(result, VXI_INVALID_LINK);
    if (int locked = lockedOut(request->lid))
        return answer(result, locked);
    zrcommClear(link);
    return answer(result, VXI_OK);
}

Device_Error* device_remote_1_svc(Device_GenericParms* request, struct svc_req*)
{
    static Device_Error result;
    return accepted(result, "device_remote_1_svc", request->lid);
}

Device_Error* device_local_1_svc(Device_GenericParms* request, struct svc_req*)
{
    static Device_Error result;
    return accepted(result, "device_local_1_svc", request->lid);
}

Device_Error* device_lock_1_svc(Device_LockParms* request, struct svc_req*)
{
    static Device_Error result;
    printd("device_lock_1_svc() (VXI-11)\n");
    if (!linkOf(request->lid, "device_lock_1_svc"))
        return answer(result, VXI_INVALID_LINK);
    return answer(result, zr_vxi_link_lock(int(request->lid)));
}

Device_Error* device_unlock_1_svc(Device_Link* id, struct svc_req*)
{
    static Device_Error result;
    printd("device_unlock_1_svc() (VXI-11)\n");
    if (!linkOf(*id, "device_unlock_1_svc"))
        return answer(result, VXI_INVALID_LINK);
    return answer(result, zr_vxi_link_unlock(int(*id)));
}

Device_Error* device_enable_srq_1_svc(Device_EnableSrqParms*, struct svc_req*)
{
    static Device_Error result;
    printd("device_enable_srq_1_svc() (VXI-11)\n");
    return answer(result, VXI_OK);
}

// No command of this kind exists: said at once, so the client does not
// wait for its time-out.
Device_DocmdResp* device_docmd_1_svc(Device_DocmdParms* request, struct svc_req*)
{
    static Device_DocmdResp result;
    printd("device_docmd_1_svc() (VXI-11)\n");
    result = Device_DocmdResp{};
    result.error = lockedOut(request->lid);
    if (result.error == VXI_OK)
        result.error = VXI_NOT_SUPPORTED;
    return &result;
}

Device_Error* destroy_link_1_svc(Device_Link* id, struct svc_req*)
{
    static Device_Error result;
    if (!linkOf(*id, "destroy_link_1_svc"))
        return answer(result, VXI_INVALID_LINK);
    zr_vxi_link_close(int(*id));
    return answer(result, VXI_OK);
}

Device_Error* create_intr_chan_1_svc(Device_RemoteFunc* request, struct svc_req* call)
{
    static Device_Error result;
    // The family is read as the word the XDR routine stored: a client may
    // send any value, and one outside the enumeration must not be loaded
    // as one.
    static_assert(sizeof request->progFamily == sizeof(int), "XDR enums are stored as int");
    int family;
    memcpy(&family, &request->progFamily, sizeof family);
    return answer(result, zr_device_intr_clnt_create(uint32_t(request->hostAddr), request->hostPort,
                                                     uint32_t(request->progNum), uint32_t(request->progVers), family,
                                                     callerAddress(call)));
}

Device_Error* destroy_intr_chan_1_svc(void*, struct svc_req*)
{
    static Device_Error result;
    return answer(result, zr_device_intr_clnt_destroy());
}

Device_Error* device_abort_1_svc(Device_Link*, struct svc_req*)
{
    static Device_Error result;
    return answer(result, VXI_OK);
}

}  // extern "C"
