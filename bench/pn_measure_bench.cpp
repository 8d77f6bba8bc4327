// A client's view of one default measurement on the simulated analyser,
// phase noise and amplitude noise: tolvmain on a fresh root (made and
// started outside the timing, *RST and the mode too), then over its console
// INIT and the wait for the whole run, until the error queue's answer. The
// answer is reported as a label (0 is a measurement that ran to its end).
#include <benchmark/benchmark.h>

#include "bench/whole_program.h"

namespace {

// One default run after the set-up commands (a message ending in *OPC?).
void defaultRun(benchmark::State& state, const char* setUp)
{
    wholeProgram_clientRun(state, setUp, "INIT\nCALC:WAIT:AVER ALL,600000\nSYST:ERR?\n", 660000);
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
