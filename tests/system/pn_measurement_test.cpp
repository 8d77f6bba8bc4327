// Phase-noise measurements end to end: tolvmain on a fresh root, the
// simulated DUT's settings in the root's settings file before the start,
// driven over the raw socket. Traces come back as float blocks, and the
// profile oracle reads L(f) from the same settings file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "platform/instrument_paths.h"
#include "sim/dut_model.h"
#include "tests/links/tcp_client.h"
#include "tests/system/firmware_harness.h"

namespace {

const std::string NO_ERROR = "0,\"No error\"\n";
const std::string NO_SIGNAL = "-131272,\"Execution error;No signal detected\"\n";
const std::string NO_BEAT = "-196808,\"Execution error;No valid beat detected\"\n";
const std::string LOCK_FAILED = "-262344,\"Execution error;Lock failed\"\n";
const std::string FAILED = "-327880,\"Execution error;Measurement failed\"\n";
const std::string TIMEOUT = "-393416,\"Execution error;Timeout\"\n";
constexpr int RUN_MS = 600000;  // the deadline of a whole measurement

// The settings lines of the default DUT's file, with the test's lines after
// them (a later line of a keyword wins). The pn lines of a file are one
// ascending profile, so the test's own pn lines take the place of the
// file's.
class PnMeasurement : public testing::Test {
protected:
    void start(const std::string& dutLines = "", const std::vector<std::string>& args = {})
    {
        std::string file = s.fw.root.read(tolv_logicalPath(TOLV_PATH_SIM_DUT_CONF));
        if (dutLines.rfind("pn ", 0) == 0 || dutLines.find("\npn ") != std::string::npos)
            file = std::regex_replace(file, std::regex("^pn .*\n", std::regex::multiline), "");
        file += dutLines;
        s.fw.root.write(tolv_logicalPath(TOLV_PATH_SIM_DUT_CONF), file);
        ASSERT_EQ(dutModel_readText(file), 0) << file;
        s.start(args);
    }
    std::string ask(const std::string& text, int ms = 10000) { return s.ask(text + "\n", ms); }
    // What a command left in the error queue.
    std::string queued(const std::string& command, int ms = 10000)
    {
        s.client.send(command + "\n");
        return ask("SYST:ERR?", ms);
    }
    // INIT and the wait for the whole run; the error it left.
    std::string measure() { return queued("INIT;:CALC:WAIT:AVER ALL," + std::to_string(RUN_MS), RUN_MS + 10000); }
    // Settings, each of which must leave no error.
    void set(std::initializer_list<const char*> commands)
    {
        for (const char* command : commands)
            ASSERT_EQ(queued(command), NO_ERROR) << command;
    }
    // The fixed-carrier settings without spur omission and smoothing.
    void fixedCarrier()
    {
        set({"*RST", "SENS:PN:FREQ:AUTO OFF", "SENS:PN:FREQ 1000000000", "SENS:PN:SPUR:OMIS OFF",
             "SENS:PN:SMO:STAT OFF"});
    }
    // A definite-length block of floats; a failure when the answer is no
    // such block.
    std::vector<float> floats(const std::string& query)
    {
        std::vector<float> values;
        std::string why;
        if (!s.floats(query, &values, nullptr, &why))
            ADD_FAILURE() << query << " answered " << why;
        return values;
    }
    SocketSession s;
};

// The mean and the largest deviation of the trace from the profile over
// [from, to).
struct Deviation {
    double mean = 0.0;
    double worst = 0.0;
    int points = 0;
};
Deviation fromProfile(const std::vector<float>& grid, const std::vector<float>& trace, double from, double to)
{
    Deviation d;
    double sum = 0.0;
    for (size_t i = 0; i < grid.size() && i < trace.size(); i++) {
        if (grid[i] < from || grid[i] >= to)
            continue;
        const double error = trace[i] - dutModel_profileDbc(grid[i]);
        sum += error;
        d.worst = std::max(d.worst, std::fabs(error));
        d.points++;
    }
    d.mean = d.points ? sum / d.points : NAN;
    return d;
}

TEST_F(PnMeasurement, ThePulsedDutIsNotLocked)
{
    start();
    ASSERT_EQ(queued("SENS:PN:PULS ON"), NO_ERROR);
    EXPECT_EQ(measure(), LOCK_FAILED);
}

TEST_F(PnMeasurement, WithoutTheDutTheSearchFindsNoSignal)
{
    start("dut off\n");
    ASSERT_EQ(queued("*RST"), NO_ERROR);
    ASSERT_EQ(queued("SENS:PN:SPUR:OMIS OFF"), NO_ERROR);
    EXPECT_EQ(measure(), NO_SIGNAL);
    EXPECT_EQ(ask("CALC:FREQ?"), "-1.000000000\n");
    EXPECT_EQ(ask("CALC:POW?"), "-40.000000000\n");
}

TEST_F(PnMeasurement, AStuckTuneAdcFailsTheLock)
{
#if defined(TOLV_TSAN)
    GTEST_SKIP() << "the locking step's tens of thousands of captures outlast the test under ThreadSanitizer";
#endif
    start("tuneadc stuck\n");
    fixedCarrier();
    EXPECT_EQ(measure(), LOCK_FAILED);
    s.client.send("DIAG:PN:MEAS:INFO?\n");
    std::string info;
    for (int i = 0; i < 8; i++)
        info += s.client.readLine(10000);
    EXPECT_NE(info.find(" l:0/0\n"), std::string::npos) << info;
}

TEST_F(PnMeasurement, TheFrequencyBlockTakesNoParameter)
{
    start();
    s.client.send("CALC:PN:TRAC:FREQ? 5\n");
    EXPECT_EQ(ask("SYST:ERR?"), "-108,\"Parameter not allowed\"\n");
}

// ---- the checks below run a measurement that locks.

TEST_F(PnMeasurement, TheMainPathGivesTheProfile)
{
    start();
    fixedCarrier();
    ASSERT_EQ(measure(), NO_ERROR);
    EXPECT_EQ(ask("CALC:PN:PREL:AVER?"), "1\n");
    EXPECT_EQ(ask("CALC:PN:PREL:CORR?"), "100\n");
    const std::vector<float> grid = floats("CALC:PN:TRAC:FREQ?");
    ASSERT_EQ(grid.size(), 721u);
    const double ratio = std::pow(10.0, 7.0 / 720.0);
    EXPECT_FLOAT_EQ(grid.front(), 10.0f);
    EXPECT_NEAR(grid.back(), 1e8, 1e8 * 1e-6);
    for (size_t i = 1; i < grid.size(); i++)
        ASSERT_NEAR(grid[i] / grid[i - 1], ratio, 1e-5) << i;
    const std::vector<float> noise = floats("CALC:PN:TRAC:NOIS?");
    ASSERT_EQ(noise.size(), 721u);
    for (float v : noise)
        ASSERT_TRUE(std::isfinite(v));
    for (double decade = 10.0; decade < 1e7; decade *= 10.0) {
        const Deviation d = fromProfile(grid, noise, decade, decade * 10.0);
        ASSERT_GT(d.points, 0);
        EXPECT_NEAR(d.mean, 0.0, 1.0) << "decade from " << decade << " Hz";
        EXPECT_LE(d.worst, 2.5) << "decade from " << decade << " Hz";
    }
    EXPECT_EQ(floats("CALC:PN:TRAC:POW?"), noise);
    for (float v : floats("CALC:PN:TRAC:IMAG?"))
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::regex_match(ask("DIAG:PN:MEAS:FTIM?"), std::regex(R"(\d+\.\d(,\d+\.\d){4}\n)")));
}

