// The engine core on one shared engine: the mode switch on the recording
// device, and the measurement thread with a blocking fake measurement.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "tests/measure/engine_fixture.h"
#include "tests/measure/fake_engine.h"
#include "tests/support/deadline.h"
#include "tests/support/op_fakes.h"

namespace {

// Takes stateMutex because the measurement thread changes the value. 1 means that no run is under
// way.
int idle()
{
    std::lock_guard<std::mutex> state(meas_data.stateMutex);
    return meas_data.idle;
}

// Compares the whole entry, arguments included: "Device_setPath(3)" does not match
// "Device_setPath(10)".
bool contains(const std::vector<std::string>& calls, const std::string& call)
{
    for (const std::string& c : calls)
        if (c == call)
            return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------- mode switch

TEST_F(EngineTest, EveryModeSelectsItsRecordPathAndStatusSource)
{
    struct Row {
        int mode;
        const char* path;
        PnConfig* record;  // NULL: the previous record stays
        int withEverything;
    };
    // The rows run one after another with no reset between them, so their order counts: mode 2 has
    // to leave the record that mode 1 selected. Mode 4 has no row, as it selects nothing; a later
    // test covers it.
    const Row rows[] = {
        {0, "Device_setPath(3)", &configPN, 1},
        {1, "Device_setPath(10)", &configAPN, 0},
        {2, "Device_setPath(2)", nullptr, 0},
        {3, "Device_setPath(6)", &configAN.configPN, 1},
        {5, "Device_setPath(5)", &configTRAN, 0},
        {6, "Device_setPath(3)", &configVCO.configPN, 0},
        {7, "Device_setPath(7)", &configFN.configPN, 1},
        {8, "Device_setPath(9)", &configSPEC.configPN, 1},
        {9, "Device_setPath(8)", &configPN, 1},
    };
    for (const Row& row : rows) {
        // Read before the switch, since it is the expected value for a row without a record of its
        // own.
        PnConfig* before = configPNPtr;
        fake_takeCalls();
        EXPECT_EQ(Automeasure_config_setMeasurementMode(testDevice, row.mode), 0) << row.mode;
        std::vector<std::string> calls = fake_takeCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "Device_configPulse()") << row.mode;
        EXPECT_TRUE(contains(calls, row.path)) << row.mode;
        EXPECT_EQ(measurement_mode.load(), row.mode);
        EXPECT_EQ(configPNPtr, row.record ? row.record : before) << row.mode;
        EXPECT_EQ(measureFullPnWithEverything, row.withEverything) << row.mode;
        // Modes 0 and 9 work on the plain PN record and mode 2 keeps whatever record was there, so
        // ateMode is checked only for modes that bring their own record.
        if (row.mode != 0 && row.mode != 9 && row.mode != 2) {
            EXPECT_EQ(configPNPtr->ateMode, 1) << row.mode;
        }
    }
}

TEST_F(EngineTest, SpectrumModeSetsUpBothChannelsInOrder)
{
    // Cleared first, so that the 1 found at the end can only come from this switch.
    configPN.gridStale = 0;
    std::string debug;
    {
        DebugCapture capture;
        ASSERT_EQ(Automeasure_config_setMeasurementMode(testDevice, 8), 0);
        debug = capture.text();
    }
    // The standard internal references (no retune outside PN), then the channels.
    std::vector<std::string> expected = {"Device_configPulse()", "Device_setPath(9)", "Device_setLnaGain(10)"};
    for (const std::string& call : internalReferenceCalls("Device_setInternalReferenceSelection(1)", false))
        expected.push_back(call);
    expected.push_back("Device_enableRfOneChannel(1)");
    expected.push_back("Device_disableRfOneChannel(2)");
    // Both loops at 7 V internal tune voltage, board B first.
    for (const char* board : {"B", "A"}) {
        expected.push_back(std::string("Device_selectPhaseNoiseAlgBoard") + board + "()");
        for (const std::string& call : internalTuneCalls("7"))
            expected.push_back(call);
        expected.push_back("Device_selectPnLoopMode(1)");
    }
    expected.push_back("Device_setCounterTimeout(0.2)");
    // Compares the complete log, so a missing, additional or reordered call fails as well.
    EXPECT_EQ(fake_takeCalls(), expected);
    EXPECT_NE(debug.find("config_setMeasurementMode: SPEC \n"), std::string::npos) << debug;
    EXPECT_EQ(configPN.gridStale, 1);  // the PN record's, not the spectrum's
    EXPECT_EQ(configPNPtr, &configSPEC.configPN);
}

TEST_F(EngineTest, UnsupportedNoiseModesChangeNothingButThePulse)
{
    fake_setResult(Device_isAMNoiseModeSupported, 0);
    fake_setResult(Device_isFMNoiseModeSupported, 0);
    // Set so that the 0 below shows that the pulse is switched off even when the mode is then
    // refused.
    configPN.pulse = 1;
    for (int mode : {3, 7}) {
        fake_takeCalls();
        EXPECT_EQ(Automeasure_config_setMeasurementMode(testDevice, mode), -241);
        // The refusal comes before the path is touched, so the device keeps the setup of mode 0,
        // and mode and record stay those of the reset.
        EXPECT_EQ(fake_takeCalls(), std::vector<std::string>{"Device_configPulse()"});
        EXPECT_EQ(measurement_mode.load(), 0);
        EXPECT_EQ(configPNPtr, &configPN);
        EXPECT_EQ(configPN.pulse, 0);
    }
}

TEST_F(EngineTest, ModesWithoutAMeaningOnlySwitchThePulseOff)
{
    // Starts from mode 6 because its record differs from the one a reset selects. Falling back to
    // the default would otherwise look the same as changing nothing.
    ASSERT_EQ(Automeasure_config_setMeasurementMode(testDevice, 6), 0);
    for (int mode : {4, 10, -1}) {
        fake_takeCalls();
        // A mode without a meaning is answered with 0, not with an error as an unsupported one is.
        EXPECT_EQ(Automeasure_config_setMeasurementMode(testDevice, mode), 0);
        EXPECT_EQ(fake_takeCalls(), std::vector<std::string>{"Device_configPulse()"});
        EXPECT_EQ(measurement_mode.load(), 6);
        EXPECT_EQ(configPNPtr, &configVCO.configPN);
    }
}

TEST_F(EngineTest, BasebandModeKeepsThePreviousRecord)
{
    // Mode 6 first, so that keeping the record can be told apart from selecting the plain PN
    // record.
    ASSERT_EQ(Automeasure_config_setMeasurementMode(testDevice, 6), 0);
    fake_takeCalls();
    ASSERT_EQ(Automeasure_config_setMeasurementMode(testDevice, 2), 0);
    EXPECT_EQ(configPNPtr, &configVCO.configPN);
    const std::vector<std::string> expected = {"Device_configPulse()", "Device_setPath(2)", "Device_disableRf()"};
    EXPECT_EQ(fake_takeCalls(), expected);
}

// ------------------------------------------------------ measurement thread

TEST_F(EngineTest, InitDuringARunWaitsForItsEndAndRunsTheThenCurrentMode)
{
    // This run starts in mode 0 and then blocks inside the fake until it is released.
    ASSERT_EQ(Device_initImmediate(testDevice), 0);
    fakeRun.waitStarted(1);
    // The second INIT does not return while the first run is going, so it needs a thread of its
    // own; called from here, it would keep the test from ever reaching the release.
    TestThread second([] {
        EXPECT_EQ(Device_initImmediate(testDevice), 0);
        fakeRun.note("second INIT returned");
    });
    // Switched while the first run is still blocked. The second run must pick up the mode when it
    // starts, so it reports 7, while the first has already recorded 0.
    ASSERT_EQ(Automeasure_config_setMeasurementMode(testDevice, 7), 0);
    fakeRun.releaseRun();
    fakeRun.waitStarted(2);
    second.join();
    // The second run blocks in the fake as well and needs its own release.
    fakeRun.releaseRun();
    ASSERT_EQ(measure_WaitUntilMeasurementEnded(testDevice), 0);

    // Taken after the wait, when no run is left that could add to it.
    const std::vector<int> modes = fakeRun.modes;
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0], 0);
    EXPECT_EQ(modes[1], 7);
    std::vector<std::string> events = fakeRun.eventList();
    // Only the first two events have a fixed place. The start of the second run and the note that
    // its INIT returned come from different threads and may appear in either order.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "start");
    EXPECT_EQ(events[1], "end");  // the first run ended before the INIT returned
}

