// A powered-up simulated instrument for one test (sim/instrument): fresh
// root, fake clock, SoC model at reset, driver loaded, bus log and register
// trace on. The bus is bare unless a test sets instrument.boards (the rows
// the root's serial code names, or instrument.code's) before SetUp. At the
// end it fails the test on anything left behind: an open select bracket,
// an SoC anomaly, a kernel oops, a region, mapping or registration.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/zrdebug.h"
#include "hw/spi/zrspi.h"
#include "platform/clock.h"
#include "platform/kernel_sim.h"
#include "platform/rtdm.h"
#include "sim/bus.h"
#include "sim/instrument.h"
#include "sim/soc.h"
#include "tests/support/temp_root.h"

inline std::string sim_joinLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

class SimFixture : public ::testing::Test {
protected:
    TempRoot root;
    bool loadDriver = true;
    SimInstrumentOptions instrument = bareBus();

    static SimInstrumentOptions bareBus()
    {
        SimInstrumentOptions options;
        options.boards = false;
        options.power.busLog = true;
        return options;
    }

    void SetUp() override
    {
        platform_clock_setFake(true, 1'000'000'000);
        debugEnabled = 0;
        instrument.power.loadDriver = loadDriver;
        ASSERT_EQ(sim_instrument_powerUp(instrument), 0);
        soc_traceEnable(true);
        soc_traceClear();
        rtdm_traceClear();
    }

    void TearDown() override
    {
        EXPECT_EQ(zrspi_bracketOpen(), 0) << "a select bracket was left open";
        // Leave the client usable for the next test even after a failure.
        if (zrspi_bracketHeld())
            zrspiDeselectChip();
        zrspiClose();
        sim_instrument_powerDown();
        EXPECT_EQ(sim_joinLines(soc_takeAnomalies()), "");
        EXPECT_EQ(sim_joinLines(kernel_takeOopses()), "");
        EXPECT_EQ(kernel_regionsHeld(), 0);
        EXPECT_EQ(kernel_mappingsHeld(), 0);
        EXPECT_EQ(kernel_classesHeld(), 0);
        EXPECT_EQ(kernel_devicesHeld(), 0);
        EXPECT_EQ(kernel_irqsHeld(), 0);
        EXPECT_EQ(kernel_memoryBlocksHeld(), 0);
        soc_traceEnable(false);
        debugEnabled = 0;
        platform_clock_setFake(false);
    }

    // Opens "zrko" directly, as the controller board and the tests of the
    // driver do.
    int openDevice()
    {
        int fd = rt_dev_open("zrko", 2);
        EXPECT_GE(fd, 0);
        return fd;
    }
};

// Captures stdout of a block with debug output on standard output.
template <typename F>
std::string sim_debugOutput(F&& body)
{
    int was = debugEnabled, target = debugTarget;
    debugEnabled = 1;
    debugTarget = 0;
    testing::internal::CaptureStdout();
    body();
    std::string out = testing::internal::GetCapturedStdout();
    debugEnabled = was;
    debugTarget = target;
    return out;
}
