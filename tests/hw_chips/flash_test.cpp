// The configuration-flash drivers (W25Q, S25FL) against the flash model on
// the bus: the frames of each access, the busy polls and their time-outs on
// the fake clock, the file write with read-back and rewrites, the compare,
// the read to a file, identification and quad enable. Every time-out and
// failed check reaches the global error handler, which the test records.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "chip_bus.h"
#include "device/device_error.h"
#include "hw/chips/s25fl.h"
#include "hw/chips/w25q.h"
#include "platform/clock.h"
#include "sim/flash_model.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint8_t kTx = 0xFC;
constexpr uint8_t kRx = 0xFD;

std::vector<std::string> handled;
int recordError(int code, const char* text)
{
    handled.push_back(std::to_string(code) + ": " + text);
    return code;
}

std::vector<uint8_t> bytesOf(size_t n, uint8_t seed)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; i++)
        bytes[i] = uint8_t(i * 31 + seed + i / 256);
    return bytes;
}

// The frames whose first written byte is command, as the log shows them.
Lines framesOf(const Lines& log, const char* command)
{
    Lines out;
    const std::string prefix = std::string("F fc m0 > ") + command;
    for (const std::string& line : log)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

// Bytes written in a log line (after "> ", before any "<").
size_t writtenBytes(const std::string& line)
{
    size_t from = line.find('>') + 1, to = line.find('<');
    std::string part = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
    return size_t(std::count(part.begin(), part.end(), ' ')) - (to == std::string::npos ? 0 : 1);
}

class FlashTest : public ChipBusTest {
protected:
    std::string dir;
    SimFlash* flash = nullptr;

    void SetUp() override
    {
        ChipBusTest::SetUp();
        handled.clear();
        globalErrorHandler_setHook(recordError);
        char tmpl[] = "/tmp/tolv-flash-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        globalErrorHandler_setHook(nullptr);
        std::string cmd = "rm -rf " + dir;
        EXPECT_EQ(system(cmd.c_str()), 0);
        ChipBusTest::TearDown();
    }
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path;
    }
    std::vector<uint8_t> contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
};

class W25qTest : public FlashTest {
protected:
    W25qChip rec{};
    void SetUp() override
    {
        FlashTest::SetUp();
        flash = chipbus::modelFlash(SimFlashFamily::W25Q, kTx, kRx);
        W25Q_init(&rec, kTx, kRx, 0);
    }
};

class S25flTest : public FlashTest {
protected:
    S25flChip rec{};
    void SetUp() override
    {
        FlashTest::SetUp();
        flash = chipbus::modelFlash(SimFlashFamily::S25FL, kTx, kRx);
    }
    int init()
    {
        int rc = S25FL_init(&rec, kTx, kRx);
        chipbus::clearLog();
        return rc;
    }
};

TEST_F(W25qTest, EveryAccessIsOneBracketInMode4)
{
    uint8_t m = 0, d = 0;
    EXPECT_EQ(W25Q_readId(&rec, &m, &d), 0);
    EXPECT_EQ(m, 0xEF);
    EXPECT_EQ(d, 0x17);
    EXPECT_EQ(W25Q_readStatusRegister(&rec), 0);
    uint8_t s1 = 0xAA, s2 = 0xAA, s3 = 0xAA;
    EXPECT_EQ(W25Q_readAllStatusRegisters(&rec, &s1, &s2, &s3), 0);
    EXPECT_EQ(s1 | s2 | s3, 0);
    uint8_t page[4];
    EXPECT_EQ(W25Q_readPage(&rec, 0x123456, page, 4), 0);
    EXPECT_EQ(chipbus::log(), (Lines{"F fc m0 > 90 00 00 00 < ef 17", "F fc m0 > 05 < 00", "F fc m0 > 05 < 00",
                                     "F fc m0 > 35 < 00", "F fc m0 > 15 < 00", "F fc m0 > 03 12 34 56 < ff ff ff ff"}));
}