TEST_F(EngineTest, ModesWithoutAMeasurementRunNothingAndLogTheLastCode)
{
    // A run that fails leaves its code for the log of the runs that follow.
    fakeRun.result = ATE_ERR_NO_SIGNAL;
    // Released before the start, so the run goes straight through and the test need not wait for
    // it to begin.
    fakeRun.releaseRun();
    std::string debug;
    {
        DebugCapture capture;
        ASSERT_EQ(Device_initImmediate(testDevice), 0);
        ASSERT_EQ(measure_WaitUntilMeasurementEnded(testDevice), 0);
        debug = capture.text();
    }
    EXPECT_NE(debug.find("---> measureFull has finished with error code (-131272,\"Execution error;No signal "
                         "detected\").\n"),
              std::string::npos)
        << debug;

    // This successful run replaces the kept code with 0. Without it, the modes below would log the
    // -131272 of the failed run.
    fakeRun.result = 0;
    fakeRun.releaseRun();
    ASSERT_EQ(Device_initImmediate(testDevice), 0);
    ASSERT_EQ(measure_WaitUntilMeasurementEnded(testDevice), 0);
    ASSERT_EQ(fakeRun.finished, 2);

    for (int mode : {1, 2, 5}) {
        ASSERT_EQ(Automeasure_config_setMeasurementMode(testDevice, mode), 0);
        // Opened after the mode switch, so the text holds only what the run prints.
        DebugCapture capture;
        ASSERT_EQ(Device_initImmediate(testDevice), 0);
        ASSERT_EQ(measure_WaitUntilMeasurementEnded(testDevice), 0);
        std::string text = capture.text();
        EXPECT_NE(text.find("---> measureFull has finished with error code (0,\"No error\").\n"), std::string::npos)
            << mode << text;
        EXPECT_NE(text.find("Time elapsed = "), std::string::npos) << text;
        EXPECT_NE(text.find(" secs \n"), std::string::npos) << text;
    }
    // Still the two runs from above: the three modes went through INIT and wait without ever
    // calling the measurement.
    EXPECT_EQ(fakeRun.started, 2);
    EXPECT_EQ(idle(), 1);
}

