// The driver through its device, on the SoC model and the board bus.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kmod/zrko.h"
#include "sim/scripted_chip.h"
#include "tests/sim/sim_fixture.h"

// Sends requests to the driver through rt_dev_ioctl and checks each against up to three records:
// the trace of register writes, the text of what the board's bus saw, and the kernel log. The main
// fixture opens the device and then empties all three, so an expected text covers only the test's
// own requests. A second fixture leaves the module unloaded, so its tests can make one kernel
// service refuse and then load it themselves. Expected texts are mostly compared whole, so a
// changed message, byte order or extra transfer shows up here.
extern "C" const char __modinfo_license[];
extern "C" const char __modinfo_description[];
extern "C" const char __modinfo_vermagic[];

namespace {
// A physical address, because trace entries are matched by their phys field and not by the mapped
// address the driver writes to.
constexpr uint32_t kTdr1 = SOC_SPI1 + SPI_TDR;

// Some requests carry their number in the pointer argument itself. This packs it, so
// byValue(0x128) reaches the driver as 296 and not as an address to read from.
void* byValue(uintptr_t v)
{
    return reinterpret_cast<void*>(v);
}

// Returns the words in the order they were written. Receives write this register too, to clock
// bytes in, so an empty result means that nothing was clocked on that controller. Pass SOC_SPI0 +
// SPI_TDR to look at the other one.
std::vector<uint32_t> tdrWrites(uint32_t tdr = kTdr1)
{
    std::vector<uint32_t> out;
    for (const auto& e : soc_trace())
        if (e.write && e.phys == tdr)
            out.push_back(e.value);
    return out;
}

// Keeps the whole entry because piobLevels holds the port B pins as they were at that write. That
// lets a test check the route and direction lines during the shift, and not just afterwards.
std::vector<SocTraceEntry> tdrEntries()
{
    std::vector<SocTraceEntry> out;
    for (const auto& e : soc_trace())
        if (e.write && e.phys == kTdr1)
            out.push_back(e);
    return out;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class Zrko : public SimFixture {
protected:
    // -1 means closed. A test that closes the device itself must put -1 back, or TearDown would
    // close the descriptor a second time.
    int fd = -1;
    ScriptedChip chip;

    void SetUp() override
    {
        SimFixture::SetUp();
        fd = openDevice();
        // Cleared only after the device is open, so that messages and register writes from loading
        // and opening stay out of the tests' exact comparisons.
        soc_traceClear();
        bus_logClear();
        kernel_logClear();
    }
    void TearDown() override
    {
        if (fd >= 0)
            rt_dev_close(fd);
        SimFixture::TearDown();
    }

    int send(uint32_t address, int len, uint32_t mode, const uint8_t* data)
    {
        // One record type serves both directions, so its data pointer is not const and the cast is
        // needed here. The length goes through unchecked, which lets tests try the limits.
        ZrkoTransfer t = {address, len, mode, 0, const_cast<uint8_t*>(data)};
        return rt_dev_ioctl(fd, ZRKO_IOC_SPI1SEND_C, &t);
    }
    // The code parameter sends the same record to SPI0 instead, with ZRKO_IOC_SPI0RECV_C.
    int recv(uint32_t address, int len, uint32_t mode, uint8_t* buf, unsigned code = ZRKO_IOC_SPI1RECV_C)
    {
        ZrkoTransfer t = {address, len, mode, 7, buf};
        return rt_dev_ioctl(fd, int(code), &t);
    }
};
}  // namespace

TEST(ZrkoRecords, AbiLayout)
{
    // Four 4-byte fields and a pointer: 16 + 4 = 20 bytes with 32-bit pointers, 16 + 8 = 24 with
    // 64-bit ones.
    EXPECT_EQ(sizeof(ZrkoTransfer), sizeof(void*) == 4 ? 20u : 24u);
    // A step is the 12-byte record header plus the data rounded up to a multiple of 4. Length 5
    // takes 12 + 8 = 20, length 0 just the header, and 512 needs no padding: 12 + 512 = 524.
    EXPECT_EQ(ZRKO_CAPTURE_STEP(5), 20);
    EXPECT_EQ(ZRKO_CAPTURE_STEP(0), 12);
    EXPECT_EQ(ZRKO_CAPTURE_STEP(512), 524);
}

TEST_F(Zrko, LoadSetsUpBothControllersAndRegistersTheDevice)
{
    // Power up once more to read the whole load from a fresh log.
    rt_dev_close(fd);
    fd = -1;
    sim_instrument_powerDown();
    ASSERT_EQ(sim_instrument_powerUp(instrument), 0);
    std::string log = kernel_log();
    // A subsequence of the log: other lines may stand between these. The BASE_SPI0 entry stops
    // before the value, so the mapped address is left open.
    const char* inOrder[] = {
        "zrspi1_setBitrateDivider( 40 )\n",
        "zrspi1_setChipSelectDelay( 70 )\n",
        "<2>zrspi0_init(): allocating SPI0 IO memory\n",
        "<2>zrspi0_init(): BASE_SPI0=",
        "<2>zrspi0_init(): disable PIO control\n",
        "<2>zrspi0_init(): enable SPI0 in power management\n",
        "<2>zrspi0_init(): writing SPI0 chip select register\n",
        "<2>zrspi0_init(): writing SPI0 mode register\n",
        "<2>zrspi0_init(): writing SPI0 control register\n",
        "<2>zrspi0_init(): successfully done\n",
        "<2>ZRKO: successfully done!\n",
    };
    size_t at = 0;
    for (const char* line : inOrder) {
        // The search starts at the previous match, so a line that appears only before its
        // predecessor is not found and the order is checked along with the text.
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\nin\n" << log;
        at = found;
    }
    for (int i = 0; i < 4; i++) {
        // The divider sits in bits 8 to 15 and the chip select delay in bits 16 to 23: 40 is 0x28
        // and 70 is 0x46, the two values logged at load. All four chip select registers hold the
        // same word.
        EXPECT_EQ(soc_peek(SOC_SPI1 + SPI_CSR0 + 4 * i), 0x00462809u);
        EXPECT_EQ(soc_peek(SOC_SPI0 + SPI_CSR0 + 4 * i), 0x0000FF0Bu);
    }
    // The two mode words differ only in bit 2, which is set for SPI1 and clear for SPI0.
    EXPECT_EQ(soc_peek(SOC_SPI1 + SPI_MR), 0x06000017u);
    EXPECT_EQ(soc_peek(SOC_SPI0 + SPI_MR), 0x06000013u);
    EXPECT_EQ(soc_pinLevel('B', 4), 1);   // direction: write
    EXPECT_EQ(soc_pinLevel('B', 25), 0);  // IO update idle low
    for (int pin : {23, 24, 26, 27})
        EXPECT_EQ(soc_pinLevel('B', pin), 0);

    const rtdm_device* dev = kernel_rtdmDevice("zrko");
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->struct_version, 5);
    EXPECT_EQ(dev->device_flags, RTDM_NAMED_DEVICE | RTDM_EXCLUSIVE);
    EXPECT_EQ(dev->context_size, 16000u);
    EXPECT_EQ(dev->device_class, 224);
    EXPECT_EQ(dev->device_sub_class, 0);
    EXPECT_EQ(dev->profile_version, 1);
    EXPECT_STREQ(dev->driver_name, "zrko");
    EXPECT_EQ(dev->driver_version, 0);
    EXPECT_STREQ(dev->peripheral_name, "zrko");
    EXPECT_STREQ(dev->provider_name, "Velmora AG");
    EXPECT_STREQ(dev->proc_name, "zrko");
    EXPECT_STREQ(__modinfo_license, "license=GPL");
    EXPECT_STREQ(__modinfo_description, "description=SPI and GPIO driver");
    EXPECT_TRUE(has(__modinfo_vermagic, "vermagic=2.6.33"));
    EXPECT_EQ(kernel_classesHeld(), 1);

