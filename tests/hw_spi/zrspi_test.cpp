// The SPI client over the whole path: RTDM stand-in, driver, SoC model and
// board bus.
#include <atomic>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/zrstuff.h"
#include "kmod/zrko_ioctl.h"
#include "sim/scripted_chip.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/deadline.h"

namespace {
// Drives the SPI client from its public calls down to a simulated board and compares the result
// with several records: the requests issued to the driver, the frames on the bus, the kernel log
// and the SoC registers. The Zrspi fixture opens the client and then clears these records, so a
// test sees only what it caused itself; ZrspiNoDriver starts without the driver. The tests go from
// opening and plain transfers through retries, brackets and locks to timed output and capture.
// Bracket, lock and capture state is shared by the client's callers, so each test has to undo what
// it opened.
bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// One register shows both settings: the bitrate divider in bits 8 to 15 and the chip-select delay
// in bits 16 to 23. 0x00462809 therefore means divider 0x28 = 40 and delay 0x46 = 70.
uint32_t csr0()
{
    return soc_peek(SOC_SPI1 + SPI_CSR0);
}

// Requests the client issued since the last clear (opens and closes left out).
std::vector<RtdmTraceEntry> requests()
{
    std::vector<RtdmTraceEntry> out;
    for (const auto& e : rtdm_trace())
        if (e.call == 'i')
            out.push_back(e);
    return out;
}

class Zrspi : public SimFixture {
protected:
    ScriptedChip chip;
    void SetUp() override
    {
        SimFixture::SetUp();
        ASSERT_EQ(zrspiOpen(), 0);
        // The open issues requests of its own, such as the divider, so the records are cleared
        // after it. Otherwise the exact request counts in the tests would be too high.
        rtdm_traceClear();
        bus_logClear();
        kernel_logClear();
        soc_traceClear();
    }
};

class ZrspiNoDriver : public SimFixture {
protected:
    void SetUp() override
    {
        // Has to be set before the base SetUp runs, since that is where the driver is loaded or
        // left out.
        loadDriver = false;
        SimFixture::SetUp();
    }
};
}  // namespace

TEST_F(SimFixture, OpenSetsTheDividerAndHoldsTheDevice)
{
    std::string out = sim_debugOutput([] { EXPECT_EQ(zrspiOpen(), 0); });
    int fd = zrkono.load();
    EXPECT_TRUE(has(out, "zrspiOpen(): fileno " + std::to_string(fd) + "\n")) << out;
    EXPECT_TRUE(has(out, "zrspiSetBitrateDivider( 40 )\n")) << out;
    auto r = requests();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].request, unsigned(ZRKO_IOC_SPI1BITRATE_DIVIDER));
    EXPECT_EQ(r[0].argument, 40u);
    EXPECT_EQ(csr0(), 0x00462809u);

    // Exclusive: not again in this process, nor in another on this root.
    EXPECT_EQ(rt_dev_open("zrko", 2), -EBUSY);
    pid_t child = fork();
    if (child == 0) {
        // The child's copy of the descriptor shares the parent's lock; a
        // fresh open must still be refused.
        rt_dev_close(fd);
        // The child reports through its exit status, because a failed expectation in its copy of
        // the test state would not reach the parent. _exit also skips the exit handlers and
        // buffered output inherited from the parent.
        _exit(rt_dev_open("zrko", 2) == -EBUSY && zrspiOpen() == -1 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    zrspiClose();
    EXPECT_EQ(zrkono.load(), -1);
    int again = rt_dev_open("zrko", 2);
    EXPECT_GE(again, 0);
    rt_dev_close(again);
}

TEST_F(ZrspiNoDriver, EverythingFailsWithoutARequest)
{
    std::string out = sim_debugOutput([] { EXPECT_EQ(zrspiOpen(), -1); });
    EXPECT_TRUE(has(out, "zrspiOpen(): could not open the SPI/GPIO kernel module device node\n"));
    rtdm_traceClear();
    uint8_t buf[4] = {};
    EXPECT_EQ(zrspiSend(0x25, 3, 0, buf), -1);
    EXPECT_EQ(zrspiRecv(0x25, 0, 2, 0, buf), -1);
    EXPECT_EQ(zrspiSetBitrateDivider(5), -1);
    EXPECT_EQ(zrspiSetChipSelectDelay(5), -1);
    EXPECT_EQ(zrspiReadPinState(ZRKO_IOC_RECV_STATUS), -1);
    EXPECT_EQ(zrspi_spiTimerInit(), -200);
    // Looks at the whole trace rather than requests(), so a call that tried to open the device
    // again would show up too.
    EXPECT_TRUE(rtdm_trace().empty());
}

TEST_F(Zrspi, SendAndReceiveThroughThePath)
{
    const uint8_t data[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(zrspiSend(0x325, 3, 0, data), 0);  // bits above 8 are dropped
    scripted_attach(&chip, {0x25});
    scripted_queue(&chip, {0x12, 0x34});
    uint8_t buf[2] = {};
    // The second argument is 3 here and 0 in other tests; the frame still has the two bytes that
    // the third argument asks for.
    EXPECT_EQ(zrspiRecv_async(0x25, 3, 2, 0, buf), 0);
    EXPECT_EQ(buf[1], 0x12);
    EXPECT_EQ(buf[0], 0x34);
    EXPECT_EQ(zrspiSend_async(0x25, 1, 1, data), 0);
    // Buffers go over the wire from the highest index down: {01, 02, 03} is sent as 03 02 01. A
    // reply 12 34 is likewise stored with 12 in buf[1] and 34 in buf[0].
    EXPECT_EQ(bus_logText(), "F 25 m0 > 03 02 01\nF 25 m0 < 12 34\nF 25 m1 > 01\n");
    auto r = requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].request, unsigned(ZRKO_IOC_SPI1SEND_C));
    EXPECT_EQ(r[1].request, unsigned(ZRKO_IOC_SPI1RECV_C));
}