TEST_F(EngineTest, StopWhileIdleSparesTheNextRun)
{
    // With nothing running, a stop must not leave a request behind. If it did, the next run would
    // see it at its start and end at once.
    EXPECT_EQ(measure_stopMeasurement(testDevice), 0);
    EXPECT_EQ(measure_WaitUntilMeasurementEnded(testDevice), 0);
    ASSERT_EQ(Device_initImmediate(testDevice), 0);
    // Both checks need the run to have begun: sawStopAtStart is recorded at its start, and the run
    // then stays blocked while the flag is read.
    fakeRun.waitStarted(1);
    EXPECT_FALSE(fakeRun.sawStopAtStart);
    EXPECT_EQ(meas_data.stopRequested.load(), 0);
    fakeRun.releaseRun();
    EXPECT_EQ(measure_WaitUntilMeasurementEnded(testDevice), 0);
    EXPECT_EQ(fakeRun.finished, 1);
}

TEST_F(EngineTest, StopDuringARunEndsItAtItsNextPoll)
{
    ASSERT_EQ(Device_initImmediate(testDevice), 0);
    fakeRun.waitStarted(1);
    // The run is never released here, so it ends only because the fake sees the stop request while
    // it is blocked.
    EXPECT_EQ(measure_stopMeasurement(testDevice), 0);
    EXPECT_EQ(measure_WaitUntilMeasurementEnded(testDevice), 0);
    EXPECT_EQ(fakeRun.finished, 1);
    // The request is used up by the run it ended and is back at 0 by the time the wait returns.
    EXPECT_EQ(meas_data.stopRequested.load(), 0);
    EXPECT_EQ(idle(), 1);
}

TEST_F(EngineTest, StopRightAfterInitStopsThatRun)
{
    // Nothing releases the run: only the stop can end it.
    ASSERT_EQ(Device_initImmediate(testDevice), 0);
    // Sent without waiting for the start, so the stop may come before the measurement thread has
    // taken up the run. It must still count for that run and not be cleared as a leftover from
    // idle time.
    EXPECT_EQ(measure_stopMeasurement(testDevice), 0);
    EXPECT_EQ(measure_WaitUntilMeasurementEnded(testDevice), 0);
    // The run is not skipped: it starts, sees the request and ends.
    EXPECT_EQ(fakeRun.started, 1);
    EXPECT_EQ(fakeRun.finished, 1);
    EXPECT_EQ(meas_data.stopRequested.load(), 0);
}

TEST_F(EngineTest, ResetDuringARunEndsItFirstAndTheNextInitRuns)
{
    // The same function as Device_initImmediate, reached through its other slot.
    ASSERT_EQ(Automeasure_preparePnMeas(testDevice), 0);
    fakeRun.waitStarted(1);
    EXPECT_EQ(Automeasure_config_reset(testDevice), 0);
    // Checked without a wait in between: the reset itself returns only once the run has ended.
    EXPECT_EQ(fakeRun.finished, 1);
    EXPECT_EQ(idle(), 1);

    ASSERT_EQ(Device_initImmediate(testDevice), 0);
    fakeRun.waitStarted(2);
    // The stop with which the reset ended the first run must not carry over into this one.
    EXPECT_FALSE(fakeRun.sawStopAtStart);
    fakeRun.releaseRun();
    EXPECT_EQ(measure_WaitUntilMeasurementEnded(testDevice), 0);
    EXPECT_EQ(fakeRun.finished, 2);
}

