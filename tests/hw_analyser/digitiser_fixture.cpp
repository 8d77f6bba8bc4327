#include "tests/hw_analyser/digitiser_fixture.h"

#include <cstdio>
#include <mutex>

#include "hw/spi/zrspi.h"
#include "platform/clock.h"
#include "sim/adfpga_core.h"
#include "sim/ssc_device.h"

namespace {
// Until the board bus carries the soft core, the SPI client's replacement
// functions hand the frames to it; the fixture notes each frame as the
// bus log would show it.
std::mutex framesMutex;
std::vector<WireFrame> frames;

void record(uint32_t slave, uint32_t mode, bool read, const uint8_t* buf, int len)
{
    char head[32];
    snprintf(head, sizeof head, "F %02x m%x %c", unsigned(slave & 0xFF), unsigned(mode & 0xF), read ? '<' : '>');
    std::string text = head;
    char hex[4];
    for (int i = len - 1; i >= 0; i--) {  // in clock order
        snprintf(hex, sizeof hex, " %02x", buf[i]);
        text += hex;
    }
    std::lock_guard<std::mutex> lock(framesMutex);
    frames.push_back({text, platform_clock_ns()});
}

int directSend(uint32_t slave, int len, uint32_t mode, const uint8_t* buf)
{
    int rc = adfpga_core_spiSend(slave, len, mode, buf);
    record(slave, mode, false, buf, len);
    return rc;
}

int directRecv(uint32_t slave, int aux, int len, uint32_t mode, uint8_t* buf)
{
    int rc = adfpga_core_spiRecv(slave, aux, len, mode, buf);
    record(slave, mode, true, buf, len);
    return rc;
}
}  // namespace

void DigitiserTest::SetUp()
{
    startNs = 1000000000;
    platform_clock_setFake(true, startNs);
    TOLV_ADFPGA_initTransferTask(&board);
    board.version = 3;
    adfpga_core_reset();
    ASSERT_EQ(ssc_device_install(), 0);
    {
        std::lock_guard<std::mutex> lock(framesMutex);
        frames.clear();
    }
    zrspiRegisterSendFunction(directSend);
    zrspiRegisterRecvFunction(directRecv);
}

void DigitiserTest::TearDown()
{
    // A test that left a task running joins it here, before the record goes.
    TOLV_ADFPGA_joinTransferTask(&board, nullptr);
    TOLV_ADFPGA_closeSsc(&board);
    TOLV_ADFPGA_setThreadCreate(nullptr);
    zrspiRegisterSendFunction(nullptr);
    zrspiRegisterRecvFunction(nullptr);
    EXPECT_EQ(adfpga_core_takeAnomalies(), std::vector<std::string>{});
    EXPECT_EQ(ssc_device_takeAnomalies(), std::vector<std::string>{});
    EXPECT_EQ(ssc_device_record().openHandles, 0);
    pthread_cond_destroy(&board.completionCond);
    pthread_mutex_destroy(&board.completionMutex);
    pthread_mutex_destroy(&board.joinMutex);
    platform_clock_setFake(false);
}

std::vector<WireFrame> DigitiserTest::takeFrames()
{
    std::lock_guard<std::mutex> lock(framesMutex);
    std::vector<WireFrame> out;
    out.swap(frames);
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
