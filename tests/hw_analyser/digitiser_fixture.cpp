#include "tests/hw_analyser/digitiser_fixture.h"

#include <cstdio>
#include <mutex>

#include "hw/spi/zrspi.h"
#include "platform/clock.h"
#include "sim/adfpga_core.h"
#include "sim/ssc_device.h"

namespace {
// Until the board bus carries the soft core, the SPI client's replacement
// functions clock the frames into the model as the kernel driver would:
// the buffer's last byte first, the first byte received stored last.
std::mutex framesMutex;
std::vector<WireFrame> frames;

std::string frameText(uint32_t slave, uint32_t mode, bool read, const std::vector<uint8_t>& bytes)
{
    char head[32];
    snprintf(head, sizeof head, "F %02x m%x %c", unsigned(slave & 0xFF), unsigned(mode & 0xF), read ? '<' : '>');
    std::string text = head;
    char hex[4];
    for (uint8_t b : bytes) {
        snprintf(hex, sizeof hex, " %02x", b);
        text += hex;
    }
    return text;
}

void record(uint32_t slave, uint32_t mode, bool read, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(framesMutex);
    frames.push_back({frameText(slave, mode, read, bytes), platform_clock_ns()});
}

int directSend(uint32_t slave, int len, uint32_t mode, const uint8_t* buf)
{
    std::vector<uint8_t> bytes;
    adfpga_core_frameBegin(uint8_t(slave));
    adfpga_core_frameMode(int(mode & 0xF));
    for (int i = len - 1; i >= 0; i--) {
        bytes.push_back(buf[i]);
        adfpga_core_byte(buf[i], false);
    }
    adfpga_core_frameEnd();
    record(slave, mode, false, bytes);
    return 0;
}

int directRecv(uint32_t slave, int, int len, uint32_t mode, uint8_t* buf)
{
    std::vector<uint8_t> bytes;
    adfpga_core_frameBegin(uint8_t(slave));
    adfpga_core_frameMode(int(mode & 0xF));
    for (int i = len - 1; i >= 0; i--) {
        buf[i] = adfpga_core_byte(0, true);
        bytes.push_back(buf[i]);
    }
    adfpga_core_frameEnd();
    record(slave, mode, true, bytes);
    return 0;
}
}  // namespace

void DigitiserTest::SetUp()
{
    startNs = 1000000000;
    platform_clock_setFake(true, startNs);
    pthread_mutex_init(&board.joinMutex, nullptr);
    pthread_mutex_init(&board.completionMutex, nullptr);
    pthread_cond_init(&board.completionCond, nullptr);
    board.transferComplete = 1;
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
