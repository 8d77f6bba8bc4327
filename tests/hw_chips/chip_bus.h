// What the chip tests see of the bus: the frames as the log's text shows
// them ("F a0 m0 > 00 00 00", "F f8 m0 < a5", "L a8 > 00"), scripted answers
// per address, the expected clock digit per address, and failing transfers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct SimAd9164;
struct SimLmx2820;
struct SimFlash;
enum class SimFlashFamily;

namespace chipbus {

// A fresh bus: empty log, no answers, no expected clocks, transfers pass.
void reset();
// Powers the instrument down again (the driver unloaded, the client closed).
void finish();
std::vector<std::string> log();
// With each line's microseconds since the first entry ("+1000 IOUPD").
std::vector<std::string> timedLog();
void clearLog();
// Bytes a chip at address answers, in the order it clocks them out.
void answer(uint8_t address, std::initializer_list<uint8_t> bytes);
// Read-back chip models at an address; scripted answers go first.
void modelAd7940(uint8_t address, uint16_t code);
void modelAd7680(uint8_t address, uint16_t value);
void modelTc77(uint8_t address, double celsius);
// Register-file models (their anomalies join the bus's); the same model
// for every later call with that address.
SimAd9164* modelAd9164(uint8_t address);
SimLmx2820* modelLmx2820(uint8_t address);
// A configuration-flash model on a transmit and a receive slave (an
// anonymous file; its anomalies join the bus's).
SimFlash* modelFlash(SimFlashFamily family, uint8_t tx, uint8_t rx);
// The clock digit frames to address must show ("m1"); any other is an
// anomaly that fails the test.
void expectClock(uint8_t address, int digit);
// While set, every transfer fails as under the client's hard lock.
void failTransfers(bool on);
// From now on sends do not reach the bus: each is recorded ("25 > 03 00 01",
// bytes in wire order) and the sends numbered in fail (from 0) fail.
void replaceSends(std::initializer_list<int> fail);
std::vector<std::string> replacedSends();
// Device_ioupdate pulses the IO-update line through the driver (or joins an
// open capture), as the controller board's does.
void routeIoupdate();
// Anomalies seen since reset, one per line.
std::string anomalies();

}  // namespace chipbus

// Captures what a block prints on standard output or standard error.
template <typename F>
std::string chipbus_stdout(F&& body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}
template <typename F>
std::string chipbus_stderr(F&& body)
{
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

// Captures the debug output (printd) of a block on standard output.
int& chipbus_debugFlag();
template <typename F>
std::string chipbus_debug(F&& body)
{
    int was = chipbus_debugFlag();
    chipbus_debugFlag() = 1;
    testing::internal::CaptureStdout();
    body();
    std::string out = testing::internal::GetCapturedStdout();
    chipbus_debugFlag() = was;
    return out;
}

// The error blocks' "\tIC: %p\n" line of a record.
inline std::string chipbus_icLine(const void* record)
{
    char text[64];
    snprintf(text, sizeof text, "\tIC: %p\n", record);
    return text;
}

// A golden row: setup (neither logged nor clock-checked), then the calls
// whose frames are compared with the log lines. Each row runs on a fresh bus.
template <typename Record>
struct GoldenRow {
    const char* name;
    void (*setup)(Record&);
    void (*calls)(Record&);
    std::vector<std::string> log;
};

// Runs the rows in order; the calls may check values with EXPECT_*.
template <typename Record>
void chipbus_runGolden(const std::vector<GoldenRow<Record>>& rows,
                       std::initializer_list<std::pair<uint8_t, int>> clocks)
{
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        chipbus::reset();
        Record rec{};
        if (row.setup != nullptr)
            row.setup(rec);
        chipbus::clearLog();
        for (auto [address, digit] : clocks)
            chipbus::expectClock(address, digit);
        row.calls(rec);
        EXPECT_EQ(chipbus::log(), row.log);
        EXPECT_EQ(chipbus::anomalies(), "");
    }
    chipbus::finish();
}

class ChipBusTest : public ::testing::Test {
protected:
    void SetUp() override { chipbus::reset(); }
    void TearDown() override
    {
        EXPECT_EQ(chipbus::anomalies(), "");
        chipbus::finish();
    }
};
