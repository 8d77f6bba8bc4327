// VCO sweeps end to end: tolvmain on a fresh root whose simulated DUT is a
// tunable carrier (1 GHz, 10 MHz/V unless a test says otherwise), driven
// over the raw socket with SYST:ERR? after each command; the traces come
// back as float blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/instrument_paths.h"
#include "sim/dut_model.h"
#include "tests/links/tcp_client.h"
#include "tests/support/deadline.h"
#include "tests/system/firmware_harness.h"

namespace {

const std::string NO_ERROR = "0,\"No error\"\n";
const std::string ILLEGAL_VALUE = "-224,\"Illegal parameter value\"\n";
constexpr int RUN_MS = 600000;  // the deadline of a whole sweep
const char* const TUNABLE = "frequency 1e9\nvco 1e7\n";

class VcoMeasurement : public testing::Test {
protected:
    // The DUT's lines after the root's own, then the program (with -v: its
    // debug output is read too).
    void start(const std::string& dutLines = TUNABLE, const std::vector<std::string>& args = {"-v"})
    {
        const std::string file = s.fw.root.read(tolv_logicalPath(TOLV_PATH_SIM_DUT_CONF)) + dutLines;
        s.fw.root.write(tolv_logicalPath(TOLV_PATH_SIM_DUT_CONF), file);
        s.start(args);
    }
    std::string ask(const std::string& text, int ms = 10000) { return s.ask(text + "\n", ms); }
    // What a command left in the error queue.
    std::string queued(const std::string& command, int ms = 10000)
    {
        s.client.send(command + "\n");
        return ask("SYST:ERR?", ms);
    }
    void set(std::initializer_list<std::string> commands)
    {
        for (const std::string& command : commands)
            ASSERT_EQ(queued(command), NO_ERROR) << command;
    }
    // A sweep of points from start to stop volts without per-point phase
    // noise, and the wait for its end: the error they left.
    std::string sweep(int points, double stop, std::initializer_list<std::string> more = {})
    {
        set({"*RST", "SENS:MODE VCO", "SENS:VCO:TEST:PN OFF", "SENS:VCO:VOLT:POIN " + std::to_string(points),
             "SENS:VCO:VOLT:STAR 0", "SENS:VCO:VOLT:STOP " + std::to_string(stop)});
        set(more);
        debugFrom = s.fw.raw.size();
        EXPECT_EQ(queued("INIT"), NO_ERROR);
        return queued("CALC:VCO:WAIT ALL", RUN_MS);
    }
    // The debug output since the sweep began.
    std::string debug()
    {
        s.fw.readFor(200);
        return s.fw.raw.substr(debugFrom);
    }
    void expectTrace(const std::string& query, const char* header, const std::vector<double>& expected,
                     double tolerance)
    {
        std::vector<float> values;
        std::string head, why;
        EXPECT_TRUE(s.floats(query, &values, &head, &why)) << query << " answered " << why;
        EXPECT_EQ(head, header) << query;
        ASSERT_EQ(values.size(), expected.size()) << query;
        for (size_t i = 0; i < values.size(); i++)
            EXPECT_NEAR(values[i], expected[i], tolerance) << query << " point " << i;
        EXPECT_EQ(ask("SYST:ERR?"), NO_ERROR) << query;
    }
    SocketSession s;
    size_t debugFrom = 0;
};

TEST_F(VcoMeasurement, TwoPointsGiveTheTuningLine)
{
    start();
    ASSERT_EQ(sweep(2, 5.0), NO_ERROR);
    EXPECT_EQ(ask("CALC:VCO:ITER?"), "2\n");
    expectTrace("CALC:VCO:TRAC:KVCO?", "#18", {1e7, 1e7}, 1e4);
    expectTrace("CALC:VCO:TRAC:VOLT?", "#18", {0.0, 5.0}, 0.0);
    expectTrace("CALC:VCO:TRAC:FREQ?", "#18", {1e9, 1.05e9}, 1e4);
    // An offset number outside 1 to 8 sends no block.
    EXPECT_EQ(queued("CALC:VCO:TRAC:PN? 9"), ILLEGAL_VALUE);
    EXPECT_EQ(debug().find("Increase Counter Aperture Time"), std::string::npos);
}

TEST_F(VcoMeasurement, OnePointHasNoSlope)
{
    start();
    ASSERT_EQ(sweep(2, 0.0), NO_ERROR);
    EXPECT_EQ(ask("CALC:VCO:ITER?"), "1\n");
    expectTrace("CALC:VCO:TRAC:KVCO?", "#14", {0.0}, 0.0);
}

TEST_F(VcoMeasurement, ASlowVcoLengthensTheCounterGate)
{
    start("frequency 1e9\nvco 1e3\n");
    ASSERT_EQ(sweep(3, 5.0), NO_ERROR);
    EXPECT_NE(debug().find("Increase Counter Aperture Time to 150.0 ms"), std::string::npos) << debug();
    EXPECT_EQ(ask("CALC:VCO:ITER?"), "3\n");
    // 2.5 kHz per step: the counter's few tens of hertz show in the slope.
    expectTrace("CALC:VCO:TRAC:KVCO?", "#212", {1e3, 1e3, 1e3}, 150.0);
}

TEST_F(VcoMeasurement, TheSupplyCurrentAtEveryPoint)
{
    start(std::string(TUNABLE) + "supplycurrent 0.12\n");
    ASSERT_EQ(sweep(3, 5.0, {"SENS:VCO:TEST:ISUP ON"}), NO_ERROR);
    expectTrace("CALC:VCO:TRAC:ISUP?", "#212", {0.12, 0.12, 0.12}, 0.002);
}

// With phase noise on, every point runs a frequency-noise measurement (the
// generation-2 digitiser) and keeps the noise at each offset set; offsets
// not set read -1000.
TEST_F(VcoMeasurement, EveryPointMeasuresThePhaseNoiseAtItsOffsets)
{
    // Without -v: the per-point runs' debug output would fill the unread
    // pipe while the wait blocks.
    start(TUNABLE, {});
    ASSERT_EQ(dutModel_readText(s.fw.root.read(tolv_logicalPath(TOLV_PATH_SIM_DUT_CONF))), 0);
    set({"*RST", "SENS:MODE VCO", "SENS:VCO:TEST:PN ON", "SENS:VCO:TEST:PN:OFFS 1E4,1E5",
         "SENS:VCO:VOLT:POIN 2", "SENS:VCO:VOLT:STAR 0", "SENS:VCO:VOLT:STOP 5"});
    ASSERT_EQ(queued("INIT"), NO_ERROR);
    ASSERT_EQ(queued("CALC:VCO:WAIT ALL", RUN_MS), NO_ERROR);
    EXPECT_EQ(ask("CALC:VCO:ITER?"), "2\n");
    const double at10k = dutModel_profileDbc(1e4);
    expectTrace("CALC:VCO:TRAC:PN? 1", "#18", {at10k, at10k}, 2.0);
    expectTrace("CALC:VCO:TRAC:PN? 3", "#18", {-1000.0, -1000.0}, 0.0);
}

// The DUT tune voltage of the last word the bus log shows on analog board
// A's DAC (a7; register 1 holds the code): NaN when there is none.
double lastDutTuneVolts(const std::string& log)
{
    double volts = NAN;
    size_t at = 0;
    while ((at = log.find("F a7 ", at)) != std::string::npos) {
        const size_t arrow = log.find("> ", at);
        const size_t end = log.find('\n', at);
        at = end;
        if (arrow == std::string::npos || arrow > end)
            continue;
        unsigned b0, b1, b2;
        if (sscanf(log.c_str() + arrow + 2, "%x %x %x", &b0, &b1, &b2) != 3)
            continue;
        const uint32_t word = b0 << 16 | b1 << 8 | b2;
        if ((word >> 20 & 0xF) == 1)
            volts = (word >> 4 & 0xFFFF) * 26.28054 / 65535 - 5.26629;
    }
    return volts;
}

TEST_F(VcoMeasurement, AnAbortEndsTheSweepWithTheEndSteps)
{
    // Without -v: nobody reads the program's output while ABORt blocks.
    s.fw.environment = {{"TOLV_SIM_BUSLOG", "1"}};
    start(TUNABLE, {});
    set({"*RST", "SENS:MODE VCO", "SENS:VCO:TEST:PN OFF", "SENS:VCO:VOLT:POIN 1000", "SENS:VCO:VOLT:STAR 1",
         "SENS:VCO:VOLT:STOP 10"});
    const std::string rfBefore = ask("OUTP?");
    EXPECT_NE(rfBefore, "0\n");
    ASSERT_EQ(queued("INIT"), NO_ERROR);
    // A wait for the next points ends once at least three are published.
    ASSERT_EQ(queued("CALC:VCO:WAIT NEXT", RUN_MS), NO_ERROR);
    const int published = std::stoi(ask("CALC:VCO:ITER?"));
    EXPECT_GE(published, 3);
    // The abort returns once the point under way is done.
    EXPECT_EQ(queued("ABOR", RUN_MS), NO_ERROR);
    ASSERT_EQ(queued("CALC:VCO:WAIT ALL", RUN_MS), NO_ERROR);
    EXPECT_LT(std::stoi(ask("CALC:VCO:ITER?")), 1000);
    EXPECT_EQ(ask("OUTP?"), rfBefore);  // RF on again
    // The tune output back at the start voltage.
    std::string log;
    ASSERT_TRUE(test_waitUntil([&] {
        log = s.fw.root.read("/sim/bus.log");
        return std::fabs(lastDutTuneVolts(log) - 1.0) < 1e-3;
    })) << lastDutTuneVolts(log);
}

}  // namespace
