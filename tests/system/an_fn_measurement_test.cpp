// Amplitude-noise and frequency-noise measurements end to end: tolvmain on
// a fresh root, the simulated DUT's settings in the root's settings file
// before the start, driven over the raw socket with SYST:ERR? after each
// unit. The AN trace is read against the DUT's AM profile, the FN trace
// against its phase-noise profile, both from the same settings file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/dut_model.h"
#include "tests/system/measurement_session.h"

namespace {

const std::string NO_ERROR = "0,\"No error\"\n";
const std::string EXECUTION = "-200,\"Execution error\"\n";
const std::string NO_SIGNAL = "-131272,\"Execution error;No signal detected\"\n";
const std::string FAILED = "-327880,\"Execution error;Measurement failed\"\n";

class AnFnMeasurement : public testing::Test {
protected:
    // Settings, each of which must leave no error.
    void set(std::initializer_list<const char*> commands)
    {
        for (const char* command : commands)
            ASSERT_EQ(m.queued(command), NO_ERROR) << command;
    }
    // The offsets of a mode's trace: n points from 10 Hz to 40 MHz at one
    // ratio.
    void expectGrid(const char* query, size_t n)
    {
        const std::vector<float> grid = m.floats(query);
        ASSERT_EQ(grid.size(), n) << query;
        EXPECT_FLOAT_EQ(grid.front(), 10.0f);
        EXPECT_NEAR(grid.back(), 4e7, 4e7 * 1e-5);
        const double ratio = std::pow(4e6, 1.0 / double(n - 1));
        for (size_t i = 1; i < grid.size(); i++)
            ASSERT_NEAR(grid[i] / grid[i - 1], ratio, 1e-5) << query << " " << i;
    }
    // Each decade from 100 Hz to 10 MHz of the trace, on average within
    // 1 dB of the profile.
    void expectProfile(const char* gridQuery, const char* traceQuery, double (*profile)(double))
    {
        const std::vector<float> grid = m.floats(gridQuery);
        const std::vector<float> trace = m.floats(traceQuery);
        ASSERT_EQ(trace.size(), grid.size());
        for (float v : trace)
            ASSERT_TRUE(std::isfinite(v)) << traceQuery;
        for (double decade = 100.0; decade < 1e7; decade *= 10.0) {
            int points = 0;
            EXPECT_NEAR(meanDeviation(grid, trace, decade, decade * 10.0, profile, &points), 0.0, 1.0)
                << traceQuery << ", the decade from " << decade << " Hz";
            EXPECT_GT(points, 0);
        }
    }
    MeasurementSession m;
};

TEST_F(AnFnMeasurement, TheAnRunGivesTheAmProfileOnItsGrid)
{
    m.start();
    set({"*RST", "SENS:AN:PPD 50", "SENS:MODE AN"});
    ASSERT_EQ(m.measure(), NO_ERROR);
    EXPECT_EQ(m.ask("SENS:AN:PPD?"), "200\n");  // forced at the start of every run
    EXPECT_EQ(m.block("CALC:AN:TRAC:FREQ?").substr(0, 6), "#44804");
    expectGrid("CALC:AN:TRAC:FREQ?", 1201);
    expectProfile("CALC:AN:TRAC:FREQ?", "CALC:AN:TRAC:NOIS?", dutModel_amProfileDbc);
    EXPECT_EQ(m.ask("STAT:QUES:POW:COND?"), "0\n");
    EXPECT_EQ(m.ask("DIAG:PN:FD:STAG?"), "6\n");
    EXPECT_EQ(m.ask("SYST:ERR?"), NO_ERROR);
}

TEST_F(AnFnMeasurement, AWeakDutSetsThePowerLowBit)
{
    m.start("power -80\n");
    set({"*RST", "SENS:MODE AN"});
    ASSERT_EQ(m.measure(), NO_ERROR);
    EXPECT_EQ(m.ask("STAT:QUES:POW:COND?"), "2\n");
}

TEST_F(AnFnMeasurement, TheFnRunGivesThePhaseNoiseProfile)
{
    m.start();
    set({"*RST", "SENS:MODE FN"});
    ASSERT_EQ(m.measure(), NO_ERROR);
    EXPECT_EQ(m.block("CALC:FN:TRAC:FREQ?").substr(0, 6), "#46004");
    expectGrid("CALC:FN:TRAC:FREQ?", 1501);
    expectProfile("CALC:FN:TRAC:FREQ?", "CALC:FN:TRAC:NOIS?", dutModel_profileDbc);
}

// The mode switch keeps the plan that phase noise left; the run restages.
TEST_F(AnFnMeasurement, TheAnRunRestagesThePlanPhaseNoiseLeft)
{
    m.start();
    set({"*RST", "SENS:PN:FREQ:STAR 1000", "SENS:MODE AN"});
    EXPECT_EQ(m.ask("DIAG:PN:FD:STAG?"), "4\n");
    ASSERT_EQ(m.measure(), NO_ERROR);
    EXPECT_EQ(m.ask("DIAG:PN:FD:STAG?"), "6\n");
    EXPECT_EQ(m.block("CALC:AN:TRAC:FREQ?").substr(0, 6), "#44804");
    const std::vector<float> noise = m.floats("CALC:AN:TRAC:NOIS?");
    ASSERT_EQ(noise.size(), 1201u);
    for (size_t i = 0; i < noise.size(); i++)
        ASSERT_TRUE(std::isfinite(noise[i])) << i;
}

TEST_F(AnFnMeasurement, PulseModeRefusesTheAutomaticFrequency)
{
    m.start("", {"-v"});
    set({"*RST", "SENS:MODE AN", "SENS:AN:PULS ON"});
    EXPECT_EQ(m.measure(), EXECUTION);
    EXPECT_TRUE(m.s.fw.waitFor("Error: auto frequency not allowed in pulse mode", 10000));
}

TEST_F(AnFnMeasurement, WithoutTheDutTheSearchFindsNoSignal)
{
    m.start("dut off\n");
    set({"*RST", "SENS:MODE AN"});
    EXPECT_EQ(m.measure(), NO_SIGNAL);
}

// A run whose captures fail ends with "Measurement failed" and leaves the
// traces of the run before, byte for byte.
TEST_F(AnFnMeasurement, AFailedCaptureFailsTheRunAndKeepsTheTraces)
{
    m.start();
    set({"*RST", "SENS:MODE AN"});
    ASSERT_EQ(m.measure(), NO_ERROR);
    const std::string before = m.block("CALC:AN:TRAC:NOIS?");
    ASSERT_FALSE(before.empty());
    m.changeDut("fail am\n");
    EXPECT_EQ(m.measure(), FAILED);
    EXPECT_EQ(m.block("CALC:AN:TRAC:NOIS?"), before);
}

}  // namespace