TEST_F(Zrspi, RefusedTransfersIssueNothing)
{
    uint8_t buf[4] = {};
    EXPECT_EQ(zrspiSend(0x25, 2, 0, nullptr), -1);
    EXPECT_EQ(zrspiSend(0x25, -1, 0, buf), -1);
    EXPECT_EQ(zrspiRecv(0x25, 0, -1, 0, buf), -1);
    EXPECT_EQ(zrspiModule0Recv(-1, buf), -1);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(zrspiSend(0x25, 2, 0, buf), 0);  // the mutex was left free
    // The driver's own limits come back as a failed transfer.
    static uint8_t big[600];
    // The buffer of 600 bytes is large enough for both calls, so it is the length that gets them
    // refused.
    EXPECT_EQ(zrspiRecv(0x25, 0, 513, 0, big), -1);
    EXPECT_EQ(zrspiSend(0x25, 521, 0, big), -1);
}

TEST_F(Zrspi, AFailedRequestIsRetriedOnce)
{
    const uint8_t data[] = {0x01, 0x02, 0x03};
    kernel_failUserCopies(1);  // the first header copy
    std::string out = sim_debugOutput([&] { EXPECT_EQ(zrspiSend(0x25, 3, 0, data), 0); });
    EXPECT_EQ(out, "zrspiSend() error: Data could not be transferred from/to kernel space, retrying...\n");
    // Two requests but one frame: the first attempt failed while its header was copied, before
    // anything went out, so the repeat does not send the data twice.
    EXPECT_EQ(requests().size(), 2u);
    EXPECT_EQ(bus_logText(), "F 25 m0 > 03 02 01\n");

    kernel_failUserCopies(2);  // both attempts
    // Both attempts end at the header copy, so nothing is stored through the pointer to the const
    // data. The message appears once because only the first failure leads to a retry.
    out = sim_debugOutput([&] { EXPECT_EQ(zrspiRecv(0x25, 0, 3, 0, const_cast<uint8_t*>(data)), -1); });
    EXPECT_EQ(out, "zrspiRecv() error: Data could not be transferred from/to kernel space, retrying...\n");
}