    // The log now holds the unload alone, which is what the check on its last line relies on.
    kernel_logClear();
    sim_instrument_powerDown();
    log = kernel_log();
    EXPECT_TRUE(has(log, "<2>ZRKO: unload character device\n"));
    const std::string last = "<2>ZRKO: successfully unloaded character device\n";
    // Needed before the subtraction below: with a shorter log the unsigned difference would wrap
    // and substr would throw instead of failing the test cleanly.
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
    EXPECT_EQ(kernel_rtdmDevice("zrko"), nullptr);
    // The levels are 0 or 1, so the OR is 0 only when all four pins are low.
    EXPECT_EQ(soc_pinLevel('C', 3) | soc_pinLevel('C', 4) | soc_pinLevel('C', 5) | soc_pinLevel('B', 3), 0);
    ASSERT_EQ(sim_instrument_powerUp(instrument), 0);  // for the fixture's own end
}

TEST_F(Zrko, RequestsAnsweredInPlace)
{
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC0, nullptr), 0);
    EXPECT_EQ(kernel_log(), "<2>zrko_ioctl() cmd=ZRKO_IOC0\n");
    // Unknown codes give -25, ENOTTY, and the check after the loop shows that none of them clocked
    // a word.
    for (unsigned code : {0xE001u, 0xE007u, 0xE00Fu, 0xE010u, 0xE012u, 0xE014u, 0xE018u, 0xE027u, 0xE031u, 0x1234u})
        EXPECT_EQ(rt_dev_ioctl(fd, int(code), nullptr), -25) << std::hex << code;
    EXPECT_TRUE(tdrWrites().empty());
    // The timer requests take their records and answer 0 while timed
    // output is not there; a record that cannot be copied is -14.
    ZrkoTimerRequest start = {0x25, 2, 1, 0, 0, 0, 4, 100, 78};
    uint16_t values[100] = {};
    ZrkoTimerWrite alloc = {800, 0, nullptr}, write = {100, 0, values};
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_TIMER_INIT, nullptr), 0);
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_TIMER_ALLOCMEM, &alloc), 0);
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_TIMER_WRITEMEM, &write), 0);
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_TIMER_START, &start), 0);
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_TIMER_STOP, nullptr), 0);
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_TIMER_FREEMEM, nullptr), 0);
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_TIMER_RELEASE, nullptr), 0);
    // A negative count is refused with -14 even though the record itself can be copied.
    write.count = -1;
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_TIMER_WRITEMEM, &write), -14);
    for (unsigned code : {ZRKO_IOC_TIMER_START, ZRKO_IOC_TIMER_ALLOCMEM, ZRKO_IOC_TIMER_WRITEMEM,
                          ZRKO_IOC_TRIGGER_OUTPUT}) {
        // One copy failure is armed per request. The same record serves all four codes, since the
        // copy fails before its contents can matter.
        kernel_failUserCopies(1);
        EXPECT_EQ(rt_dev_ioctl(fd, int(code), &start), -14) << std::hex << code;
    }
    kernel_failUserCopies(0);
    rt_dev_close(fd);
    fd = -1;
    EXPECT_TRUE(has(kernel_log(), "<2>zrko_release()\n"));
}

