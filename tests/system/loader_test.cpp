// tolvloader as a program on a fresh instrument root, beside tolvmain: the
// argument check, a generation-2 update from a blank flash that tolvmain's
// self test then finds configured, refused images, and the loader while
// tolvmain holds the driver's device (how long that takes is measured in
// bench/). The loader runs in a folder of the
// test's own, so its image paths are relative, as an operator gives them.
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/system/firmware_harness.h"

namespace {
using Clock = std::chrono::steady_clock;

const std::string G = "TOLV_ADFPGA_2_updateFpgaConfig(): ";
constexpr uint32_t kSoftcore = 0x1300000;

struct LoaderRun {
    std::string out, err;
    int status = -1;     // exit status; -1 after the deadline or a signal
};

// Runs tolvloader with the arguments in the folder cwd of the root; kills
// it by its pid when it has not ended by the deadline.
LoaderRun runLoader(const TempRoot& root, const std::string& cwd, const std::vector<std::string>& args,
                    int ms = 60000)
{
    LoaderRun run;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return run;
    std::vector<std::string> copy = args;
    std::string program = TOLVLOADER_PATH;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto started = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]), close(out[1]), close(err[0]), close(err[1]);
        setenv("TOLV_ROOT", root.path.c_str(), 1);
        unsetenv("TOLV_SIM_BUSLOG");
        unsetenv("TOLV_SIM_ZRKO");
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    const auto deadline = started + std::chrono::milliseconds(ms);
    struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    for (int open = 2; open > 0;) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0 || poll(p, 2, left) <= 0)
            break;
        for (int i = 0; i < 2; i++) {
            if (!(p[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            ssize_t n = read(p[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, size_t(n));
            } else {
                p[i].fd = -1;
                open--;
            }
        }
    }
    close(out[0]);
    close(err[0]);
    // Its output is closed; it ends at once, or is killed at the deadline.
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return run;
        }
        usleep(1000);
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& b : bytes)
        b = char(random());
    return bytes;
}

// Flash A of the simulated digitiser as its bytes (the file holds them
// complemented; past its end the flash reads 0xFF).
std::string flashA(const TempRoot& root)
{
    std::string bytes = root.read("/sim/adfpga_flash_a");
    for (char& b : bytes)
        b = char(~b);
    return bytes;
}

std::string successLines(const std::string& fpga, const std::string& soft)
{
    return G + "Erase FPGA config flash\n" + G + "Write FPGA config flash (FPGA)\n" + "        (file " + fpga + ")\n" +
           G + "Write FPGA config flash (Soft core firmware)\n" + "        (file " + soft + ")\n" + G +
           "Check FPGA config flash (FPGA)\n" + G + "Check FPGA config flash (Soft core firmware)\n" + G +
           "Reset FPGA\n";
}

class LoaderProgram : public testing::Test {
protected:
    Firmware fw;  // its root is the loader's too
    std::string images;  // the loader's working folder, with fpga.bin and soft.bin
    std::string fpga, soft;

    void SetUp() override
    {
        images = fw.root.at("/velmora/temp");
        fpga = randomBytes(300'000, 1);
        soft = randomBytes(70'000, 2);
        fw.root.write("/velmora/temp/fpga.bin", fpga);
        fw.root.write("/velmora/temp/soft.bin", soft);
    }

    // tolvmain -v until its start is over (its digitiser self test printed),
    // then killed: the device is free again.
    std::string firmwareStart()
    {
        fw.start({"-v"});
        EXPECT_TRUE(fw.waitFor("\nDevice is running!\n", 30000)) << fw.seen;
        std::string seen = fw.seen;
        fw.kill9();
        return seen;
    }
};

TEST_F(LoaderProgram, AWrongArgumentCountPrintsTheUsageAndExits255)
{
    const std::string flashBefore = fw.root.read("/sim/adfpga_flash_a");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"1", "a.bin"}, {"2", "fpga.bin", "soft.bin", "more"}}) {
        SCOPED_TRACE(args.size());
        const LoaderRun run = runLoader(fw.root, images, args);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, "TOLV_ADFPGA - FPGA configuration and soft core firmware loader\n"
                           "    ZR SPI and GPIO kernel module must be loaded\n"
                           "    Usage: " TOLVLOADER_PATH
                           " <ADFPGA Version = 1|2> <FPGA binary> <soft core binary>\n");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(fw.root.read("/sim/adfpga_flash_a"), flashBefore);
    EXPECT_FALSE(fw.root.exists("/velmora/dev/fwupdate"));
}

