/*
 * Brings a board record through its init before a capture test and takes it down afterwards,
 * failing the test if the simulator noted an anomaly. Init's own items and armings are dropped,
 * and a mark into the soft core's growing item list lets a test see just what its calls sent. The
 * generation-1 variant sets version and serial code in its constructor and programs flash A before
 * it runs the shared SetUp.
 */
#include "tests/hw_analyser/capture_fixture.h"

#include "hw/spi/zrspi.h"
#include "platform/clock.h"
#include "platform/instrument_paths.h"
#include "sim/adfpga_core.h"
#include "sim/flash_model.h"

void CaptureTest::SetUp()
{
    savedPool = zrmemAllocated;
    // The pool count starts at 0 for the test; TearDown puts the saved value back.
    zrmemAllocated = 0;
    DigitiserTest::SetUp();
    sim = simAdfpga_attached();
    ASSERT_NE(sim, nullptr);
    sim_debugOutput([&] { TOLV_ADFPGA_init(&board, reinterpret_cast<StatusRegister*>(&operToken), version); });
    takeItems();
    ssc_device_takeArmings();
}

void CaptureTest::TearDown()
{
    TOLV_ADFPGA_joinTransferTask(&board, nullptr);
    zrspiRegisterSendFunction(nullptr);
    platform_clock_setFakeSleepHook(nullptr);
    // TearDown also runs when an assertion in SetUp failed, so there may be no simulator.
    if (sim) {
        EXPECT_EQ(sim_joinLines(simAdfpga_takeAnomalies(sim)), "");
    }
    if (board.txEvent.created)
        rt_event_delete(&board.txEvent);
    DigitiserTest::TearDown();
    zrmemAllocated = savedPool;
}

std::vector<std::string> CaptureTest::takeItems()
{
    const std::vector<std::string> all = adfpga_core_items();
    // The min yields an empty result if the list has become shorter than the mark; with the mark
    // at 10 and 17 items, the last 7 are returned.
    std::vector<std::string> out(all.begin() + ptrdiff_t(std::min(itemMark, all.size())), all.end());
    itemMark = all.size();
    return out;
}

std::vector<std::string> CaptureTest::starting(const std::vector<std::string>& items, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& item : items)
        if (item.compare(0, prefix.size(), prefix) == 0)
            out.push_back(item);
    return out;
}

void CaptureTest::lockBoth(double gainDb)
{
    const double fd = dutModel_settings().frequencyHz;
    for (int x = 0; x < 2; x++) {
        dutModel_editChannel(x, [&](DutChannelState& c) {
            c.mixerHarmonic = 1;
            c.lo1Hz = fd;
            c.tuneVoltage = DUT_TUNE_CENTRE_V;
            c.ifGainDb = gainDb;
            c.loopClosed = false;
        });
        // The loop closes in an edit of its own, after the reference is in place.
        dutModel_editChannel(x, [](DutChannelState& c) { c.loopClosed = true; });
    }
}

std::vector<float> CaptureTest::stageBins(int stage, int* result)
{
    void* buffer = nullptr;
    const int bytes = TOLV_ADFPGA_getFdBuffer(&board, stage, &buffer, result);
    const float* bins = static_cast<const float*>(buffer);
    // The byte count becomes a count of 4-byte floats, two per bin: 80 bytes are 20 floats or 10
    // bins. No buffer gives an empty vector.
    return bins ? std::vector<float>(bins, bins + bytes / 4) : std::vector<float>{};
}

CaptureGeneration1Test::CaptureGeneration1Test()
{
    serialCode = "000-000001000-0000";
    version = 1;
}

void CaptureGeneration1Test::SetUp()
{
    // Flash A with the soft core at the generation-1 address.
    SimFlash* flash = simFlash_create(SimFlashFamily::W25Q, tolv_path(TOLV_PATH_SIM_ADFPGA_FLASH_A));
    ASSERT_NE(flash, nullptr);
    simFlash_program(flash, TOLV_ADFPGA_1_SOFTCORE_ADDRESS, {'S', '0'});
    simFlash_destroy(flash);
    CaptureTest::SetUp();
}