TEST_F(Zrko, NormalSendShiftsLastByteFirstWithTheRouteUp)
{
    const uint8_t data[] = {0x01, 0x02, 0x03};
    // Address 0x25 splits in two: the low digit 5 is the chip select in bits 16 to 19 of each
    // word, and the high digit 2 picks the route lines on port B. The buffer goes out from its
    // end, so 01 02 03 is seen as 03 02 01.
    ASSERT_EQ(send(0x25, 3, 0, data), 0);
    EXPECT_EQ(bus_logText(), "F 25 m0 > 03 02 01\n");
    auto words = tdrEntries();
    ASSERT_EQ(words.size(), 3u);
    const uint32_t route = (1u << 23) | (1u << 24) | (1u << 26) | (1u << 27);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ((words[i].value >> 16) & 0xF, 5u);
        EXPECT_EQ(words[i].value & 0xFF, 3u - i);
        // Bit 24 marks the last word of a transfer. It is set only on the third word, so the chip
        // stays selected between the bytes.
        EXPECT_EQ((words[i].value >> 24) & 1, i == 2 ? 1u : 0u);
        // These levels were captured at the write itself, so the route must already be up before
        // the first word and must hold until the last.
        EXPECT_EQ(words[i].piobLevels & route, 1u << 24);  // only PB24: address bit 5
    }
    for (int pin : {23, 24, 26, 27})
        EXPECT_EQ(soc_pinLevel('B', pin), 0);
}

TEST_F(Zrko, ReceiveStoresTheFirstByteAtTheEnd)
{
    scripted_attach(&chip, {0x25});
    scripted_queue(&chip, {0x12, 0x34});
    uint8_t buf[2] = {};
    ASSERT_EQ(recv(0x25, 2, 0, buf), 0);
    // The first byte clocked in, 0x12, lands at the highest index. This mirrors the send order, so
    // a buffer has the same layout in both directions.
    EXPECT_EQ(buf[1], 0x12);
    EXPECT_EQ(buf[0], 0x34);
    EXPECT_EQ(bus_logText(), "F 25 m0 < 12 34\n");
    for (const auto& e : tdrEntries())
        EXPECT_EQ((e.piobLevels >> 4) & 1, 0u);  // PB4 low while receiving
    // PB4 goes low before the route lines are set and high after they drop.
    auto trace = soc_trace();
    size_t low = 0;
    // Finds the first write that clears exactly PB4. The bound stops the scan if there is none,
    // and the assertion after it then fails.
    while (low < trace.size() && !(trace[low].phys == SOC_PIOB + PIO_CODR && trace[low].value == (1u << 4)))
        low++;
    ASSERT_LT(low, trace.size());
    EXPECT_EQ(trace[low + 1].phys, SOC_PIOB + PIO_CODR);  // route lines cleared
    // The very last register write of the receive raises PB4, so the direction turns back only
    // when everything else, the route lines included, is done.
    EXPECT_EQ(trace.back().phys, SOC_PIOB + PIO_SODR);
    EXPECT_EQ(trace.back().value, 1u << 4);
    EXPECT_EQ(soc_pinLevel('B', 4), 1);
}

// One transfer of two bytes in a given clock mode, with the bus text and the number of dummy words
// it should give. The name also becomes the test's suffix.
struct ModeCase {
    const char* name;
    bool receive;
    uint32_t mode;
    const char* log;
    int dummies;
};

class ZrkoModes : public Zrko, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ZrkoModes, ClockSettingsAndDummyBytes)
{
    const ModeCase& c = GetParam();
    scripted_attach(&chip, {0x25});
    scripted_queue(&chip, {0x12, 0x34});
    uint8_t buf[2] = {0xAA, 0xBB};
    // The mode is the only thing that varies in a direction. Receives in modes 1, 8 and 9 are
    // framed by a dummy word on each side; mode 0 and the sends tried here have none.
    ASSERT_EQ(c.receive ? recv(0x25, 2, c.mode, buf) : send(0x25, 2, c.mode, buf), 0);
    EXPECT_EQ(bus_logText(), c.log);
    auto words = tdrWrites();
    int dummies = 0;
    // Adds the result of the comparison, 0 or 1. The dummy word 0x010F00FF has chip select 15,
    // which selects no chip, the last-word bit, and data 0xFF. With no chip selected, it does not
    // appear in the bus text.
    for (uint32_t w : words)
        dummies += w == 0x010F00FFu;
    EXPECT_EQ(dummies, c.dummies);
    if (c.dummies) {
        // With a count of two, a dummy at each end means one goes before the data and one after
        // it, with none in between.
        EXPECT_EQ(words.front(), 0x010F00FFu);
        EXPECT_EQ(words.back(), 0x010F00FFu);
    }
    // A mode may change the clock settings for its transfer, but all four registers must return to
    // the load values, or the next request would run with the wrong clock.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(soc_peek(SOC_SPI1 + SPI_CSR0 + 4 * i), 0x00462809u);  // back at rest
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ZrkoModes,
    ::testing::Values(ModeCase{"recv9", true, 9, "F 25 m9 < 12 34\n", 2},
                      ModeCase{"recv8", true, 8, "F 25 m8 < 12 34\n", 2},
                      ModeCase{"recv1", true, 1, "F 25 m1 < 12 34\n", 2},
                      ModeCase{"recv0", true, 0, "F 25 m0 < 12 34\n", 0},
                      ModeCase{"send9", false, 9, "F 25 m9 > bb aa\n", 0},
                      ModeCase{"send1", false, 1, "F 25 m1 > bb aa\n", 0},
                      ModeCase{"send0", false, 0, "F 25 m0 > bb aa\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Zrko, LoadModesStrobeTheLatch)
{
    const uint8_t byte[] = {0x5C};
    // Load after: shifted with no chip selected, then strobed.
    ASSERT_EQ(send(0xA8, 1, ZRKO_MODE_LOAD_AFTER, byte), 0);
    EXPECT_EQ(bus_logText(), "L a8 > 5c\n");
    bus_logClear();
    // 0x12 is load first: the strobe comes before the shift, and latches
    // what the register held (nothing new yet).
    auto before = soc_trace().size();
    // The start index is taken just before this send because only the bus log was cleared. The
    // trace still holds the first send's strobe and word.
    ASSERT_EQ(send(0xA8, 1, ZRKO_MODE_LOAD_FIRST | ZRKO_MODE_LOAD_AFTER, byte), 0);
    EXPECT_EQ(bus_logText(), "L a8\n");
    auto trace = soc_trace();
    size_t manual = 0, tdr = 0;
    for (size_t i = before; i < trace.size(); i++) {
        // The first write to port C's PIO_PER takes pins over for manual control, which marks the
        // start of the strobe. Comparing its index with that of the first data word gives the
        // order.
        if (!manual && trace[i].phys == SOC_PIOC + PIO_PER)
            manual = i;
        if (!tdr && trace[i].phys == kTdr1)
            tdr = i;
    }
    EXPECT_LT(manual, tdr);
    // The word carries the slave's chip select but the decoder shows 15.
    EXPECT_EQ(tdrWrites().back(), 0x01080000u | 0x5C);
}

TEST_F(Zrko, ManualSendKeepsTheLatchedChip)
{
    const uint8_t data[] = {0x8A, 0x06};
    // The address travels by value and stays latched until the deselect request. The send between
    // them runs under that selection.
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_SPI1SELECT, byValue(0xFA)), 0);
    ASSERT_EQ(send(0xFA, 2, ZRKO_MODE_MANUAL | ZRKO_MODE_LOAD_FIRST, data), 0);  // 0x14: manual
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_SPI1DESELECT, nullptr), 0);
    EXPECT_EQ(bus_logText(), "F fa m0 > 06 8a\n");
    for (uint32_t w : tdrWrites())
        EXPECT_EQ(w & 0xFFFF0000u, 0x000A0000u);  // latched PCS, never LASTXFER
    for (int pin : {23, 24, 26, 27})
        EXPECT_EQ(soc_pinLevel('B', pin), 0);
}

