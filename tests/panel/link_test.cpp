// The panel record and its link over the panel test port: the handshake of
// each panel kind, the link thread's turns (panel commands answered on
// port 2, an STM panel's push-port bytes kept for the firmware's queries),
// a failed write, and the EEPROM query on the fake clock.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "device/device_config.h"
#include "platform/clock.h"
#include "platform/instrument_paths.h"
#include "remote/panel/zrhc.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/scpi_link.h"
#include "tests/support/deadline.h"
#include "tests/support/executor_thread.h"
#include "tests/support/link_fixture.h"
#include "tests/support/panel_port.h"
#include "tests/support/temp_root.h"

namespace {

constexpr const char* AT91 = "225-20A316G00-0001";
constexpr const char* STM = "225-40A316G00-0001";
constexpr const char* TOUCH = "225-30A316G00-0001";
constexpr const char* NO_PANEL = "225-00A316G00-0001";

void useCode(TempRoot& root, const char* code)
{
    root.write("/velmora/dev/sn", code);
    root.write("/velmora/dev/sn_all", std::string(code) + "\n");
    device_config_init();
}

using Log = std::vector<std::string>;

// ---- opening

struct PanelOpen : ::testing::Test {
    TempRoot root;
    PanelPortInstall install;

    void TearDown() override
    {
        Zrhc_close(&zrhc);
        zrhcs = nullptr;
    }
    int open()
    {
        Zrhc_init(&zrhc);
        Zrhcupdate_init(&zrhc);
        return Zrhc_open(&zrhc, tolv_path(TOLV_PATH_DEV_ZRHC), 0);
    }
};

void answerIdentification(const std::string& answer)
{
    panelport_onWrite([answer](int port, const std::string& data) {
        if (port == 1 && data == "*IDN?\n" && !answer.empty())
            panelport_send(1, answer);
    });
}

TEST_F(PanelOpen, HandshakeByPanelKind)
{
    struct Case {
        const char* code;
        const char* answer;  // to "*IDN?\n"; "" none
        int result;
        int stm;
        int txPort;
        Log log;
    } cases[] = {
        {STM, "", 0, 1, 0, {"0xE008"}},
        {TOUCH, "", 0, 1, 0, {"0xE008"}},
        {AT91, "HC0000000000\n", 0, 0, 0, {"0xE006", "0xE00A", "1 *IDN?\n", "0xE003"}},
        // The answer is cut after 13 characters first.
        {AT91, "HC0000000000\nmore", 0, 0, 0, {"0xE006", "0xE00A", "1 *IDN?\n", "0xE003"}},
        // A wrong or missing answer leaves the link open without HC mode.
        {AT91, "HC0000000001\n", 0, 0, 1, {"0xE006", "0xE00A", "1 *IDN?\n"}},
        {AT91, "", 0, 0, 1, {"0xE006", "0xE00A", "1 *IDN?\n"}},
        {NO_PANEL, "", -1, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.answer);
        panelport_install();
        useCode(root, c.code);
        answerIdentification(c.answer);
        EXPECT_EQ(open(), c.result);
        EXPECT_EQ(Zrhc_connected(&zrhc), c.result == 0);
        EXPECT_EQ(zrhc.stmMode, c.stm);
        EXPECT_EQ(zrhc.txPort, c.txPort);
        EXPECT_EQ(panelport_log(), c.log);
        Zrhc_close(&zrhc);
    }
}

// After HC mode the next push selects its port again.
TEST_F(PanelOpen, FirstPushAfterHcModeSelectsItsPort)
{
    useCode(root, AT91);
    answerIdentification("HC0000000000\n");
    ASSERT_EQ(open(), 0);
    panelport_takeEvents();
    hcupdate_ready();
    EXPECT_EQ(panelport_log(), (Log{"0xE00A", "1 DIAG:HC:READ\n"}));
}

// A panel that does not answer its device: nothing is open, nothing is sent,
// and the link thread's turn ends at once.
TEST_F(PanelOpen, DeviceThatDoesNotOpen)
{
    useCode(root, STM);
    panelport_failOpens(ENXIO);
    EXPECT_EQ(open(), -1);
    EXPECT_FALSE(Zrhc_connected(&zrhc));
    EXPECT_EQ(hcupdate_tState("X", [](DeviceRecord*) { return 1; }, nullptr), -1);
    hcupdate_ready();
    LinkFixture f;
    EXPECT_EQ(Zrhc_handle(&zrhc, &f.link), -1);
    EXPECT_EQ(panelport_log(), Log{});
}

// ---- the link thread's turns

struct PanelTurn : ::testing::Test {
    TempRoot root;
    LinkFixture f{256, 256};
    ExecutorThread executor{&f.list};
    PanelPortInstall install;

