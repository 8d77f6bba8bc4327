// The start of tolvmain on a fresh root (boot delay 0, the analyser's code:
// every board initialised, the engine created) until its console answers
// the first *IDN?. The root is made outside the timing. On a loaded 15-core
// host about 200 ms, of which 100 ms are the controller board's two EATT
// settle waits of its start-up; the fallback start, without Device_init,
// about 25 ms.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <string>

#include "bench/whole_program.h"

namespace {

// Reads the program's output until the identification line, at most 10 s.
bool readIdentification(int fd)
{
    std::string seen;
    char buffer[4096];
    for (int waited = 0; waited < 10000;) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready <= 0) {
            waited += 100;
            continue;
        }
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        seen.append(buffer, size_t(n));
        if (seen.find("Orvanel Corporation,") != std::string::npos)
            return true;
    }
    return false;
}

void BM_StartToFirstIdentification(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        WholeProgram p;
        if (!wholeProgram_makeRoot(&p)) {
            state.SkipWithError("no root");
            break;
        }
        state.ResumeTiming();
        bool ok = wholeProgram_start(&p, state.range(0) ? "-f" : "", true) && write(p.input, "*IDN?\n", 6) == 6 &&
                  readIdentification(p.output);
        state.PauseTiming();
        wholeProgram_stop(&p);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("no identification");
            break;
        }
    }
}
// 0: the analyser (Device_init); 1: the fallback device (-f), for comparison.
BENCHMARK(BM_StartToFirstIdentification)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
