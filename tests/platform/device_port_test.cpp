// The device ports' host stand-ins against the peer library, and the
// target form.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/device_port.h"
#include "platform/instrument_paths.h"
#include "sim/port_peer.h"
#include "tests/support/deadline.h"
#include "tests/support/temp_root.h"

namespace {
constexpr int WAIT_MS = 5000;

// What a peer sends.
struct Send {
    enum Kind { Data, End, Trigger, Clear, Signal } kind;
    std::string text = "";
    uint32_t source = 0, mask = 0;
};

int sendTo(PortPeer* peer, const Send& s)
{
    switch (s.kind) {
    case Send::Data:
        return portpeer_send(peer, s.text, false);
    case Send::End:
        return portpeer_send(peer, s.text, true);
    case Send::Trigger:
        return portpeer_trigger(peer);
    case Send::Clear:
        return portpeer_clear(peer);
    case Send::Signal:
        return portpeer_signal(peer, s.source, s.mask);
    }
    // Reached only with a value outside the enum; -1 then fails the check for 0 in send().
    return -1;
}

// What one read gives: the bytes and the flags of the count, or an errno.
struct Got {
    std::string bytes;
    uint32_t flags = 0;
    int error = 0;
    bool operator==(const Got&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Got& g)
{
    // The stream is put back to decimal after the flags, so the errno prints in decimal.
    return os << "{\"" << g.bytes << "\", 0x" << std::hex << g.flags << std::dec << ", errno " << g.error << "}";
}

struct DevicePort : ::testing::Test {
    TempRoot root;
    PortPeer peer;
    int fd = -1;
    long sent = 0;

    // Runs before the members are destroyed, so the descriptor is closed while the peer and the
    // root still exist. A test that closes the descriptor itself sets fd to -1 to avoid a second
    // close.
    void TearDown() override
    {
        if (fd >= 0)
            devport_close(fd);
        devport_setSocketCalls(nullptr);
    }

    void attach(TolvPathId device, TolvPathId socket, int flags = O_RDWR)
    {
        // The peer has to listen first, since an open with nobody listening fails with ENXIO. A
        // failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(portpeer_listen(&peer, socket), 0);
        fd = devport_open(tolv_path(device), flags);
        ASSERT_GE(fd, 0) << strerror(errno);
        ASSERT_TRUE(portpeer_waitConnected(&peer, WAIT_MS));
    }

    // Sends and waits until the stand-in took every datagram.
    void send(const std::vector<Send>& sends)
    {
        for (const Send& s : sends) {
            ASSERT_EQ(sendTo(&peer, s), 0);
            sent++;
        }
        // Waiting for delivery makes the next read predictable: a trigger and the data sent after
        // it are both there, so one read can report them together.
        test_waitUntil([this] { return devport_hostDelivered(fd) >= sent; });
        ASSERT_EQ(devport_hostDelivered(fd), sent);
    }