TEST_F(PnMeasurement, TheAutomaticSearchFindsTheCarrier)
{
    start();
    set({"*RST", "SENS:PN:SPUR:OMIS OFF", "SENS:PN:SMO:STAT OFF"});
    ASSERT_EQ(measure(), NO_ERROR);
    // The search counts with the references' tune at 7.5 V, 0.3 V above
    // their centre: at its 2.1 GHz test frequency that moves the count by
    // about 1.6 kHz, which nothing later corrects.
    EXPECT_NEAR(std::stod(ask("CALC:FREQ?")), dutModel_settings().frequencyHz, 2e3);
    const std::vector<float> grid = floats("CALC:PN:TRAC:FREQ?");
    const std::vector<float> noise = floats("CALC:PN:TRAC:NOIS?");
    for (double decade = 10.0; decade < 1e7; decade *= 10.0)
        EXPECT_NEAR(fromProfile(grid, noise, decade, decade * 10.0).mean, 0.0, 1.0) << decade;
}

TEST_F(PnMeasurement, UnequalBeatsAreNoValidBeat)
{
    start("amplitude A 12000\namplitude B 7000\n", {"-v"});
    fixedCarrier();
    const size_t from = s.fw.raw.size();
    EXPECT_EQ(measure(), NO_BEAT);
    s.fw.readFor(200);
    const std::string debug = s.fw.raw.substr(from);
    size_t n = 0;
    for (size_t at = debug.find("REDO measure Kphi   reset Freq"); at != std::string::npos;
         at = debug.find("REDO measure Kphi   reset Freq", at + 1))
        n++;
    EXPECT_EQ(n, 1u);
}

