// Timer- and DMA-paced output of the driver, through the SPI client and its
// requests, on the SoC model stepped by the test: the claim and what it
// sets up, timer pacing with its clock and RC by rate, DMA pacing with its
// chip-select registers, entries and cyclic buffers, stop, refusals, the
// facility's memory across close and unload, and lines another driver
// holds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hw/spi/zrspi.h"
#include "kmod/zrko.h"
#include "tests/hw_analyser/bus_lines.h"
#include "tests/sim/sim_fixture.h"

namespace {

using Lines = std::vector<std::string>;

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

uint32_t reg(uint32_t base, uint32_t offset)
{
    return soc_peek(base + offset);
}

class TimedOutput : public SimFixture {
protected:
    const std::vector<uint16_t> values = {1, 2, 3, 4};

    void SetUp() override
    {
        SimFixture::SetUp();
        ASSERT_EQ(zrspiOpen(), 0);
        kernel_logClear();
        bus_logClear();
    }

    // Claimed, 32 bytes (4 entries) holding 1..4.
    void prepare()
    {
        ASSERT_EQ(zrspi_spiTimerInit(), 0);
        ASSERT_EQ(zrspi_spiTimerAllocmem(32), 0);
        ASSERT_EQ(zrspi_spiTimerWritemem(4, 0, values.data(), 0), 0);
    }

    // A start request as the client's, with a dummy address of our own.
    int start(uint32_t address, int mode, int count, int rate, int dummy)
    {
        ZrkoTimerRequest request = {int32_t(address), 0, mode, 0, 0, 0, count, rate, dummy};
        return rt_dev_ioctl(zrkono, ZRKO_IOC_TIMER_START, &request);
    }