TEST_F(W25qTest, APageOutsideOneTo256BytesSendsNothing)
{
    uint8_t data[257] = {};
    for (uint32_t n : {0u, 257u}) {
        std::string err = chipbus_stderr([&] { EXPECT_EQ(W25Q_writePage(&rec, 0, data, n), -200); });
        EXPECT_EQ(err, "W25Q_writePage() error: bytes: " + std::to_string(n) + " (W25Q_PAGE_BYTES: 256)\n");
    }
    EXPECT_EQ(chipbus_stderr([&] { EXPECT_EQ(W25Q_writeSector(&rec, 0, data, 4097), -200); }),
              "W25Q_writeSector() error: bytes: 4097 (W25Q_SECTOR_BYTES: 4096)\n");
    EXPECT_EQ(chipbus::log(), Lines{});
}

// 5000 bytes: a sector of 4096 and one of 904, in pages of 256 (the last
// 136), each sector read back; then compared and read into a file.
TEST_F(W25qTest, AFileGoesInSectorsOfPagesAndComesBack)
{
    const std::vector<uint8_t> image = bytesOf(5000, 7);
    const std::string path = file("image.bin", image);
    ASSERT_EQ(W25Q_writeBinary(&rec, path.c_str(), 0x10000), 0);
    Lines log = chipbus::log();
    Lines programs = framesOf(log, "02");
    ASSERT_EQ(programs.size(), 20u);
    EXPECT_EQ(programs[0].substr(0, 22), "F fc m0 > 02 01 00 00 ");
    EXPECT_EQ(programs[16].substr(0, 22), "F fc m0 > 02 01 10 00 ");
    for (size_t i = 0; i < programs.size(); i++)
        EXPECT_EQ(writtenBytes(programs[i]), i == 19 ? 4u + 136 : 4u + 256) << i;
    EXPECT_EQ(framesOf(log, "06").size(), 20u);     // a write enable per page
    EXPECT_EQ(framesOf(log, "03").size(), 16u + 4);  // read back page by page
    EXPECT_EQ(simFlash_read(flash, 0x10000, 5000), image);

    EXPECT_EQ(W25Q_compareBinary(&rec, path.c_str(), 0x10000), 0);
    const std::string copy = dir + "/copy.bin";
    EXPECT_EQ(W25Q_readBinary(&rec, copy.c_str(), 0x10000, 5000), 0);
    EXPECT_EQ(contents(copy), image);
    EXPECT_EQ(handled, Lines{});

    // A difference: the handler text and the piece's address.
    simFlash_program(flash, 0x11000 + 5, {0x00});
    std::string err = chipbus_stderr([&] { EXPECT_EQ(W25Q_compareBinary(&rec, path.c_str(), 0x10000), -200); });
    EXPECT_EQ(err, "W25Q_compareBinary(): invalid data at sector 0x11000\n");
    EXPECT_EQ(handled, Lines{"-200: W25Q_compareBinary(): data integrity check failed"});
    EXPECT_EQ(W25Q_writeBinary(&rec, (dir + "/missing").c_str(), 0), -200);
    EXPECT_EQ(W25Q_readBinary(&rec, (dir + "/no/such/dir").c_str(), 0, 4), -200);
}

