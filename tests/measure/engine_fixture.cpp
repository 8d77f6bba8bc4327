#include "tests/measure/engine_fixture.h"

#include <cstring>

#include "device/device_config.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/measure_standins.h"
#include "tests/measure/fake_engine.h"
#include "tests/support/op_fakes.h"

namespace {
class SharedEngine : public testing::Environment {
public:
    void SetUp() override
    {
        fakeDevice_bind();
        fakeRun_install();
        measure_init(testDevice);
    }
};
testing::Environment* const sharedEngine = testing::AddGlobalTestEnvironment(new SharedEngine);
}  // namespace

void EngineTest::SetUp()
{
    fakeRun.reset();
    fake_reset();
    fakeDevice_bind();
    strcpy(device_config_sn, "000-000000000-0000");
    ASSERT_EQ(Automeasure_config_reset(testDevice), 0);
    fake_takeCalls();
}

void EngineTest::TearDown()
{
    // Whatever a failed test left running ends here.
    fakeRun.releaseRun();
    measure_stopMeasurement(testDevice);
    measure_WaitUntilMeasurementEnded(testDevice);
}