    void SetUp() override
    {
        f.fake.answers = {{"*IDN?", "ID"}};
        panelport_attach(&zrhc, false);
    }
    void TearDown() override
    {
        Zrhc_close(&zrhc);
        zrhcs = nullptr;
    }
    // What went out on port 2, joined.
    static std::string answers(const Log& log)
    {
        std::string joined;
        for (const std::string& line : log)
            if (line.rfind("2 ", 0) == 0)
                joined += line.substr(2);
        return joined;
    }
};

TEST_F(PanelTurn, CommandIsAnsweredOnTheAnswerPort)
{
    panelport_send(2, "*IDN?\n");
    EXPECT_EQ(Zrhc_handle(&zrhc, &f.link), 0);
    EXPECT_EQ(panelport_log(), (Log{"0xE00B", "2 ID\n"}));
    // The next push switches back, once.
    hcupdate_remoteOPC();
    hcupdate_remoteOPC();
    EXPECT_EQ(panelport_log(), (Log{"0xE00A", "1 *OPC\n", "1 *OPC\n"}));
    // An AT91 panel has no receive port: what it sends on port 1 is a command too.
    panelport_send(1, "*IDN?\n");
    EXPECT_EQ(Zrhc_handle(&zrhc, &f.link), 0);
    EXPECT_EQ(panelport_log(), (Log{"0xE00B", "2 ID\n"}));
    EXPECT_EQ(f.fake.units, (std::vector<std::string>{"*IDN?", "*IDN?"}));
}

TEST_F(PanelTurn, CommandWithoutAnswerWritesNothing)
{
    panelport_send(2, "SYST:LOCK\n");
    EXPECT_EQ(Zrhc_handle(&zrhc, &f.link), 0);
    EXPECT_EQ(panelport_log(), Log{});
    EXPECT_EQ(f.fake.units, std::vector<std::string>{"SYST:LOCK"});
}

// An answer longer than the link's answer buffer goes out in several
// writes, each after another pass, that join to the exact answer.
TEST_F(PanelTurn, LongAnswerInSeveralWrites)
{
    panelport_send(2, "LEN:380\n");
    EXPECT_EQ(Zrhc_handle(&zrhc, &f.link), 0);
    Log log = panelport_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "0xE00B");
    EXPECT_GE(log.size(), 3u);  // the selection and at least two pieces
    EXPECT_EQ(answers(log), lengthAnswer(380) + "\n");
}

// An STM panel: each read asks for the port the data came from; push-port
// bytes are answers to the firmware's own queries and never reach the link.
TEST_F(PanelTurn, StmPanelKeepsItsPushPortBytes)
{
    zrhc.stmMode = 1;
    panelport_send(2, "*IDN?\n");
    EXPECT_EQ(Zrhc_handle(&zrhc, &f.link), 0);
    EXPECT_EQ(panelport_log(), (Log{"0xE007 2", "0xE00B", "2 ID\n"}));
    panelport_send(1, "12\n");
    EXPECT_EQ(Zrhc_handle(&zrhc, &f.link), 0);
    EXPECT_EQ(panelport_log(), Log{"0xE007 1"});
    EXPECT_EQ(std::string(zrhc.answerBuf, size_t(zrhc.answerFill)), "12\n");
    // What would take the buffer beyond 31 bytes is dropped with a message.
    testing::internal::CaptureStderr();
    panelport_send(1, std::string(29, '9'));
    EXPECT_EQ(Zrhc_handle(&zrhc, &f.link), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Zrhc_handle() error: master taskit buffer full\n");
    EXPECT_EQ(zrhc.answerFill, 3);
    panelport_send(1, std::string(28, '9'));  // exactly 31
    EXPECT_EQ(Zrhc_handle(&zrhc, &f.link), 0);
    EXPECT_EQ(zrhc.answerFill, 31);
    EXPECT_EQ(f.fake.units, std::vector<std::string>{"*IDN?"});
}

// A failed write marks the record closed at once and wakes the link thread,
// which ends; the descriptors stay for it to close (hcLinkHandler does).
TEST_F(PanelTurn, FailedWriteEndsTheLinkThread)
{
    int ended = -1;
    TestThread link([&] {
        while (Zrhc_handle(&zrhc, &f.link) == 0) {
        }
        ended = zrhc.readFd;
    });
    ASSERT_TRUE(test_waitUntil([&] { return test_threadBlocked(link.tid()); }));
    panelport_failWrites(EIO);
    testing::internal::CaptureStdout();
    EXPECT_EQ(hcupdate_remoteOPC(), 0);  // the sender's result
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Zrhc_writeAsync() error: write() failed (maybe no front panel installed?)\n"
              "Zrhc_writeAsync() error: write() failed, closing link\n");
    EXPECT_FALSE(Zrhc_connected(&zrhc));
    link.join();
    EXPECT_GE(ended, 0);  // nobody closed what the thread waited on
    Zrhc_close(&zrhc);
    panelport_failWrites(0);
    hcupdate_lock(nullptr);
    EXPECT_EQ(Zrhc_writeAsync(&zrhc, 3, "abc"), -1);
    EXPECT_EQ(panelport_log(), Log{"0xE00A"});  // the selection before the failed write
}

