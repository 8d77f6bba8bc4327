// The configuration-flash model on its own (frames driven directly) and as
// the digitiser board's flashes (their files under the root's sim/).
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "sim/adfpga_board.h"
#include "sim/flash_model.h"
#include "tests/sim/sim_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;

// One frame: the written bytes, then n reads (on the receive slave unless
// onTransmit); the bytes read.
Bytes frame(SimFlash* f, const Bytes& out, size_t reads = 0, bool onTransmit = false)
{
    simFlash_frameBegin(f);
    for (uint8_t b : out)
        simFlash_byte(f, b, false, false);
    Bytes in;
    for (size_t i = 0; i < reads; i++)
        in.push_back(simFlash_byte(f, 0, true, onTransmit));
    simFlash_frameEnd(f);
    return in;
}

struct FlashModel : ::testing::Test {
    SimFlash* w25q = simFlash_create(SimFlashFamily::W25Q, nullptr);
    SimFlash* s25fl = simFlash_create(SimFlashFamily::S25FL, nullptr);
    void SetUp() override { platform_clock_setFake(true, 1'000'000'000); }
    void TearDown() override
    {
        EXPECT_EQ(simFlash_takeAnomalies(w25q), Texts{});
        EXPECT_EQ(simFlash_takeAnomalies(s25fl), Texts{});
        simFlash_destroy(w25q);
        simFlash_destroy(s25fl);
        platform_clock_setFake(false);
    }
    // Waits out a busy chip on the fake clock.
    void settle(SimFlash* f)
    {
        while (frame(f, {0x05}, 1)[0] & 1)
            platform_clock_advance(1'000'000);
    }
};

TEST_F(FlashModel, AProgramAndsIntoTheContentsAndWrapsInItsPage)
{
    frame(w25q, {0x06});
    frame(w25q, {0x02, 0x00, 0x01, 0x00, 0xF0});
    settle(w25q);
    frame(w25q, {0x06});
    frame(w25q, {0x02, 0x00, 0x01, 0x00, 0x0F});
    settle(w25q);
    EXPECT_EQ(frame(w25q, {0x03, 0x00, 0x01, 0x00}, 2), (Bytes{0x00, 0xFF}));
    // Past the page's end the data goes on at its start.
    frame(w25q, {0x06});
    frame(w25q, {0x02, 0x00, 0x02, 0xFF, 0x11, 0x22});
    settle(w25q);
    EXPECT_EQ(simFlash_read(w25q, 0x2FF, 1), Bytes{0x11});
    EXPECT_EQ(simFlash_read(w25q, 0x200, 2), (Bytes{0x22, 0xFF}));
    // The S25FL's pages are 512 bytes with its default identification.
    frame(s25fl, {0x06});
    frame(s25fl, {0x12, 0x00, 0x00, 0x00, 0xFF, 0x33, 0x44});
    settle(s25fl);
    EXPECT_EQ(simFlash_read(s25fl, 0xFF, 2), (Bytes{0x33, 0x44}));
    // An erase writes 0xFF over its whole sector.
    frame(w25q, {0x06});
    frame(w25q, {0x20, 0x00, 0x02, 0x10});
    settle(w25q);
    EXPECT_TRUE(simFlash_blank(w25q, 0, 0x1000));
}

TEST_F(FlashModel, WritesNeedTheLatchWhichEndsWithThem)
{
    frame(w25q, {0x02, 0x00, 0x00, 0x00, 0x00});
    frame(w25q, {0xC7});
    Texts anomalies = simFlash_takeAnomalies(w25q);
    EXPECT_EQ(anomalies, (Texts{"W25Q flash: command 0x02 without the write-enable latch",
                                "W25Q flash: command 0xC7 without the write-enable latch"}));
    EXPECT_TRUE(simFlash_blank(w25q, 0, 1));
    EXPECT_EQ(frame(w25q, {0x06}), Bytes{});
    EXPECT_EQ(frame(w25q, {0x05}, 1), Bytes{0x02});  // the latch
    frame(w25q, {0x02, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(frame(w25q, {0x05}, 1), Bytes{0x03});  // busy, latch
    settle(w25q);
    EXPECT_EQ(frame(w25q, {0x05}, 1), Bytes{0x00});
    // The L family's register write takes its own latch; 0x50 is the S
    // family's unknown command.
    simFlash_setId(s25fl, {0x01, 0x60, 0x19, 0, 0, 0, 0, 0});
    frame(s25fl, {0x50});
    frame(s25fl, {0x01, 0x00, 0x02});
    settle(s25fl);
    EXPECT_EQ(frame(s25fl, {0x35}, 1), Bytes{0x02});
    simFlash_setId(s25fl, {0x01, 0x02, 0x20, 0x4D, 0x00, 0x80, 0, 0});
    frame(s25fl, {0x50});
    EXPECT_EQ(simFlash_takeAnomalies(s25fl), Texts{"S25FL flash: unknown command 0x50"});
}

// While busy only status reads; on the fake clock each moves time by 2 us.
TEST_F(FlashModel, BusyTakesStatusReadsAlone)
{
    SimFlashTimes times;
    times.pageNs = 10'000;
    simFlash_setTimes(w25q, times);
    frame(w25q, {0x06});
    frame(w25q, {0x02, 0x00, 0x00, 0x00, 0x12});
    frame(w25q, {0x03, 0x00, 0x00, 0x00}, 1);
    EXPECT_EQ(simFlash_takeAnomalies(w25q), Texts{"W25Q flash: command 0x03 while busy"});
    const int64_t start = platform_clock_ns();
    int reads = 0;
    while (frame(w25q, {0x05}, 1)[0] & 1)
        reads++;
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(platform_clock_ns() - start, 5 * 2'000);
}

TEST_F(FlashModel, WhatTheFirmwareMustNotDoIsAnAnomaly)
{
    frame(w25q, {0x05}, 1, true);
    frame(w25q, {0x9F}, 2);
    frame(s25fl, {0x13, 0x04, 0x00, 0x00, 0x00}, 1);  // beyond 32 MiB: wraps
    frame(s25fl, {0x06}, 1);
    EXPECT_EQ(simFlash_takeAnomalies(w25q),
              (Texts{"W25Q flash: read on the transmit slave", "W25Q flash: read after command 0x9F",
                     "W25Q flash: unknown command 0x9F"}));
    EXPECT_EQ(simFlash_takeAnomalies(s25fl), (Texts{"S25FL flash: address 0x4000000 beyond the capacity 0x2000000",
                                                    "S25FL flash: read after command 0x06"}));
}

TEST_F(FlashModel, IdentificationBytes)
{
    EXPECT_EQ(frame(w25q, {0x90, 0x00, 0x00, 0x00}, 2), (Bytes{0xEF, 0x17}));
    EXPECT_EQ(frame(s25fl, {0x9F}, 8), (Bytes{0x01, 0x02, 0x20, 0x4D, 0x00, 0x80, 0x00, 0x00}));
    simFlash_setId(w25q, {0xEF, 0x18});
    EXPECT_EQ(frame(w25q, {0x90, 0x00, 0x00, 0x00}, 2), (Bytes{0xEF, 0x18}));
}

// The file holds every byte complemented: a fresh flash is an empty file,
// a chip erase truncates it, and the contents outlive a power-up.
struct BoardFlashes : SimFixture {
    void SetUp() override
    {
        instrument.boards = true;
        SimFixture::SetUp();
    }
};

TEST_F(BoardFlashes, TheFilesKeepTheContentsAcrossAPowerUp)
{
    SimAdfpga* board = simAdfpga_attached();
    ASSERT_NE(board, nullptr);
    SimFlash* b = simAdfpga_flash(board, 1);
    struct stat st;
    ASSERT_EQ(stat(root.at("/sim/adfpga_flash_b").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    simFlash_program(b, 0x100, {0x5A, 0x00});
    std::ifstream in(root.at("/sim/adfpga_flash_b"), std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(stored, std::string(0x100, '\0') + "\xA5\xFF");

    ASSERT_EQ(sim_instrument_powerUp(instrument), 0);
    board = simAdfpga_attached();
    EXPECT_EQ(simFlash_read(simAdfpga_flash(board, 1), 0xFF, 4), (Bytes{0xFF, 0x5A, 0x00, 0xFF}));
    // Flash A holds the fresh root's images.
    EXPECT_FALSE(simFlash_blank(simAdfpga_flash(board, 0), 0, 16));
    EXPECT_FALSE(simFlash_blank(simAdfpga_flash(board, 0), 0x1300000, 16));
    simFlash_eraseAll(simAdfpga_flash(board, 0));
    ASSERT_EQ(stat(root.at("/sim/adfpga_flash_a").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(simAdfpga_takeAnomalies(board), Texts{});
}

}  // namespace
