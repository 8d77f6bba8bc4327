// The VXI-11 server inside the test program: both services on free ports
// of the loopback without the portmapper, served by a thread of their own
// for the whole program (the RPC library's services are the process's),
// and per test the two SCPI links, the executor's passes on a thread and
// the scriptable fake parser answering the units.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "remote/scpi/scpi_context.h"
#include "tests/support/executor_thread.h"
#include "tests/support/link_fixture.h"
#include "tests/support/vxi_client.h"

// The ports the services were bound to.
uint16_t vxiTest_corePort(void);
uint16_t vxiTest_asyncPort(void);

constexpr const char* TEST_IDN = "Orvanel Corporation,DEVICE,225-00A316G00-RECO,0.4.181";

struct VxiKit : ::testing::Test {
    ScpiLink* list = nullptr;
    FakeParser fake;
    ScpiParserContext context{};
    std::unique_ptr<ExecutorThread> executor;
    int ese = 0;  // what "*ESE n" set, read by "*ESE?"

    void SetUp() override;
    void TearDown() override;

    // A client connected to the core channel (fails the test otherwise).
    void connect(VxiClient& client);
    // A client with a link to "inst0": its link id.
    long open(VxiClient& client);
    // Writes a query and reads the whole answer.
    std::string query(VxiClient& client, long lid, const std::string& text);
};