    Got read(size_t room, uint32_t ask)
    {
        std::string buffer(room, '\0');
        // The flags asked for travel in the high bits of the count, and the result comes back
        // packed the same way. The error check must come before the unpacking, as -1 would
        // otherwise look like a huge count with flags set.
        ssize_t n = devport_read(fd, buffer.data(), room | ask);
        if (n < 0)
            return {"", 0, errno};
        size_t count = size_t(n) & DEVPORT_COUNT_MASK;
        return {buffer.substr(0, count), uint32_t(n) & ~DEVPORT_COUNT_MASK, 0};
    }
};

TEST_F(DevicePort, OpenFailures)
{
    // Nobody listens: as for a missing device.
    for (TolvPathId device : {TOLV_PATH_DEV_USBTMC, TOLV_PATH_DEV_GPIB}) {
        errno = 0;
        EXPECT_EQ(devport_open(tolv_path(device), O_RDWR), -1);
        EXPECT_EQ(errno, ENXIO);
    }
    EXPECT_EQ(devport_open(tolv_path(TOLV_PATH_SERIAL_CONSOLE), O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    // A socket path longer than the address holds is refused, never cut.
    std::string longRoot = root.path + "/" + std::string(120, 'r');
    ASSERT_EQ(mkdir(longRoot.c_str(), 0755), 0);
    setenv("TOLV_ROOT", longRoot.c_str(), 1);
    // The paths have to be reset after each change of TOLV_ROOT for the new root to take effect;
    // the same pair of steps below puts the test's own root back.
    tolv_paths_reset();
    testing::internal::CaptureStderr();
    EXPECT_EQ(devport_open(tolv_path(TOLV_PATH_DEV_GPIB), O_RDWR), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("devport_open(): the gpib peer's socket path has"), std::string::npos) << message;
    EXPECT_NE(message.find(longRoot + "/sim/gpib.sock"), std::string::npos) << message;
    setenv("TOLV_ROOT", root.path.c_str(), 1);
    tolv_paths_reset();
}

// GPIB reads: one datagram per read, END only with its last byte, triggers
// and signals as flags, flags only where the count asks for them, and a
// device clear that drops what came before it. The descriptor is readable
// before every read and not once everything is read.
TEST_F(DevicePort, GpibReads)
{
    struct Read {
        size_t room;
        uint32_t ask;
        Got got;
    };
    // The reads of a case run in order against everything it sent. With a room of 4, "ABCDEFGHIJ"
    // comes as 4, 4 and 2 bytes, and only the third read carries END.
    struct Case {
        const char* name;
        std::vector<Send> sends;
        std::vector<Read> reads;
    } cases[] = {
        {"END with the last byte", {{Send::End, "*IDN?\n"}}, {{64, GPIB_READ_FLAGS, {"*IDN?\n", GPIB_READ_END}}}},
        {"no END", {{Send::Data, "SYST:ER"}}, {{64, GPIB_READ_FLAGS, {"SYST:ER"}}}},
        {"longer than the room",
         {{Send::End, "ABCDEFGHIJ"}},
         {{4, GPIB_READ_FLAGS, {"ABCD"}}, {4, GPIB_READ_FLAGS, {"EFGH"}}, {4, GPIB_READ_FLAGS, {"IJ", GPIB_READ_END}}}},
        {"one datagram per read",
         {{Send::Data, "AB"}, {Send::End, "CD"}},
         {{64, GPIB_READ_FLAGS, {"AB"}}, {64, GPIB_READ_FLAGS, {"CD", GPIB_READ_END}}}},
        {"trigger alone", {{Send::Trigger}}, {{64, GPIB_READ_FLAGS, {"", GPIB_READ_TRIGGER}}}},
        {"trigger with data",
         {{Send::Trigger}, {Send::End, "X"}},
         {{64, GPIB_READ_FLAGS, {"X", GPIB_READ_TRIGGER | GPIB_READ_END}}}},
        {"signal with data", {{Send::Signal, "", 1, 2}, {Send::End, "X"}},
         {{64, GPIB_READ_FLAGS, {"X", GPIB_READ_SIGNALS | GPIB_READ_END}}}},
        {"flags only when asked",
         {{Send::Trigger}, {Send::End, "X"}},
         {{64, GPIB_READ_END, {"X", GPIB_READ_END}}}},
        {"a plain count", {{Send::End, "X"}}, {{64, 0, {"X"}}}},
        {"clear drops what came before",
         {{Send::Data, "A"}, {Send::Data, "B"}, {Send::Clear}, {Send::End, "C"}},
         {{64, GPIB_READ_FLAGS, {"", 0, ECANCELED}}, {64, GPIB_READ_FLAGS, {"C", GPIB_READ_END}}}},
    };
    attach(TOLV_PATH_DEV_GPIB, TOLV_PATH_SIM_GPIB_SOCKET);
    unsigned char drained[2];
    // All cases share one connection, so each has to leave nothing behind for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send(c.sends);
        for (const Read& r : c.reads) {
            EXPECT_TRUE(test_readable(fd));
            EXPECT_EQ(read(r.room, r.ask), r.got);
        }
        EXPECT_FALSE(test_readable(fd));
        // Reading the signals flag does not empty the signal queue. The queue is drained here
        // until it answers two zero bytes, so that old signals do not pile up over the cases.
        while (devport_ioctl(fd, GPIB_IOC_NEXT_SIGNAL, drained) == 0 && (drained[0] || drained[1])) {
        }
    }
}

TEST_F(DevicePort, GpibRequests)
{
    attach(TOLV_PATH_DEV_GPIB, TOLV_PATH_SIM_GPIB_SOCKET);
    send({{Send::Signal, "", 1, 2}, {Send::Signal, "", 0x11f, 0xa0}});
    EXPECT_EQ(read(64, GPIB_READ_FLAGS), (Got{"", GPIB_READ_SIGNALS}));
    // A signal that was reported does not wake a read again.
    EXPECT_FALSE(test_readable(fd));
    std::vector<std::vector<int>> signals;
    for (int i = 0; i < 3; i++) {
        // Filled with 9 so that a request that writes nothing is told apart from the two zeros of
        // an empty queue.
        unsigned char s[2] = {9, 9};
        ASSERT_EQ(devport_ioctl(fd, GPIB_IOC_NEXT_SIGNAL, s), 0);
        signals.push_back({s[0], s[1]});
    }
    // Source and mask are handed out as one byte each, so 0x11f arrives as 0x1f. The third request
    // finds the queue empty.
    EXPECT_EQ(signals, (std::vector<std::vector<int>>{{1, 2}, {0x1f, 0xa0}, {0, 0}}));
    // The status byte travels as the pointer's own value; nothing is read through it.
    EXPECT_EQ(devport_ioctl(fd, GPIB_IOC_SET_STB, reinterpret_cast<void*>(uintptr_t(44))), 0);
    EXPECT_EQ(devport_ioctl(fd, GPIB_IOC_ACK_GET, nullptr), 0);
    // Requests arrive in order, so once this later one is there the status byte sent before it is
    // there too.
    ASSERT_TRUE(portpeer_waitRequest(&peer, GPIB_IOC_ACK_GET, WAIT_MS));
    EXPECT_EQ(portpeer_statusByte(&peer), 44);
    std::vector<uint32_t> codes;
    for (const PortPeerRequest& r : portpeer_requests(&peer))
        codes.push_back(r.code);
    // Three signal requests from the loop, then the status byte, then the acknowledge. The list is
    // taken before the refused requests below.
    EXPECT_EQ(codes, (std::vector<uint32_t>{0xD002, 0xD002, 0xD002, 0xD001, 0xD003}));
    EXPECT_EQ(devport_ioctl(fd, USB_IOC_SET_SN, const_cast<char*>("x")), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(devport_ioctl(fd, GPIB_IOC_NEXT_SIGNAL, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
}

TEST_F(DevicePort, UsbReadsWritesAndRequests)
{
    attach(TOLV_PATH_DEV_USBTMC, TOLV_PATH_SIM_USBTMC_SOCKET, O_RDWR | O_NONBLOCK);
    EXPECT_EQ(devport_fcntl(fd, F_GETFL, 0), O_RDWR | O_NONBLOCK);
    // Without O_NONBLOCK this read would wait for data, as nothing has been sent yet.
    EXPECT_EQ(read(64, 0), (Got{"", 0, EAGAIN}));
    // END is no flag of the USB read, nor is any bit the count carries.
    send({{Send::End, "*IDN?\n"}, {Send::Data, "SYST:ERR?\n"}});
    EXPECT_EQ(read(64, GPIB_READ_FLAGS), (Got{"*IDN?\n"}));
    // Clears O_NONBLOCK only; the access mode stays, as the next line shows.
    EXPECT_EQ(devport_fcntl(fd, F_SETFL, 0), 0);
    EXPECT_EQ(devport_fcntl(fd, F_GETFL, 0), O_RDWR);
    // The ten bytes of the second datagram are split by the small room: 4 here and the remaining 6
    // in the next read.
    EXPECT_EQ(read(4, 0), (Got{"SYST"}));
    EXPECT_EQ(read(64, 0), (Got{":ERR?\n"}));

    // The flag in the count marks the piece as unfinished, and the result is the plain 3 without
    // it.
    EXPECT_EQ(devport_write(fd, "abc", 3 | USB_WRITE_MORE), 3);
    EXPECT_EQ(devport_write(fd, "de\n", 3), 3);
    // A write longer than one datagram is partial and says more follows.
    std::string big(DEVPORT_MAX_PAYLOAD + 10, 'z');
    // The result leaves 10 bytes for the caller to write again. This test does not send them, so
    // the third piece stays marked as having more to come.
    EXPECT_EQ(devport_write(fd, big.data(), big.size()), ssize_t(DEVPORT_MAX_PAYLOAD));
    ASSERT_TRUE(portpeer_waitPieces(&peer, 3, WAIT_MS));
    std::vector<PortPeerPiece> pieces = portpeer_takePieces(&peer);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_TRUE(pieces[0].more);
    EXPECT_EQ(pieces[0].data, "abc");
    EXPECT_FALSE(pieces[1].more);
    EXPECT_EQ(pieces[1].data, "de\n");
    EXPECT_TRUE(pieces[2].more);
    EXPECT_EQ(pieces[2].data.size(), DEVPORT_MAX_PAYLOAD);

    EXPECT_EQ(devport_ioctl(fd, USB_IOC_SET_SN, const_cast<char*>("225-00A316G00-RECO")), 0);
    PortPeerRequest request;
    ASSERT_TRUE(portpeer_waitRequest(&peer, USB_IOC_SET_SN, WAIT_MS, &request));
    EXPECT_EQ(request.text, "225-00A316G00-RECO");
    EXPECT_EQ(devport_ioctl(fd, GPIB_IOC_SET_STB, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
}

// A device clear fails the blocked read, or else the next read or write,
// once.
TEST_F(DevicePort, DeviceClearReachesTheBlockedReadOrTheNextWrite)
{
    attach(TOLV_PATH_DEV_USBTMC, TOLV_PATH_SIM_USBTMC_SOCKET);
    Got blocked;
    TestThread reader([&] { blocked = read(64, 0); });
    // The clear must meet a read that is already blocked; sent earlier, it would test the other
    // case, where the next call fails.
    ASSERT_TRUE(test_waitUntil([&] { return test_threadBlocked(reader.tid()); }));
    send({{Send::Clear}});
    reader.join();
    EXPECT_EQ(blocked, (Got{"", 0, ECANCELED}));

    // No read is pending now, so the clear stays waiting, makes the descriptor readable and is
    // used up by the write that fails.
    send({{Send::Clear}});
    EXPECT_TRUE(test_readable(fd));
    EXPECT_EQ(devport_write(fd, "x\n", 2), -1);
    EXPECT_EQ(errno, ECANCELED);
    EXPECT_FALSE(test_readable(fd));
    EXPECT_EQ(devport_write(fd, "y\n", 2), 2);
    std::string answer;
    ASSERT_TRUE(portpeer_waitAnswer(&peer, &answer, WAIT_MS));
    // The refused "x\n" never went out, or it would have been the first answer collected.
    EXPECT_EQ(answer, "y\n");
}

// The executor's status byte goes out while the GPIB thread sits in its
// read.
TEST_F(DevicePort, RequestWhileAReadBlocks)
{
    attach(TOLV_PATH_DEV_GPIB, TOLV_PATH_SIM_GPIB_SOCKET);
    Got got;
    TestThread reader([&] { got = read(64, GPIB_READ_FLAGS); });
    ASSERT_TRUE(test_waitUntil([&] { return test_threadBlocked(reader.tid()); }));
    EXPECT_EQ(devport_ioctl(fd, GPIB_IOC_SET_STB, reinterpret_cast<void*>(uintptr_t(7))), 0);
    ASSERT_TRUE(portpeer_waitRequest(&peer, GPIB_IOC_SET_STB, WAIT_MS));
    EXPECT_EQ(portpeer_statusByte(&peer), 7);
    // The request must neither wake nor end the read; only the data sent next does that.
    EXPECT_FALSE(reader.finished());
    send({{Send::End, "*STB?\n"}});
    reader.join();
    EXPECT_EQ(got, (Got{"*STB?\n", GPIB_READ_END}));
}

// A peer that leaves makes the device unusable: the blocked read and every
// later call fail with EFAULT, and the descriptor stays readable.
TEST_F(DevicePort, PeerGone)
{
    attach(TOLV_PATH_DEV_GPIB, TOLV_PATH_SIM_GPIB_SOCKET);
    Got blocked;
    TestThread reader([&] { blocked = read(64, GPIB_READ_FLAGS); });
    ASSERT_TRUE(test_waitUntil([&] { return test_threadBlocked(reader.tid()); }));
    portpeer_close(&peer);
    // The join comes before the comparison because the reader thread writes the result.
    reader.join();
    EXPECT_EQ(blocked, (Got{"", 0, EFAULT}));
    EXPECT_TRUE(test_readable(fd));
    EXPECT_EQ(read(64, GPIB_READ_FLAGS), (Got{"", 0, EFAULT}));
    EXPECT_EQ(devport_write(fd, "x", 1), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(devport_ioctl(fd, GPIB_IOC_ACK_GET, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
}

// No count with flag bits reaches a system call: every size the stand-ins
// hand to a socket call is no larger than the buffer it points at.
std::mutex seenMutex;
// Filled by the socket hooks, which can run on another thread than the test's, hence the mutex.
// Sizes are collected here and judged once at the end of the test.
std::vector<std::string> oversized;
size_t largestPayload = 0;
size_t callerBuffer = 0;

void checkIov(const char* call, const struct msghdr* m, size_t limit)
{
    std::lock_guard lock(seenMutex);
    for (size_t i = 0; i < m->msg_iovlen; i++) {
        size_t n = m->msg_iov[i].iov_len;
        // The second piece of a send is the caller's bytes.
        if (i == 1)
            largestPayload = std::max(largestPayload, n);
        // The second condition catches a size with flag bits even if the limit itself were set too
        // high.
        if (n > limit || n >= DEVPORT_COUNT_MASK)
            oversized.push_back(std::string(call) + " " + std::to_string(n));
    }
}

ssize_t countingRecvmsg(int fd, struct msghdr* m, int flags)
{
    // The stand-in's own receive buffer: a type byte and the largest payload.
    checkIov("recvmsg", m, 1 + DEVPORT_MAX_PAYLOAD);
    return recvmsg(fd, m, flags);
}

ssize_t countingSendmsg(int fd, const struct msghdr* m, int flags)
{
    // The limit is the size of the test's buffer, so callerBuffer has to be set before the first
    // write.
    checkIov("sendmsg", m, callerBuffer);
    return sendmsg(fd, m, flags);
}

const DevportSocketCalls counting = {countingRecvmsg, countingSendmsg};

TEST_F(DevicePort, FlaggedCountsNeverReachTheSystem)
{
    constexpr size_t BUFFER = 16;
    callerBuffer = BUFFER;
    oversized.clear();
    largestPayload = 0;
    // Installed before the devices are opened, so that their traffic goes through the hooks from
    // the start; TearDown takes them out again.
    devport_setSocketCalls(&counting);
    struct Device {
        TolvPathId device, socket;
    } devicesUnderTest[] = {{TOLV_PATH_DEV_USBTMC, TOLV_PATH_SIM_USBTMC_SOCKET},
                            {TOLV_PATH_DEV_GPIB, TOLV_PATH_SIM_GPIB_SOCKET}};
    for (const Device& d : devicesUnderTest) {
        SCOPED_TRACE(tolv_logicalPath(d.device));
        attach(d.device, d.socket);
        for (uint32_t high = 1; high < 16; high++) {
            // Tries every nonzero pattern of the top four bits of a 32-bit count: high 1 gives
            // 0x10000010 and high 15 gives 0xF0000010, both with a real size of 16.
            const size_t count = BUFFER | size_t(high) << 28;
            char out[BUFFER];
            memset(out, 'o', sizeof out);
            EXPECT_EQ(devport_write(fd, out, count), ssize_t(BUFFER));
            send({{Send::End, std::string(40, 'i')}});
            // Counts bytes, not reads: with reads filled to 16, left goes from 40 to 24, 8 and 0.
            // Reading everything also leaves the next round a clean start.
            for (size_t left = 40; left > 0;) {
                // The 8 bytes behind the usable 16 hold a pattern that a read past the buffer
                // would overwrite.
                char in[BUFFER + 8];
                memset(in, '#', sizeof in);
                ssize_t n = devport_read(fd, in, count);
                ASSERT_GT(n, 0);
                size_t got = size_t(n) & DEVPORT_COUNT_MASK;
                EXPECT_LE(got, BUFFER);
                EXPECT_EQ(std::string(in + BUFFER, 8), std::string(8, '#'));
                left -= got;
            }
        }
        // One piece for each of the 15 values of high. They are awaited before the connection is
        // torn down.
        ASSERT_TRUE(portpeer_waitPieces(&peer, 15, WAIT_MS));
        devport_close(fd);
        fd = -1;
        portpeer_close(&peer);
        // The next device gets a new descriptor whose delivered count starts over, so the total
        // must too.
        sent = 0;
    }
    // Equality also proves that the hook saw the writes and that masking did not shorten them; an
    // empty list alone would pass if the hooks never ran.
    EXPECT_EQ(largestPayload, BUFFER);
    // The message is evaluated only on failure, so front() is not called on an empty vector.
    EXPECT_TRUE(oversized.empty()) << oversized.front();
}

TEST_F(DevicePort, TargetFormPassesCallsThrough)
{
    std::string fifo = root.at("/sim/fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    devport_setOps(&devport_targetOps);
    // On Linux a FIFO opened for both reading and writing does not wait for another end, and the
    // same descriptor reads back what it wrote.
    int f = devport_open(fifo.c_str(), O_RDWR);
    ASSERT_GE(f, 0);
    // Masked to the access mode, since the system may report further status flags.
    EXPECT_EQ(devport_fcntl(f, F_GETFL, 0) & O_ACCMODE, O_RDWR);
    EXPECT_EQ(devport_write(f, "abc", 3), 3);
    char in[3];
    EXPECT_EQ(devport_read(f, in, 3), 3);
    EXPECT_EQ(std::string(in, 3), "abc");
    EXPECT_EQ(devport_close(f), 0);
    // Put back only after the close, so the descriptor is closed through the same operations that
    // opened it. A null pointer selects the host form again, which later tests need.
    devport_setOps(nullptr);
    EXPECT_EQ(devport_ops(), &devport_hostOps);
}

}  // namespace
