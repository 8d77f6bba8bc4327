/*
 * Drives a VXI-11 server through the rpcgen client stubs, one synchronous call at a time, and
 * gives tests plain replies in place of RPC records. A successful connect must come first, since
 * the calls hand the client handle to the stubs unchecked. The link id that createLink returns is
 * then passed to the calls on that link, and its abortPort is where a second client connects for
 * abort. Error -1 stands for a missing RPC result, while other values come from the server. The
 * rest helps around such a session: portmapper lookups and a listening socket that an interrupt
 * channel can reach.
 */
#include "tests/support/vxi_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/deadline.h"

extern "C" {
#include "remote/vxi11/vxi11.h"
#include <rpc/pmap_clnt.h>
}

namespace {

CLIENT* rpc(void* c)
{
    return static_cast<CLIENT*>(c);
}

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

Device_GenericParms genericParms(long lid)
{
    Device_GenericParms p{};
    p.lid = lid;
    p.io_timeout = p.lock_timeout = 1000;
    return p;
}

long errorOf(const Device_Error* result)
{
    // A stub returns null when the RPC itself failed or timed out, so -1 keeps that apart from an
    // error the server reported.
    return result ? result->error : -1;
}

}  // namespace

VxiClient::~VxiClient()
{
    close();
}

bool VxiClient::connect(uint16_t port, bool abortChannel)
{
    // Drops an earlier connection first, so a reconnect leaks no handle and a failed one leaves
    // client null.
    close();
    sockaddr_in address = loopback(port);
    // RPC_ANYSOCK lets the library open the socket itself, and clnt_destroy then closes it too. A
    // port of 0 would make clnttcp_create ask the portmapper for the port.
    int sock = RPC_ANYSOCK;
    CLIENT* c = abortChannel ? clnttcp_create(&address, DEVICE_ASYNC, DEVICE_ASYNC_VERSION, &sock, 0, 0)
                             : clnttcp_create(&address, DEVICE_CORE, DEVICE_CORE_VERSION, &sock, 0, 0);
    if (!c)
        return false;
    // Whole seconds: a limit of 2500 ms would give 2. Once set through CLSET_TIMEOUT, it replaces
    // the time-out that the stubs pass with their calls.
    timeval limit{TEST_WAIT_LIMIT_MS / 1000, 0};
    clnt_control(c, CLSET_TIMEOUT, reinterpret_cast<char*>(&limit));
    client = c;
    return true;
}

void VxiClient::close()
{
    if (client)
        clnt_destroy(rpc(client));
    // Makes a second close, such as the destructor's after an explicit one, do nothing.
    client = nullptr;
}

VxiLinkReply VxiClient::createLink(const char* device, bool lockDevice)
{
    Create_LinkParms p{};
    p.clientId = 42;
    p.lockDevice = lockDevice;
    p.lock_timeout = 1000;
    p.device = const_cast<char*>(device);
    VxiLinkReply reply;
    if (Create_LinkResp* r = create_link_1(&p, rpc(client))) {
        reply.error = r->error;
        reply.lid = r->lid;
        reply.abortPort = r->abortPort;
        reply.maxRecvSize = r->maxRecvSize;
    }
    return reply;
}

VxiWriteReply VxiClient::write(long lid, const std::string& data, long flags)
{
    Device_WriteParms p{};
    p.lid = lid;
    p.io_timeout = p.lock_timeout = 1000;
    p.flags = flags;
    // The length travels with the bytes, so data may hold NUL characters.
    p.data.data_len = u_int(data.size());
    p.data.data_val = const_cast<char*>(data.data());
    VxiWriteReply reply;
    if (Device_WriteResp* r = device_write_1(&p, rpc(client))) {
        reply.error = r->error;
        reply.size = r->size;
    }
    return reply;
}

VxiReadReply VxiClient::read(long lid, unsigned long requestSize)
{
    Device_ReadParms p{};
    p.lid = lid;
    p.requestSize = requestSize;
    p.io_timeout = p.lock_timeout = 1000;
    VxiReadReply reply;
    if (Device_ReadResp* r = device_read_1(&p, rpc(client))) {
        reply.error = r->error;
        reply.reason = r->reason;
        // An empty answer may carry a null pointer, which std::string must not be given.
        reply.data.assign(r->data.data_val ? r->data.data_val : "", r->data.data_len);
        // The stub's result is static and its data the library's: freed
        // here, since the next call's stub only clears the record.
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char*>(r));
    }
    return reply;
}

