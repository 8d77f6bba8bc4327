// The models themselves: what they take, and that they flag what the
// firmware must never do.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hw/analyser/tolv_ssc.h"
#include "platform/clock.h"
#include "platform/rt_native.h"
#include "platform/rtdm.h"
#include "sim/adfpga_core.h"
#include "sim/ssc_device.h"

namespace {
using Texts = std::vector<std::string>;

// Plays one frame into the model: the address opens it, the mode is set before the first byte, and
// the end closes it. The bytes the model returns are dropped, so tests that want a reply clock
// their own frame.
void frame(uint8_t address, const std::vector<uint8_t>& bytes, int mode = 0, bool read = false)
{
    adfpga_core_frameBegin(address);
    adfpga_core_frameMode(mode);
    for (uint8_t b : bytes)
        adfpga_core_byte(b, read);
    adfpga_core_frameEnd();
}

// A command frame ends in a zero byte: "muxr" becomes five bytes, and the empty item a single 0.
std::vector<uint8_t> withNul(const std::string& item)
{
    std::vector<uint8_t> bytes(item.begin(), item.end());
    bytes.push_back(0);
    return bytes;
}

bool startsWith(const std::string& text, const std::string& head)
{
    // A search from the back limited to position 0 can match only at the start, so the rest of the
    // text is not scanned.
    return text.rfind(head, 0) == 0;
}
}  // namespace