// Unreachable: the lock check at 10 dB rejects far less noise than clips every gain, so the run never levels and
// its 50,000-pass lock loop (20 ms waits per pass) runs for hours; the levelling failure is checked in tests/measure.
TEST_F(PnMeasurement, DISABLED_ANoiseThatClipsEveryGainFailsTheMeasurement)
{
    start("noise 20000\n");
    fixedCarrier();
    EXPECT_EQ(measure(), FAILED);
}

TEST_F(PnMeasurement, ATimedWaitEndsAtItsDeadlineAndTheNextSeesTheEnd)
{
    start("capturedelay 1\n");
    fixedCarrier();
    ASSERT_EQ(queued("SENS:PN:CORR 10"), NO_ERROR);
    EXPECT_EQ(queued("INIT;:CALC:WAIT:AVER ALL,100"), TIMEOUT);
    EXPECT_EQ(queued("CALC:WAIT:AVER ALL,60000", 70000), NO_ERROR);
}

TEST_F(PnMeasurement, LockOnlyKeepsTheMeasurementTime)
{
    start();
    fixedCarrier();
    ASSERT_EQ(measure(), NO_ERROR);
    const std::string time = ask("DIAG:PN:MEAS:TIME?");
    ASSERT_EQ(queued("SENS:PN:LOCK ON"), NO_ERROR);
    ASSERT_EQ(measure(), NO_ERROR);
    EXPECT_EQ(ask("DIAG:PN:MEAS:TIME?"), time);
    EXPECT_GT(std::stoi(ask("DIAG:PN:MEAS:LTIM?")), 0);
    s.client.send("DIAG:PN:MEAS:INFO?\n");
    std::string info;
    for (int i = 0; i < 8; i++)
        info += s.client.readLine(10000);
    EXPECT_EQ(info.rfind(" fC:1000000000\n fO:10-100000000\n g:", 0), 0u) << info;
    EXPECT_NE(info.find(" l:0/1\n"), std::string::npos) << info;
}

TEST_F(PnMeasurement, CrossCorrelationLowersTheFloorBy5DbPerDecade)
{
    // The profile 40 dB below both floors, the carrier kept.
    std::string lines = "floor A -140\nfloor B -140\n";
    for (const char* point : {"pn 10 -180", "pn 1e7 -200"})
        lines += std::string(point) + "\n";
    start(lines);
    fixedCarrier();
    ASSERT_EQ(queued("SENS:PN:AVER 4"), NO_ERROR);
    double mean[2] = {};
    const char* correlations[2] = {"10", "1000"};
    for (int k = 0; k < 2; k++) {
        ASSERT_EQ(queued(std::string("SENS:PN:CORR ") + correlations[k]), NO_ERROR);
        ASSERT_EQ(measure(), NO_ERROR);
        EXPECT_EQ(ask("CALC:PN:PREL:CORR?"), std::string(correlations[k]) + "\n");
        const std::vector<float> grid = floats("CALC:PN:TRAC:FREQ?");
        const std::vector<float> noise = floats("CALC:PN:TRAC:NOIS?");
        double sum = 0.0;
        int n = 0;
        for (size_t i = 0; i < grid.size(); i++)
            if (grid[i] >= 100.0 && grid[i] < 1e7) {
                sum += noise[i];
                n++;
            }
        mean[k] = sum / n;
    }
    EXPECT_NEAR(mean[0] - mean[1], 10.0, 1.0);
}

// Spur omission on (the reset's): the published spur is the DUT's line, and
// the noise trace is filled there.
TEST_F(PnMeasurement, ADutLineIsListedAsASpur)
{
    start("line 12300 -70\n");
    set({"*RST", "SENS:PN:FREQ:AUTO OFF", "SENS:PN:FREQ 1000000000", "SENS:PN:SMO:STAT OFF"});
    ASSERT_EQ(measure(), NO_ERROR);
    const std::vector<float> grid = floats("CALC:PN:TRAC:FREQ?");
    size_t nearest = 0;
    for (size_t i = 0; i < grid.size(); i++)
        if (std::fabs(grid[i] - 12300.0) < std::fabs(grid[nearest] - 12300.0))
            nearest = i;
    const std::vector<float> spurs = floats("CALC:PN:TRAC:SPUR:FREQ?");
    ASSERT_EQ(spurs.size(), 1u);
    EXPECT_FLOAT_EQ(spurs[0], grid[nearest]);
    const std::vector<float> power = floats("CALC:PN:TRAC:POW?");
    const std::vector<float> noise = floats("CALC:PN:TRAC:NOIS?");
    ASSERT_GT(nearest, 5u);
    EXPECT_GT(power[nearest], power[nearest - 5] + 10.0f);
    EXPECT_NEAR(noise[nearest], (noise[nearest - 5] + noise[nearest + 5]) / 2.0, 1.5);
}

