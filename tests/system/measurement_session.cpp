/*
 * Drives one measurement client over a raw socket: DUT settings go into a file and into this
 * process's own model, commands go out as lines, and traces come back as binary blocks. Error
 * checks rely on strict pairing of commands and answers, so an unread answer would be taken for
 * the next one.
 */
#include "tests/system/measurement_session.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "platform/instrument_paths.h"
#include "sim/dut_model.h"

void MeasurementSession::start(const std::string& dutLines, const std::vector<std::string>& args)
{
    const std::string file = s.fw.root.read(tolv_logicalPath(TOLV_PATH_SIM_DUT_CONF)) + dutLines;
    s.fw.root.write(tolv_logicalPath(TOLV_PATH_SIM_DUT_CONF), file);
    ASSERT_EQ(dutModel_readText(file), 0) << file;
    s.start(args);
}

void MeasurementSession::changeDut(const std::string& dutLines)
{
    const std::string file = s.fw.root.read(tolv_logicalPath(TOLV_PATH_SIM_DUT_CONF)) + dutLines;
    // Checked before the write, so a rejected line never reaches the running instrument.
    ASSERT_EQ(dutModel_readText(file), 0) << file;
    s.fw.root.write(tolv_logicalPath(TOLV_PATH_SIM_DUT_CONF), file);
}

std::string MeasurementSession::ask(const std::string& text, int ms)
{
    return s.ask(text + "\n", ms);
}

std::string MeasurementSession::queued(const std::string& command, int ms)
{
    s.client.send(command + "\n");
    return ask("SYST:ERR?", ms);
}

std::string MeasurementSession::measure()
{
    // The wait must leave no answer line, as the next line read is taken as the error; the long
    // deadline covers the run.
    return queued("INIT;:CALC:WAIT:AVER? ALL", MEASUREMENT_RUN_MS);
}

std::string MeasurementSession::block(const std::string& query)
{
    s.client.send(query + "\n");
    const std::string head = s.client.readBytes(2, 10000);
    // "#3400" announces three length digits, then 400 data bytes; "#0", which gives no length, is
    // refused.
    if (head.size() != 2 || head[0] != '#' || head[1] < '1' || head[1] > '9') {
        ADD_FAILURE() << query << " answered " << head << s.client.readLine(1000);
        return "";
    }
    const std::string digits = s.client.readBytes(size_t(head[1] - '0'), 10000);
    const std::string body = s.client.readBytes(std::stoul(digits), 10000);
    EXPECT_EQ(body.size(), std::stoul(digits)) << query;
    return head + digits + body;
}

std::vector<float> MeasurementSession::floats(const std::string& query)
{
    const std::string answer = block(query);
    if (answer.empty())
        return {};
    // For "#3400" the data starts at 2 + 3 = 5 and holds 400 / 4 = 100 floats.
    const size_t data = 2 + size_t(answer[1] - '0');
    std::vector<float> values((answer.size() - data) / sizeof(float));
    memcpy(values.data(), answer.data() + data, values.size() * sizeof(float));
    return values;
}

double meanDeviation(const std::vector<float>& grid, const std::vector<float>& trace, double from, double to,
                     double (*oracle)(double), int* points)
{
    double sum = 0.0;
    int n = 0;
    for (size_t i = 0; i < grid.size() && i < trace.size(); i++)
        if (grid[i] >= from && grid[i] < to) {
            sum += trace[i] - oracle(grid[i]);
            n++;
        }
    *points = n;
    // Signed deviations can cancel out; with no point in range the result is NAN, which fails any
    // less-than check.
    return n ? sum / n : NAN;
}
