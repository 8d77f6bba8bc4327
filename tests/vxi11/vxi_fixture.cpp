/*
 * Runs the VXI-11 core and async RPC services inside the test process and gives each test a fresh
 * SCPI side behind them. A global environment registers both services once and starts a thread
 * that polls their sockets until a byte arrives on a pipe. A request from a test's client enters
 * through that thread, while the units are answered by the fake parser that the per-test setup
 * installs. Links, parser pointers and device table are process-wide, so teardown undoes them
 * before the next test.
 */
#include "tests/vxi11/vxi_fixture.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "device/device_table.h"
#include "remote/vxi11/zr_vxi_link.h"
#include "remote/vxi11/zr_vxi_svc.h"
#include "tests/support/deadline.h"

extern "C" {
#include <rpc/rpc.h>
}

namespace {

// What svc_run does, with a way out: a byte on the stop pipe.
void serve(int stopFd)
{
    std::vector<pollfd> fds;
    for (;;) {
        // Copied afresh on every pass, because the RPC library changes its descriptor set as
        // connections come and go.
        fds.assign(svc_pollfd, svc_pollfd + svc_max_pollfd);
        fds.push_back({stopFd, POLLIN, 0});
        int n = poll(fds.data(), nfds_t(fds.size()), -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || fds.back().revents)
            return;
        // The stop entry is last and has no events here, so n counts service descriptors only.
        svc_getreq_poll(fds.data(), n);
    }
}

struct ServerEnvironment : ::testing::Environment {
    int stop[2] = {-1, -1};
    TestThread thread;

    void SetUp() override
    {
        zr_vxi_svc_configure(0, 0, 0);
        ASSERT_EQ(zr_device_core_svc_init(), 0);
        ASSERT_EQ(zr_device_async_svc_init(), 0);
        ASSERT_EQ(pipe(stop), 0);
        int fd = stop[0];
        thread = TestThread([fd] { serve(fd); });
    }
    void TearDown() override
    {
        // Joins only once the byte is written; without it the thread would stay in poll and the
        // join would not return.
        if (stop[1] >= 0 && ::write(stop[1], "x", 1) == 1)
            thread.join();
    }
};

// Runs during static initialisation, ahead of the tests; googletest owns the object and deletes
// it.
[[maybe_unused]] ServerEnvironment* const server =
    static_cast<ServerEnvironment*>(::testing::AddGlobalTestEnvironment(new ServerEnvironment));

}  // namespace

uint16_t vxiTest_corePort(void)
{
    return zr_vxi_svc_corePort();
}

uint16_t vxiTest_asyncPort(void)
{
    return zr_vxi_svc_asyncPort();
}

void VxiKit::SetUp()
{
    device_table_reset();
    scpi_link_initAll(&list);
    scpi_link_init(&list, &link_vxiA, VXI_MAX_RECV_SIZE, 1024, "VXI-11 Channel A");
    scpi_link_init(&list, &link_vxiB, VXI_MAX_RECV_SIZE, 1024, "VXI-11 Channel B");
    zr_vxi_link_init(&link_vxiA, &link_vxiB);
    scpi_initErrorQueue(&context.errorQueue);
    parser = &context;
    fake.answers["*IDN?"] = TEST_IDN;
    fake.answers["*STB?"] = "0";
    // "*ESE 32" stores 32 and returns 0; a later "*ESE?" writes "32" and returns its length, 2.
    fake.hook = [this](ScpiLink*, char* text, char* answer, int) {
        std::string unit = text;
        if (unit.rfind("*ESE ", 0) == 0) {
            ese = std::stoi(unit.substr(5));
            return 0;
        }
        if (unit == "*ESE?")
            return snprintf(answer, 16, "%d", ese);
        return -1;
    };
    FakeParser::current = &fake;
    scpi_execute_parser = FakeParser::parse;
    // Started last, once the links and parser it works with are in place; teardown stops it before
    // destroying the links.
    executor = std::make_unique<ExecutorThread>(&list);
}

void VxiKit::TearDown()
{
    // A channel left to the next test would be a client it never made.
    zr_device_intr_clnt_destroy();
    executor.reset();
    scpi_link_destroy(&link_vxiA);
    scpi_link_destroy(&link_vxiB);
    parser = nullptr;
    FakeParser::current = nullptr;
    device_table_reset();
}

void VxiKit::connect(VxiClient& client)
{
    ASSERT_TRUE(client.connect(vxiTest_corePort()));
}

long VxiKit::open(VxiClient& client)
{
    // An already connected client is reused, so one connection can carry several links.
    if (!client.client)
        connect(client);
    VxiLinkReply r = client.createLink("inst0");
    EXPECT_EQ(r.error, 0);
    return r.lid;
}

std::string VxiKit::query(VxiClient& client, long lid, const std::string& text)
{
    VxiWriteReply w = client.write(lid, text);
    EXPECT_EQ(w.error, 0) << text;
    std::string answer;
    // Joins chunks of up to 4096 bytes until END or an error; the cap of 100 reads stops a missing
    // END from looping forever.
    for (int i = 0; i < 100; i++) {
        VxiReadReply r = client.read(lid, 4096);
        EXPECT_EQ(r.error, 0) << text;
        answer += r.data;
        if (r.error != 0 || (r.reason & VXI_TEST_REASON_END))
            break;
    }
    return answer;
}

#if TOLV_SANITIZED
// The host's GSS library (Kerberos) keeps what it allocated for the refused
// RPCSEC_GSS credentials of the tests: its leak, not the server's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libkrb5.so\n";
}
#endif
