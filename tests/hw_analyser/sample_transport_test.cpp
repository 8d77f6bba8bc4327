/*
 * Drives the sample transport of a digitiser board against a simulated device. A listen opens a
 * descriptor, announces the byte count and arms the transfer; reads in primary mode then drain it,
 * and a close or cancel ends it. The board carries the state, the handle and the pending count
 * from one call to the next, so a listen has to succeed before reads deliver anything. The tests
 * push the sample bytes themselves and compare the board's fields with the device's record and the
 * call trace.
 */
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/zrdebug.h"
#include "hw/analyser/tolv_adfpga.h"
#include "hw/analyser/tolv_ssc.h"
#include "platform/clock.h"
#include "platform/rt_native.h"
#include "platform/rtdm.h"
#include "sim/ssc_device.h"
#include "tests/hw_analyser/digitiser_fixture.h"

namespace {
// The calls that reached a device on descriptor fd: "o", "w 11", "i e005 2000000", "r 0".
std::vector<std::string> callsOn(int fd)
{
    std::vector<std::string> out;
    for (const RtdmTraceEntry& e : rtdm_trace()) {
        if (e.fd != fd)
            continue;
        char text[64];
        // The request is printed in hex and its argument in decimal, so request 0xE005 with
        // 2000000 becomes "i e005 2000000".
        if (e.call == 'i')
            snprintf(text, sizeof text, "i %x %lu", e.request, (unsigned long)e.argument);
        else if (e.call == 'r' || e.call == 'w')
            snprintf(text, sizeof text, "%c %lu", e.call, (unsigned long)e.argument);
        else
            snprintf(text, sizeof text, "%c", e.call);
        out.push_back(text);
    }
    return out;
}

// Byte i is i * 7 + 3 modulo 256, so byte 36 is 255 and byte 37 wraps to 6. As 7 is odd, 256
// neighbouring bytes all differ, and a lost or shifted byte shows up in a memcmp.
std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; i++)
        bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

// One read as the transfer loops make it, in primary mode.
int readOnce(DigitizerBoard* board, void* destination, uint32_t max, uint32_t* got)
{
    // The mode is entered and left around the single read because the device counts reads made
    // outside it, and the transfer test expects that count to stay 0.
    TOLV_ADFPGA_enterPrimaryMode();
    int rc = TOLV_ADFPGA_receiveSsc_rt(board, destination, max, got);
    TOLV_ADFPGA_leavePrimaryMode();
    return rc;
}
}  // namespace