TEST_F(EngineTest, SpuriousWakeUpsDoNotEndTheWait)
{
    ASSERT_EQ(Device_initImmediate(testDevice), 0);
    fakeRun.waitStarted(1);
    std::atomic<bool> returned{false};
    // The wait blocks, so it runs on its own thread, and the flag tells whether it has come back.
    TestThread waiter([&] {
        EXPECT_EQ(measure_WaitUntilMeasurementEnded(testDevice), 0);
        returned.store(true);
    });
    // Each round wakes the waiter with nothing changed. It has to look at the state again and go
    // back to sleep; a wait that trusted the wake-up alone would return here. The yield gives it
    // the chance to run.
    for (int i = 0; i < 500; i++) {
        {
            std::lock_guard<std::mutex> state(meas_data.stateMutex);
            meas_data.finishedCond.notify_all();
        }
        std::this_thread::yield();
    }
    EXPECT_FALSE(returned.load());
    fakeRun.releaseRun();
    waiter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(idle(), 1);
}

namespace {
// The measurement's side of a preliminary result: published on doneCond
// while the results are held, as the pipelines do.
void publishWhenRequested()
{
    // Polls until the waiter has asked, because the run starts before the request is made.
    // Returning false lets go of resultsMutex, which the waiter needs to make its request.
    EXPECT_TRUE(test_waitUntil([] {
        std::lock_guard<std::mutex> results(meas_data.resultsMutex);
        if (!meas_data.preliminaryRequested)
            return false;
        // Request and result are changed under the same lock and before the publication, so a
        // waiter woken by it finds the 5 iterations in place.
        meas_data.preliminaryRequested = 0;
        meas_data.preliminaryIterations = 5;
        meas_publishDone(false);
        return true;
    })) << "no preliminary result was asked for";
}
}  // namespace

TEST_F(EngineTest, PreliminaryResultWakesTheWaiterInLockOrder)
{
    // Has to be set before the start, since the fake calls it from within the run.
    fakeRun.during = publishWhenRequested;
    ASSERT_EQ(Device_initImmediate(testDevice), 0);
    fakeRun.waitStarted(1);

    // The waiter's side: note the sequence, ask, then wait for a change.
    uint32_t seen;
    {
        // The sequence is noted before asking. Noted afterwards, it could already include the
        // publication, and the wait would then see no change.
        std::lock_guard<std::mutex> state(meas_data.stateMutex);
        seen = meas_data.doneSeq;
    }
    {
        // The waiter holds one mutex at a time. The measurement publishes while holding
        // resultsMutex, so a waiter that asked for that one with stateMutex in hand could deadlock
        // with it.
        std::lock_guard<std::mutex> results(meas_data.resultsMutex);
        meas_data.preliminaryRequested = 1;
    }
    {
        std::unique_lock<std::mutex> state(meas_data.stateMutex);
        // The predicate is checked before sleeping, so a publication that came earlier is not
        // missed. It also accepts the end of the run, and the time limit turns a lost wake-up into
        // a failure instead of a hang.
        ASSERT_TRUE(meas_data.doneCond.wait_for(state, TEST_WAIT_LIMIT,
                                                [&] { return meas_data.doneSeq != seen || meas_data.idle == 1; }));
        EXPECT_EQ(meas_data.idle, 0);  // woken by the publication, not the end
    }
    {
        std::lock_guard<std::mutex> results(meas_data.resultsMutex);
        EXPECT_EQ(meas_data.preliminaryIterations, 5);
    }
    fakeRun.releaseRun();
    EXPECT_EQ(measure_WaitUntilMeasurementEnded(testDevice), 0);
}

namespace {
// The device model's ABORt: stop, abort the capture, wait.
int recordingAbort(DeviceRecord* device)
{
    // The entry by which the test recognises that the reset went through this function.
    fake_log("abort");
    // The stop has to come before the wait, because nothing in the test releases the run.
    measure_stopMeasurement(device);
    return measure_WaitUntilMeasurementEnded(device);
}
}  // namespace

TEST_F(EngineTest, ResetDuringARunUsesTheDevicesAbortWhenBound)
{
    static constexpr OpBinding abortRow[] = {OP_BIND(Device_abort, recordingAbort)};
    // Bound before the run starts, so that the slot is in place when the reset looks for a way to
    // end it.
    op_bindAll(abortRow);
    ASSERT_EQ(Device_initImmediate(testDevice), 0);
    fakeRun.waitStarted(1);
    EXPECT_EQ(Automeasure_config_reset(testDevice), 0);
    EXPECT_EQ(fakeRun.finished, 1);
    EXPECT_TRUE(contains(fake_takeCalls(), "abort"));
    // The table is shared by the whole test program, so the slot is emptied again; later resets
    // would otherwise end their runs through this function.
    device_findOp("Device_abort")->reset();
    EXPECT_FALSE(isBound(Device_abort));
}
