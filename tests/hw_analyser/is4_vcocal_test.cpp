// The board-4 synthesiser's VCO calibration on the simulated instrument,
// run in a thread of the test's own as the device model runs it: the full
// run without tables (both sweeps, both files), the completion on the way,
// a stop taken up before the first point.
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <thread>

#include "platform/clock.h"
#include "tests/hw_analyser/is4_fixture.h"

namespace {
// The status the sleep hook watches while the run sleeps.
VcoCalibrationStatus* watched = nullptr;
// Guards the watched pointer and the three results below, which the hook writes while the run
// sleeps and the test reads. It is taken before the status's own mutex; any new code needs the
// same order to avoid a deadlock.
std::mutex watchMutex;
double lastCompletion = 0.0;
bool completionFell = false;
bool runningCleared = false;

void watch(int64_t)
{
    std::lock_guard<std::mutex> guard(watchMutex);
    if (!watched)
        return;
    pthread_mutex_lock(&watched->mutex);
    // The comparison must come before lastCompletion is overwritten. The |= makes the result
    // stick: 40 followed by 30 sets it, and a later rise does not clear it.
    completionFell |= watched->completion < lastCompletion;
    lastCompletion = watched->completion;
    runningCleared |= watched->running == 0;
    pthread_mutex_unlock(&watched->mutex);
}

// What the hook saw, read under its lock.
bool fell()
{
    std::lock_guard<std::mutex> guard(watchMutex);
    return completionFell;
}

bool cleared()
{
    std::lock_guard<std::mutex> guard(watchMutex);
    return runningCleared;
}

class Is4CalibrationTest : public Is4Test {
protected:
    VcoCalibrationStatus status{};  // zeroed, as in the device record

    void SetUp() override
    {
        Is4Test::SetUp();
        initRfOn();
        // Must be 1 before the hook goes in, because the hook records a 0 seen during any sleep as
        // the run having cleared the flag too early.
        status.running = 1;
        {
            std::lock_guard<std::mutex> guard(watchMutex);
            lastCompletion = 0.0;
            completionFell = runningCleared = false;
            watched = &status;
        }
        // Installed last, so that sleeps during the base setup and the RF switch-on are not
        // sampled.
        platform_clock_setFakeSleepHook(watch);
    }
    void TearDown() override
    {
        // The hook is removed first and the pointer cleared under the lock, so a sample in
        // progress is finished before the fixture's status goes away.
        platform_clock_setFakeSleepHook(nullptr);
        {
            std::lock_guard<std::mutex> guard(watchMutex);
            watched = nullptr;
        }
        Is4Test::TearDown();
    }
    // The run in a thread of its own; its standard output.
    std::string run()
    {
        testing::internal::CaptureStdout();
        int rc = -1;
        std::thread calibration([&] { rc = TOLV_IS_createVcoCalibration(&board, &status); });
        // The thread writes rc and status by reference; the join makes both complete before they
        // are read.
        calibration.join();
        EXPECT_EQ(rc, 0);
        return testing::internal::GetCapturedStdout();
    }
    // Splits at the newline only, so a carriage return stays at the end of each row, and a final
    // newline adds no empty row.
    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
};
}  // namespace

TEST_F(Is4CalibrationTest, FullRunWithoutTablesSavesBoth)
{
    const std::string out = run();
    EXPECT_NE(out.find("        LMX2820 LUT not found. Enabling auto calibration mode\n"), std::string::npos);
    EXPECT_NE(out.find("#1130 freq 11300000000,"), std::string::npos);
    EXPECT_NE(out.find("Index 1131\n"), std::string::npos);
    // The text is 16 characters long with its newline, so this position means that nothing is
    // printed after it.
    EXPECT_EQ(out.rfind("Calibration end\n"), out.size() - 16);
    EXPECT_EQ(status.running, 0);
    EXPECT_EQ(status.successful, 1);
    EXPECT_EQ(status.completion, 100.0);
    EXPECT_FALSE(fell());
    // The flag is 0 after the run but was never seen as 0 during a sleep, so it is cleared only
    // after the last sleep.
    EXPECT_FALSE(cleared());
    EXPECT_EQ(s().autoCalibrationMode, 1);

    for (const char* file : {"/velmora/dev/LMX2820_lut0.csv", "/velmora/dev/LMX2820_lutFilter0.csv"}) {
        SCOPED_TRACE(file);
        const std::string text = root.read(file);
        const std::vector<std::string> rows = lines(text);
        // One header row and 1131 points: 5.65 GHz to 11.3 GHz in steps of 5 MHz is 1130 steps. It
        // is an ASSERT because the rows are indexed up to 1131 below.
        ASSERT_EQ(rows.size(), 1132u);
        EXPECT_EQ(rows[0].rfind("1;0;0;0", 0), 0u);
        EXPECT_EQ(rows[1].rfind("5650000000;", 0), 0u) << rows[1];
        EXPECT_EQ(rows[1131].rfind("11300000000;", 0), 0u) << rows[1131];
        EXPECT_EQ(rows[1].back(), '\r');
    }
    // The model's readbacks: core and capctrl of R74, daciset of R75.
    EXPECT_EQ(s().synth.vcoLut.count, 1131);
    EXPECT_EQ(s().synth.filterLut.count, 1131);
    EXPECT_EQ(TOLV_IS_4_isVCOReferenceEnabled(), 0);
}