TEST_F(DigitiserTest, ATransferDeliversTheAnnouncedBytesThenEnds)
{
    ASSERT_EQ(TOLV_ADFPGA_listenSsc_nonrt(&board, 4096, 2000000), 0);
    SscDeviceRecord device = ssc_device_record();
    EXPECT_EQ(device.request, "4096,0,2,1\n");
    EXPECT_EQ(device.timeoutUs, 2000000u);
    EXPECT_EQ(device.reads, 1);  // the zero-length arming read
    EXPECT_EQ(board.zr_ssc_state, TOLV_SSC_ARMED);
    EXPECT_EQ(board.sscBytesPending, 4096u);
    EXPECT_GT(board.sscHandle, 0);
    EXPECT_EQ(platform_rt_inPrimaryMode(), 0);  // back in secondary mode
    // The order matters as much as the calls: open, the 11 characters of "4096,0,2,1\n", the
    // timeout, and last the zero-length read.
    EXPECT_EQ(callsOn(board.sscHandle), (std::vector<std::string>{"o", "w 11", "i e005 2000000", "r 0"}));

    // More than announced is queued; the transfer stops at 4096.
    const std::vector<uint8_t> sent = pattern(4096 + 100);
    ssc_device_push(sent.data(), sent.size());
    std::vector<uint8_t> received(8192);
    uint32_t total = 0, got = 0;
    // Room for 4095 bytes is cut to 1023 words of 4 bytes, which is 4092. The loop below then
    // fetches the last 4 bytes and ends on a read that returns 0 with nothing delivered.
    EXPECT_EQ(readOnce(&board, received.data(), 4095, &got), 0);
    EXPECT_EQ(got, 4092u);  // whole words only
    EXPECT_EQ(board.zr_ssc_state, TOLV_SSC_RECEIVING);
    total += got;
    while (readOnce(&board, received.data() + total, 4096, &got) == 0 && got > 0)
        total += got;
    EXPECT_EQ(total, 4096u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(board.sscBytesPending, 0u);
    EXPECT_EQ(0, memcmp(received.data(), sent.data(), 4096));
    EXPECT_EQ(readOnce(&board, received.data(), 4096, &got), 0);
    EXPECT_EQ(got, 0u);

    uint32_t valid = 0;
    EXPECT_EQ(rt_dev_ioctl(board.sscHandle, int(TOLV_SSC_IOC_VALID_BYTES), &valid), 0);
    EXPECT_EQ(valid, 4096u);

    EXPECT_EQ(TOLV_ADFPGA_closeSsc(&board), 0);
    EXPECT_EQ(board.zr_ssc_state, TOLV_SSC_CLOSED);
    EXPECT_EQ(ssc_device_record().openHandles, 0);
    EXPECT_EQ(ssc_device_record().readsOutsidePrimary, 0);
}

TEST_F(DigitiserTest, ReadsOutsideTheArmedAndReceivingStatesDeliverNothing)
{
    ASSERT_EQ(TOLV_ADFPGA_listenSsc_nonrt(&board, 64, 0), 0);
    const std::vector<uint8_t> sent = pattern(64);
    ssc_device_push(sent.data(), sent.size());
    const int readsBefore = ssc_device_record().reads;
    for (uint32_t state : {TOLV_SSC_CLOSED, TOLV_SSC_FAILED, TOLV_SSC_CANCELLED}) {
        SCOPED_TRACE(state);
        board.zr_ssc_state = state;
        uint8_t buffer[64];
        // A value no read would leave here, so the 0 below proves that the count is written even
        // when nothing is delivered.
        uint32_t got = 99;
        EXPECT_EQ(readOnce(&board, buffer, sizeof buffer, &got), 0);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(board.zr_ssc_state, state);
    }
    EXPECT_EQ(ssc_device_record().reads, readsBefore);  // the device was not asked
    EXPECT_EQ(board.sscBytesPending, 64u);
}

TEST_F(DigitiserTest, WithoutTheDeviceListenFailsAndSaysWhy)
{
    ssc_device_uninstall();
    // The message is compared as captured output, so debug printing is on just for this call and
    // off again before the checks.
    debugEnabled = 1;
    debugTarget = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(TOLV_ADFPGA_listenSsc_nonrt(&board, 4096, 2000000), -200);
    const std::string out = testing::internal::GetCapturedStdout();
    debugEnabled = 0;
    EXPECT_EQ(out, "TOLV_ADFPGA_listenSsc_nonrt(): failed to open SSC AD device node! errno=" +
                       std::to_string(ENODEV) + "\n");
    EXPECT_EQ(board.zr_ssc_state, TOLV_SSC_CLOSED);
    EXPECT_LE(board.sscHandle, 0);
    ASSERT_EQ(ssc_device_install(), 0);
}

TEST_F(DigitiserTest, AFailedArmingWriteClosesTheHandleAndFails)
{
    // A failed listen must leave this state as it was, which a preset other than the closed state
    // makes visible.
    board.zr_ssc_state = TOLV_SSC_CANCELLED;  // whatever the last transfer left
    ssc_device_failWrites(1);
    EXPECT_EQ(TOLV_ADFPGA_listenSsc_nonrt(&board, 4096, 2000000), -200);
    EXPECT_EQ(ssc_device_record().openHandles, 0);
    EXPECT_EQ(ssc_device_record().armed, 0);
    EXPECT_EQ(board.sscHandle, -1);
    EXPECT_EQ(board.zr_ssc_state, TOLV_SSC_CANCELLED);
    int opened = -1;
    // The failed listen has already set the board's handle to -1, so the descriptor is recovered
    // from the result of the last open in the trace.
    for (const RtdmTraceEntry& e : rtdm_trace())
        if (e.call == 'o')
            opened = int(e.result);
    EXPECT_EQ(callsOn(opened), (std::vector<std::string>{"o", "w 11", "c"}));
}

TEST_F(DigitiserTest, AWithheldTransferTimesOutOnTheVirtualClock)
{
    ASSERT_EQ(TOLV_ADFPGA_listenSsc_nonrt(&board, 4096, 2000000), 0);
    const int64_t virtualStart = virtualUs();
    uint8_t buffer[4096];
    uint32_t got = 99;
    // Nothing was pushed, so the read waits out its 2000000 us on the virtual clock and returns
    // -365, leaving the pending count whole.
    EXPECT_EQ(readOnce(&board, buffer, sizeof buffer, &got), -365);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(virtualUs() - virtualStart, 2000000);
    EXPECT_EQ(board.sscBytesPending, 4096u);
}

TEST_F(DigitiserTest, CancelAfterCloseTouchesNoDescriptor)
{
    ASSERT_EQ(TOLV_ADFPGA_listenSsc_nonrt(&board, 4096, 0), 0);
    EXPECT_EQ(TOLV_ADFPGA_closeSsc(&board), 0);
    EXPECT_EQ(board.sscHandle, -1);
    // With the handle at -1 the cancel still changes the state but makes no device call, hence the
    // count of 0 below.
    EXPECT_EQ(TOLV_ADFPGA_cancelSsc(&board), 0);
    EXPECT_EQ(board.zr_ssc_state, TOLV_SSC_CANCELLED);
    EXPECT_EQ(ssc_device_record().cancels, 0);

    // On an open transfer the cancel reaches the device.
    ASSERT_EQ(TOLV_ADFPGA_listenSsc_nonrt(&board, 4096, 0), 0);
    EXPECT_EQ(TOLV_ADFPGA_cancelSsc(&board), 0);
    EXPECT_EQ(ssc_device_record().cancels, 1);
}
