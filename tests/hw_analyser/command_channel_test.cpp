/*
 * Sends command items to a simulated soft core and compares the frames logged on the bus, the
 * return codes and the replies read back. A sending check takes the logged frames and thereby
 * empties the log, so the next check sees only newer ones. The receiving tests also measure, on
 * the virtual clock, when each receive happens after the call. Along the way the tests pin down
 * the length limits and what a held bus lock does.
 */
#include <cstring>
#include <string>
#include <vector>

#include "core/zrdebug.h"
#include "hw/analyser/tolv_adfpga.h"
#include "hw/spi/zrspi.h"
#include "platform/clock.h"
#include "sim/adfpga_core.h"
#include "tests/hw_analyser/digitiser_fixture.h"

namespace {
using Texts = std::vector<std::string>;

// An item of the vocabulary with exactly n characters ("dmas" and digits).
std::string itemOfLength(size_t n)
{
    // n must be at least 4: below that the unsigned subtraction wraps and the string constructor
    // throws.
    return "dmas" + std::string(n - 4, '7');
}

std::string frameOf(const std::string& item)
{
    std::string text = "F fb m0 >";
    char hex[4];
    for (char c : item) {
        // Going through unsigned char keeps the value at two hex digits; a negative char would
        // widen to eight and be cut off by the four-byte buffer.
        snprintf(hex, sizeof hex, " %02x", unsigned(static_cast<unsigned char>(c)));
        text += hex;
    }
    return text + " 00";
}
}  // namespace

TEST_F(DigitiserTest, ItemsGoOutOneFrameEachWithTheirNul)
{
    EXPECT_EQ(TOLV_ADFPGA_sendFpga(&board, "ping"), 0);
    EXPECT_EQ(takeFrameTexts(), Texts{"F fb m0 > 70 69 6e 67 00"});
    EXPECT_EQ(adfpga_core_items(), Texts{"ping"});

    struct Case {
        const char* list;
        Texts frames;
    };
    // An empty item before or between commas still sends a frame holding just the NUL, while a
    // trailing comma adds none. An empty or null list sends nothing and counts as success.
    const Case cases[] = {
        {"muxd,,muxe", {"F fb m0 > 6d 75 78 64 00", "F fb m0 > 00", "F fb m0 > 6d 75 78 65 00"}},
        {"muxd,", {"F fb m0 > 6d 75 78 64 00"}},
        {",muxe", {"F fb m0 > 00", "F fb m0 > 6d 75 78 65 00"}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list ? c.list : "NULL");
        EXPECT_EQ(TOLV_ADFPGA_fpgaCommandsImmediate(&board, c.list), 0);
        EXPECT_EQ(takeFrameTexts(), c.frames);
    }

    // The text is only read: a list in read-only memory is fine, and a
    // caller's buffer is the same afterwards.
    char text[] = "muxr,muxaa,muxba,muxe";
    const std::string before = text;
    EXPECT_EQ(TOLV_ADFPGA_fpgaCommandsImmediate(&board, text), 0);
    EXPECT_EQ(std::string(text, sizeof text - 1), before);
    EXPECT_EQ(takeFrameTexts().size(), 4u);
}

TEST_F(DigitiserTest, AnItemTooLongForTheSendBufferIsRefusedAndTheOthersStillGo)
{
    // 103 characters and the NUL make 104 bytes, the most that is accepted; one character more
    // gives -321 and no frame.
    const std::string longest = itemOfLength(103);
    EXPECT_EQ(TOLV_ADFPGA_sendFpga(&board, longest.c_str()), 0);
    std::vector<WireFrame> frames = takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].text, frameOf(longest));
    // Each byte takes three characters in the text, a space and two digits, hence 104 * 3 = 312
    // after the prefix.
    EXPECT_EQ(frames[0].text.size(), std::string("F fb m0 >").size() + 104 * 3);

    const std::string over = itemOfLength(104);
    EXPECT_EQ(TOLV_ADFPGA_sendFpga(&board, over.c_str()), -321);
    EXPECT_EQ(takeFrameTexts(), Texts{});

    const std::string list = "muxr," + over + ",muxe";
    // The error of the middle item is returned although both its neighbours went out, so -321 from
    // a list does not mean that nothing was sent.
    EXPECT_EQ(TOLV_ADFPGA_fpgaCommandsImmediate(&board, list.c_str()), -321);
    EXPECT_EQ(takeFrameTexts(), (Texts{frameOf("muxr"), frameOf("muxe")}));
}

TEST_F(DigitiserTest, AFormattedListHasAtMost255Characters)
{
    // 101 + 1 + 101 + 1 + 51 = 255 characters, no item above 103.
    const std::string a = itemOfLength(101);
    EXPECT_EQ(TOLV_ADFPGA_fpgaCommandF(&board, "%s,%s,%s", a.c_str(), a.c_str(), itemOfLength(51).c_str()), 0);
    EXPECT_EQ(takeFrameTexts(), (Texts{frameOf(a), frameOf(a), frameOf(itemOfLength(51))}));

    testing::internal::CaptureStderr();
    // One character more makes 256. Unlike a list with one over-long item, this one is refused as
    // a whole, before its first frame.
    EXPECT_EQ(TOLV_ADFPGA_fpgaCommandF(&board, "%s,%s,%s", a.c_str(), a.c_str(), itemOfLength(52).c_str()), -321);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "TOLV_ADFPGA_fpgaCommandF(): error(): commands exceed FPGA SPI buffer size\n");
    EXPECT_EQ(takeFrameTexts(), Texts{});

    EXPECT_EQ(TOLV_ADFPGA_fpgaCommandF(&board, "stage%dl%d,stage%d%d", 6, 128, 6, 1000), 0);
    // Taking the frames does not clear the core's item list, so the items of the first call are
    // still in front; the refused list left none.
    EXPECT_EQ(adfpga_core_items(), (Texts{a, a, itemOfLength(51), "stage6l128", "stage61000"}));
}

