// A client's view of one default measurement on the simulated analyser,
// phase noise and amplitude noise: tolvmain on a fresh root (made and
// started outside the timing, *RST and the mode too), then over its console
// INIT and the wait for the whole run, until the error queue's answer. The
// answer is reported as a label (0 is a measurement that ran to its end).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <string>

#include "bench/whole_program.h"

namespace {

// Reads the program's output until a line holds the text, at most ms.
bool readUntil(int fd, const std::string& text, int ms, std::string* seen)
{
    char buffer[4096];
    for (int waited = 0; waited < ms;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        if (ready <= 0) {
            waited += 100;
            continue;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        seen->append(buffer, size_t(n));
        if (seen->find(text) != std::string::npos)
            return true;
    }
    return false;
}

bool send(const WholeProgram& p, const std::string& text)
{
    return write(p.input, text.data(), text.size()) == ssize_t(text.size());
}

// One default run after the set-up commands (a message ending in *OPC?).
void defaultRun(benchmark::State& state, const std::string& setUp)
{
    std::string answer;
    for (auto _ : state) {
        state.PauseTiming();
        WholeProgram p;
        std::string seen;
        bool ok = wholeProgram_makeRoot(&p) && wholeProgram_start(&p, "", true) && send(p, setUp) &&
                  readUntil(p.output, "1\n", 10000, &seen);
        seen.clear();
        state.ResumeTiming();
        ok = ok && send(p, "INIT\nCALC:WAIT:AVER ALL,600000\nSYST:ERR?\n") &&
             readUntil(p.output, "\"\n", 660000, &seen);
        state.PauseTiming();
        const size_t end = seen.rfind("\"\n");
        const size_t begin = end == std::string::npos ? end : seen.rfind('\n', end - 1);
        answer = end == std::string::npos ? "" : seen.substr(begin == std::string::npos ? 0 : begin + 1, end - begin);
        wholeProgram_stop(&p);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("no answer");
            break;
        }
    }
    state.SetLabel(answer);
}

void BM_DefaultMeasurement(benchmark::State& state)
{
    defaultRun(state, "*RST;*OPC?\n");
}
BENCHMARK(BM_DefaultMeasurement)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DefaultAnMeasurement(benchmark::State& state)
{
    defaultRun(state, "*RST;:SENS:MODE AN;*OPC?\n");
}
BENCHMARK(BM_DefaultAnMeasurement)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