// ---- the EEPROM query, on the fake clock

int sleeps = 0;
pid_t linkThread = 0;

// Every poll's wait: the first one lets the link thread take what the panel
// sent and go back to its wait.
void pollWait(int64_t)
{
    if (sleeps++ == 0)
        EXPECT_TRUE(test_waitUntil([] { return panelport_unread() == 0 && test_threadBlocked(linkThread); }));
}

struct EepromQuery : PanelTurn {
    TestThread link;

    void SetUp() override
    {
        PanelTurn::SetUp();
        zrhc.stmMode = 1;
        sleeps = 0;
        platform_clock_setFake(true, 0);
        platform_clock_setFakeSleepHook(pollWait);
        link = TestThread([this] {
            while (Zrhc_handle(&zrhc, &f.link) == 0) {
            }
        });
        linkThread = link.tid();
    }
    void TearDown() override
    {
        panelport_failWrites(EIO);
        testing::internal::CaptureStdout();
        hcupdate_remoteOPC();  // the link thread ends
        testing::internal::GetCapturedStdout();
        link.join();
        platform_clock_setFakeSleepHook(nullptr);
        platform_clock_setFake(false);
        PanelTurn::TearDown();
    }
    static void reply(const std::string& text)
    {
        panelport_onWrite([text](int port, const std::string& data) {
            if (port == 1 && data == "DIAG:EE:WC?\n")
                panelport_send(1, text);
        });
    }
};

TEST_F(EepromQuery, AnswerOnThePushPort)
{
    reply("1234\n");
    int count = 0;
    EXPECT_EQ(Zrhcupdate_getEepromWriteCycles(&count), 0);
    EXPECT_EQ(count, 1234);
    EXPECT_EQ(zrhc.answerFill, 0);
    EXPECT_LE(sleeps, 1);
    EXPECT_EQ(panelport_log(), (Log{"0xE00A", "1 DIAG:EE:WC?\n", "0xE007 1"}));
}

TEST_F(EepromQuery, AnswerWithoutNewlineTimesOutAfterAHundredPolls)
{
    reply("1234");
    int count = -5;
    EXPECT_EQ(Zrhcupdate_getEepromWriteCycles(&count), -200);
    EXPECT_EQ(count, -5);
    EXPECT_EQ(sleeps, 100);
    EXPECT_EQ(platform_clock_ns(), 1000000000);
}

TEST_F(EepromQuery, AnswerBeyondTheBufferIsDropped)
{
    reply(std::string(31, '7') + "\n");
    testing::internal::CaptureStderr();
    int count = 0;
    EXPECT_EQ(Zrhcupdate_getEepromWriteCycles(&count), -200);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Zrhc_handle() error: master taskit buffer full\n");
    EXPECT_EQ(sleeps, 100);
}

TEST_F(EepromQuery, OnlyStmPanelsAreAsked)
{
    zrhc.stmMode = 0;
    int count = 0;
    EXPECT_EQ(Zrhcupdate_getEepromWriteCycles(&count), -241);
    EXPECT_EQ(panelport_log(), Log{});
    EXPECT_EQ(sleeps, 0);
}

}  // namespace
