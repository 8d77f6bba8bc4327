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

namespace chipbus {

// A fresh bus: empty log, no answers, no expected clocks, transfers pass.
void reset();
// Powers the instrument down again (the driver unloaded, the client closed).
void finish();
std::vector<std::string> log();
void clearLog();
// Bytes a chip at address answers, in the order it clocks them out.
void answer(uint8_t address, std::initializer_list<uint8_t> bytes);
// Read-back chip models at an address; scripted answers go first.
void modelAd7940(uint8_t address, uint16_t code);
void modelAd7680(uint8_t address, uint16_t value);
void modelTc77(uint8_t address, double celsius);
// The clock digit frames to address must show ("m1"); any other is an
// anomaly that fails the test.
void expectClock(uint8_t address, int digit);
// While set, every transfer fails as under the client's hard lock.
void failTransfers(bool on);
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