// A stuck transmit flag: the send fails (retried once, as any failed
// request) with the driver's warning, and the next send works.
TEST_F(Zrspi, StuckTransmitFlagFailsOneSend)
{
    soc_traceEnable(false);  // the driver reads the flag a quarter of a million times
    const uint8_t data[] = {0x01, 0x02, 0x03};
    soc_holdStatusClear(SOC_SPI1, SPI_SR_TDRE);
    std::string out = sim_debugOutput([&] { EXPECT_EQ(zrspiSend(0x25, 3, 0, data), -1); });
    EXPECT_EQ(out, "zrspiSend() error: Data could not be transferred from/to kernel space, retrying...\n");
    const std::string warning = "<2>ZRKO: SPI1 status flag 0x002 not set after 250000 reads, transfer failed\n";
    // The warning comes twice, once for each attempt, while the client announces its single retry
    // once.
    EXPECT_EQ(kernel_log(), warning + warning);
    EXPECT_EQ(sim_joinLines(soc_takeAnomalies()), "SPI1 status bits 0x002 read while held clear\n");

    soc_holdStatusClear(SOC_SPI1, 0);
    bus_logClear();
    kernel_logClear();
    out = sim_debugOutput([&] { EXPECT_EQ(zrspiSend(0x25, 3, 0, data), 0); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(kernel_log(), "");
    EXPECT_EQ(bus_logText(), "F 25 m0 > 03 02 01\n");
}

TEST_F(Zrspi, SettersClampUnsigned)
{
    // The cases build on each other, as a setter changes its own field and keeps the other. A
    // divider of 0 becomes 1 and 1000 becomes 255; -5 taken as unsigned is a huge number and also
    // ends at 255. The divider goes back to 40 before the delay cases, which is why they expect
    // 0x28 in that field.
    struct {
        bool divider;
        int value;
        uint32_t csr;
    } cases[] = {{true, 0, 0x00460109},  {true, 1000, 0x0046FF09}, {true, -5, 0x0046FF09},
                 {true, 40, 0x00462809}, {false, 300, 0x00FF2809}, {false, -1, 0x00FF2809},
                 {false, 70, 0x00462809}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.divider ? zrspiSetBitrateDivider(c.value) : zrspiSetChipSelectDelay(c.value), 0);
        EXPECT_EQ(csr0(), c.csr) << c.value;
    }
    std::string out = sim_debugOutput([] { zrspiSetChipSelectDelay(300); });
    // The debug line shows the value as passed, 300, although the register receives 255.
    EXPECT_EQ(out, "zrspiSetChipSelectDelay( 300 )\n");
    zrspiClose();
    EXPECT_EQ(zrspiSetBitrateDivider(40), -1);
    EXPECT_EQ(zrspiSetChipSelectDelay(70), -1);
}

TEST_F(Zrspi, PinStates)
{
    soc_setInput('B', 11, 1);
    soc_setInput('B', 13, 1);
    EXPECT_EQ(zrspiReadPinState(ZRKO_IOC_RECV_STATUS), 1);
    EXPECT_EQ(zrspiReadPinState(ZRKO_IOC_READ_REF_LD), 1);
    EXPECT_EQ(zrspiReadPinState(ZRKO_IOC_READ_REF_LD_FILT), 1);
    // An input that was not raised reads 0, which has to stay distinct from the -1 of a failed
    // read below.
    EXPECT_EQ(zrspiReadPinState(ZRKO_IOC_READ_PHSTATUS), 0);
    kernel_failAccessChecks(1);
    EXPECT_EQ(zrspiReadPinState(ZRKO_IOC_RECV_STATUS), -1);  // a failed read, not a level
    EXPECT_EQ(zrspiReadPinState(0xE014), -1);
}

TEST_F(Zrspi, BracketIsOneFrame)
{
    // Inside a bracket the mode without the manual flag must give the same single frame as the
    // mode with it.
    for (uint32_t mode : {0u, uint32_t(ZRKO_MODE_MANUAL)}) {
        bus_logClear();
        ScriptedChip flash;
        // The chip of the previous round went out of scope with that round, so it is taken off the
        // bus before the new one gets the same address.
        bus_detachAll();
        scripted_attach(&flash, {0xFA});
        scripted_queue(&flash, {0x12, 0x34});
        const uint8_t command[] = {0x8A};
        uint8_t reply[2] = {};
        EXPECT_EQ(zrspiSelectChip(0xFA), 0);
        EXPECT_EQ(zrspi_bracketHeld(), 1);
        EXPECT_EQ(zrspiSend(0xFA, 1, mode, command), 0);
        EXPECT_EQ(zrspiRecv(0xFA, 0, 2, mode, reply), 0);
        EXPECT_EQ(zrspiDeselectChip(), 0);
        EXPECT_EQ(zrspi_bracketOpen(), 0);
        EXPECT_EQ(bus_logText(), "F fa m0 > 8a < 12 34\n") << mode;
        EXPECT_EQ(reply[1], 0x12);
    }
}

TEST_F(Zrspi, ReselectKeepsTheBracket)
{
    // A flash with a transmit and a receive slave, as on the boards.
    scripted_attach(&chip, {0xFC, 0xFD});
    scripted_queue(&chip, {0xEF, 0x40});
    const uint8_t command[] = {0x9F};
    uint8_t id[2] = {};
    zrspiSelectChip(0xFC);
    zrspiSend(0xFC, 1, ZRKO_MODE_MANUAL, command);
    // Selecting the second address while the bracket is open must not end the frame. The log line
    // keeps the address fc it began with, and the chip sees the command and the reply as one
    // frame.
    zrspiSelectChip(0xFD);
    zrspiRecv(0xFD, 0, 2, ZRKO_MODE_MANUAL, id);
    zrspiDeselectChip();
    EXPECT_EQ(bus_logText(), "F fc m0 > 9f < ef 40\n");
    EXPECT_EQ(scripted_frames(&chip).size(), 1u);
}

TEST_F(Zrspi, AnotherThreadWaitsForTheBracket)
{
    scripted_attach(&chip, {0xFA});
    scripted_queue(&chip, {0x12, 0x34});
    const uint8_t command[] = {0x8A}, other[] = {0x1F, 0xFD};
    uint8_t reply[2] = {};
    std::atomic<bool> started{false};
    // Starts at 1, which is neither success (0) nor failure (-1), so an unchanged value proves
    // that the other thread's send has not returned.
    std::atomic<int> result{1};
    zrspiSelectChip(0xFA);
    zrspiSend(0xFA, 1, 0, command);
    TestThread t([&] {
        started = true;
        result = zrspiSend(0xA7, 2, 1, other);
    });
    // The other thread blocks on the bracket; it must not cut in.
    const pid_t tid = t.tid();
    // Waits until the thread is blocked, but also ends if it has finished, so that a send which
    // did not wait is caught by the next check rather than by a timeout. The started flag keeps a
    // block during thread start-up from being taken for the wait on the bracket.
    ASSERT_TRUE(test_waitUntil([&] { return t.finished() || (started && test_threadBlocked(tid)); }));
    EXPECT_EQ(result.load(), 1);
    zrspiRecv(0xFA, 0, 2, 0, reply);
    // The bracket must be closed before the join, because the other thread cannot finish while it
    // is open.
    zrspiDeselectChip();
    t.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(bus_logText(), "F fa m0 > 8a < 12 34\nF a7 m1 > fd 1f\n");
}

TEST_F(Zrspi, FailedReceiveInABracketIsNotRetried)
{
    uint8_t reply[2] = {};
    zrspiSelectChip(0xFA);
    // The second argument lets one copy through first: the header arrives, the transfer runs, and
    // the copy of the reply fails.
    kernel_failUserCopies(1, 1);  // the copy back to the caller
    EXPECT_EQ(zrspiRecv(0xFA, 0, 2, ZRKO_MODE_MANUAL, reply), -1);
    zrspiDeselectChip();
    int receives = 0;
    for (const auto& r : requests())
        receives += r.request == unsigned(ZRKO_IOC_SPI1RECV_C);
    // Within an open frame the chip has already given out these bytes, so a repeat would read the
    // ones that follow them and pass them off as the reply.
    EXPECT_EQ(receives, 1);
}

TEST_F(Zrspi, ThreadLockHolderOwnsItsBracket)
{
    const uint8_t data[] = {0x42};
    zrspiLockForThread();
    zrspiSelectChip(0xFA);
    EXPECT_EQ(zrspiSend(0xFA, 1, ZRKO_MODE_MANUAL, data), 0);
    zrspiDeselectChip();
    // Deselecting ends the bracket only; the thread lock taken before it stays until
    // zrspiUnlockForThread.
    EXPECT_EQ(zrspi_bracketOpen(), 0);
    // Another thread is refused while the lock is held for this one.
    std::string out;
    // Unlike a bracket, which makes other threads wait, the thread lock turns them away at once
    // with an error.
    TestThread t([&] {
        out = sim_debugOutput([&] { EXPECT_EQ(zrspiSend(0x25, 1, 0, data), -1); });
        EXPECT_EQ(zrspiAccessibleByThread(), 0);
    });
    t.join();
    EXPECT_EQ(out, "zrspiSend() error: SPI mutex is locked by another thread\n");
    EXPECT_EQ(zrspiMutexLockFailed(), 1);
    // Reading the flag clears it, so a second call reports only failures that came after the
    // first.
    EXPECT_EQ(zrspiMutexLockFailed(), 0);
    EXPECT_EQ(zrspiPauseLockForThread(), 0);  // bypass: others go ahead
    TestThread t2([&] { EXPECT_EQ(zrspiSend(0x25, 1, 0, data), 0); });
    t2.join();
    EXPECT_EQ(zrspiResumeLockForThread(), 0);
    zrspiUnlockForThread();
    EXPECT_EQ(zrspiAccessibleByThread(), 1);
    EXPECT_EQ(bus_logText(), "F fa m0 > 42\nF 25 m0 > 42\n");
}

TEST_F(Zrspi, HardLockRefusesTransfers)
{
    uint8_t buf[2] = {};
    // Capture records are made of 32-bit words, hence the alignment.
    alignas(4) uint8_t capture[64];
    zrspi_startCapture(capture, sizeof capture, 0);
    // Collected rather than sent, so that the buffer holds a batch when zrspi_sendCapture is
    // refused below.
    zrspiSend(0x25, 1, 0, buf);
    zrspi_stopCapture();
    // This lock also refuses the thread that took it, while zrspiLockForThread lets its holder go
    // on.
    zrspiLock();
    std::string out = sim_debugOutput([&] {
        EXPECT_EQ(zrspiSend(0x25, 1, 0, buf), -1);
        EXPECT_EQ(zrspiRecv(0x25, 0, 1, 0, buf), -1);
        EXPECT_EQ(zrspiModule0Recv(2, buf), -1);
        EXPECT_EQ(zrspi_sendCapture(capture), -1);
    });
    zrspiUnlock();
    EXPECT_EQ(out, "zrspiSend(): Error: SPI is locked!\nzrspiRecv(): Error: SPI is locked!\n"
                   "zrspiModule0Recv() cancelled as SPI1 is locked\n"
                   "zrspi_sendCapture() error: SPI is locked!\n");
    EXPECT_TRUE(requests().empty());
    uint32_t first;
    memcpy(&first, capture, 4);
    EXPECT_EQ(first, uint32_t(ZRKO_CAPTURE_END));  // emptied though not sent
    EXPECT_EQ(zrspiAccessibleByThread(), 1);
}

namespace {
std::atomic<uint32_t> replacedSlave{0};
// The replacements return 7 and 8, values the built-in transfers do not give in these tests, so
// they show that the result is passed on unchanged.
int replacementSend(uint32_t slave, int, uint32_t, const uint8_t*)
{
    replacedSlave = slave;
    return 7;
}
int replacementRecv(uint32_t slave, int, int, uint32_t, uint8_t*)
{
    replacedSlave = slave;
    return 8;
}
}  // namespace

TEST_F(Zrspi, ReplacementFunctions)
{
    uint8_t buf[1] = {};
    std::string out = sim_debugOutput([] {
        zrspiRegisterSendFunction(replacementSend);
        zrspiRegisterRecvFunction(replacementRecv);
    });
    EXPECT_EQ(out, "zrspiRegisterSendFunction()\nzrspiRegisterRecvFunction()\n");
    EXPECT_EQ(zrspiSend(0x3A5, 1, 0, buf), 7);
    // The slave is cut to nine bits before the replacement sees it: 0x3A5 & 0x1FF = 0x1A5, and
    // 0x2A6 becomes 0x0A6.
    EXPECT_EQ(replacedSlave.load(), 0x1A5u);
    EXPECT_EQ(zrspiRecv(0x2A6, 0, 1, 0, buf), 8);
    EXPECT_EQ(replacedSlave.load(), 0x0A6u);
    EXPECT_TRUE(requests().empty());
    // Registering a null pointer brings the built-in transfer back. Without it, later sends in
    // this process would still reach the replacement.
    zrspiRegisterSendFunction(nullptr);
    zrspiRegisterRecvFunction(nullptr);
    EXPECT_EQ(zrspiSend(0x25, 1, 0, buf), 0);
}

TEST_F(Zrspi, SlaveNames)
{
    EXPECT_STREQ(zrspi_getSlaveName(0x25), "(unknown)");
    zrspi_addSlave(0x3A5, "LMX2820 A");
    // Names are stored under the nine-bit slave, so the entry added as 0x3A5 is found as 0x1A5.
    EXPECT_STREQ(zrspi_getSlaveName(0x1A5), "LMX2820 A");
    std::string longName(40, 'x');
    zrspi_addSlave(0x10, longName.c_str());
    // A name is cut to 31 characters.
    EXPECT_EQ(std::string(zrspi_getSlaveName(0x10)), std::string(31, 'x'));
    // The two names above took entries 0 and 1, so this loop fills 2 to 31. The list is then full,
    // and the next name is dropped without replacing an entry.
    for (int i = 2; i < 32; i++)
        zrspi_addSlave(uint32_t(0x40 + i), "filler");
    zrspi_addSlave(0x99, "thirty-third");
    EXPECT_STREQ(zrspi_getSlaveName(0x99), "(unknown)");
    EXPECT_EQ(zrspi_slave_list[31].slave, 0x40 + 31);
    EXPECT_EQ(zrspi_getCurrentAddressRoute(), 0);
    EXPECT_EQ(zrspiReset(), 0);
}

TEST_F(Zrspi, CloseLeavesLaterTransfersFailing)
{
    uint8_t buf[1] = {};
    zrspiClose();
    EXPECT_EQ(zrkono.load(), -1);
    rtdm_traceClear();
    EXPECT_EQ(zrspiSend(0x25, 1, 0, buf), -1);
    TestThread t([&] { EXPECT_EQ(zrspiRecv(0x25, 0, 1, 0, buf), -1); });
    t.join();
    EXPECT_TRUE(requests().empty());
    zrspiClose();  // a second close does nothing
    EXPECT_EQ(zrspiOpen(), 0);
    EXPECT_EQ(zrspiSend(0x25, 1, 0, buf), 0);
}

TEST_F(Zrspi, Spi0BesideSpi1)
{
    ScriptedChip adc;
    scripted_attachSpi0(&adc);
    scripted_attach(&chip, {0x31});
    constexpr int kRounds = 300;
    // Replies are queued before the second thread starts, so the queues are not being filled while
    // transfers use them.
    for (int i = 0; i < kRounds; i++) {
        scripted_queue(&adc, {0x0A, 0x0B});
        scripted_queue(&chip, {0x51, 0x52, 0x53});
    }
    // Both threads count here, hence the atomic. Each chip repeats its own fixed bytes, so data
    // that crossed between SPI0 and SPI1 would show as a wrong reply.
    std::atomic<int> wrong{0};
    TestThread battery([&] {
        for (int i = 0; i < kRounds; i++) {
            uint8_t buf[2] = {};
            if (zrspiModule0Recv(2, buf) != 0 || buf[1] != 0x0A || buf[0] != 0x0B)
                wrong++;
        }
    });
    for (int i = 0; i < kRounds; i++) {
        uint8_t buf[3] = {};
        if (zrspiRecv(0x31, 0, 3, 0, buf) != 0 || buf[2] != 0x51 || buf[1] != 0x52 || buf[0] != 0x53)
            wrong++;
    }
    battery.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Zrspi, TimedOutputRequests)
{
    EXPECT_EQ(zrspi_spiTimerInit(), 0);
    EXPECT_EQ(zrspi_spiTimerAllocmem(800), 0);
    uint16_t values[3] = {1, 2, 3};
    EXPECT_EQ(zrspi_spiTimerWritemem(3, 0, values, 0), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(zrspi_spiTimerWritemem(3, 0, values, 2), -200);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "zrspi_spiTimerWritemem() error: SPI transfer mode nx8 = 2 not supported\n");
    EXPECT_EQ(zrspi_spiTimerStart(0x325, 2, 1, 9, 3, 100), 0);
    EXPECT_EQ(zrspi_spiTimerStop(), 0);
    EXPECT_EQ(zrspi_spiTimerFreemem(), 0);
    EXPECT_EQ(zrspi_spiTimerRelease(), 0);
    unsigned expected[] = {ZRKO_IOC_TIMER_INIT,  ZRKO_IOC_TIMER_ALLOCMEM, ZRKO_IOC_TIMER_WRITEMEM,
                           ZRKO_IOC_TIMER_START, ZRKO_IOC_TIMER_STOP,     ZRKO_IOC_TIMER_FREEMEM,
                           ZRKO_IOC_TIMER_RELEASE};
    auto r = requests();
    // Seven requests for eight calls: the write with nx8 = 2 is refused in the client and does not
    // reach the driver.
    ASSERT_EQ(r.size(), 7u);
    for (size_t i = 0; i < 7; i++)
        EXPECT_EQ(r[i].request, expected[i]);
    kernel_failUserCopies(1);
    // The timer calls report failure as -200, where transfers use -1.
    EXPECT_EQ(zrspi_spiTimerAllocmem(8), -200);
}

// ---- capture

TEST_F(Zrspi, CaptureReplaysLikeTheDirectCalls)
{
    const uint8_t a[] = {0x01, 0x02, 0x03}, b[] = {0x44, 0x55};
    // The same sequence runs once directly and once under capture, so that the two bus logs can be
    // compared line by line, times included.
    auto sequence = [&] {
        zrspiSend(0x25, 3, 0, a);
        // A result of 0 means that no capture took the item, so the IO update is issued directly;
        // under capture it becomes a record and the request must be left out.
        if (!zrspi_doCapture(ZRKO_CAPTURE_IOUPDATE, 0, 0, nullptr))
            rt_dev_ioctl(zrkono.load(), ZRKO_IOC_IOUPDATE, nullptr);
        zrstuff_delay_us_spi(1000);
        zrspiSend(0xA7, 2, 1, b);
    };
    sequence();
    std::string direct = bus_logText(BUS_LOG_TIMES);
    EXPECT_EQ(direct, "+0 F 25 m0 > 03 02 01\n+0 IOUPD\n+1001 F a7 m1 > 55 44\n");
    bus_logClear();
    rtdm_traceClear();

    alignas(4) uint8_t buffer[256];
    ASSERT_EQ(zrspi_startCapture(buffer, sizeof buffer, 0), 0);
    int64_t t0 = platform_clock_ns();
    sequence();
    // The delay is recorded as well instead of being waited for; it takes effect when the batch is
    // replayed.
    EXPECT_EQ(platform_clock_ns(), t0);  // the clock stood still
    EXPECT_TRUE(requests().empty());     // and nothing reached the driver
    EXPECT_EQ(bus_logText(), "");
    // A record has a 12-byte header, and its data is padded to a multiple of 4. Three bytes make
    // 12 + 4 = 16, the IO update and the delay 12 each, two bytes 16 again, and the end record 12:
    // 68 in all.
    EXPECT_EQ(zrspi_getCaptureSize(), 16 + 12 + 12 + 16 + 12);
    EXPECT_EQ(zrspi_stopCapture(), 0);
    EXPECT_EQ(zrspi_sendCapture(buffer), 0);
    EXPECT_EQ(bus_logText(BUS_LOG_TIMES), direct);
    EXPECT_EQ(requests().size(), 1u);
    uint32_t first;
    memcpy(&first, buffer, 4);
    EXPECT_EQ(first, uint32_t(ZRKO_CAPTURE_END));  // emptied after the hand-over
    rtdm_traceClear();
    EXPECT_EQ(zrspi_sendCapture(buffer), 0);  // an empty buffer issues nothing
    EXPECT_TRUE(requests().empty());
}

TEST_F(Zrspi, CaptureRecordSizesAndConfigurations)
{
    alignas(4) uint8_t buffer[128];
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    zrspi_startCapture(buffer, sizeof buffer, 0);
    zrspiSend(0x325, 5, 3, five);
    // Five data bytes are padded to 8, so the record takes 12 + 8 = 20 bytes, followed by the end
    // record of 12.
    EXPECT_EQ(zrspi_getCaptureSize(), 20 + 12);
    zrspi_doCapture(ZRKO_CAPTURE_DELAY, 0, 7, nullptr);
    EXPECT_EQ(zrspi_getCaptureSize(), 20 + 12 + 12);
    ZrkoCaptureRecord r;
    memcpy(&r, buffer, sizeof r);
    EXPECT_EQ(r.address, 0x125u);
    EXPECT_EQ(r.len, 5);
    EXPECT_EQ(r.mode, 3u);
    EXPECT_EQ(memcmp(buffer + 12, five, 5), 0);
    // The new record overwrites the old end record at offset 20, and a new end record follows at
    // 32. The buffer thus stays terminated after each addition.
    memcpy(&r, buffer + 20, sizeof r);
    EXPECT_EQ(r.address, uint32_t(ZRKO_CAPTURE_DELAY));
    // A delay has no data; its length in microseconds is carried in the mode field.
    EXPECT_EQ(r.mode, 7u);
    uint32_t end;
    memcpy(&end, buffer + 32, 4);
    EXPECT_EQ(end, uint32_t(ZRKO_CAPTURE_END));
    EXPECT_EQ(zrspiSend(0x25, -4, 0, five), -1);  // never captured
    EXPECT_EQ(zrspi_getCaptureSize(), 44);
    // Nested start and stop.
    EXPECT_EQ(zrspi_startCapture(buffer, sizeof buffer, 0), 0);
    // Two starts need two stops: the first only leaves the inner level, and the second ends the
    // capture.
    EXPECT_EQ(zrspi_stopCapture(), 0);
    EXPECT_EQ(zrspi_stopCapture(), 0);
    EXPECT_EQ(bus_logText(), "");

    // Configuration 1 collects and also sends.
    zrspi_startCapture(buffer, sizeof buffer, 1);
    zrspiSend(0x25, 1, 0, five);
    EXPECT_EQ(bus_logText(), "F 25 m0 > 01\n");
    // 28 bytes and not more: a new outermost start begins with an empty buffer and drops the
    // unsent records from before.
    EXPECT_EQ(zrspi_getCaptureSize(), 16 + 12);
    zrspi_stopCapture();
}

TEST_F(Zrspi, CaptureOverflowAndBreaks)
{
    alignas(4) uint8_t buffer[64];
    const uint8_t data[60] = {0x11};
    zrspi_startCapture(buffer, sizeof buffer, 0);
    // With its end record this takes 32 + 12 = 44 of the 64 bytes. A second record of 32 would
    // need 76, and the 60-byte send below needs 72 for its own record alone.
    zrspiSend(0x25, 20, 0, data);  // 32 bytes
    EXPECT_EQ(bus_logText(), "");
    // Does not fit behind the first: the batch is handed over first.
    zrspiSend(0x26, 20, 0, data);
    EXPECT_EQ(bus_logEntries().size(), 1u);
    // Larger than the whole buffer: the batch goes, then this one at once.
    zrspiSend(0x27, 60, 0, data);
    // The batch with 0x26 must go out before 0x27; sending the large transfer first would change
    // the order on the bus.
    ASSERT_EQ(bus_logEntries().size(), 3u);
    EXPECT_EQ(bus_logEntries()[1].address, 0x26);
    EXPECT_EQ(bus_logEntries()[2].address, 0x27);
    // A break hands over and sends directly until the resume.
    EXPECT_EQ(zrspi_breakCapture(), 0);  // nothing collected to hand over
    EXPECT_EQ(bus_logEntries().size(), 3u);
    // Breaks are counted, so two resumes are needed before sends are collected again.
    EXPECT_EQ(zrspi_breakCapture(), 0);  // nested
    zrspiSend(0x28, 1, 0, data);
    EXPECT_EQ(bus_logEntries().size(), 4u);
    std::string out = sim_debugOutput([] { EXPECT_EQ(zrspi_stopCapture(), -200); });
    EXPECT_EQ(out, "zrspi_stopCapture() error: can't stop capture while in break mode\n");
    EXPECT_EQ(zrspi_resumeCapture(), 0);
    EXPECT_EQ(zrspi_resumeCapture(), 0);
    zrspiSend(0x29, 1, 0, data);
    EXPECT_EQ(bus_logEntries().size(), 4u);  // collected again
    EXPECT_EQ(zrspi_stopCapture(), 0);
    out = sim_debugOutput([] {
        EXPECT_EQ(zrspi_resumeCapture(), -200);
        EXPECT_EQ(zrspi_stopCapture(), -200);
    });
    EXPECT_EQ(out, "zrspi_resumeCapture() error: resume exceeds break\n"
                   "zrspi_stopCapture() error: stop exceeds start\n");
    // Stopping does not send: the record for 0x29 stays in the buffer until this call hands it
    // over.
    EXPECT_EQ(zrspi_sendCapture(buffer), 0);
    EXPECT_EQ(bus_logEntries().size(), 5u);
    EXPECT_EQ(zrspi_doCapture(0x25, 1, 0, data), 0);  // no capture open
}
