// The USB and GPIB threads of the start-up over the host stand-ins and the
// peer library, with an executor thread and the fake parser.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>

#include "device/device_table.h"
#include "startup/startup.h"
#include "platform/device_port.h"
#include "platform/instrument_paths.h"
#include "remote/links/zrusb.h"
#include "remote/scpi/scpi_error.h"
#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/scpi_link.h"
#include "sim/port_peer.h"
#include "tests/support/deadline.h"
#include "tests/support/executor_thread.h"
#include "tests/support/link_fixture.h"
#include "tests/support/op_fakes.h"
#include "tests/support/temp_root.h"

namespace {
// Bound for the waits on the peer: its connection, an answer or a driver request.
constexpr int WAIT_MS = 5000;

// One port thread of the start-up on its link, served by an executor.
struct PortThread : ::testing::Test {
    TempRoot root;
    PortPeer peer;
    ScpiLink* list = nullptr;
    FakeParser fake;
    ScpiParserContext context{};
    std::unique_ptr<ExecutorThread> executor;
    TestThread thread;

    void SetUp() override
    {
        device_table_reset();
        fake_reset();
        fake_bind(Device_triggerImmediate);
        ackGetIoctl = 0;
        gpibState = 0;
        scpi_link_initAll(&list);
        scpi_initErrorQueue(&context.errorQueue);
        parser = &context;
        FakeParser::current = &fake;
        scpi_execute_parser = FakeParser::parse;
        fake.answers = {{"*IDN?", "ID"}};
    }
    void TearDown() override
    {
        // The peer goes first: its leaving ends the port thread's loop, and without that the join
        // below would hang. The executor outlives the port thread because it serves that thread's
        // link.
        portpeer_close(&peer);
        if (thread.joinable())
            thread.join();
        executor.reset();
        // A test opens just one of the two ports, but both are closed here, whichever it was.
        for (Zrusb* p : {&zrusb, &zrgpib})
            zrusb_close(p);
        scpi_link_destroy(&link_usb);
        scpi_link_destroy(&link_gpib);
        parser = nullptr;
        FakeParser::current = nullptr;
        device_table_reset();
    }

    // Expects the peer to be listening and the port to be open. The link joins the list before the
    // executor gets that list, and the port thread starts last, so its first command already finds
    // an executor.
    void start(ScpiLink* link, const char* name, void* (*body)(void*))
    {
        scpi_link_init(&list, link, 1024, 1024, name);
        executor = std::make_unique<ExecutorThread>(&list);
        thread = TestThread([body] { body(nullptr); });
        ASSERT_TRUE(portpeer_waitConnected(&peer, WAIT_MS));
    }
    bool waitEnded()
    {
        return test_waitUntil([this] { return thread.finished(); });
    }
    // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a
    // value. If the wait fails, the text sent is reported.
    std::string ask(const std::string& text, bool end)
    {
        EXPECT_EQ(portpeer_send(&peer, text, end), 0);
        std::string answer;
        EXPECT_TRUE(portpeer_waitAnswer(&peer, &answer, WAIT_MS)) << text;
        return answer;
    }
};

TEST_F(PortThread, GpibAnswersTriggersAndTakesTheStatusByte)
{
    ASSERT_EQ(portpeer_listen(&peer, TOLV_PATH_SIM_GPIB_SOCKET), 0);
    ASSERT_EQ(zrgpib_open(&zrgpib, tolv_path(TOLV_PATH_DEV_GPIB)), 0);
    start(&link_gpib, "GPIB", gpibLinkHandler);
    EXPECT_EQ(ask("*IDN?\n", true), "ID\n");
    // No newline this time: END on the last byte alone completes the message, and the answer is
    // the same.
    EXPECT_EQ(ask("*IDN?", true), "ID\n");

    ASSERT_EQ(portpeer_trigger(&peer), 0);
    // The trigger is handled on the GPIB thread, so the count and the recorded call are read only
    // after its acknowledge request has reached the peer.
    ASSERT_TRUE(portpeer_waitRequest(&peer, GPIB_IOC_ACK_GET, WAIT_MS));
    EXPECT_EQ(ackGetIoctl.load(), 1);
    EXPECT_EQ(fake_calls(), std::vector<std::string>{"Device_triggerImmediate()"});

    // The executor's request while the GPIB thread sits in its read.
    EXPECT_EQ(updateStb(44), 0);
    ASSERT_TRUE(portpeer_waitRequest(&peer, GPIB_IOC_SET_STB, WAIT_MS));
    EXPECT_EQ(portpeer_statusByte(&peer), 44);

    // A signal must not stall the thread: the next query is still answered and the thread keeps
    // running.
    ASSERT_EQ(portpeer_signal(&peer, 1, 2), 0);
    EXPECT_EQ(ask("*IDN?\n", true), "ID\n");
    EXPECT_FALSE(thread.finished());

    // The peer leaves: the thread ends instead of spinning.
    portpeer_close(&peer);
    // The state is read only after the thread has ended, since -1 is what its end leaves behind.
    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(gpibState.load(), -1);
}

TEST_F(PortThread, UsbAnswersInPiecesAndHaltsWhenThePeerLeaves)
{
    ASSERT_EQ(portpeer_listen(&peer, TOLV_PATH_SIM_USBTMC_SOCKET), 0);
    ASSERT_EQ(zrusb_open(&zrusb, tolv_path(TOLV_PATH_DEV_USBTMC)), 0);
    start(&link_usb, "USB", usbLinkHandler);
    EXPECT_EQ(ask("*IDN?\n", false), "ID\n");
    portpeer_takePieces(&peer);
    // The link was set up with 1024-byte buffers, so an answer of 1100 cannot fit at once and the
    // peer has to join the pieces.
    ASSERT_EQ(portpeer_send(&peer, "LEN:1100\n", false), 0);
    std::string answer;
    ASSERT_TRUE(portpeer_waitAnswer(&peer, &answer, WAIT_MS));
    EXPECT_EQ(answer, lengthAnswer(1100) + "\n");
    portpeer_close(&peer);
    ASSERT_TRUE(waitEnded());
}

}  // namespace
