// The FPGA configuration loader's entry in-process, on the simulated
// instrument of a root whose serial code names the digitiser of the
// generation under test (fake clock, bus log on): the argument check, the
// generation the first argument picks, the flash update's wire order on
// generation 1, refused images and an erase time-out with what they leave
// in the fwupdate log.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hw/analyser/tolv_adfpga.h"
#include "loader/loader.h"
#include "platform/rtdm.h"
#include "sim/adfpga_board.h"
#include "sim/flash_model.h"
#include "tests/hw_analyser/bus_lines.h"
#include "tests/sim/sim_fixture.h"

namespace {

using Lines = std::vector<std::string>;

const std::string G1 = "TOLV_ADFPGA_updateFpgaConfig(): ";
const std::string G2 = "TOLV_ADFPGA_2_updateFpgaConfig(): ";
// Where each generation keeps its soft core image. On generation 1 the address is also the room
// for the FPGA image, which starts at 0: 0x410000 bytes fit below it.
constexpr uint32_t kSoftcore1 = 0x410000, kSoftcore2 = 0x1300000;

// A fixed seed gives the same bytes on each run, since the standard defines the generator's
// sequence. Each byte is the low eight bits of one draw.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// What a successful update prints, for images named fpga and soft.
std::string successLines(const std::string& G, const std::string& fpga, const std::string& soft)
{
    // File lines carry no function prefix, and the two check steps name no file. The text is
    // compared whole, so a changed step order fails too.
    return G + "Erase FPGA config flash\n" + G + "Write FPGA config flash (FPGA)\n" + "        (file " + fpga + ")\n" +
           G + "Write FPGA config flash (Soft core firmware)\n" + "        (file " + soft + ")\n" + G +
           "Check FPGA config flash (FPGA)\n" + G + "Check FPGA config flash (Soft core firmware)\n" + G +
           "Reset FPGA\n";
}

// What an update refused before the erase prints after its first line.
std::string refusedSteps(const std::string& G, const std::string& fpga, const std::string& soft)
{
    // A refused update still walks through its steps, each followed by its own failure line, and
    // ends with the reset. The caller puts the line that names the refused image in front.
    return G + "Erase FPGA config flash\n" + G + "Erase failed!\n" + G + "Write FPGA config flash (FPGA)\n" +
           "        (file " + fpga + ")\n" + G + "Write failed!\n" + G +
           "Write FPGA config flash (Soft core firmware)\n" + "        (file " + soft + ")\n" + G + "Write failed!\n" +
           G + "Check FPGA config flash (FPGA)\n" + G + "Check failed!\n" + G +
           "Check FPGA config flash (Soft core firmware)\n" + G + "Check failed!\n" + G + "Reset FPGA\n";
}

// Shared ground of the loader tests: a simulated instrument with its boards, two image files below
// the root, and run, which calls the loader's entry in-process. Derived fixtures choose the
// digitiser by setting revision before they call this SetUp.
class Loader : public SimFixture {
protected:
    // Position 9 of the root's serial code: '6' a generation-2 digitiser,
    // '1' a generation-1 one with its reference PLL.
    char revision = '6';
    std::string fpgaPath, softPath;
    std::vector<uint8_t> fpgaImage, softImage;

    void SetUp() override
    {
        std::string code = "000-000006000-0000";
        code[9] = revision;
        // The serial code and the boards flag are in place before SimFixture::SetUp runs; keep
        // that order. With revision '1' the code becomes "000-000001000-0000".
        root.write("/velmora/dev/sn", code + "\n");
        instrument.boards = true;
        SimFixture::SetUp();
        fpgaPath = root.at("/velmora/fpga/fpga.bin");
        softPath = root.at("/velmora/fpga/soft.bin");
        // Different sizes and seeds, so images swapped or written to each other's address cannot
        // compare equal.
        fpgaImage = randomBytes(5000, 1);
        softImage = randomBytes(1300, 2);
        writeImage(fpgaPath, fpgaImage);
        writeImage(softPath, softImage);
        // A fatal failure here makes the framework skip the test body, so the tests can use
        // board() without checking it for null.
        ASSERT_NE(board(), nullptr);
    }

