// Spectrum measurements end to end: tolvmain on a fresh root with the
// default DUT, driven over the raw socket, SYST:ERR? after each command;
// the traces come back as float blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/links/tcp_client.h"
#include "tests/system/firmware_harness.h"

namespace {

const std::string NO_ERROR = "0,\"No error\"\n";
const std::string SETTINGS_CONFLICT = "-221,\"Settings conflict\"\n";
constexpr int RUN_MS = 600000;  // the deadline of a whole run

class SpectrumMeasurement : public testing::Test {
protected:
    std::string ask(const std::string& text, int ms = 10000) { return s.ask(text + "\n", ms); }
    // What a command left in the error queue.
    std::string queued(const std::string& command, int ms = 10000)
    {
        s.client.send(command + "\n");
        return ask("SYST:ERR?", ms);
    }
    void set(std::initializer_list<const char*> commands)
    {
        for (const char* command : commands)
            ASSERT_EQ(queued(command), NO_ERROR) << command;
    }
    // INIT and the wait for the whole run: the error they left.
    std::string measure()
    {
        EXPECT_EQ(queued("INIT"), NO_ERROR);
        return queued("CALC:SPEC:WAIT ALL", RUN_MS);
    }
    // A definite-length block of floats and its header; a failure when the
    // answer is no such block.
    std::vector<float> floats(const std::string& query, std::string* header = nullptr)
    {
        std::vector<float> values;
        std::string why;
        if (!s.floats(query, &values, header, &why))
            ADD_FAILURE() << query << " answered " << why;
        return values;
    }
    SocketSession s;
};

}  // namespace

TEST_F(SpectrumMeasurement, TheDefaultRunShowsTheDutAtItsPoint)
{
    s.start();
    set({"*RST", "SENS:MODE SPEC"});
    ASSERT_EQ(measure(), NO_ERROR);
    std::string header;
    const std::vector<float> offsets = floats("CALC:SPEC:TRAC:FREQ?", &header);
    EXPECT_EQ(header, "#44000");
    ASSERT_EQ(offsets.size(), 1000u);
    for (size_t k = 0; k < offsets.size(); k++)
        ASSERT_EQ(offsets[k], float(k * 100000.0)) << k;
    EXPECT_EQ(ask("SYST:ERR?"), NO_ERROR);
    EXPECT_EQ(ask("CALC:SPEC:ITER?"), "1\n");
    const std::vector<float> trace = floats("CALC:SPEC:TRAC:SPEC?", &header);
    EXPECT_EQ(header, "#44000");
    ASSERT_EQ(trace.size(), 1000u);
    for (size_t k = 0; k < trace.size(); k++)
        ASSERT_TRUE(std::isfinite(trace[k])) << k;
    const long peak = long(std::max_element(trace.begin(), trace.end()) - trace.begin());
    // The default DUT, 1,000,002,000 Hz, lies in point 500's cell.
    EXPECT_NEAR(peak, 500, 1);
    EXPECT_GT(trace[size_t(peak)], trace[300] + 15.0f);
    // The trace keeps the last run's points.
    set({"SENS:SPEC:TEST:POIN 2000"});
    EXPECT_EQ(floats("CALC:SPEC:TRAC:FREQ?", &header).size(), 1000u);
    EXPECT_EQ(header, "#44000");
    EXPECT_EQ(ask("SYST:ERR?"), NO_ERROR);
}

TEST_F(SpectrumMeasurement, AStopNotAboveTheStartReachesTheWait)
{
    s.start({"-v"});
    set({"*RST", "SENS:SPEC:TEST:FREQ:STAR 2E9", "SENS:SPEC:TEST:FREQ:STOP 1E9", "SENS:MODE SPEC"});
    const size_t from = s.fw.seen.size();
    EXPECT_EQ(measure(), SETTINGS_CONFLICT);
    EXPECT_TRUE(s.fw.waitFor("ERROR fstart >= fstop. fstart: 2000000000.000000, fstop: 1000000000.000000", 10000,
                             from));
    // Read once: the next wait has nothing to report.
    EXPECT_EQ(queued("CALC:SPEC:WAIT ALL"), NO_ERROR);
}
