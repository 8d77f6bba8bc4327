// The pulse modulator's stand-ins as the instrument's setting installs
// them: absent by default, present with the setting, gone at power-down.
#include <cerrno>

#include <gtest/gtest.h>

#include "platform/rtdm.h"
#include "platform/zrtpt.h"
#include "sim/instrument.h"
#include "sim/tpt_device.h"
#include "tests/sim/sim_fixture.h"

namespace {

class TptDevice : public SimFixture {};

TEST_F(TptDevice, TheSettingInstallsTheDriverAndTheModulator)
{
    // With `pulseModulator` left at its default, the powered instrument does not register the
    // name, so opening it gives -ENODEV.
    EXPECT_EQ(rt_dev_open(ZRTPT_DEVICE_NAME, 2), -ENODEV);

    // A copy takes the setting, so `instrument` still describes the box without the modulator for
    // the last power-up.
    SimInstrumentOptions options = instrument;
    options.pulseModulator = true;
    ASSERT_EQ(sim_instrument_powerUp(options), 0);
    int fd = rt_dev_open(ZRTPT_DEVICE_NAME, 2);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(rt_dev_ioctl(fd, ZRTPT_IOC_LOAD, nullptr), 0);
    ZrtptPulseRecord pattern = {3, 1, 2};
    EXPECT_EQ(rt_dev_ioctl(fd, ZRTPT_IOC_PULSE, &pattern), 0);
    EXPECT_EQ(rt_dev_ioctl(fd, ZRTPT_IOC_START, nullptr), 0);
    SimPulmPattern p = sim_pulm_pattern();
    EXPECT_TRUE(p.loaded && p.running && p.internal);
    EXPECT_DOUBLE_EQ(p.period, 8 / 66.048e6);
    EXPECT_DOUBLE_EQ(p.width, 2 / 66.048e6);
    // An unknown request is refused with -ENOTTY but still reaches the driver, so the log below
    // lists it.
    EXPECT_EQ(rt_dev_ioctl(fd, 0xE0FF, nullptr), -ENOTTY);
    EXPECT_EQ(rt_dev_close(fd), 0);
    EXPECT_EQ(sim_tpt_takeLog(),
              (std::vector<std::string>{"open 2", "0xe022", "0xe026 {3, 1, 2}", "0xe024", "0xe0ff", "close"}));

    // Powering up again with the plain options must take the device away; the name is unknown once
    // more.
    ASSERT_EQ(sim_instrument_powerUp(instrument), 0);
    EXPECT_EQ(rt_dev_open(ZRTPT_DEVICE_NAME, 2), -ENODEV);
}

}  // namespace
