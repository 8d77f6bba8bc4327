// What a real start of the analyser binds of the [SOURce<n>] rows' slots:
// exactly the tree kit's "analyser" profile of them (the device model, the
// function output and the mandatory source index), none of the others.
#include <gtest/gtest.h>

#include "device/device.h"
#include "device/device_table.h"
#include "tests/hw_source/zrcont_fixture.h"
#include "tests/support/source_slots.h"

namespace {

using SourceBindings = ZrcontTest;

TEST_F(SourceBindings, ARealStartBindsTheAnalysersProfile)
{
    powerUp("225-00A316G00-0001");
    DeviceRecord* d = Device_create();
    sim_debugOutput([&] { EXPECT_EQ(Device_init(d), 0); });
    Device_registerMandatoryFunctions();
    for (const char* name : sourceAnalyserSlots) {
        const OpInfo* op = device_findOp(name);
        ASSERT_TRUE(op) << name;
        EXPECT_TRUE(op->bound()) << name << " is in the analyser's profile but the start leaves it";
    }
    for (const char* name : sourceOtherSlots) {
        const OpInfo* op = device_findOp(name);
        ASSERT_TRUE(op) << name;
        EXPECT_FALSE(op->bound()) << name << " is bound by the start but not in the analyser's profile";
    }
}

}  // namespace
