// tolvloader as a program on a fresh instrument root (tools/sim-root), each
// run from its start to its exit: a generation-2 update with two 1 MiB
// images (the chip erase, both images written with read-back and compared,
// the FPGA reset, on the real clock), and the same update while this
// process holds the driver's device, as a running tolvmain would.
// Expected: the update under the flash model's chip erase (2 s) plus 3 s
// on the CI host; the refused one well under 3 s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/instrument_paths.h"
#include "platform/rtdm.h"
#include "sim/instrument.h"
#include "whole_program.h"

namespace {
constexpr size_t kImage = 1024 * 1024;

bool writeImage(const std::string& path, unsigned seed)
{
    std::vector<unsigned char> bytes(kImage);
    for (size_t i = 0; i < kImage; i++)
        bytes[i] = (unsigned char)(i * 29 + seed + i / 1021);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    fwrite(bytes.data(), 1, bytes.size(), f);
    return fclose(f) == 0;
}

// The loader's exit status; its output dropped.
int runLoader(const std::string& root)
{
    pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        if (chdir(root.c_str()) != 0)
            _exit(126);
        execl(TOLVLOADER_PATH, TOLVLOADER_PATH, "2", "fpga.bin", "soft.bin", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void run(benchmark::State& state, bool held)
{
    for (auto _ : state) {
        state.PauseTiming();
        WholeProgram p;
        if (!wholeProgram_makeRoot(&p) || !writeImage(p.root + "/fpga.bin", 1) ||
            !writeImage(p.root + "/soft.bin", 2)) {
            state.SkipWithError("no root");
            wholeProgram_stop(&p);
            break;
        }
        int fd = -1;
        if (held) {
            // This process's driver holds the root's device.
            sim_instrument_powerUp();
            fd = rt_dev_open("zrko", 2);
        }
        state.ResumeTiming();
        const int status = runLoader(p.root);
        state.PauseTiming();
        if (fd >= 0)
            rt_dev_close(fd);
        if (held)
            sim_instrument_powerDown();
        const bool logged = access(tolv_path(TOLV_PATH_DEV_FWUPDATE), F_OK) == 0;
        wholeProgram_stop(&p);
        if (status != 0 || logged != held) {
            state.SkipWithError("the update did not end as expected");
            break;
        }
        state.ResumeTiming();
    }
}

void BM_LoaderUpdate(benchmark::State& state)
{
    run(state, false);
}
BENCHMARK(BM_LoaderUpdate)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_LoaderWhileTheDeviceIsHeld(benchmark::State& state)
{
    run(state, true);
}
BENCHMARK(BM_LoaderWhileTheDeviceIsHeld)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
}  // namespace