// A status flag that never comes: the transfer fails after a bounded
// number of reads with the driver's warning and error, the lines go back
// to rest (no latch strobed for a word cut short, no bytes handed out),
// and the next transfer works once the flag is free again.
TEST_F(Zrko, StuckStatusFlagFailsOneTransferAndTheNextWorks)
{
    soc_traceEnable(false);  // a quarter of a million status reads per case
    struct {
        const char* name;
        uint32_t base;
        uint32_t bits;
        int request;  // 0 send, 1 SPI1 receive, 2 SPI0 receive
        uint32_t address, mode;
        // What the bus shows when the flag stays clear. Waiting on TDRE stops a send after its
        // first byte; waiting on TXEMPTY stops it only at the end, with all three bytes already
        // out. A receive stops after one byte, or in mode 9 during the leading dummy word, before
        // any byte from the chip.
        const char* failedBus;
        const char* bus;
    } cases[] = {
        {"send", SOC_SPI1, SPI_SR_TDRE, 0, 0x25, 0, "F 25 m0 > 03\n", "F 25 m0 > 03 02 01\n"},
        {"send end", SOC_SPI1, SPI_SR_TXEMPTY, 0, 0x25, 0, "F 25 m0 > 03 02 01\n", "F 25 m0 > 03 02 01\n"},
        // The byte of the word cut short stays in the board's shift
        // register; the next whole word pushes it through before the strobe.
        {"load after", SOC_SPI1, SPI_SR_TXEMPTY, 0, 0xA8, ZRKO_MODE_LOAD_AFTER, "", "L a8 > 03 03 02 01\n"},
        {"receive", SOC_SPI1, SPI_SR_TXEMPTY, 1, 0x25, 0, "F 25 m0 < 12\n", "F 25 m0 < 12 34 56\n"},
        {"receive mode 9", SOC_SPI1, SPI_SR_TXEMPTY, 1, 0x25, 9, "", "F 25 m9 < 12 34 56\n"},
        {"SPI0 receive", SOC_SPI0, SPI_SR_TXEMPTY, 2, 0, 0, "F spi0 m8 < 12\n", "F spi0 m8 < 12 34 56\n"},
    };
    // SPI0 gets its own model, so the SPI0 case does not draw on the replies meant for the chip at
    // 0x25.
    ScriptedChip adc;
    scripted_attach(&chip, {0x25});
    scripted_attachSpi0(&adc);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&](uint8_t* buf) {
            for (ScriptedChip* model : {&chip, &adc}) {
                std::lock_guard<std::mutex> lock(model->mutex);
                // Replaces the queue before each run. A failed receive uses up only part of it,
                // and leftovers would shift the bytes the retry expects.
                model->replies.assign({0x12, 0x34, 0x56});
            }
            if (c.request == 0)
                return send(c.address, 3, c.mode, buf);
            return recv(c.address, 3, c.mode, buf, c.request == 1 ? ZRKO_IOC_SPI1RECV_C : ZRKO_IOC_SPI0RECV_C);
        };
        kernel_logClear();
        bus_logClear();
        soc_holdStatusClear(c.base, c.bits);
        // Known contents, so the check after the failure can tell that a receive left the buffer
        // alone. The sends use the same bytes as their data.
        uint8_t buf[3] = {0x01, 0x02, 0x03};
        EXPECT_EQ(run(buf), -EFAULT);
        char warning[96];
        snprintf(warning, sizeof warning, "<2>ZRKO: %s status flag 0x%03x not set after 250000 reads, transfer failed\n",
                 c.base == SOC_SPI0 ? "SPI0" : "SPI1", unsigned(c.bits));
        // The whole log must be this one line: a single warning per failed transfer, naming the
        // controller and the flag.
        EXPECT_EQ(kernel_log(), warning);
        EXPECT_EQ(bus_logText(), c.failedBus);
        char anomaly[64];
        snprintf(anomaly, sizeof anomaly, "%s status bits 0x%03x read while held clear\n",
                 c.base == SOC_SPI0 ? "SPI0" : "SPI1", unsigned(c.bits));
        EXPECT_EQ(sim_joinLines(soc_takeAnomalies()), anomaly);
        // Packs the three bytes with the first one lowest, so an untouched 01 02 03 reads as
        // 0x030201.
        EXPECT_EQ(buf[0] | buf[1] << 8 | buf[2] << 16, 0x030201);  // nothing handed out
        // PB4 rests high, the write direction, and the four route lines rest low.
        for (int pin : {4, 23, 24, 26, 27})
            EXPECT_EQ(soc_pinLevel('B', pin), pin == 4 ? 1 : 0) << pin;
        // 15 is the value for no chip selected, so a failed transfer must not leave a selection
        // latched.
        EXPECT_EQ(currentManualPcs, 15);
        EXPECT_EQ(soc_peek(SOC_PIOB + PIO_PSR) & (1u << 3), 0u);
        // 0x38 covers pins 3, 4 and 5. A clear status bit means the pin is back with its
        // peripheral, so neither these nor PB3 stay under manual control.
        EXPECT_EQ(soc_peek(SOC_PIOC + PIO_PSR) & 0x38u, 0u);
        EXPECT_EQ(soc_peek(SOC_SPI1 + SPI_CSR0), 0x00462809u);

        // Releases the flag and runs the same request again. It must succeed with an empty kernel
        // log, so nothing from the failure carries over.
        soc_holdStatusClear(c.base, 0);
        kernel_logClear();
        bus_logClear();
        EXPECT_EQ(run(buf), 0);
        EXPECT_EQ(kernel_log(), "");
        EXPECT_EQ(bus_logText(), c.bus);
    }
}

