#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "device/device.h"
#include "device/device_table.h"
#include "device/recovery.h"

namespace {

struct DeviceTable : ::testing::Test {
    void SetUp() override { device_table_reset(); }
    void TearDown() override { device_table_reset(); }
};

int ownSourceIndexMax(DeviceRecord*)
{
    return 7;
}

TEST_F(DeviceTable, StartValuesAndTheDefault)
{
    // Every slot is unbound at the start; only the EMPTY ones are NULL.
    for (const OpInfo& op : deviceOpTable)
        EXPECT_FALSE(op.bound()) << op.name;
    EXPECT_EQ(Device_disableAlcLownoise, nullptr);
    EXPECT_NE(Device_abort, nullptr);
    EXPECT_TRUE(device_findOp("Device_disableAlcLownoise")->startsEmpty);
    EXPECT_FALSE(device_findOp("Device_abort")->startsEmpty);
    EXPECT_EQ(device_countBound(), 0u);

    // The default gives the zero value of its type and counts each call.
    DeviceRecord* d = Device_create();
    EXPECT_EQ(Device_abort(d), 0);
    EXPECT_EQ(Device_getBatteryVoltage(d), 0.0f);
    EXPECT_EQ(Device_getName(d), nullptr);
    EXPECT_EQ(Device_periodic(d, 1, 1), 0);
    EXPECT_EQ(Device_unregisteredFunctionCalls, 4);
}

TEST_F(DeviceTable, NameTableListsEverySlotOnce)
{
    std::set<std::string> names;
    for (const OpInfo& op : deviceOpTable) {
        EXPECT_EQ(std::strncmp(op.name, "Device_", 7), 0) << op.name;
        names.insert(op.name);
    }
    EXPECT_EQ(names.size(), DEVICE_OP_COUNT);
    EXPECT_EQ(device_findOp("Device_setNothing"), nullptr);
}

TEST_F(DeviceTable, BindingAndReset)
{
    static constexpr OpBinding table[] = {OP_BIND(Device_getSourceIndexMax, ownSourceIndexMax)};
    op_bindAll(table);
    EXPECT_TRUE(isBound(Device_getSourceIndexMax));
    EXPECT_TRUE(device_findOp("Device_getSourceIndexMax")->bound());
    EXPECT_EQ(device_countBound(), 1u);

    // A model's own binding survives the mandatory ones; the other two get
    // the default source index 1.
    Device_registerMandatoryFunctions();
    EXPECT_EQ(Device_getSourceIndexMax(&device), 7);
    EXPECT_EQ(Device_getSourceIndexMin(&device), 1);
    EXPECT_EQ(Device_getDefaultSourceIndex(&device), 1);
    EXPECT_EQ(device_countBound(), 3u);
    EXPECT_EQ(Device_unregisteredFunctionCalls, 0);

    device_table_reset();
    EXPECT_EQ(device_countBound(), 0u);
    EXPECT_FALSE(isBound(Device_getSourceIndexMax));
}

TEST_F(DeviceTable, FallbackDeviceBindsOnlyItsName)
{
    DeviceRecord* d = Device_create();
    EXPECT_EQ(recovery_device_init(d), d);
    EXPECT_TRUE(isBound(Device_getName));
    EXPECT_STREQ(Device_getName(d), "DEVICE");
    EXPECT_EQ(device_countBound(), 1u);
}

}  // namespace
