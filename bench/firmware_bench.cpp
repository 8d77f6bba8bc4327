// The signature check of a firmware package: a signed package of 1 or 8 MB
// (made once by the openssl command line and tools/fw-sign) verified, and
// the repeated query's check of the cut package by its digest. Expected on
// a desktop host: an 8 MB package under 100 ms, memory flat in the package
// size (the package streams through one 64 KiB buffer; rss_growth_kb stays
// near 0 whatever the size). The file-system scripts are recorded, not run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "device/device.h"
#include "device/device_firmware.h"
#include "platform/instrument_paths.h"
#include "platform/shell.h"

namespace {

struct Fixture {
    std::string root;
    std::string trailer;  // what the check cuts off, appended again per run
    int64_t packageSize = 0;
};

bool sh(const std::string& command)
{
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A fresh root with a package key, and a signed package of `size` bytes in it.
bool prepare(Fixture* f, int64_t size)
{
    char tmpl[] = "/tmp/tolv-fwbench-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    f->root = tmpl;
    const std::string src = TOLV_SOURCE_DIR;
    const std::string& r = f->root;
    setenv("TOLV_ROOT", r.c_str(), 1);
    tolv_paths_reset();
    if (!sh(src + "/tools/sim-root " + r) ||
        !sh("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + r + "/key.pem") ||
        !sh("openssl pkey -in " + r + "/key.pem -pubout -out " + tolv_path(TOLV_PATH_FIRMWARE_PACKAGE_KEY)))
        return false;
    // Written piece by piece, so the fixture itself does not raise the
    // program's peak memory.
    FILE* out = fopen((r + "/package.tar").c_str(), "wb");
    if (!out)
        return false;
    std::string piece(4096, '\0');
    for (int64_t at = 0; at < size; at += int64_t(piece.size())) {
        for (size_t i = 0; i < piece.size(); i += 7)
            piece[i] = char((at + int64_t(i)) * 31);
        if (at == 0)
            piece.replace(0, 40, "package_device,MODEL 4500,undefined,end\n");
        fwrite(piece.data(), 1, size_t(std::min<int64_t>(int64_t(piece.size()), size - at)), out);
    }
    fclose(out);
    const std::string target = tolv_path(TOLV_PATH_FIRMWARE_PACKAGE);
    if (!sh(src + "/tools/fw-sign " + r + "/key.pem " + r + "/package.tar " + target))
        return false;
    FILE* in = fopen(target.c_str(), "rb");
    if (!in)
        return false;
    fseek(in, long(size), SEEK_SET);
    char buffer[256];
    size_t n = fread(buffer, 1, sizeof buffer, in);
    fclose(in);
    f->trailer.assign(buffer, n);
    f->packageSize = size;
    platform_shell_setMode(ShellMode::Recording);
    return true;
}

void finish(Fixture* f)
{
    platform_shell_setMode(ShellMode::Host);
    sh("rm -rf " + f->root);
    unsetenv("TOLV_ROOT");
    tolv_paths_reset();
}

void appendTrailer(const Fixture& f)
{
    int fd = open(tolv_path(TOLV_PATH_FIRMWARE_PACKAGE), O_WRONLY | O_APPEND);
    if (fd >= 0) {
        if (write(fd, f.trailer.data(), f.trailer.size()) != ssize_t(f.trailer.size()))
            perror("trailer");
        close(fd);
    }
}

long maxRssKb(void)
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The check prints its lines; they would swamp the report.
struct QuietStdout {
    int saved = dup(STDOUT_FILENO);
    QuietStdout()
    {
        fflush(stdout);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout()
    {
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

void BM_VerifySignedPackage(benchmark::State& state)
{
    Fixture f;
    if (!prepare(&f, state.range(0))) {
        state.SkipWithError("could not make the signed package");
        return;
    }
    long rssBefore = maxRssKb();
    int authentic = 1;
    {
        QuietStdout quiet;
        for (auto _ : state) {
            authentic &= isFirmwareAuthentic(&device);
            state.PauseTiming();
            appendTrailer(f);
            platform_shell_recordReset();
            state.ResumeTiming();
        }
    }
    if (!authentic)
        state.SkipWithError("the package did not verify");
    state.SetBytesProcessed(int64_t(state.iterations()) * f.packageSize);
    state.counters["rss_growth_kb"] = double(maxRssKb() - rssBefore);
    finish(&f);
}
BENCHMARK(BM_VerifySignedPackage)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

void BM_KnownPackageByItsDigest(benchmark::State& state)
{
    Fixture f;
    if (!prepare(&f, state.range(0))) {
        state.SkipWithError("could not make the signed package");
        return;
    }
    int authentic = 1;
    {
        QuietStdout quiet;
        authentic = isFirmwareAuthentic(&device);  // verified and cut to P
        for (auto _ : state)
            authentic &= isFirmwareAuthentic(&device);
    }
    if (!authentic)
        state.SkipWithError("the package was not known");
    state.SetBytesProcessed(int64_t(state.iterations()) * f.packageSize);
    finish(&f);
}
BENCHMARK(BM_KnownPackageByItsDigest)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
