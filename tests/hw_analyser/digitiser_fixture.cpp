#include "tests/hw_analyser/digitiser_fixture.h"

#include "hw/spi/zrspi.h"
#include "platform/clock.h"
#include "sim/adfpga_core.h"
#include "sim/adfpga_streams.h"
#include "sim/bus.h"
#include "sim/ssc_device.h"

void DigitiserTest::SetUp()
{
    // The instrument's own rows: the root's code names a digitiser (of
    // revision 2A unless the test says otherwise), so the board, the soft
    // core and the sample device are there.
    root.write("/velmora/dev/sn", serialCode + "\n");
    instrument.boards = true;
    SimFixture::SetUp();
    ASSERT_EQ(zrspiOpen(), 0);
    TOLV_ADFPGA_initTransferTask(&board);
    board.version = 3;
    bus_logClear();
    startNs = platform_clock_ns();
}

void DigitiserTest::TearDown()
{
    // A test that left a task running joins it here, before the record goes.
    TOLV_ADFPGA_joinTransferTask(&board, nullptr);
    TOLV_ADFPGA_closeSsc(&board);
    TOLV_ADFPGA_setThreadCreate(nullptr);
    adfpga_core_checkBusLog();
    EXPECT_EQ(sim_joinLines(adfpga_core_takeAnomalies()), "");
    EXPECT_EQ(sim_joinLines(ssc_device_takeAnomalies()), "");
    EXPECT_EQ(sim_joinLines(adfpgaStreams_takeAnomalies()), "");
    EXPECT_EQ(ssc_device_record().openHandles, 0);
    pthread_cond_destroy(&board.completionCond);
    pthread_mutex_destroy(&board.completionMutex);
    pthread_mutex_destroy(&board.joinMutex);
    SimFixture::TearDown();
}

std::vector<WireFrame> DigitiserTest::takeFrames()
{
    adfpga_core_checkBusLog();  // before the clear takes the frames away
    std::vector<WireFrame> out;
    for (const BusLogEntry& e : bus_logEntries()) {
        if (e.kind == BusLogKind::Frame &&
            (e.address == ADFPGA_CORE_COMMAND_ADDRESS || e.address == ADFPGA_CORE_REPLY_ADDRESS))
            out.push_back({bus_entryText(e), e.ns});
    }
    bus_logClear();
    return out;
}

std::vector<std::string> DigitiserTest::takeFrameTexts()
{
    std::vector<std::string> out;
    for (const WireFrame& f : takeFrames())
        out.push_back(f.text);
    return out;
}

int64_t DigitiserTest::virtualUs() const
{
    return (platform_clock_ns() - startNs) / 1000;
}
