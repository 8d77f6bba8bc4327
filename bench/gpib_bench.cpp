// Round trips of "*IDN?" through the GPIB peer of the whole program
// (tolvmain -f on a fresh root with GPIB fitted, the peer listening on the
// root's socket): the GPIB thread wakes the executor at once, so a round
// trip stays far below the 250 ms tick.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/whole_program.h"
#include "sim/port_peer.h"

namespace {

const char* const CODE = "225-00A316G10-0001";
const std::string IDENTIFICATION = "Orvanel Corporation,DEVICE,225-00A316G10-RECO,0.4.181\n";

void BM_GpibIdentificationRoundTrip(benchmark::State& state)
{
    WholeProgram program;
    PortPeer peer;
    bool started = wholeProgram_makeRoot(&program) && wholeProgram_writeFile(TOLV_PATH_DEV_SN, CODE) &&
                   wholeProgram_writeFile(TOLV_PATH_DEV_SN_ALL, std::string(CODE) + "\n") &&
                   portpeer_listen(&peer, TOLV_PATH_SIM_GPIB_SOCKET) == 0 && wholeProgram_start(&program, "-f") &&
                   portpeer_waitConnected(&peer, 10000);
    if (!started) {
        portpeer_close(&peer);
        wholeProgram_stop(&program);
        state.SkipWithError("tolvmain did not open its GPIB port");
        return;
    }
    std::string answer;
    for (auto _ : state) {
        if (portpeer_send(&peer, "*IDN?\n", true) != 0 || !portpeer_waitAnswer(&peer, &answer, 5000) ||
            answer != IDENTIFICATION) {
            state.SkipWithError("wrong answer");
            break;
        }
    }
    portpeer_close(&peer);
    wholeProgram_stop(&program);
}
BENCHMARK(BM_GpibIdentificationRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