    Lines frames()
    {
        Lines out = busLines_split(bus_logText());
        bus_logClear();
        return out;
    }
};

TEST_F(TimedOutput, TheClaimSetsUpTimerChannel1)
{
    ASSERT_EQ(zrspi_spiTimerInit(), 0);
    const std::string log = kernel_log();
    for (const char* line : {"<2>spi1_timer1_config_init(): setting TC1 and TC2 bit in PMC_PCER\n",
                             "<2>spi1_timer1_config_init(): request_irq() for timer\n",
                             "<2>spi1_timer1_config_init(): request_irq() for DMA\n"})
        EXPECT_TRUE(has(log, line)) << line << log;
    EXPECT_EQ(reg(SOC_PMC, PMC_PCSR) & 0xC0000u, 0xC0000u);
    EXPECT_EQ(reg(SOC_TC0, TC1_CMR), 0x6C003u);
    EXPECT_EQ(reg(SOC_TC0, TC1_RA), 1u);
    EXPECT_EQ(reg(SOC_TC0, TC_BMR) & 0x30u, 0x30u);
    EXPECT_TRUE(kernel_irqClaimed(18));
    EXPECT_TRUE(kernel_irqClaimed(13));
    // A second claim changes nothing.
    kernel_logClear();
    EXPECT_EQ(zrspi_spiTimerInit(), 0);
    EXPECT_EQ(kernel_log(), "");
    EXPECT_EQ(kernel_irqsHeld(), 2);
}

TEST_F(TimedOutput, TimerPacingPlaysOneValuePerCompareAndStopGivesSpi1Back)
{
    prepare();
    kernel_logClear();
    EXPECT_EQ(zrspi_spiTimerStart(0x25, 0, 0, 0, 4, 1000), 0);
    const std::string log = kernel_log();
    EXPECT_TRUE(has(log, "<2>spi1_timer1_start(): Interrupt mode\n")) << log;
    EXPECT_TRUE(has(log, "<2>spi1_timer1_start(): mckdiv 0, tc1rc 500\n")) << log;
    EXPECT_EQ(soc_step(6000), 6);
    EXPECT_EQ(frames(), (Lines{"F 25 m0 > 00 01", "F 25 m0 > 00 02", "F 25 m0 > 00 03", "F 25 m0 > 00 04",
                               "F 25 m0 > 00 01", "F 25 m0 > 00 02"}));
    // A value written while it runs plays from its next turn on.
    const uint16_t nine = 9;
    ASSERT_EQ(zrspi_spiTimerWritemem(1, 2, &nine, 0), 0);
    EXPECT_EQ(soc_step(2000), 2);
    EXPECT_EQ(frames(), (Lines{"F 25 m0 > 00 09", "F 25 m0 > 00 04"}));

    soc_traceClear();
    EXPECT_EQ(zrspi_spiTimerStop(), 0);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(reg(SOC_SPI1, SPI_CSR0 + 4 * i), 0x00462809u) << i;
    for (int pin : {23, 24, 26, 27})
        EXPECT_EQ(soc_pinLevel('B', pin), 0) << pin;
    int dummies = 0;
    for (const SocTraceEntry& e : soc_trace())
        dummies += e.write && e.phys == SOC_SPI1 + SPI_TDR;
    EXPECT_EQ(dummies, 1);
    EXPECT_EQ(soc_step(100'000), 0);
    frames();
    // SPI1 is the client's again.
    const uint8_t byte = 0x5A;
    EXPECT_EQ(zrspiSend(0x33, 1, 0, &byte), 0);
    EXPECT_EQ(frames(), (Lines{"F 33 m0 > 5a"}));
}

// The clock selection and RC by rate; rates whose RC would be 0 or beyond
// 16 bits are refused and nothing runs.
TEST_F(TimedOutput, TheRateChoosesTheClockAndRC)
{
    prepare();
    struct Case {
        int rate;
        const char* line;
        uint64_t cyclesPerValue;  // 0: refused
    };
    const Case cases[] = {
        {1000, "<2>spi1_timer1_start(): mckdiv 0, tc1rc 500\n", 1000},
        {0x20001, "<2>spi1_timer1_start(): mckdiv 1, tc1rc 16384\n", 0x20000},
        {0x80001, "<2>spi1_timer1_start(): mckdiv 2, tc1rc 16384\n", 0x80000},
        {0x300000, "<2>spi1_timer1_start(): mckdiv 3, tc1rc 24576\n", 0x300000},
        {0x800000, "<2>spi1_timer1_start() error: rate 8388608 out of range\n", 0},
        {0x810000, "<2>spi1_timer1_start() error: rate 8454144 out of range\n", 0},
        {1, "<2>spi1_timer1_start() error: rate 1 out of range\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        kernel_logClear();
        zrspi_spiTimerStart(0x25, 0, 0, 0, 4, c.rate);
        EXPECT_TRUE(has(kernel_log(), c.line)) << kernel_log();
        frames();
        if (c.cyclesPerValue) {
            EXPECT_EQ(soc_step(3 * c.cyclesPerValue), 3);
            EXPECT_EQ(frames().size(), 3u);
            zrspi_spiTimerStop();
        } else {
            EXPECT_FALSE(has(kernel_log(), "zrspi1_start_send_fast16_interrupt")) << "CSRs rewritten";
            EXPECT_EQ(soc_step(10'000'000), 0);
            const uint8_t byte = 0x11;
            EXPECT_EQ(zrspiSend(0x33, 1, 0, &byte), 0) << "the refused start left SPI1 taken";
        }
        frames();
    }
}

TEST_F(TimedOutput, DmaPacingPlaysTheTableWithADummyFrameAfterEachValue)
{
    prepare();
    kernel_logClear();
    ASSERT_EQ(start(0x41, 0, 4, 0, 78), 0);
    const std::string log = kernel_log();
    EXPECT_TRUE(has(log, "<2>spi1_timer1_start(): DMA mode\n")) << log;
    EXPECT_TRUE(has(log, "<2>zrspi1_start_send_fast16_dma(): target address 65, dummy address 78\n")) << log;
    EXPECT_EQ(reg(SOC_SPI1, SPI_CSR0), 0x462889u);
    EXPECT_EQ(reg(SOC_SPI1, SPI_CSR0 + 12), 0x460288u);
    EXPECT_EQ(reg(SOC_SPI1, SPI_TCR), 8u);
    EXPECT_EQ(reg(SOC_SPI1, SPI_TNCR), 8u);
    // The entries as the DMA reads them after the clean.
    uint32_t words[2] = {};
    ASSERT_TRUE(kernel_dmaRead(reg(SOC_SPI1, SPI_TPR), words, sizeof words));
    EXPECT_EQ(words[0], 0x01010001u);
    EXPECT_EQ(words[1], 0x010E0000u);
    EXPECT_EQ(kernel_cacheCleans(), 1);
    // A value written now is not cleaned: the DMA keeps playing the old one.
    const uint16_t nine = 9;
    ASSERT_EQ(zrspi_spiTimerWritemem(1, 0, &nine, 0), 0);

    EXPECT_EQ(soc_pdcStep(16), 16);
    Lines expected;
    for (int cycle = 0; cycle < 2; cycle++)
        for (const char* value : {"01", "02", "03", "04"})
            expected.insert(expected.end(), {std::string("F 41 m0 > 00 ") + value, "F 4e m1 > 00 00"});
    EXPECT_EQ(frames(), expected);
    // The handler queued the table again each time.
    EXPECT_EQ(reg(SOC_SPI1, SPI_TNCR), 8u);
    zrspi_spiTimerStop();
    EXPECT_EQ(soc_pdcStep(4), 0);
    frames();

    // A new start with other slaves: built from the 16-bit values, so the
    // old slave fields do not stay; it cleans the new value too.
    ASSERT_EQ(start(0x37, 1, 4, 0, 0x33), 0);
    EXPECT_EQ(reg(SOC_SPI1, SPI_CSR0 + 4), 0x462888u);  // mode 1: clock idles low
    ASSERT_TRUE(kernel_dmaRead(reg(SOC_SPI1, SPI_TPR), words, sizeof words));
    EXPECT_EQ(words[0], 0x01070009u);
    EXPECT_EQ(words[1], 0x01030000u);
    zrspi_spiTimerStop();
}

TEST_F(TimedOutput, TargetAndDummyOnOneChipSelectRegisterAreRefused)
{
    prepare();
    kernel_logClear();
    ASSERT_EQ(start(0x41, 0, 4, 0, 0x42), 0);
    EXPECT_FALSE(has(kernel_log(), "target address")) << kernel_log();
    EXPECT_EQ(soc_pdcStep(4), 0);
    EXPECT_EQ(frames(), Lines{});
    const uint8_t byte = 0x22;
    EXPECT_EQ(zrspiSend(0x33, 1, 0, &byte), 0);
    EXPECT_EQ(frames(), (Lines{"F 33 m0 > 22"}));
}

// Nothing reads past the table or frees it under a running output; other
// SPI1 transfers wait until it stops.
TEST_F(TimedOutput, WhatWouldReadPastOrPullAwayTheTableIsRefused)
{
    // Without memory, and with counts outside the table.
    ASSERT_EQ(zrspi_spiTimerInit(), 0);
    struct Case {
        int alloc, count;
        const char* line;
    };
    for (const Case& c : {Case{0, 4, "count 4 outside 1..0 entries"}, Case{32, 5, "count 5 outside 1..4 entries"},
                          Case{32, 0, "count 0 outside 1..4 entries"}, Case{36, -1, "count -1 outside 1..4 entries"}}) {
        SCOPED_TRACE(c.line);
        if (c.alloc)
            zrspi_spiTimerAllocmem(c.alloc);
        kernel_logClear();
        zrspi_spiTimerStart(0x25, 0, 0, 0, c.count, 1000);
        EXPECT_TRUE(has(kernel_log(), std::string("<2>spi1_timer1_start() error: ") + c.line + "\n")) << kernel_log();
        EXPECT_EQ(soc_step(100'000), 0);
    }
    // A second allocation while idle replaces the first.
    EXPECT_EQ(kernel_memoryBlocksHeld(), 1);
    ASSERT_EQ(zrspi_spiTimerAllocmem(32), 0);
    EXPECT_EQ(kernel_memoryBlocksHeld(), 1);
    ASSERT_EQ(zrspi_spiTimerWritemem(4, 0, values.data(), 0), 0);
    // Writes at or past the end, or before the start, write nothing.
    const uint16_t junk[2] = {0x77, 0x78};
    zrspi_spiTimerWritemem(1, 4, junk, 0);
    zrspi_spiTimerWritemem(2, -1, junk, 0);
    zrspi_spiTimerWritemem(2, 3, junk, 0);  // only entry 3
    frames();

    zrspi_spiTimerStart(0x25, 0, 0, 0, 4, 1000);
    kernel_logClear();
    EXPECT_EQ(zrspi_spiTimerFreemem(), 0);
    EXPECT_EQ(zrspi_spiTimerAllocmem(64), 0);
    EXPECT_EQ(kernel_log(), "<2>spi1_timer1_freemem() error: timed output running\n"
                            "<2>spi1_timer1_allocmem() error: timed output running\n");
    EXPECT_EQ(kernel_memoryBlocksHeld(), 1);
    // A transfer gets -16 from the driver, and no frame.
    kernel_logClear();
    const uint8_t byte = 0x5A;
    EXPECT_EQ(zrspiSend(0x33, 1, 0, &byte), -1);
    uint8_t in = 0;
    EXPECT_EQ(zrspiRecv(0x33, 0, 1, 0, &in), -1);
    EXPECT_TRUE(has(kernel_log(), "<2>ZRKO: SPI1 busy with timed output\n")) << kernel_log();
    ZrkoTransfer t = {0x33, 1, 0, 0, const_cast<uint8_t*>(&byte)};
    EXPECT_EQ(rt_dev_ioctl(zrkono, ZRKO_IOC_SPI1SEND_C, &t), -EBUSY);
    EXPECT_EQ(soc_step(4000), 4);
    EXPECT_EQ(frames(), (Lines{"F 25 m0 > 00 01", "F 25 m0 > 00 02", "F 25 m0 > 00 03", "F 25 m0 > 00 77"}));
    zrspi_spiTimerStop();
    EXPECT_EQ(zrspiSend(0x33, 1, 0, &byte), 0);
}

TEST_F(TimedOutput, CloseReleasesTheClaimAndUnloadTheMemory)
{
    prepare();
    zrspi_spiTimerStart(0x25, 0, 0, 0, 4, 1000);
    kernel_logClear();
    zrspiClose();
    EXPECT_TRUE(has(kernel_log(), "<2>Module timer exit\n")) << kernel_log();
    EXPECT_EQ(kernel_irqsHeld(), 0);
    EXPECT_EQ(soc_step(100'000), 0);
    EXPECT_EQ(kernel_memoryBlocksHeld(), 1);
    sim_instrument_powerDown();
    EXPECT_EQ(kernel_memoryBlocksHeld(), 0);
}

// A line or region another driver holds leaves the facility unclaimed,
// with nothing of it held.
TEST_F(TimedOutput, WhatAnotherDriverHoldsLeavesTheFacilityUnclaimed)
{
    struct Case {
        void (*arrange)();
        const char* line;
    };
    const Case cases[] = {
        {[] { kernel_failIrq(18); }, "<2>spi1_timer1_config_init(): irq 1 already claimed\n"},
        {[] { kernel_failIrq(13); }, "<2>spi1_timer1_config_init(): request_irq() failed, IRQ already claimed\n"},
        {[] { kernel_failRegion(SOC_TC0); }, "<2>spi1_timer1_config_init(): failed to allocate TC IO memory\n"},
        {[] { kernel_failMapping(SOC_TC0); }, "<2>spi1_timer1_config_init(): failed to ioremap TC IO memory\n"},
    };
    const int regions = kernel_regionsHeld(), mappings = kernel_mappingsHeld();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        kernel_clearFailures();
        c.arrange();
        kernel_logClear();
        EXPECT_EQ(zrspi_spiTimerInit(), 0);  // the request answers 0 all the same
        EXPECT_TRUE(has(kernel_log(), c.line)) << kernel_log();
        EXPECT_EQ(kernel_irqsHeld(), 0);
        EXPECT_EQ(kernel_regionsHeld(), regions);
        EXPECT_EQ(kernel_mappingsHeld(), mappings);
        kernel_logClear();
        zrspi_spiTimerStart(0x25, 0, 0, 0, 4, 1000);
        EXPECT_EQ(kernel_log(), "<2>spi1_timer1_start() error: SPI1 timer system not initialised\n");
    }
    kernel_clearFailures();
}

}  // namespace