TEST_F(Zrko, DividerAndDelayFields)
{
    struct {
        unsigned code;
        uintptr_t value;
        // Both fields keep only the low 8 bits: 0x128 gives 0x28 and 0x1FF gives 0xFF. A divider
        // of 0 is stored as 1.
        uint32_t csr;
    } cases[] = {
        {ZRKO_IOC_SPI1BITRATE_DIVIDER, 0x128, 0x00462809},
        {ZRKO_IOC_SPI1BITRATE_DIVIDER, 0, 0x00460109},
        {ZRKO_IOC_SPI1BITRATE_DIVIDER, 255, 0x0046FF09},
        {ZRKO_IOC_SPI1CS_DELAY, 0x1FF, 0x00FFFF09},
        {ZRKO_IOC_SPI1CS_DELAY, 3, 0x0003FF09},
    };
    // The cases build on one another, so their order matters: each request changes its own field
    // and keeps the other. The delay cases still show the divider 0xFF left by the case before
    // them.
    for (const auto& c : cases) {
        EXPECT_EQ(rt_dev_ioctl(fd, int(c.code), byValue(c.value)), 0);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(soc_peek(SOC_SPI1 + SPI_CSR0 + 4 * i), c.csr) << std::hex << c.value;
    }
    // The log shows the value as it was passed, 0x128 = 296, not the 0x28 that reaches the
    // register.
    EXPECT_TRUE(has(kernel_log(), "zrspi1_setBitrateDivider( 296 )\n"));
}

TEST_F(Zrko, LengthLimits)
{
    // Larger than the longest length tried, 521, so the buffer covers every request in this test.
    static uint8_t big[600];
    ScriptedChip reader;
    scripted_attach(&reader, {0x31});
    // The largest accepted lengths, 512 for a receive and 520 for a send. The refused ones below
    // are one past these, or negative.
    EXPECT_EQ(recv(0x31, 512, 0, big), 0);
    EXPECT_EQ(send(0x31, 520, 0, big), 0);
    // Drops the traces of the two accepted transfers, so the empty checks at the end speak for the
    // refused requests alone.
    bus_logClear();
    soc_traceClear();
    kernel_logClear();

    struct {
        unsigned code;
        int len;
        const char* message;
    } refused[] = {
        {ZRKO_IOC_SPI1RECV_C, 513, "<2>ZRKO_IOC_SPI1RECV_C spi.len is too large (513/512)\n"},
        {ZRKO_IOC_SPI0RECV_C, 513, "<2>ZRKO_IOC_SPI0RECV_C spi.len is too large (513/512)\n"},
        {ZRKO_IOC_SPI1SEND_C, 521, "<2>ZRKO_IOC_SPI1SEND_C spi.len is too large (521/520)\n"},
        {ZRKO_IOC_SPI1SEND_C, -1, "<2>ZRKO_IOC_SPI1SEND_C spi.len is invalid (-1)\n"},
        {ZRKO_IOC_SPI1RECV_C, -1, "<2>ZRKO_IOC_SPI1RECV_C spi.len is invalid (-1)\n"},
        {ZRKO_IOC_SPI0RECV_C, -1, "<2>ZRKO_IOC_SPI0RECV_C spi.len is invalid (-1)\n"},
    };
    for (const auto& r : refused) {
        kernel_logClear();
        ZrkoTransfer t = {0x31, r.len, 0, 0, big};
        EXPECT_EQ(rt_dev_ioctl(fd, int(r.code), &t), -14);
        EXPECT_EQ(kernel_log(), r.message);
    }
    EXPECT_EQ(bus_logText(), "");
    EXPECT_TRUE(tdrWrites().empty());
    EXPECT_TRUE(tdrWrites(SOC_SPI0 + SPI_TDR).empty());
}

