// The client with no driver loaded: everything fails cleanly and nothing
// reaches a device.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "core/zrdebug.h"
#include "hw/spi/zrspi.h"
#include "kmod/zrko_ioctl.h"

// Runs the SPI client in a process that has no device node to open and checks what each call
// answers then. The descriptor zrkono stays at -1 after the failed open and after a close, and the
// transfers and setters in between return an error.
TEST(ZrspiWithoutDriver, SlaveListStartsFree)
{
    EXPECT_STREQ(zrspi_getSlaveName(0), "(unknown)");
}

TEST(ZrspiWithoutDriver, OpenFailsAndTransfersRefuse)
{
    debugEnabled = 1;
    debugTarget = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(zrspiOpen(), -1);
    std::string out = testing::internal::GetCapturedStdout();
    debugEnabled = 0;
    EXPECT_NE(out.find("zrspiOpen(): could not open the SPI/GPIO kernel module device node\n"), std::string::npos);
    EXPECT_EQ(zrkono.load(), -1);

    uint8_t buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(zrspiSend(0x25, 3, 0, buf), -1);
    EXPECT_EQ(zrspiRecv(0x25, 0, 2, 0, buf), -1);
    EXPECT_EQ(zrspiSetBitrateDivider(40), -1);
    EXPECT_EQ(zrspiSetChipSelectDelay(70), -1);
    EXPECT_EQ(zrspiReadPinState(ZRKO_IOC_RECV_STATUS), -1);
    EXPECT_LT(zrspiModule0Recv(2, buf), 0);
    // Zero is no error here: it tells the caller that nothing was recorded and that it must issue
    // the item itself.
    EXPECT_EQ(zrspi_doCapture(0x103, 0, 1000, nullptr), 0);
    zrspiClose();  // nothing to release
    EXPECT_EQ(zrkono.load(), -1);
}