// The loop suppresses the DUT's noise below about 100 Hz by up to 40 dB;
// de-embedding restores it. The loop bandwidth's AUTO child is under
// LOBandwidth: its short twin LOBW has no children.
TEST_F(PnMeasurement, DeembeddingRestoresWhatTheLoopSuppressed)
{
    start("loop on\n");
    fixedCarrier();
    set({"SENS:PN:LOB:AUTO OFF", "SENS:PN:LOBW 100"});
    ASSERT_EQ(measure(), NO_ERROR);
    const std::vector<float> grid = floats("CALC:PN:TRAC:FREQ?");
    const std::vector<float> noise = floats("CALC:PN:TRAC:NOIS?");
    for (size_t i = 0; i < grid.size() && grid[i] <= 80.0f; i++)
        EXPECT_NEAR(noise[i], dutModel_profileDbc(grid[i]), 1.5) << grid[i] << " Hz";
}

// The test set's eight values against the statistics computed here from
// the returned grid and trace.
TEST_F(PnMeasurement, TheTestSetHoldsTheStatisticsOfTheTrace)
{
    start();
    fixedCarrier();
    set({"SENS:PN:FUNC:RANG 1000,1000000", "SENS:PN:TEST O10000,F,P,J,I,D,R,M"});
    ASSERT_EQ(measure(), NO_ERROR);
    const std::vector<float> grid = floats("CALC:PN:TRAC:FREQ?");
    const std::vector<float> noise = floats("CALC:PN:TRAC:NOIS?");
    ASSERT_EQ(grid.size(), noise.size());
    const std::string answer = ask("CALC:PN:TEST?");
    std::vector<double> values;
    size_t at = 0;
    while (at < answer.size() && answer[at] != '\n') {
        size_t used = 0;
        values.push_back(std::stod(answer.substr(at), &used));
        at += used;
        if (at < answer.size() && answer[at] == ',')
            at++;
    }
    ASSERT_EQ(values.size(), 8u) << answer;
    EXPECT_TRUE(std::regex_match(answer, std::regex(R"(-?\d+\.\d{4}(,-?\d+\.\d{4}){7}\n)"))) << answer;

    // The spot: the mean of seven points around 10 kHz.
    size_t i = 1;
    while (i < grid.size() && !(grid[i - 1] <= 10000.0f && 10000.0f <= grid[i]))
        i++;
    double spot = 0.0;
    for (size_t k = i - 3; k < i + 4; k++)
        spot += noise[k];
    spot /= 7.0;
    // Trapezoids of 10^(L/10) over the segments inside [1 kHz, 1 MHz).
    const float lo = std::max(1000.0f, grid.front());
    const float hi = std::min(1e6f, grid.back());
    double integral = 0.0;
    double fm = 0.0;  // the same weighted by the segment's mid-frequency squared
    for (size_t k = 0; k + 1 < grid.size() && grid[k + 1] < hi; k++) {
        if (grid[k] < lo)
            continue;
        const double a = double(grid[k]), b = double(grid[k + 1]);
        const double piece =
            (std::pow(10.0, double(noise[k] / 10.0f)) + std::pow(10.0, double(noise[k + 1] / 10.0f))) / 2.0 * (b - a);
        integral += piece;
        fm += piece * ((a + b) / 2.0) * ((a + b) / 2.0);
    }
    const double carrier = 1e9;
    const double phase = std::sqrt(2.0 * integral);
    const double expected[8] = {spot,
                                carrier,
                                std::stod(ask("CALC:POW?")),
                                phase / (2.0 * M_PI * carrier) * 1e15,
                                10.0 * std::log10(integral),
                                phase * 360.0 / (2.0 * M_PI) * 1000.0,
                                phase * 1000.0,
                                std::sqrt(2.0 * fm)};
    for (int k = 0; k < 8; k++)
        EXPECT_NEAR(values[size_t(k)], expected[k], 5e-4 + 1e-6 * std::fabs(expected[k])) << "value " << k;
    EXPECT_NEAR(std::stod(ask("CALC:PN:TRAC:FUNC:INT?")), values[4], 5e-4);
}

}  // namespace