TEST_F(Is4CalibrationTest, SecondRunWithTablesUsesFullAssist)
{
    // The first run is here only to save the two tables that the second one must find.
    run();
    status.running = 1;
    {
        std::lock_guard<std::mutex> guard(watchMutex);
        // The first run left this at 100, and the low completion at the start of the next one
        // would otherwise count as a fall.
        lastCompletion = 0.0;
    }
    const std::string out = run();
    EXPECT_NE(out.find("        LMX2820 LUT found. Enabling full assist mode\n        LMX2820 Filter LUT found\n"),
              std::string::npos);
    EXPECT_EQ(s().autoCalibrationMode, 0);
    EXPECT_EQ(s().filterLutFound, 1);
    EXPECT_EQ(status.successful, 1);
}

TEST_F(Is4CalibrationTest, StopBeforeTheFirstPointEndsTheRun)
{
    status.stopRequested = 1;
    // Taken before the run, to show that an early stop leaves the tables in memory at their former
    // size.
    const uint16_t vcoRows = s().synth.vcoLut.count, filterRows = s().synth.filterLut.count;
    const std::string out = run();
    const std::vector<std::string> frames = take();
    EXPECT_EQ(out.find("pdIndex"), std::string::npos);
    EXPECT_EQ(out.find("#0 freq"), std::string::npos);
    EXPECT_NE(out.find("Index 0\nCalibration end\n"), std::string::npos) << out;
    EXPECT_EQ(status.successful, 0);
    // The request is consumed by the run, so it does not stop the next one as well.
    EXPECT_EQ(status.stopRequested, 0);
    EXPECT_EQ(status.running, 0);
    EXPECT_FALSE(cleared());
    EXPECT_EQ(s().calibrationOk, 0);
    EXPECT_EQ(root.read("/velmora/dev/LMX2820_lut0.csv"), "");
    EXPECT_EQ(root.read("/velmora/dev/LMX2820_lutFilter0.csv"), "");
    EXPECT_EQ(s().synth.vcoLut.count, vcoRows);
    EXPECT_EQ(s().synth.filterLut.count, filterRows);
}

TEST_F(Is4CalibrationTest, StopInTheFilterSweepKeepsTheVcoTable)
{
    // Taken up at the filter sweep's first point: after the VCO sweep's
    // 1131 points and its save.
    platform_clock_setFakeSleepHook([](int64_t) {
        // This hook replaces the sampling one, so fell() and cleared() learn nothing in this test;
        // it keeps the same lock order.
        std::lock_guard<std::mutex> guard(watchMutex);
        if (!watched)
            return;
        pthread_mutex_lock(&watched->mutex);
        // Both conditions are needed to hit the gap between the sweeps: completion reaches 50 with
        // the VCO half, and successful is set once that half has succeeded.
        if (watched->completion >= 50.0 && watched->successful)
            watched->stopRequested = 1;
        pthread_mutex_unlock(&watched->mutex);
    });
    const std::string out = run();
    EXPECT_EQ(out.find("pdIndex"), std::string::npos);
    // The result of the VCO half stands although the filter sweep was stopped, and completion
    // stays at 50.
    EXPECT_EQ(status.successful, 1);
    EXPECT_EQ(status.completion, 50.0);
    EXPECT_EQ(status.running, 0);
    EXPECT_EQ(lines(root.read("/velmora/dev/LMX2820_lut0.csv")).size(), 1132u);
    EXPECT_EQ(root.read("/velmora/dev/LMX2820_lutFilter0.csv"), "");
    // A full filter sweep would leave 1131 rows, so a count below 100 shows that it did not fill
    // the table.
    EXPECT_LT(s().synth.filterLut.count, 100);
}
