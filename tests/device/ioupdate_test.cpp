/*
 * Checks that the two ioupdate calls return 0 with no operations registered and otherwise pass
 * argument and result through.
 */
#include <gtest/gtest.h>

#include "device/device_ioupdate.h"

namespace {

int strobes = 0;
int lastTrigger = -1;

int strobe(void)
{
    return ++strobes;
}

int strobeTrigger(int withTrigger)
{
    lastTrigger = withTrigger;
    return -200;
}

TEST(DeviceIoupdate, DoesNothingUntilTheBoardRegistersAndThenForwards)
{
    strobes = 0;
    EXPECT_EQ(Device_ioupdate(), 0);
    EXPECT_EQ(Device_ioupdateTrigger(1), 0);

    // Static, so the registered address stays valid beyond this block.
    static constexpr DeviceIoupdateOps ops = {strobe, strobeTrigger};
    Device_setIoupdateOps(&ops);
    EXPECT_EQ(Device_ioupdate(), 1);
    EXPECT_EQ(Device_ioupdate(), 2);
    EXPECT_EQ(Device_ioupdateTrigger(1), -200);
    EXPECT_EQ(lastTrigger, 1);
    EXPECT_EQ(Device_ioupdateTrigger(0), -200);
    EXPECT_EQ(lastTrigger, 0);

    static constexpr DeviceIoupdateOps partial = {strobe, nullptr};
    Device_setIoupdateOps(&partial);
    // A null entry acts like a missing registration. lastTrigger would be 1 if strobeTrigger had
    // run.
    EXPECT_EQ(Device_ioupdateTrigger(1), 0);
    EXPECT_EQ(lastTrigger, 0);

    Device_setIoupdateOps(nullptr);
    EXPECT_EQ(Device_ioupdate(), 0);
    // Only the two forwarded calls counted.
    EXPECT_EQ(strobes, 2);
}

}  // namespace
