// An engine whose measurement thread could not be created: starts fail
// with -200 instead of leaving the engine busy for good.
#include <gtest/gtest.h>

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "tests/measure/fake_engine.h"

namespace {
// Sets up an engine whose thread creation always returns -200 and checks that it stays usable. The
// replacement creator is installed before measure_init, once for the whole program, and the test
// then starts measurements, waits and resets.
int createFails(pthread_t*, void* (*)(void*), void*, size_t)
{
    return -200;
}

int initResult = -1;

class NoThread : public testing::Environment {
public:
    void SetUp() override
    {
        fakeDevice_bind();
        fakeRun_install();
        measure_threadCreator = createFails;
        initResult = measure_init(testDevice);
    }
};
testing::Environment* const noThread = testing::AddGlobalTestEnvironment(new NoThread);

int idle()
{
    // The idle flag is shared state and is read under its mutex.
    std::lock_guard<std::mutex> state(meas_data.stateMutex);
    return meas_data.idle;
}
}  // namespace

TEST(MeasureWithoutThread, StartFailsAndNothingWaitsForGood)
{
    EXPECT_EQ(initResult, 0);
    EXPECT_FALSE(measure_threadExists());
    // The second attempt shows that a failed start left nothing behind that blocks the next one.
    for (int attempt = 0; attempt < 2; attempt++) {
        EXPECT_EQ(Device_initImmediate(testDevice), -200);
        EXPECT_EQ(Automeasure_preparePnMeas(testDevice), -200);
        EXPECT_EQ(idle(), 1);
    }
    EXPECT_EQ(measure_WaitUntilMeasurementEnded(testDevice), 0);
    EXPECT_EQ(Automeasure_config_reset(testDevice), 0);
    EXPECT_EQ(idle(), 1);
    EXPECT_EQ(fakeRun.started, 0);
}