// Each user-memory step of each transfer request fails with its message
// and -14; only a receive whose final copy fails has clocked its bytes.
TEST_F(Zrko, UserMemoryFailures)
{
    struct {
        unsigned code;
        const char* name;
        bool check;  // an access check fails, else a copy
        // Picks the step that fails. For a transfer, 0 hits the header and 1 the data. The pin
        // requests have no header, so their first check or copy is already the data.
        int after;   // good checks or copies before the failing one
        const char* what;
        bool clocked;
    } cases[] = {
        {ZRKO_IOC_SPI1SEND_C, "ZRKO_IOC_SPI1SEND_C", true, 0, "access_ok() on header failed", false},
        {ZRKO_IOC_SPI1SEND_C, "ZRKO_IOC_SPI1SEND_C", false, 0, "copy_from_user() on header failed", false},
        {ZRKO_IOC_SPI1SEND_C, "ZRKO_IOC_SPI1SEND_C", true, 1, "access_ok() on data failed", false},
        {ZRKO_IOC_SPI1SEND_C, "ZRKO_IOC_SPI1SEND_C", false, 1, "copy_from_user() on data failed", false},
        {ZRKO_IOC_SPI1RECV_C, "ZRKO_IOC_SPI1RECV_C", true, 0, "access_ok() on header failed", false},
        {ZRKO_IOC_SPI1RECV_C, "ZRKO_IOC_SPI1RECV_C", false, 0, "copy_from_user() on header failed", false},
        {ZRKO_IOC_SPI1RECV_C, "ZRKO_IOC_SPI1RECV_C", true, 1, "access_ok() on data failed", false},
        {ZRKO_IOC_SPI1RECV_C, "ZRKO_IOC_SPI1RECV_C", false, 1, "copy_to_user() on data failed", true},
        {ZRKO_IOC_SPI0RECV_C, "ZRKO_IOC_SPI0RECV_C", true, 0, "access_ok() on header failed", false},
        {ZRKO_IOC_SPI0RECV_C, "ZRKO_IOC_SPI0RECV_C", false, 0, "copy_from_user() on header failed", false},
        {ZRKO_IOC_SPI0RECV_C, "ZRKO_IOC_SPI0RECV_C", true, 1, "access_ok() on data failed", false},
        {ZRKO_IOC_SPI0RECV_C, "ZRKO_IOC_SPI0RECV_C", false, 1, "copy_to_user() on data failed", true},
        {ZRKO_IOC_RECV_STATUS, "ZRKO_IOC_RECV_STATUS", true, 0, "access_ok() on data failed", false},
        {ZRKO_IOC_RECV_STATUS, "ZRKO_IOC_RECV_STATUS", false, 0, "copy_to_user() on data failed", false},
        {ZRKO_IOC_READ_PHSTATUS, "ZRKO_IOC_READ_PHSTATUS", true, 0, "access_ok() on data failed", false},
        {ZRKO_IOC_READ_PHSTATUS, "ZRKO_IOC_READ_PHSTATUS", false, 0, "copy_to_user() on data failed", false},
        {ZRKO_IOC_READ_REF_LD, "ZRKO_IOC_READ_REF_LD", true, 0, "access_ok() on data failed", false},
        {ZRKO_IOC_READ_REF_LD, "ZRKO_IOC_READ_REF_LD", false, 0, "copy_to_user() on data failed", false},
        {ZRKO_IOC_READ_REF_LD_FILT, "ZRKO_IOC_READ_REF_LD_FILT", true, 0, "access_ok() on data failed", false},
        {ZRKO_IOC_READ_REF_LD_FILT, "ZRKO_IOC_READ_REF_LD_FILT", false, 0, "copy_to_user() on data failed",
         false},
    };
    uint8_t buf[4] = {1, 2, 3, 4};
    // The pin requests also get this record's address, as the place for their int result.
    ZrkoTransfer t = {0x25, 2, 0, 0, buf};
    for (const auto& c : cases) {
        kernel_logClear();
        soc_traceClear();
        if (c.check)
            kernel_failAccessChecks(1, c.after);
        else
            kernel_failUserCopies(1, c.after);
        EXPECT_EQ(rt_dev_ioctl(fd, int(c.code), &t), -14) << c.name << " " << c.what;
        // Disarms a failure the request did not use up, which would otherwise hit the next case.
        kernel_clearFailures();
        EXPECT_EQ(kernel_log(), std::string("<2>") + c.name + " " + c.what + "\n");
        // Looks at both controllers, since the cases mix SPI1 and SPI0. A receive whose last copy
        // fails has already read the chip, so those bytes are lost to the caller.
        bool clocked = !tdrWrites().empty() || !tdrWrites(SOC_SPI0 + SPI_TDR).empty();
        EXPECT_EQ(clocked, c.clocked) << c.name << " " << c.what;
    }
}

TEST_F(Zrko, IoUpdatePulseAndTriggerOutput)
{
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_IOUPDATE, byValue(1)), 0);  // trigger_output 0 at load
    EXPECT_EQ(bus_logText(), "IOUPD\n");
    bus_logClear();

    // Setting 1 wraps the pulse in a trigger pulse, but only when the update request passes 1.
    // Passing 0 gives the plain pulse whatever the setting.
    int configuration = 1;
    ASSERT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_TRIGGER_OUTPUT, &configuration), 0);
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_IOUPDATE, byValue(1)), 0);
    EXPECT_EQ(bus_logText(), "TRIG 1\nIOUPD\nTRIG 0\n");
    bus_logClear();
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_IOUPDATE, byValue(0)), 0);  // no flag: plain pulse
    EXPECT_EQ(bus_logText(), "IOUPD\n");

    // Setting 3 keeps the trigger low during the update pulse and raises it afterwards. It is
    // still high when the request returns.
    configuration = 3;
    ASSERT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_TRIGGER_OUTPUT, &configuration), 0);
    soc_traceClear();
    int64_t t0 = platform_clock_ns();
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_IOUPDATE, byValue(1)), 0);
    EXPECT_EQ(platform_clock_ns() - t0, 1000);  // the 1 us busy wait
    // Without this flag the loop would also pass if no update pulse appeared in the trace at all.
    bool pulsed = false;
    for (const auto& e : soc_trace()) {
        if (e.phys == SOC_PIOB + PIO_SODR && e.value == (1u << 25)) {
            EXPECT_EQ((e.piobLevels >> 22) & 1, 0u);  // trigger low during the pulse
            pulsed = true;
        }
    }
    EXPECT_TRUE(pulsed);
    EXPECT_EQ(soc_pinLevel('B', 22), 1);
    EXPECT_EQ(soc_pinLevel('B', 25), 0);
}