TEST_F(LoaderProgram, ABlankFlashIsWrittenAndTheFirmwareFindsTheFpgaConfigured)
{
    fw.root.write("/sim/adfpga_flash_a", "");  // blank
    const std::string before = firmwareStart();
    EXPECT_NE(before.find("TOLV_ADFPGA_2_selftest FPGA not configured yet"), std::string::npos) << before;
    EXPECT_NE(before.find("TOLV_ADFPGA_2_selftest(): -2"), std::string::npos) << before;

    const LoaderRun run = runLoader(fw.root, images, {"2", "fpga.bin", "soft.bin"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, successLines("fpga.bin", "soft.bin"));
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fw.root.exists("/velmora/dev/fwupdate"));
    // The images at 0 and at the soft core's address, erased elsewhere.
    std::string expected(kSoftcore + soft.size(), '\xFF');
    expected.replace(0, fpga.size(), fpga);
    expected.replace(kSoftcore, soft.size(), soft);
    std::string flash = flashA(fw.root);
    flash.resize(std::max(flash.size(), expected.size()), '\xFF');
    EXPECT_TRUE(flash.compare(0, expected.size(), expected) == 0) << "flash A differs from the images";
    EXPECT_EQ(flash.find_first_not_of('\xFF', expected.size()), std::string::npos);

    const std::string after = firmwareStart();
    EXPECT_NE(after.find("TOLV_ADFPGA_2_selftest(): 0"), std::string::npos) << after;
}

TEST_F(LoaderProgram, AMissingImageLeavesTheFlashAndAppendsOneLine)
{
    std::remove(fw.root.at("/velmora/temp/soft.bin").c_str());
    fw.root.write("/velmora/dev/fwupdate", "-200: an earlier failure\n");
    const std::string flashBefore = fw.root.read("/sim/adfpga_flash_a");
    const LoaderRun run = runLoader(fw.root, images, {"2", "fpga.bin", "soft.bin"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, G + "Image file missing or too large: soft.bin\n" + G + "Erase FPGA config flash\n" + G +
                           "Erase failed!\n" + G + "Write FPGA config flash (FPGA)\n" + "        (file fpga.bin)\n" + G +
                           "Write failed!\n" + G + "Write FPGA config flash (Soft core firmware)\n" +
                           "        (file soft.bin)\n" + G + "Write failed!\n" + G +
                           "Check FPGA config flash (FPGA)\n" + G + "Check failed!\n" + G +
                           "Check FPGA config flash (Soft core firmware)\n" + G + "Check failed!\n" + G +
                           "Reset FPGA\n");
    EXPECT_EQ(fw.root.read("/sim/adfpga_flash_a"), flashBefore);
    EXPECT_EQ(fw.root.read("/velmora/dev/fwupdate"),
              "-200: an earlier failure\n-200: " + G + "Config flash update failed\n");
}

TEST_F(LoaderProgram, WhileTheFirmwareRunsItFailsQuicklyAndAfterwardsItSucceeds)
{
    fw.start({"-v"});
    ASSERT_TRUE(fw.waitFor("\nDevice is running!\n", 30000)) << fw.seen;
    const std::string flashBefore = fw.root.read("/sim/adfpga_flash_a");
    const LoaderRun held = runLoader(fw.root, images, {"2", "fpga.bin", "soft.bin"});
    EXPECT_EQ(held.status, 0);
    EXPECT_NE(held.out.find(G + "Erase failed!\n"), std::string::npos) << held.out;
    EXPECT_NE(held.out.find(G + "Check failed!\n"), std::string::npos) << held.out;
    EXPECT_EQ(fw.root.read("/sim/adfpga_flash_a"), flashBefore);
    EXPECT_EQ(fw.root.read("/velmora/dev/fwupdate"), "-200: " + G + "Config flash update failed\n");

    // The next start reads the log: the failed update shows in the version.
    fw.kill9();
    fw.start();
    fw.send("*IDN?\n");
    EXPECT_TRUE(fw.waitFor(",0.0.1\n")) << fw.seen;
    fw.kill9();
    std::remove(fw.root.at("/velmora/dev/fwupdate").c_str());
    const LoaderRun free = runLoader(fw.root, images, {"2", "fpga.bin", "soft.bin"});
    EXPECT_EQ(free.status, 0);
    EXPECT_EQ(free.out, successLines("fpga.bin", "soft.bin"));
    EXPECT_FALSE(fw.root.exists("/velmora/dev/fwupdate"));
}

}  // namespace
