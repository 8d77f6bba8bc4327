// The host stand-in of /dev/zrhc against the panel peer: the panel's wire
// form (a port byte per datagram, requests as notices), the shared
// connection of its two opens, reads in pieces, the receive-port answer, the
// peer leaving, and the peer's own answers to the firmware's queries.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/select.h>
#include <unistd.h>
#include <vector>

#include "platform/device_port.h"
#include "platform/instrument_paths.h"
#include "sim/panel_peer.h"
#include "tests/support/deadline.h"
#include "tests/support/temp_root.h"

namespace {
constexpr int WAIT_MS = 10000;

std::vector<std::string> described(const std::vector<PanelPeerEvent>& events)
{
    std::vector<std::string> text;
    for (const PanelPeerEvent& e : events)
        text.push_back(panelpeer_describe(e));
    return text;
}

struct PanelStandIn : ::testing::Test {
    TempRoot root;
    PanelPeer peer;
    int writeFd = -1;
    int readFd = -1;

    void TearDown() override
    {
        for (int fd : {writeFd, readFd})
            if (fd >= 0)
                devport_close(fd);
    }
    void openBoth()
    {
        ASSERT_EQ(panelpeer_listen(&peer), 0);
        writeFd = devport_open(tolv_path(TOLV_PATH_DEV_ZRHC), O_WRONLY);
        readFd = devport_open(tolv_path(TOLV_PATH_DEV_ZRHC), O_RDONLY);
        ASSERT_GE(writeFd, 0);
        ASSERT_GE(readFd, 0);
        ASSERT_TRUE(panelpeer_waitConnected(&peer, WAIT_MS));
    }
    // Waits until the events came and takes them as text.
    std::vector<std::string> take(size_t n)
    {
        EXPECT_TRUE(test_waitUntil([&] { return panelpeer_events(&peer).size() >= n; }));
        return described(panelpeer_takeEvents(&peer));
    }
    void waitReadable()
    {
        ASSERT_TRUE(test_waitUntil([&] { return test_readable(readFd); }));
    }
};

TEST_F(PanelStandIn, NobodyListening)
{
    errno = 0;
    EXPECT_EQ(devport_open(tolv_path(TOLV_PATH_DEV_ZRHC), O_WRONLY), -1);
    EXPECT_EQ(errno, ENXIO);
}

// Writes go out on the port selected last (0 before any); every request
// reaches the peer as a notice, in order with the data.
TEST_F(PanelStandIn, WritesCarryTheSelectedPort)
{
    openBoth();
    EXPECT_EQ(portpeer_attached(&peer.link), 1);  // the second open shares the connection
    EXPECT_EQ(devport_write(writeFd, "A\n", 2), 2);
    EXPECT_EQ(devport_ioctl(writeFd, ZRHC_IOC_TX_PORT1, nullptr), 0);
    EXPECT_EQ(devport_write(writeFd, "B\n", 2), 2);
    EXPECT_EQ(devport_ioctl(writeFd, ZRHC_IOC_TX_PORT2, nullptr), 0);
    EXPECT_EQ(devport_write(writeFd, "C\n", 2), 2);
    for (unsigned long code : {ZRHC_IOC_SELECT_AT91, ZRHC_IOC_SELECT_HC, ZRHC_IOC_SELECT_STM})
        EXPECT_EQ(devport_ioctl(writeFd, code, nullptr), 0);
    EXPECT_EQ(take(8), (std::vector<std::string>{"0 A\n", "0xE00A", "1 B\n", "0xE00B", "2 C\n", "0xE006", "0xE003",
                                                 "0xE008"}));
    errno = 0;
    EXPECT_EQ(devport_ioctl(writeFd, 0xE001, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
}

// A datagram longer than the read is handed out over several reads, the
// descriptor readable while a rest waits; the receive-port request answers
// the port of the last data read.
TEST_F(PanelStandIn, ReadsInPiecesAndTheReceivePort)
{
    openBoth();
    EXPECT_FALSE(test_readable(readFd));
    int port = 9;
    EXPECT_EQ(devport_ioctl(writeFd, ZRHC_IOC_GET_RX_PORT, &port), 0);
    EXPECT_EQ(port, 0);
    ASSERT_EQ(panelpeer_send(&peer, 2, "0123456789"), 0);
    ASSERT_EQ(panelpeer_send(&peer, 1, "xy"), 0);
    waitReadable();
    char buffer[16];
    std::string got;
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(test_readable(readFd)) << i;
        ssize_t n = devport_read(readFd, buffer, 4);
        ASSERT_GT(n, 0);
        got.append(buffer, size_t(n));
    }
    EXPECT_EQ(got, "0123456789");
    port = 9;
    EXPECT_EQ(devport_ioctl(writeFd, ZRHC_IOC_GET_RX_PORT, &port), 0);
    EXPECT_EQ(port, 2);
    EXPECT_EQ(devport_read(readFd, buffer, sizeof buffer), 2);
    EXPECT_EQ(devport_ioctl(writeFd, ZRHC_IOC_GET_RX_PORT, &port), 0);
    EXPECT_EQ(port, 1);
    EXPECT_FALSE(test_readable(readFd));
    EXPECT_EQ(take(3), (std::vector<std::string>{"0xE007 0", "0xE007 2", "0xE007 1"}));
    errno = 0;
    EXPECT_EQ(devport_ioctl(writeFd, ZRHC_IOC_GET_RX_PORT, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
}

// With nothing there a blocking read gives up after the driver's limit.
TEST_F(PanelStandIn, BlockingReadWithoutDataEndsWithEagain)
{
    openBoth();
    char buffer[8];
    errno = 0;
    EXPECT_EQ(devport_read(readFd, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EAGAIN);
}

// The peer gone: nothing becomes readable, writes and requests fail with
// EIO.
TEST_F(PanelStandIn, PeerGone)
{
    openBoth();
    panelpeer_close(&peer);
    ASSERT_TRUE(test_waitUntil([&] { return devport_write(writeFd, "x", 1) == -1 && errno == EIO; }));
    EXPECT_FALSE(test_readable(readFd));
    EXPECT_EQ(devport_ioctl(writeFd, ZRHC_IOC_TX_PORT1, nullptr), -1);
    EXPECT_EQ(errno, EIO);
    char buffer[8];
    EXPECT_EQ(devport_read(readFd, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EIO);
}

// The peer answers the firmware's own queries on the push port, and
// collects what comes on the answer port up to its newline.
TEST_F(PanelStandIn, PeerAnswersQueriesAndCollectsAnswers)
{
    peer.eepromCount = 321;
    openBoth();
    EXPECT_EQ(devport_ioctl(writeFd, ZRHC_IOC_TX_PORT1, nullptr), 0);
    EXPECT_EQ(devport_write(writeFd, "*IDN?\n", 6), 6);
    waitReadable();
    char buffer[64];
    ssize_t n = devport_read(readFd, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, size_t(n > 0 ? n : 0)), "HC0000000000\n");
    EXPECT_EQ(devport_write(writeFd, "DIAG:EE:WC?\n", 12), 12);
    waitReadable();
    n = devport_read(readFd, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, size_t(n > 0 ? n : 0)), "321\n");
    EXPECT_EQ(devport_ioctl(writeFd, ZRHC_IOC_TX_PORT2, nullptr), 0);
    EXPECT_EQ(devport_write(writeFd, "ab", 2), 2);
    EXPECT_EQ(devport_write(writeFd, "c\nrest", 6), 6);
    std::string answer;
    EXPECT_TRUE(panelpeer_waitAnswer(&peer, &answer, WAIT_MS));
    EXPECT_EQ(answer, "abc\n");
    EXPECT_TRUE(panelpeer_waitData(&peer, 1, "DIAG:EE:WC?\n", WAIT_MS));
    EXPECT_TRUE(panelpeer_waitRequest(&peer, ZRHC_IOC_TX_PORT2, WAIT_MS));
}

}  // namespace