TEST_F(Zrko, PinStatesAreZeroOrOne)
{
    struct {
        unsigned code;
        int pin;
    } pins[] = {{ZRKO_IOC_RECV_STATUS, 11},
                {ZRKO_IOC_READ_REF_LD, 11},
                {ZRKO_IOC_READ_PHSTATUS, 31},
                {ZRKO_IOC_READ_REF_LD_FILT, 13}};
    for (int level : {1, 0}) {
        // All inputs start low and just one is raised, so a 1 can only come from the request's own
        // pin.
        for (int pin : {11, 13, 31})
            soc_setInput('B', pin, 0);
        for (const auto& p : pins) {
            soc_setInput('B', p.pin, level);
            // A pattern that is neither 0 nor 1 shows that the whole int is written. A bare masked
            // bit, such as 2048 for PB11, would fail too.
            int value = 0x55555555;
            EXPECT_EQ(rt_dev_ioctl(fd, int(p.code), &value), 0);
            EXPECT_EQ(value, level) << std::hex << p.code;
            soc_setInput('B', p.pin, 0);
        }
    }
    // One input does not show in another's request.
    soc_setInput('B', 11, 1);
    int value = -1;
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_READ_PHSTATUS, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_READ_REF_LD_FILT, &value), 0);
    EXPECT_EQ(value, 0);
}

namespace {
// Builds a capture buffer the way the client does.
struct CaptureBuffer {
    alignas(4) uint8_t bytes[2048] = {};
    size_t used = 0;

    // Writes the header and any data, moves on by the padded step and puts an end mark there,
    // which the next add() overwrites. The buffer can therefore be replayed after any call. Length
    // 3 moves used by 12 + 4 = 16.
    void add(uint32_t address, int len, uint32_t mode, const uint8_t* data = nullptr)
    {
        ZrkoCaptureRecord r = {address, len, mode};
        memcpy(bytes + used, &r, sizeof r);
        if (len > 0 && data)
            memcpy(bytes + used + sizeof r, data, size_t(len));
        used += size_t(ZRKO_CAPTURE_STEP(len));
        uint32_t end = ZRKO_CAPTURE_END;
        memcpy(bytes + used, &end, 4);
    }
    // An end mark at the start makes a buffer without records valid.
    CaptureBuffer()
    {
        uint32_t end = ZRKO_CAPTURE_END;
        memcpy(bytes, &end, 4);
    }
};
}  // namespace

TEST_F(Zrko, ReplayMatchesDirectRequests)
{
    const uint8_t a[] = {0x01, 0x02, 0x03}, b[] = {0x44, 0x55};
    ASSERT_EQ(send(0x25, 3, 0, a), 0);
    ASSERT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_IOUPDATE, byValue(0)), 0);
    // Advances the clock by 1,000,000 ns, which matches the delay record of 1000 microseconds in
    // the replay.
    platform_clock_advance(1000 * 1000);
    ASSERT_EQ(send(0xA7, 2, 1, b), 0);
    std::string direct = bus_logText(BUS_LOG_TIMES);
    bus_logClear();

    CaptureBuffer c;
    c.add(0x25, 3, 0, a);
    c.add(ZRKO_CAPTURE_IOUPDATE, 0, 0);
    c.add(ZRKO_CAPTURE_DELAY, 0, 1000);
    c.add(0x125, 0, 0);  // a transfer record of length 0 sends nothing
    c.add(0x1FF, 0, 0);  // other pseudo addresses are ignored
    c.add(0xA7, 2, 1, b);
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_SENDCAPTURE, c.bytes), 0);
    EXPECT_EQ(bus_logText(BUS_LOG_TIMES), direct);
    // The last gap is 1001 microseconds: 1000 from the delay and 1 from the busy wait of the
    // update pulse. The replay must match these times as well as the bytes.
    EXPECT_EQ(direct, "+0 F 25 m0 > 03 02 01\n+0 IOUPD\n+1001 F a7 m1 > 55 44\n");
}

TEST_F(Zrko, ReplayStopsAtABadRecord)
{
    CaptureBuffer empty;
    int64_t t0 = platform_clock_ns();
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_SENDCAPTURE, empty.bytes), 0);
    CaptureBuffer zeroDelay;
    zeroDelay.add(ZRKO_CAPTURE_DELAY, 0, 0);
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_SENDCAPTURE, zeroDelay.bytes), 0);
    // Neither the empty buffer nor a delay of 0 may move the clock.
    EXPECT_EQ(platform_clock_ns(), t0);
    EXPECT_TRUE(tdrWrites().empty());

    const uint8_t a[] = {0x11};
    // A negative length and one just past the send limit of 520.
    for (int bad : {-4, 521}) {
        kernel_logClear();
        bus_logClear();
        CaptureBuffer c;
        c.add(0x25, 1, 0, a);
        // Adds a valid record of length 0 first so that used moves by exactly 12. The bad length
        // is then written over that header; passing it to add() would compute the next position
        // from it.
        c.add(0x26, 0, 0);
        ZrkoCaptureRecord r = {0x26, bad, 0};
        memcpy(c.bytes + c.used - 12, &r, sizeof r);  // overwrite the length
        c.add(0x27, 1, 0, a);                         // never reached
        EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_SENDCAPTURE, c.bytes), -14);
        EXPECT_EQ(kernel_log(), "<2>ZRKO_IOC_SENDCAPTURE record length " + std::to_string(bad) + " invalid\n");
        // The replay sends as it goes: the good record before the bad one has already gone out,
        // and nothing after it is sent.
        EXPECT_EQ(bus_logText(), "F 25 m0 > 11\n");
    }
    kernel_logClear();
    EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_SENDCAPTURE, nullptr), -14);
    EXPECT_EQ(kernel_log(), "<2>ZRKO_IOC_SENDCAPTURE access_ok() failed\n");
}