// A sector read back wrong is erased and written again, at most three
// times; the fourth mismatch is one handler call and -200.
TEST_F(W25qTest, BadReadBacksAreRewrittenThreeTimes)
{
    const std::string path = file("image.bin", bytesOf(100, 3));
    struct Case {
        int badReads;
        int result;
        int rewrites;
        Lines handled;
    };
    const Case cases[] = {
        {2, 0, 2, {}},
        {4, -200, 3, {"-200: W25Q_writeBinary(): data integrity check failed W25Q_WRITE_ATTEMPTS times"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.badReads);
        simFlash_eraseAll(flash);
        handled.clear();
        simFlash_corruptReads(flash, 0x2000 + 50, c.badReads);
        int rc = 0;
        std::string err = chipbus_stderr([&] { rc = W25Q_writeBinary(&rec, path.c_str(), 0x2000); });
        EXPECT_EQ(rc, c.result);
        std::string rewrite = "W25Q_writeBinary(): data integrity check failed, sector at 0x2000\n"
                              "W25Q_writeBinary(): will erase and write sector again\n";
        std::string expected;
        for (int i = 0; i < c.rewrites; i++)
            expected += rewrite;
        EXPECT_EQ(err, expected);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(framesOf(chipbus::log(), "20 00 20 00").size(), size_t(c.rewrites));  // the sector erases
        chipbus::clearLog();
    }
}

// Blocks from the one holding the start until start + length is covered.
TEST_F(W25qTest, ARangeEraseCoversItsTail)
{
    EXPECT_EQ(W25Q_eraseRange(&rec, 0x18000, 0x10000), 0);
    EXPECT_EQ(framesOf(chipbus::log(), "d8"), (Lines{"F fc m0 > d8 01 00 00", "F fc m0 > d8 02 00 00"}));
    chipbus::clearLog();
    EXPECT_EQ(W25Q_eraseRange(&rec, 0x20000, 0x20000), 0);
    EXPECT_EQ(framesOf(chipbus::log(), "d8"), (Lines{"F fc m0 > d8 02 00 00", "F fc m0 > d8 03 00 00"}));
}

// The erases poll at their interval until done or their limit; each
// time-out is one handler call and one standard-error line, the chip left
// busy.
TEST_F(W25qTest, EraseTimeOuts)
{
    struct Case {
        const char* name;
        int (*op)(W25qChip*);
        int64_t SimFlashTimes::*time;
        uint32_t type;
        int64_t limitNs;
        const char* handlerText;
        const char* errorLine;
    };
    const Case cases[] = {
        {"chip erase, 40 s", [](W25qChip* r) { return W25Q_eraseChip(r); }, &SimFlashTimes::chipNs, 0,
         40'000'000'000, "W25Q_eraseChip(): chip erase timed out", "W25Q_eraseChip() error: chip erase timed out\n"},
        {"chip erase of type 1, 200 s", [](W25qChip* r) { return W25Q_eraseChip(r); }, &SimFlashTimes::chipNs, 1,
         200'000'000'000, "W25Q_eraseChip(): chip erase timed out", "W25Q_eraseChip() error: chip erase timed out\n"},
        {"sector erase, 40 s", [](W25qChip* r) { return W25Q_eraseSector(r, 0x1000); }, &SimFlashTimes::sector4kNs,
         0, 40'000'000'000, "W25Q_eraseSector(): sector erase timed out",
         "W25Q_eraseSector() error: sector erase timed out\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.type = c.type;
        SimFlashTimes times;
        times.*c.time = c.limitNs + c.limitNs / 10;
        simFlash_setTimes(flash, times);
        handled.clear();
        const int64_t start = platform_clock_ns();
        int rc = 0;
        EXPECT_EQ(chipbus_stderr([&] { rc = c.op(&rec); }), c.errorLine);
        EXPECT_EQ(rc, -200);
        EXPECT_GT(platform_clock_ns() - start, c.limitNs);
        EXPECT_EQ(handled, Lines{std::string("-200: ") + c.handlerText});
        EXPECT_EQ(simFlash_status(flash), 0x03);  // still busy
        platform_clock_advance(c.limitNs);
        chipbus::clearLog();
    }
    // Within the limits (the model's defaults) every erase is done.
    simFlash_setTimes(flash, SimFlashTimes{});
    handled.clear();
    EXPECT_EQ(W25Q_eraseChip(&rec), 0);
    EXPECT_EQ(W25Q_eraseSector(&rec, 0), 0);
    EXPECT_EQ(W25Q_eraseBlock64k(&rec, 0), 0);
    EXPECT_EQ(handled, Lines{});
}

// A failed receive is no data: reads, compares and the read to a file say
// so instead of passing unread bytes.
TEST_F(W25qTest, FailedReadsAreFailures)
{
    const std::string path = file("image.bin", bytesOf(16, 1));
    chipbus::failTransfers(true);
    uint8_t buf[16];
    uint8_t m = 0, d = 0;
    EXPECT_EQ(W25Q_readPage(&rec, 0, buf, 16), -200);
    EXPECT_EQ(W25Q_readSector(&rec, 0, buf, 16), -200);
    EXPECT_EQ(W25Q_readId(&rec, &m, &d), -200);
    EXPECT_EQ(W25Q_readStatusRegister(&rec), -200);
    std::string err = chipbus_stderr([&] { EXPECT_EQ(W25Q_compareBinary(&rec, path.c_str(), 0), -200); });
    EXPECT_EQ(err, "W25Q_compareBinary(): invalid data at sector 0x0\n");
    EXPECT_EQ(handled, Lines{"-200: W25Q_compareBinary(): data integrity check failed"});
    const std::string copy = dir + "/copy.bin";
    EXPECT_EQ(W25Q_readBinary(&rec, copy.c_str(), 0, 16), -200);
    EXPECT_EQ(W25Q_eraseChip(&rec), -200);  // its status reads fail: no time-out
    EXPECT_EQ(handled.size(), 1u);
    chipbus::failTransfers(false);
}

TEST_F(W25qTest, TheStatusRegisterIsWrittenOutsideABracket)
{
    rec.status = 0x00;
    EXPECT_EQ(W25Q_writeStatusRegister(&rec), 0);
    EXPECT_EQ(chipbus::log(), (Lines{"F fc m0 > 06", "F fc m0 > 01 00"}));
}

// Identification: the family and geometry from the eight bytes.
TEST_F(S25flTest, InitIdentifiesResetsAndEnablesQuad)
{
    std::string out;
    int rc = 0;
    out = chipbus_debug([&] { rc = S25FL_init(&rec, kTx, kRx); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(rec.family, S25FL_FAMILY_S);
    EXPECT_EQ(S25FL_getPageSize(&rec), 512u);
    EXPECT_EQ(S25FL_getSectorSize(&rec), 0x40000u);
    EXPECT_NE(out.find("S25FL_readSectorArchitecture()  read bytes: 0x01 02 20 4D 00 80 00 00 \n"
                       "S25FLxxxS family\nsetting 256kB sectors, 512B pages\nS25FL_S softReset()\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("S25FL_enableQuadSPI() Success. Config Register readback: 0x02\n"), std::string::npos) << out;
    Lines log = chipbus::log();
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 4),
              (Lines{"F fc m0 > 9f < 01 02 20 4d 00 80 00 00", "F fc m0 > f0", "F fc m0 > 06", "F fc m0 > 01 00 02"}));
    EXPECT_EQ(log.back(), "F fc m0 > 35 < 02");
    // The polls while the registers are written (5 ms), 1 ms apart.
    EXPECT_EQ(framesOf(log, "05").size(), log.size() - 5);
    EXPECT_GE(framesOf(log, "05").size(), 5u);
}

TEST_F(S25flTest, TheIdentificationDecidesFamilyAndGeometry)
{
    struct Case {
        std::vector<uint8_t> id;
        int result;
        uint32_t family, page, sector;
        const char* line;  // of the debug or error output
        const char* resets;
    };
    const Case cases[] = {
        {{0x01, 0x02, 0x20, 0x4D, 0x01, 0x80, 0, 0}, 0, S25FL_FAMILY_S, 256, 0x10000,
         "setting 64kB sectors, 256B pages\n", "f0"},
        {{0x01, 0x60, 0x19, 0x00, 0x00, 0x00, 0, 0}, 0, S25FL_FAMILY_L, 256, 0x10000,
         "S25FLxxxL family\nsetting 64kB sectors, 256B pages\n", "66"},
        {{0x01, 0x02, 0x20, 0x4D, 0x07, 0x80, 0, 0}, -200, S25FL_FAMILY_S, 512, 0x40000,
         "S25FL_readSectorArchitecture() error: unknown sector architecture.\nUsing default sector size 256kB\n",
         "f0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        simFlash_setId(flash, c.id);
        chipbus::clearLog();
        int rc = 0;
        std::string err;
        std::string out = chipbus_debug([&] { err = chipbus_stderr([&] { rc = S25FL_init(&rec, kTx, kRx); }); });
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(rec.family, c.family);
        EXPECT_EQ(rec.pageSize, c.page);
        EXPECT_EQ(rec.sectorSize, c.sector);
        EXPECT_NE((out + err).find(c.line), std::string::npos) << out << err;
        Lines log = chipbus::log();
        EXPECT_EQ(log.at(1), std::string("F fc m0 > ") + c.resets);
    }
    // The L family: reset enable and reset, the registers' own write enable.
    simFlash_setId(flash, {0x01, 0x60, 0x19, 0, 0, 0, 0, 0});
    chipbus::clearLog();
    EXPECT_EQ(S25FL_init(&rec, kTx, kRx), 0);
    Lines log = chipbus::log();
    EXPECT_EQ(Lines(log.begin() + 1, log.begin() + 5),
              (Lines{"F fc m0 > 66", "F fc m0 > 99", "F fc m0 > 50", "F fc m0 > 01 00 02"}));
}

TEST_F(S25flTest, AQuadBitThatDoesNotStickFailsTheInit)
{
    simFlash_setQuadSticks(flash, false);
    int rc = 0;
    std::string err = chipbus_stderr([&] { rc = S25FL_init(&rec, kTx, kRx); });
    EXPECT_EQ(rc, -200);
    EXPECT_EQ(err, "S25FL_enableQuadSPI() error: configuration register readback mismatch\n");
}

TEST_F(S25flTest, APageOf512BytesIsOneFrameOf517)
{
    ASSERT_EQ(init(), 0);
    const std::vector<uint8_t> data = bytesOf(512, 9);
    EXPECT_EQ(S25FL_writePage(&rec, 0x01300000, data.data(), 512), 0);
    Lines programs = framesOf(chipbus::log(), "12");
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0].substr(0, 25), "F fc m0 > 12 01 30 00 00 ");
    EXPECT_EQ(writtenBytes(programs[0]), 517u);
    EXPECT_EQ(simFlash_read(flash, 0x01300000, 512), data);
    std::string err = chipbus_stderr([&] { EXPECT_EQ(S25FL_writePage(&rec, 0, data.data(), 0), -200); });
    EXPECT_EQ(err, "S25FL_writePage() error: bytes: 0 (pageSize: 512)\n");
}

TEST_F(S25flTest, FilesGoInSectorsAndAreComparedInChunks)
{
    ASSERT_EQ(init(), 0);
    simFlash_setId(flash, {0x01, 0x02, 0x20, 0x4D, 0x01, 0x80, 0, 0});
    ASSERT_EQ(init(), 0);  // 64 KiB sectors, 256-byte pages: a smaller file
    const std::vector<uint8_t> image = bytesOf(0x10000 + 1000, 5);
    const std::string path = file("image.bin", image);
    EXPECT_EQ(S25FL_writeBinary(&rec, path.c_str(), 0x20000), 0);
    EXPECT_EQ(simFlash_read(flash, 0x20000, image.size()), image);
    EXPECT_EQ(framesOf(chipbus::log(), "13").size(), 2u);  // one read-back per sector
    EXPECT_EQ(S25FL_compareBinary(&rec, path.c_str(), 0x20000), 0);
    simFlash_program(flash, 0x20000 + 0x10000 + 600, {0x00});
    std::string err = chipbus_stderr([&] { EXPECT_EQ(S25FL_compareBinary(&rec, path.c_str(), 0x20000), -200); });
    EXPECT_EQ(err, "S25FL_compareBinary(): invalid data in chunk starting at address 0x30200\n");
    EXPECT_EQ(handled, Lines{"-200: S25FL_compareBinary(): data integrity check failed"});
    const std::string copy = dir + "/copy.bin";
    EXPECT_EQ(S25FL_readBinary(&rec, copy.c_str(), 0x20000, 1000), 0);
    EXPECT_EQ(contents(copy), std::vector<uint8_t>(image.begin(), image.begin() + 1000));
}

TEST_F(S25flTest, ARangeEraseStartsOnASector)
{
    simFlash_setId(flash, {0x01, 0x02, 0x20, 0x4D, 0x01, 0x80, 0, 0});
    ASSERT_EQ(init(), 0);
    std::string err = chipbus_stderr([&] { EXPECT_EQ(S25FL_eraseRange(&rec, 0x1000, 0x10000), -224); });
    EXPECT_EQ(err, "S25FL_eraseRange() error: range not aligned returned -224\n");
    EXPECT_EQ(chipbus::log(), Lines{});
    EXPECT_EQ(S25FL_eraseRange(&rec, 0x10000, 0x10001), 0);
    EXPECT_EQ(framesOf(chipbus::log(), "dc"), (Lines{"F fc m0 > dc 00 01 00 00", "F fc m0 > dc 00 02 00 00"}));
}

// 370 s of polling, once a second on the fake clock, then the time-out.
TEST_F(S25flTest, AChipEraseTimesOutAfter370Seconds)
{
    ASSERT_EQ(init(), 0);
    SimFlashTimes times;
    times.chipNs = 400'000'000'000;
    simFlash_setTimes(flash, times);
    const int64_t start = platform_clock_ns();
    int rc = 0;
    std::string err = chipbus_stderr([&] { rc = S25FL_eraseChip(&rec); });
    EXPECT_EQ(rc, -200);
    EXPECT_EQ(err, "S25FL_eraseChip() error: chip erase timed out\n");
    EXPECT_EQ(handled, Lines{"-200: S25FL_eraseChip(): chip erase timed out"});
    EXPECT_GT(platform_clock_ns() - start, 370'000'000'000);
    // The status first, then one a second from 0 s to 370 s.
    EXPECT_EQ(framesOf(chipbus::log(), "05").size(), 1u + 371);
    // The chip is still busy: a second erase is refused, nothing sent but
    // the status read.
    chipbus::clearLog();
    err = chipbus_stderr([&] { EXPECT_EQ(S25FL_eraseChip(&rec), -200); });
    EXPECT_EQ(err, "S25FL_eraseChip(): error: chip busy\n");
    EXPECT_EQ(chipbus::log(), Lines{"F fc m0 > 05 < 03"});
    platform_clock_advance(40'000'000'000);
}

// A status read that fails while an erase waits (the device held or gone)
// ends it with -200, never a stale "not busy" taken for success, and
// without the time-out's message and log line.
TEST_F(S25flTest, AnEraseWhoseStatusReadFailsFails)
{
    ASSERT_EQ(init(), 0);
    SimFlashTimes times;
    times.chipNs = 10'000'000'000;
    times.block64kNs = 10'000'000'000;
    simFlash_setTimes(flash, times);
    struct Case {
        const char* name;
        int (*erase)(S25flChip*);
    };
    for (const Case& c : {Case{"chip", [](S25flChip* r) { return S25FL_eraseChip(r); }},
                          Case{"sector", [](S25flChip* r) { return S25FL_eraseSector(r, 0x40000); }}}) {
        SCOPED_TRACE(c.name);
        // The device goes away at the poll's first wait.
        platform_clock_setFakeSleepHook([](int64_t) { chipbus::failTransfers(true); });
        int rc = 0;
        const std::string err = chipbus_stderr([&] { rc = c.erase(&rec); });
        platform_clock_setFakeSleepHook(nullptr);
        chipbus::failTransfers(false);
        EXPECT_EQ(rc, -200);
        EXPECT_EQ(err.find("timed out"), std::string::npos) << err;
        EXPECT_EQ(handled, Lines{});
        platform_clock_advance(20'000'000'000);  // the chip finishes
    }
}

TEST_F(S25flTest, AnInitWhoseIdentificationFailsReportsIt)
{
    chipbus::failTransfers(true);
    EXPECT_EQ(S25FL_init(&rec, kTx, kRx), -200);
    EXPECT_EQ(rec.sectorSize, 0x40000u);
    uint8_t buf[4];
    EXPECT_EQ(S25FL_readData(&rec, 0, buf, 4), -200);
    chipbus::failTransfers(false);
}

}  // namespace