TEST(SoftCoreModel, TheVocabularyTakesTheFormsTheFirmwareSends)
{
    struct Case {
        const char* item;
        const char* form;  // NULL: fits none
        Texts args;
    };
    // Several rows pin down which form wins or how digits are split. "stage#x" goes to its literal
    // form while "stage#n" fills the %c; "stage3100" splits into 3 and 100. Number formats are
    // strict: "dmafao-1" fails the unsigned form, and "muxas1.5" lacks the six decimals of
    // "1.000000".
    const Case cases[] = {
        {"ping", "ping", {}},
        {"dmas1024", "dmas%d", {"1024"}},
        {"stage6l1024", "stage%dl%d", {"6", "1024"}},
        {"stage3100", "stage%d%d", {"3", "100"}},
        {"stage0f", "stage%df", {"0"}},
        {"stage#n", "stage#%c", {"n"}},
        {"stage#x", "stage#x", {}},
        {"filt2ao-0.012500", "filt%dao%8.6f", {"2", "-0.012500"}},
        {"muxas1.000000", "muxas%8.6f", {"1.000000"}},
        {"muxmt0.001000", "muxmt%f", {"0.001000"}},
        {"freq0250000000", "freq0%d", {"250000000"}},
        {"freq0g", "freq%dg", {"0"}},
        {"freqac16777215:1000", "freqac%d:%d", {"16777215", "1000"}},
        {"ddcd-1431655766", "ddcd%d", {"-1431655766"}},
        {"dmafad8192", "dmaf%cd%d", {"a", "8192"}},
        {"dmafao4294967295", "dmafao%u", {"4294967295"}},
        {"decaf", "deca%c", {"f"}},
        {"bfifo3m100", "bfifo%dm100", {"3"}},
        {"pingx", nullptr, {}},
        {"dmas", nullptr, {}},
        {"dmas-", nullptr, {}},
        {"dmafao-1", nullptr, {}},
        {"muxas1.5", nullptr, {}},
        {"stage#", nullptr, {}},
        {"MUXR", nullptr, {}},
        {"", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        std::vector<std::string> args;
        int index = adfpga_core_matchItem(c.item, &args);
        if (!c.form) {
            EXPECT_EQ(index, -1);
            continue;
        }
        // This has to stop the test on -1, as the cast below would turn it into a huge index.
        ASSERT_GE(index, 0);
        EXPECT_STREQ(adfpga_core_vocabulary()[size_t(index)], c.form);
        EXPECT_EQ(args, c.args);
    }
}

TEST(SoftCoreModel, MalformedFramesAndUnknownItemsAreAnomalies)
{
    // The item list checked after the loop covers all frames since this reset, so the cases run as
    // one sequence on one model.
    adfpga_core_reset();
    struct Case {
        std::vector<uint8_t> bytes;
        int mode;
        bool read;
        const char* anomaly;  // start of the text, NULL for none
    };
    const Case cases[] = {
        {withNul("muxr"), 0, false, nullptr},
        {withNul(""), 0, false, nullptr},
        {{'m', 'u', 'x', 'r'}, 0, false, "soft core: command frame without NUL"},
        {{'m', 'u', 'x', 'r', 0, 'x'}, 0, false, "soft core: bytes after the NUL"},
        {withNul("muxr"), 9, false, "soft core: command frame clocked in mode 9"},
        {withNul("muxq"), 0, false, "soft core: unknown item \"muxq\""},
        {withNul("muxr"), 0, true, "soft core: read frame on the command slave"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anomaly ? c.anomaly : "clean");
        frame(ADFPGA_CORE_COMMAND_ADDRESS, c.bytes, c.mode, c.read);
        // Taking the anomalies also empties the list, which keeps one case's finding out of the
        // next case's count.
        Texts anomalies = adfpga_core_takeAnomalies();
        if (!c.anomaly) {
            EXPECT_EQ(anomalies, Texts{});
        } else {
            ASSERT_EQ(anomalies.size(), 1u);
            EXPECT_TRUE(startsWith(anomalies[0], c.anomaly)) << anomalies[0];
        }
    }
    // Seven frames leave four items. Both clean ones and the unknown "muxq" are recorded, while of
    // the four faulty frames carrying "muxr" just one adds its item.
    EXPECT_EQ(adfpga_core_items(), (Texts{"muxr", "", "muxr", "muxq"}));

    frame(ADFPGA_CORE_REPLY_ADDRESS, {1, 2});
    Texts anomalies = adfpga_core_takeAnomalies();
    ASSERT_EQ(anomalies.size(), 1u);
    EXPECT_TRUE(startsWith(anomalies[0], "soft core: write on the reply slave")) << anomalies[0];
}

TEST(SoftCoreModel, HandlersReplyAndStream)
{
    adfpga_core_reset();
    // The handler below captures nothing, so it reaches this list as a static; the clear keeps a
    // repeated run from seeing old entries.
    static std::vector<std::string> seen;
    seen.clear();
    // A form must be in the vocabulary to take a handler: a null one is accepted for a known form,
    // an unknown form gives -1.
    EXPECT_EQ(adfpga_core_setHandler("freq%dg", nullptr), 0);
    EXPECT_EQ(adfpga_core_setHandler("nosuch%d", nullptr), -1);
    adfpga_core_setHandler("freq%dg", [](std::string_view item, const std::vector<std::string>& args, void*) {
        seen.emplace_back(item);
        seen.insert(seen.end(), args.begin(), args.end());
        adfpga_core_reply("1");
    });
    frame(ADFPGA_CORE_COMMAND_ADDRESS, withNul("freq0g"));
    EXPECT_EQ(seen, (Texts{"freq0g", "0"}));

    // The 0xEE filling shows that the zeros after '1' come from the model, which pads a reply that
    // has run out.
    std::vector<uint8_t> reply(4, 0xEE);
    adfpga_core_frameBegin(ADFPGA_CORE_REPLY_ADDRESS);
    for (uint8_t& b : reply)
        b = adfpga_core_byte(0, true);
    adfpga_core_frameEnd();
    EXPECT_EQ(reply, (std::vector<uint8_t>{'1', 0, 0, 0}));

    // A reply made ready later on the platform clock.
    platform_clock_setFake(true, 0);
    // At fake time 0 the reply is not ready, so a frame reads 0 and does not use it up. After the
    // clock has moved by 1000000 the next frame gets the '*'.
    adfpga_core_setReply("*late", 1000000);
    adfpga_core_frameBegin(ADFPGA_CORE_REPLY_ADDRESS);
    EXPECT_EQ(adfpga_core_byte(0, true), 0);
    adfpga_core_frameEnd();
    platform_clock_advance(1000000);
    adfpga_core_frameBegin(ADFPGA_CORE_REPLY_ADDRESS);
    EXPECT_EQ(adfpga_core_byte(0, true), '*');
    adfpga_core_frameEnd();
    // The fake clock is shared by the process, so it is switched off before the test ends.
    platform_clock_setFake(false);
    EXPECT_EQ(adfpga_core_takeAnomalies(), Texts{});
}

TEST(SampleDeviceModel, ItTakesOnlyTheArmingTextAndItsRequests)
{
    ASSERT_EQ(ssc_device_install(), 0);
    int fd = rt_dev_open(TOLV_SSC_DEVICE_NAME, O_RDWR);
    ASSERT_GT(fd, 0);
    int second = rt_dev_open(TOLV_SSC_DEVICE_NAME, O_RDWR);  // not exclusive
    ASSERT_GT(second, 0);
    EXPECT_EQ(rt_dev_close(second), 0);

    // Each text breaks one rule: no newline, a wrong second field, a negative count, a count of
    // 2^32 that no longer fits 32 bits, an empty count, a second newline, and a space inside the
    // number.
    for (const char* bad : {"4096,0,2,1", "4096,1,2,1\n", "-1,0,2,1\n", "4294967296,0,2,1\n", ",0,2,1\n",
                            "4096,0,2,1\n\n", "40 96,0,2,1\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(rt_dev_write(fd, bad, strlen(bad)), -EINVAL);
        Texts anomalies = ssc_device_takeAnomalies();
        ASSERT_EQ(anomalies.size(), 1u);
        EXPECT_TRUE(startsWith(anomalies[0], "sample device: arming text")) << anomalies[0];
    }
    EXPECT_EQ(ssc_device_record().armed, 0);
    // The two eights differ in meaning: the write returns the length of the text, and the
    // announced count comes from its first field.
    EXPECT_EQ(rt_dev_write(fd, "8,0,2,1\n", 8), 8);
    EXPECT_EQ(ssc_device_record().announced, 8u);

    // A read outside primary mode still reads, and is flagged.
    const uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ssc_device_push(bytes, sizeof bytes);
    uint8_t buffer[16];
    // Twelve bytes are queued and the buffer holds 16, but the announced 8 limits the read.
    EXPECT_EQ(rt_dev_read(fd, buffer, sizeof buffer), 8);
    EXPECT_EQ(ssc_device_record().readsOutsidePrimary, 1);
    Texts anomalies = ssc_device_takeAnomalies();
    ASSERT_EQ(anomalies.size(), 1u);
    EXPECT_TRUE(startsWith(anomalies[0], "sample device: read of 16 bytes outside primary mode")) << anomalies[0];

    EXPECT_EQ(rt_dev_ioctl(fd, 0xE002, nullptr), -ENOTTY);
    EXPECT_EQ(rt_dev_ioctl(fd, int(TOLV_SSC_IOC_VALID_BYTES), nullptr), -EFAULT);
    // The unknown request and the null argument are each flagged, one anomaly apiece.
    EXPECT_EQ(ssc_device_takeAnomalies().size(), 2u);

    // After a cancel every read of the transfer fails, waiting or not;
    // arming again starts afresh.
    EXPECT_EQ(rt_dev_write(fd, "8,0,2,1\n", 8), 8);
    EXPECT_EQ(rt_dev_ioctl(fd, int(TOLV_SSC_IOC_CANCEL), nullptr), 0);
    // The thread becomes a real-time task first and then switches to primary mode, so the reads
    // below raise no anomaly and the final check can demand an empty list.
    rt_task_shadow(nullptr, nullptr, 0, T_JOINABLE);
    rt_task_set_mode(0, T_PRIMARY, nullptr);
    EXPECT_LT(rt_dev_read(fd, buffer, sizeof buffer), 0);
    // A zero-length read succeeds even on a cancelled transfer; only reads that ask for data fail.
    EXPECT_EQ(rt_dev_read(fd, buffer, 0), 0);
    EXPECT_EQ(rt_dev_write(fd, "4,0,2,1\n", 8), 8);
    ssc_device_push(bytes, sizeof bytes);
    // The new arming announces 4 bytes, so the first read gets 4 and the next returns 0 at once
    // instead of waiting for more.
    EXPECT_EQ(rt_dev_read(fd, buffer, sizeof buffer), 4);
    EXPECT_EQ(rt_dev_read(fd, buffer, sizeof buffer), 0);
    rt_task_set_mode(T_PRIMARY, 0, nullptr);
    EXPECT_EQ(rt_dev_close(fd), 0);
    EXPECT_EQ(ssc_device_record().armed, 0);
    EXPECT_EQ(ssc_device_takeAnomalies(), Texts{});
}