TEST_F(DigitiserTest, APolledPingIsAnsweredOnTheFirstReceive)
{
    ASSERT_EQ(TOLV_ADFPGA_sendFpga(&board, "ping"), 0);
    // Drops the frame of the ping itself, so that frames[0] below is the receive.
    takeFrames();
    uint8_t reply[127];
    // The fill shows that the zeros after the reply were written by the receive and were not there
    // before.
    memset(reply, 0xAA, sizeof reply);
    const int64_t called = virtualUs();
    EXPECT_EQ(TOLV_ADFPGA_receiveFpga(&board, reply, sizeof reply, 1), 0);

    std::vector<WireFrame> frames = takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].text.rfind("F fe m0 < 2a 70 6f 6e 67 00 00", 0), 0u) << frames[0].text;
    EXPECT_EQ((frames[0].ns - startNs) / 1000 - called, 20000);
    EXPECT_STREQ(reinterpret_cast<char*>(reply), "*pong");
    for (size_t i = 5; i < sizeof reply; i++)
        ASSERT_EQ(reply[i], 0) << i;
}

TEST_F(DigitiserTest, PollingBacksOffAndGivesUpAfterSixReceives)
{
    struct Case {
        uint32_t version;
        bool answered;
        int64_t delayUs;  // reply ready this long after "ping"
        int poll;
        std::vector<int64_t> receivesMs;
        const char* reply;
    };
    // With polling the waits double: 20, 40, 80, 160, 320 and 640 ms add up to the receive times
    // 20 to 1260. A reply ready after 100 ms is missed at 60 and found at 140. Without polling
    // there is one receive at once. No answer still returns 0, with a zeroed buffer.
    const Case cases[] = {
        {2, true, 0, 1, {20}, "*pong"},  // generation 1 reads in mode 9
        {3, false, 0, 1, {20, 60, 140, 300, 620, 1260}, ""},
        {3, true, 100000, 1, {20, 60, 140}, "*pong"},
        {3, true, 0, 0, {0}, "*pong"},
        {3, false, 0, 0, {0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " answered " << c.answered << " delay "
                                        << c.delayUs << " poll " << c.poll);
        board.version = c.version;
        adfpga_core_setPingAnswered(c.answered);
        adfpga_core_setReplyDelay(c.delayUs * 1000);
        ASSERT_EQ(TOLV_ADFPGA_sendFpga(&board, "ping"), 0);
        takeFrames();
        uint8_t reply[16];
        memset(reply, 0xAA, sizeof reply);
        const int64_t called = virtualUs();
        EXPECT_EQ(TOLV_ADFPGA_receiveFpga(&board, reply, sizeof reply, c.poll), 0);
        std::vector<int64_t> receivesMs;
        for (const WireFrame& f : takeFrames()) {
            EXPECT_EQ(f.text.substr(0, 7), c.version <= 2 ? "F fe m9" : "F fe m0");
            receivesMs.push_back(((f.ns - startNs) / 1000 - called) / 1000);
        }
        EXPECT_EQ(receivesMs, c.receivesMs);
        EXPECT_STREQ(reinterpret_cast<char*>(reply), c.reply);
        for (size_t i = strlen(c.reply); i < sizeof reply; i++)
            ASSERT_EQ(reply[i], 0) << i;
        adfpga_core_setReply("");  // nothing left over for the next case
        uint8_t drain[8];
        TOLV_ADFPGA_receiveFpga(&board, drain, sizeof drain, 0);
        takeFrames();
    }
}

TEST_F(DigitiserTest, AReplyIsReadOnceThenTheSlaveGivesZeros)
{
    adfpga_core_setReply("1abc");
    // One byte shorter than the reply: the last character is lost, not kept for the second read.
    uint8_t reply[3];
    EXPECT_EQ(TOLV_ADFPGA_receiveFpga(&board, reply, sizeof reply, 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 3), "1ab");
    EXPECT_EQ(TOLV_ADFPGA_receiveFpga(&board, reply, sizeof reply, 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 3), std::string(3, '\0'));
    EXPECT_EQ(adfpga_core_replyReads(), 2);
}

TEST_F(DigitiserTest, ARefusedTransferIsMinus200)
{
    zrspiLock();
    uint8_t reply[8];
    EXPECT_EQ(TOLV_ADFPGA_receiveFpga(&board, reply, sizeof reply, 1), -200);
    // A refusal ends the polling: 20 ms have passed, not the 1260 of a reply that stays away.
    EXPECT_EQ(virtualUs(), 20000);  // the first wait, then the refused receive
    EXPECT_EQ(TOLV_ADFPGA_sendFpga(&board, "ping"), -200);
    EXPECT_EQ(TOLV_ADFPGA_fpgaCommandsImmediate(&board, "muxr,muxe"), -200);
    zrspiUnlock();
    EXPECT_EQ(takeFrameTexts(), Texts{});
}
