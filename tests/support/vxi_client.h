// A raw VXI-11 client on the generated client stubs, for the server's unit
// tests and the whole-program tests: one RPC connection to a channel
// (core or abort) on the loopback, calls with the test's deadline as their
// time-out. A call the server did not answer gives error -1.
#pragma once

#include <cstdint>
#include <string>

struct VxiLinkReply {
    long error = -1;
    long lid = 0;
    unsigned abortPort = 0;
    unsigned long maxRecvSize = 0;
};

struct VxiWriteReply {
    long error = -1;
    unsigned long size = 0;
};

struct VxiReadReply {
    long error = -1;
    long reason = 0;
    std::string data;
};

constexpr long VXI_TEST_FLAG_END = 8;
constexpr long VXI_TEST_REASON_REQCNT = 1;
constexpr long VXI_TEST_REASON_END = 4;
// Procedures that take the generic parameters and answer an error alone.
enum class VxiGeneric { Trigger, Clear, Remote, Local };

struct VxiClient {
    void* client = nullptr;  // the RPC library's CLIENT

    VxiClient() = default;
    ~VxiClient();
    VxiClient(const VxiClient&) = delete;
    VxiClient& operator=(const VxiClient&) = delete;

    // Connects to the core channel (or, with the abort program, the abort
    // channel) at 127.0.0.1:port; false when refused.
    bool connect(uint16_t port, bool abortChannel = false);
    void close();

    VxiLinkReply createLink(const char* device, bool lockDevice = false);
    VxiWriteReply write(long lid, const std::string& data, long flags = 0);
    VxiReadReply read(long lid, unsigned long requestSize);
    long readStb(long lid, int* stb = nullptr);
    long generic(VxiGeneric procedure, long lid);
    long lock(long lid);
    long unlock(long lid);
    long enableSrq(long lid);
    long docmd(long lid);
    long destroyLink(long lid);
    long createIntrChan(uint32_t hostAddr, uint16_t hostPort, uint32_t progNum = 0x0607B1, uint32_t progVers = 1,
                        int family = 0);
    long destroyIntrChan();
    long abort(long lid);  // on an abort-channel client
};

// The port a program is registered with at the portmapper of 127.0.0.1
// (TCP, version 1); 0 when it is not, -1 when no portmapper answers.
int vxi_portmapperPort(uint32_t program);
// Removes the program's entry (version 1) at the portmapper of 127.0.0.1.
void vxi_portmapperUnset(uint32_t program);

// A listening TCP socket on a loopback address, where an interrupt channel
// may connect.
struct VxiListener {
    int fd = -1;
    uint16_t port = 0;  // 0 when it could not listen
    explicit VxiListener(const char* address);
    ~VxiListener();
    VxiListener(const VxiListener&) = delete;
    VxiListener& operator=(const VxiListener&) = delete;
    // A connection waits to be accepted.
    bool connected() const;
};

// The line times over: a write of many messages.
std::string vxi_repeated(const std::string& line, int times);