    // The ASSERT needs a function returning void, and its failure ends only this helper.
    static void writeImage(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }

    SimAdfpga* board() { return simAdfpga_attached(); }
    SimFlash* flashA() { return simAdfpga_flash(board(), 0); }

    // The loader's standard output for these arguments (program name
    // first), its result in *rc.
    std::string run(std::vector<std::string> args, int* rc, std::string* err = nullptr)
    {
        // The pointers lead into args, which is this call's own copy, so the loader gets writable
        // strings that live until it returns.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        // The closing null follows the convention for main and is not counted in the argument
        // count.
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        *rc = tolvloader_main(int(args.size()), argv.data());
        // Standard error is captured even when the caller does not ask for it. Both captures must
        // be ended here, because the framework allows one at a time per stream.
        std::string stderrText = testing::internal::GetCapturedStderr();
        if (err)
            *err = stderrText;
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(Loader, AWrongArgumentCountPrintsTheUsageAndTouchesNothing)
{
    const std::vector<uint8_t> before = simFlash_read(flashA(), 0, 8192);
    const int frames = simFlash_frames(flashA());
    // Counts of 1, 3 and 5 lie on both sides of the one accepted count, 4: the program name and
    // three arguments.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"tolvloader"}, {"tolvloader", "1", "a.bin"}, {"tolvloader", "1", "a", "b", "c"}}) {
        SCOPED_TRACE(args.size());
        // Cleared for each argument list, so the empty-log checks below speak of this run alone.
        rtdm_traceClear();
        bus_logClear();
        int rc = 0;
        EXPECT_EQ(run(args, &rc), "TOLV_ADFPGA - FPGA configuration and soft core firmware loader\n"
                                  "    ZR SPI and GPIO kernel module must be loaded\n"
                                  "    Usage: tolvloader <ADFPGA Version = 1|2> <FPGA binary> <soft core binary>\n");
        EXPECT_EQ(rc, -1);
        EXPECT_TRUE(rtdm_trace().empty()) << "the driver's device was opened";
        EXPECT_EQ(bus_logText(), "");
    }
    // Comparing the frame count as well catches flash traffic that left the first 8192 bytes as
    // they were.
    EXPECT_EQ(simFlash_frames(flashA()), frames);
    EXPECT_EQ(simFlash_read(flashA(), 0, 8192), before);
    EXPECT_FALSE(root.exists("/velmora/dev/fwupdate"));
}

// The board's generation from the first argument's first character, on a
// root of the matching board.
struct GenerationCase {
    const char* argument;
    char revision;
    // A reference, so it must be bound to a string that outlives the cases, as G1 and G2 do; a
    // temporary would dangle.
    const std::string& G;
    uint32_t softcoreAddress;
};

class LoaderGeneration : public Loader, public testing::WithParamInterface<GenerationCase> {
protected:
    void SetUp() override
    {
        // Must come before Loader::SetUp, which copies revision into the serial code.
        revision = GetParam().revision;
        Loader::SetUp();
    }
};

TEST_P(LoaderGeneration, WritesBothImagesWhereItsGenerationKeepsThem)
{
    const GenerationCase& c = GetParam();
    // The flash starts blank, so the blank checks below tell where the loader wrote.
    simFlash_eraseAll(flashA());
    int rc = -1;
    std::string err;
    const std::string out = run({"tolvloader", c.argument, fpgaPath, softPath}, &rc, &err);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, successLines(c.G, fpgaPath, softPath));
    EXPECT_EQ(err, "");
    EXPECT_EQ(simFlash_read(flashA(), 0, fpgaImage.size()), fpgaImage);
    EXPECT_EQ(simFlash_read(flashA(), c.softcoreAddress, softImage.size()), softImage);
    // Erased elsewhere: behind each image and below the soft core's.
    EXPECT_TRUE(simFlash_blank(flashA(), uint32_t(fpgaImage.size()), 65536));
    // The 64 KiB just below the soft core, for generation 1 from 0x400000 up to 0x40ffff.
    EXPECT_TRUE(simFlash_blank(flashA(), c.softcoreAddress - 65536, 65536));
    EXPECT_TRUE(simFlash_blank(flashA(), c.softcoreAddress + uint32_t(softImage.size()), 65536));
    EXPECT_FALSE(root.exists("/velmora/dev/fwupdate"));
}

// "25" behaves like "2", and "x" like "1": the first character alone counts, and one that is not
// '2' picks generation 1 here.
INSTANTIATE_TEST_SUITE_P(FirstCharacter, LoaderGeneration,
                         testing::Values(GenerationCase{"2", '6', G2, kSoftcore2},
                                         GenerationCase{"25", '6', G2, kSoftcore2},
                                         GenerationCase{"1", '1', G1, kSoftcore1},
                                         GenerationCase{"x", '1', G1, kSoftcore1}),
                         [](const testing::TestParamInfo<GenerationCase>& info) {
                             // Gives the names 6_2, 6_25, 1_1 and 1_x; the framework needs them
                             // unique and made of letters, digits and underscores.
                             return std::string(1, info.param.revision) + "_" +
                                    (info.param.argument[0] == 'x' ? "x" : info.param.argument);
                         });

class LoaderGeneration1 : public Loader {
protected:
    void SetUp() override
    {
        revision = '1';
        Loader::SetUp();
    }
};

TEST_F(LoaderGeneration1, TheFlashLinkBracketsTheUpdateAndTheResetPulseLasts100Ms)
{
    bus_logClear();
    int rc = -1;
    run({"tolvloader", "1", fpgaPath, softPath}, &rc);
    ASSERT_EQ(rc, 0);
    const Lines log = busLines_split(bus_logText(BUS_LOG_TIMES));
    long control = -1;           // the control register as last written
    bool linkAtErase = false;    // bit 3 when the chip erase went out
    long beforeReset = -1;       // the register before the reset pulse
    std::vector<std::pair<long, long long>> writes;  // (value, µs)
    for (const std::string& line : log) {
        // A negative value marks a line that is not a write of the control register.
        long v = busLines_controlValue(line);
        if (v >= 0) {
            // A rising edge: the reset bit is set now and was clear in the last write. The
            // starting -1 has every bit set, so a reset in the very first write is no edge and
            // beforeReset stays -1, which the assertion below reports.
            if ((v & 1L << TOLV_ADFPGA_SRI_FPGA_RESET) && !(control & 1L << TOLV_ADFPGA_SRI_FPGA_RESET))
                beforeReset = control;
            control = v;
            writes.push_back({v, std::stoll(line)});
        } else if (line.find("F fc m0 > c7") != std::string::npos) {
            // Without the test for control >= 0, the starting -1 would pass as a register with the
            // link bit set.
            linkAtErase = control >= 0 && (control & 1L << TOLV_ADFPGA_SRI_FLASH_LINK);
        }
    }
    EXPECT_TRUE(linkAtErase) << "the W25Q erase went out without the flash link";
    ASSERT_GE(beforeReset, 0) << "no reset pulse";
    EXPECT_EQ(beforeReset & 1L << TOLV_ADFPGA_SRI_FLASH_LINK, 0) << "the flash link still set at the reset";
    ASSERT_GE(writes.size(), 2u);
    // The pulse must be the last two control writes, bit set and then cleared; a later write to
    // the register would shift this pair and fail the checks.
    const auto& set = writes[writes.size() - 2];
    const auto& cleared = writes.back();
    EXPECT_NE(set.first & 1L << TOLV_ADFPGA_SRI_FPGA_RESET, 0);
    EXPECT_EQ(cleared.first & 1L << TOLV_ADFPGA_SRI_FPGA_RESET, 0);
    // Times are in microseconds, so 100'000 is the 100 ms the pulse has to last.
    EXPECT_GE(cleared.second - set.second, 100'000);
}

// Images refused before anything is erased: every step fails, the flash is
// as it was, and the log gains exactly the update's line.
TEST_F(Loader, AMissingSoftCoreImageLeavesTheFlashAndGainsOneLogLine)
{
    const std::string missing = root.at("/velmora/fpga/missing.bin");
    // An earlier line shows that the update appends to the log instead of starting it anew.
    root.write("/velmora/dev/fwupdate", "-200: an earlier line\n");
    const std::string before = root.read("/sim/adfpga_flash_a");  // the whole flash, complemented
    ASSERT_NE(before, "");
    int rc = -1;
    const std::string out = run({"tolvloader", "2", fpgaPath, missing}, &rc);
    // The result is 0 although the update failed; the failure shows in the printed steps and in
    // the log.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, G2 + "Image file missing or too large: " + missing + "\n" + refusedSteps(G2, fpgaPath, missing));
    // Compared inside EXPECT_TRUE, so a difference does not print the whole flash.
    EXPECT_TRUE(root.read("/sim/adfpga_flash_a") == before) << "the flash changed";
    EXPECT_EQ(root.read("/velmora/dev/fwupdate"),
              "-200: an earlier line\n-200: " + G2 + "Config flash update failed\n");
}

TEST_F(LoaderGeneration1, AnFpgaImageOneByteOverItsRoomIsRefused)
{
    const std::string tooLarge = root.at("/velmora/fpga/too_large.bin");
    FILE* f = fopen(tooLarge.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseek(f, long(kSoftcore1), SEEK_SET), 0);  // 0x410001 bytes, a hole
    fputc(0, f);
    fclose(f);
    const std::string before = root.read("/sim/adfpga_flash_a");
    ASSERT_NE(before, "");
    int rc = -1;
    const std::string out = run({"tolvloader", "1", tooLarge, softPath}, &rc);
    EXPECT_EQ(rc, 0);
    // The soft core image is good, yet its write fails as well: one bad image refuses the whole
    // update.
    EXPECT_EQ(out, G1 + "Image file missing or too large: " + tooLarge + "\n" + refusedSteps(G1, tooLarge, softPath));
    EXPECT_TRUE(root.read("/sim/adfpga_flash_a") == before) << "the flash changed";
    EXPECT_EQ(root.read("/velmora/dev/fwupdate"), "-200: " + G1 + "Config flash update failed\n");
}

TEST_F(Loader, AChipEraseThatTimesOutLogsItsOwnLineAndTheUpdates)
{
    SimFlashTimes times = simFlash_times(flashA());
    // 400 s in nanoseconds, spent on the fake clock. The other times are read first and written
    // back unchanged.
    times.chipNs = 400'000'000'000;  // past the driver's limit
    simFlash_setTimes(flashA(), times);
    int rc = -1;
    std::string err;
    run({"tolvloader", "2", fpgaPath, softPath}, &rc, &err);
    EXPECT_EQ(rc, 0);
    // The driver's line comes first, then the loader's, so the order in the log leads from cause
    // to result.
    EXPECT_EQ(root.read("/velmora/dev/fwupdate"),
              "-200: S25FL_eraseChip(): chip erase timed out\n-200: " + G2 + "Config flash update failed\n");
}

TEST_F(Loader, WithoutTheDriverEveryStepFailsAndOneLineIsLogged)
{
    // The firmware holds the device: the loader's open is refused.
    const int held = openDevice();
    const std::vector<uint8_t> before = simFlash_read(flashA(), 0, 8192);
    const int frames = simFlash_frames(flashA());
    int rc = -1;
    const std::string out = run({"tolvloader", "2", fpgaPath, softPath}, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(out.find(G2 + "Erase failed!\n"), std::string::npos) << out;
    EXPECT_EQ(simFlash_frames(flashA()), frames);
    EXPECT_EQ(simFlash_read(flashA(), 0, 8192), before);
    EXPECT_EQ(root.read("/velmora/dev/fwupdate"), "-200: " + G2 + "Config flash update failed\n");
    // Kept open until after the checks, so the device was taken during the whole run.
    rt_dev_close(held);
}

}  // namespace
