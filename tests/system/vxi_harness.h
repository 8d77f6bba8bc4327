// tolvmain with its VXI-11 server on the fixed ports 1024 and 1025, which
// every program on this machine shares: a test holds a file lock for them
// against the VXI-11 tests of other test runs (the ctest resource lock
// orders those of one run), waits until no other program holds the ports,
// starts the program with the portmapper answering (rpcbind, started when
// none runs) and checks that its own child serves both channels. A test
// that cannot have the ports within the deadline is skipped, never failed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/vxi_client.h"
#include "tests/system/firmware_harness.h"

constexpr uint16_t VXI_CORE = 1024;
constexpr uint16_t VXI_ABORT = 1025;
constexpr uint32_t VXI_CORE_PROGRAM = 0x0607AF;
constexpr uint32_t VXI_ABORT_PROGRAM = 0x0607B0;

// The identification of the fixture's instrument in fallback mode.
extern const std::string VXI_IDN_FALLBACK;

class TolvmainVxi : public ::testing::Test {
protected:
    std::unique_ptr<Firmware> fw;
    int portsLock = -1;
    // The device model runs (it holds the status registers that *ESE
    // reaches); a fixture may ask for fallback mode (-f) instead.
    bool fallback = false;
    std::string idn;  // what the program answers to *IDN?, without the newline

    void SetUp() override;
    void TearDown() override;

    // A client connected to the core channel with a link; its id.
    long open(VxiClient& client);
    std::string query(VxiClient& client, long lid, const std::string& text);
};

// Runs a command through the shell with a time-out: its output and exit
// status.
std::string vxi_run(const std::string& command, int* status, int seconds = 60);