long VxiClient::readStb(long lid, int* stb)
{
    Device_GenericParms p = genericParms(lid);
    Device_ReadStbResp* r = device_readstb_1(&p, rpc(client));
    if (r && stb)
        *stb = r->stb;
    return r ? r->error : -1;
}

long VxiClient::generic(VxiGeneric procedure, long lid)
{
    Device_GenericParms p = genericParms(lid);
    switch (procedure) {
    case VxiGeneric::Trigger:
        return errorOf(device_trigger_1(&p, rpc(client)));
    case VxiGeneric::Clear:
        return errorOf(device_clear_1(&p, rpc(client)));
    case VxiGeneric::Remote:
        return errorOf(device_remote_1(&p, rpc(client)));
    case VxiGeneric::Local:
        return errorOf(device_local_1(&p, rpc(client)));
    }
    return -1;
}

long VxiClient::lock(long lid)
{
    Device_LockParms p{};
    p.lid = lid;
    p.lock_timeout = 1000;
    return errorOf(device_lock_1(&p, rpc(client)));
}

long VxiClient::unlock(long lid)
{
    // The stub takes the link id by address, hence the local copy.
    Device_Link id = lid;
    return errorOf(device_unlock_1(&id, rpc(client)));
}

long VxiClient::enableSrq(long lid)
{
    Device_EnableSrqParms p{};
    p.lid = lid;
    p.enable = 1;
    return errorOf(device_enable_srq_1(&p, rpc(client)));
}

long VxiClient::docmd(long lid)
{
    Device_DocmdParms p{};
    p.lid = lid;
    p.cmd = 0x20000;
    Device_DocmdResp* r = device_docmd_1(&p, rpc(client));
    if (!r)
        return -1;
    long error = r->error;
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_DocmdResp), reinterpret_cast<char*>(r));
    return error;
}

long VxiClient::destroyLink(long lid)
{
    Device_Link id = lid;
    return errorOf(destroy_link_1(&id, rpc(client)));
}

long VxiClient::createIntrChan(uint32_t hostAddr, uint16_t hostPort, uint32_t progNum, uint32_t progVers,
                               int family)
{
    Device_RemoteFunc p{};
    p.hostAddr = hostAddr;
    p.hostPort = hostPort;
    p.progNum = progNum;
    p.progVers = progVers;
    memcpy(&p.progFamily, &family, sizeof family);  // any word, as a client may send
    return errorOf(create_intr_chan_1(&p, rpc(client)));
}

long VxiClient::destroyIntrChan()
{
    // The procedure has no parameters, so there is nothing to point to.
    return errorOf(destroy_intr_chan_1(nullptr, rpc(client)));
}

long VxiClient::abort(long lid)
{
    Device_Link id = lid;
    // The stub calls the program chosen at connect, so this needs a client connected with
    // abortChannel true.
    return errorOf(device_abort_1(&id, rpc(client)));
}

int vxi_portmapperPort(uint32_t program)
{
    sockaddr_in address = loopback(PMAPPORT);
    // pmap_getport says 0 both for "not registered" and "no answer"; the
    // portmapper's own entry tells them apart.
    if (pmap_getport(&address, PMAPPROG, PMAPVERS, IPPROTO_TCP) == 0)
        return -1;
    // pmap_getport changes the port in the address it is given, so the second lookup starts from a
    // fresh one.
    address = loopback(PMAPPORT);
    return pmap_getport(&address, program, 1, IPPROTO_TCP);
}

void vxi_portmapperUnset(uint32_t program)
{
    pmap_unset(program, 1);
}

VxiListener::VxiListener(const char* address)
{
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind picks a free one and getsockname reads it back. If a step fails,
    // the port member keeps its 0.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    socklen_t length = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
}

VxiListener::~VxiListener()
{
    ::close(fd);
}

bool VxiListener::connected() const
{
    // A listening socket turns readable when a connection is pending. The zero time-out makes this
    // a look without waiting, and as nothing is accepted, later calls still see the connection.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

std::string vxi_repeated(const std::string& line, int times)
{
    std::string all;
    for (int i = 0; i < times; i++)
        all += line;
    return all;
}