// Loads with a part of the kernel refusing.
class ZrkoLoad : public SimFixture {
protected:
    void SetUp() override
    {
        // Must be set before the base SetUp runs, which then leaves the loading to the test.
        loadDriver = false;
        SimFixture::SetUp();
    }
};

TEST_F(ZrkoLoad, Spi1RegionOrMappingRefusedFailsTheLoad)
{
    struct {
        bool region;
        int result;
        const char* message;
    } cases[] = {{true, -EBUSY, "<2>ZRKO: failed to allocate SPI1 IO memory\n"},
                 {false, -ENOMEM, "<2>ZRKO: failed to ioremap SPI1 IO memory\n"}};
    for (const auto& c : cases) {
        // Clears the refusal armed by the previous case, so that each load meets only its own.
        kernel_clearFailures();
        kernel_logClear();
        if (c.region)
            kernel_failRegion(SOC_SPI1);
        else
            kernel_failMapping(SOC_SPI1);
        EXPECT_EQ(kernel_loadModule(&zrko_module), c.result);
        EXPECT_EQ(kernel_log(), c.message);
        EXPECT_FALSE(kernel_moduleLoaded());
        EXPECT_EQ(rt_dev_open("zrko", 2), -ENODEV);
        EXPECT_EQ(zrspiOpen(), -1);
        // The sum is 0 when nothing is still held, so a load that fails partway must give back
        // whatever it had already taken.
        EXPECT_EQ(kernel_regionsHeld() + kernel_mappingsHeld() + kernel_classesHeld() + kernel_devicesHeld(), 0);
    }
    kernel_clearFailures();
}

TEST_F(ZrkoLoad, RegistrationRefused)
{
    kernel_failRegistration();
    // The load returns -1, while the kernel's own result, -12, appears only in the message.
    EXPECT_EQ(kernel_loadModule(&zrko_module), -1);
    EXPECT_EQ(kernel_log(), "<2>zr_timer: can't register ZR timer device, result = -12\n");
    EXPECT_EQ(kernel_classesHeld(), 0);
}

TEST_F(ZrkoLoad, Spi0SetUpFailureLeavesSpi0Refused)
{
    struct {
        bool region;
        const char* message;
    } cases[] = {{true, "<2>zrspi0_init(): failed to allocate SPI0 IO memory\n"},
                 {false, "<2>zrspi0_init(): failed to ioremap SPI0 IO memory\n"}};
    for (const auto& c : cases) {
        kernel_clearFailures();
        kernel_logClear();
        if (c.region)
            kernel_failRegion(SOC_SPI0);
        else
            kernel_failMapping(SOC_SPI0);
        // Unlike SPI1, a missing SPI0 does not stop the load. The device opens, and an SPI0
        // receive is refused with its own message.
        ASSERT_EQ(kernel_loadModule(&zrko_module), 0);  // the load goes on
        std::string log = kernel_log();
        EXPECT_TRUE(has(log, c.message)) << log;
        EXPECT_TRUE(has(log, "<2>ZRKO: successfully done!\n"));
        int fd = rt_dev_open("zrko", 2);
        ASSERT_GE(fd, 0);
        uint8_t buf[2];
        ZrkoTransfer t = {0, 2, 0, 0, buf};
        kernel_logClear();
        EXPECT_EQ(rt_dev_ioctl(fd, ZRKO_IOC_SPI0RECV_C, &t), -14);
        EXPECT_EQ(kernel_log(), "<2>ZRKO_IOC_SPI0RECV_C SPI0 not set up\n");
        rt_dev_close(fd);
        // Unloads so that the next case can load the module afresh with the other failure.
        kernel_unloadModule();
    }
    kernel_clearFailures();
}

TEST_F(Zrko, NotificationReachesOnlyARegisteredListener)
{
    int before = kernel_signalsSent();
    // With nobody registered no signal goes out. Registering with 1 lets one through, and removing
    // the listener with 0 stops them again.
    zrko_async(1);
    EXPECT_EQ(kernel_signalsSent(), before);
    EXPECT_EQ(zrko_fasync(fd, nullptr, 1), 0);
    zrko_async(2);
    EXPECT_EQ(kernel_signalsSent(), before + 1);
    EXPECT_EQ(zrko_fasync(fd, nullptr, 0), 0);
    zrko_async(2);
    EXPECT_EQ(kernel_signalsSent(), before + 1);
}

TEST_F(ZrkoLoad, RegisterAccessOutsideEveryMappingIsAnOops)
{
    // Not loaded: SPI1 is not mapped.
    zrspi1_setCsr(0x00462809);
    auto oopses = kernel_takeOopses();
    // One oops for each of the four chip select registers. With SPI1 unmapped the base is 0, so
    // the first address is the bare register offset 0x30.
    ASSERT_EQ(oopses.size(), 4u);
    EXPECT_EQ(oopses[0], "register write at 0x00000030 outside every mapped region");
    // The fixed system controller is always there, but not every address in it.
    __raw_writel(1, zr_sys_p2v(ZRKO_PIOB_PHYS + 0x1FC));
    oopses = kernel_takeOopses();
    ASSERT_EQ(oopses.size(), 1u);
    EXPECT_EQ(oopses[0], "register write at physical 0xfffff7fc: no register there");
}
