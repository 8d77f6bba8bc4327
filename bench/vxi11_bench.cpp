// Round trips of "*IDN?" over VXI-11 to the whole program (tolvmain -f on a
// fresh root, loopback, a link on the core channel at port 1024): a write
// wakes the executor at once, so the median stays far below the 250 ms
// tick. Needs the ports 1024 and 1025 free; the portmapper is not used.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <time.h>

#include <string>

#include "bench/whole_program.h"

extern "C" {
#include "remote/vxi11/vxi11.h"
}

namespace {

const char* const CODE = "225-00A316G00-0001";
const std::string IDENTIFICATION = "Orvanel Corporation,DEVICE,225-00A316G00-RECO,0.4.181\n";

// A client with a link, retried while the program starts.
CLIENT* linkTo(long* lid)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(1024);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; attempt < 200; attempt++) {
        int sock = RPC_ANYSOCK;
        if (CLIENT* c = clnttcp_create(&address, DEVICE_CORE, DEVICE_CORE_VERSION, &sock, 0, 0)) {
            Create_LinkParms p{};
            p.device = const_cast<char*>("inst0");
            Create_LinkResp* r = create_link_1(&p, c);
            if (r && r->error == 0) {
                *lid = r->lid;
                return c;
            }
            clnt_destroy(c);
        }
        timespec pause{0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return nullptr;
}

bool roundTrip(CLIENT* c, long lid)
{
    Device_WriteParms w{};
    w.lid = lid;
    w.data.data_val = const_cast<char*>("*IDN?\n");
    w.data.data_len = 6;
    Device_WriteResp* written = device_write_1(&w, c);
    if (!written || written->error != 0)
        return false;
    Device_ReadParms r{};
    r.lid = lid;
    r.requestSize = 4096;
    Device_ReadResp* read = device_read_1(&r, c);
    bool right = read && read->error == 0 &&
                 std::string(read->data.data_val, read->data.data_len) == IDENTIFICATION;
    if (read)
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char*>(read));
    return right;
}

void BM_VxiIdentificationRoundTrip(benchmark::State& state)
{
    WholeProgram program;
    long lid = 0;
    CLIENT* client = nullptr;
    if (wholeProgram_makeRoot(&program) && wholeProgram_writeFile(TOLV_PATH_DEV_SN, CODE) &&
        wholeProgram_writeFile(TOLV_PATH_DEV_SN_ALL, std::string(CODE) + "\n") && wholeProgram_start(&program, "-f"))
        client = linkTo(&lid);
    if (!client) {
        wholeProgram_stop(&program);
        state.SkipWithError("no VXI-11 link to tolvmain (ports 1024 and 1025 held by another program?)");
        return;
    }
    for (auto _ : state) {
        if (!roundTrip(client, lid)) {
            state.SkipWithError("wrong answer");
            break;
        }
    }
    clnt_destroy(client);
    wholeProgram_stop(&program);
}
BENCHMARK(BM_VxiIdentificationRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
