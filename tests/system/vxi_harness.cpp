/*
 * Brings up the program under test with both VXI-11 channels on their fixed ports, and gives a
 * test a linked client, a query helper and a shell runner. SetUp works in a fixed order:
 * portmapper, file lock, free ports, child, registrations, identification. That the child serves
 * is proved by finding the listening sockets' inodes among its open descriptors, since a
 * successful connect could just as well reach another program. A missing portmapper or
 * registration fails the test, while a lock or port that stays taken skips it.
 */
#include "tests/system/vxi_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/deadline.h"

const std::string VXI_IDN_FALLBACK = "Orvanel Corporation,DEVICE,225-00A316G00-RECO,0.4.181";

namespace {

constexpr const char* PORTS_LOCK = "/tmp/tolv-vxi11-ports.lock";
constexpr uint32_t PORTMAPPER_PROGRAM = 100000;

// No program listens on the port (the server binds with SO_REUSEADDR, so
// a connection left in TIME_WAIT does not count).
bool portFree(uint16_t port)
{
    // A trial bind, undone at once, so the answer holds for that moment and SetUp still checks who
    // got the ports. If no socket can be made, the bind fails too and the port counts as taken.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return free;
}

// The inode of the socket listening on the TCP port, from /proc/net/tcp;
// 0 for none.
unsigned long listenerInode(uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // The local address reads like 00000000:0400, with the port in hexadecimal: 0400 is 1024.
        // Accepted connections share the local port of their listener, so the state must be
        // compared as well.
        size_t colon = local.find(':');
        if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port &&
            state == "0A")
            return inode;
    }
    return 0;
}

// The process holds the socket of that inode.
bool holdsSocket(pid_t pid, unsigned long inode)
{
    if (inode == 0)
        return false;
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR* d = opendir(folder.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        char target[64];
        // readlink adds no terminating zero, so the string is built from the returned length. The
        // entries "." and ".." are not links; they give -1 and are passed over.
        ssize_t n = readlink((folder + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, size_t(n)) == wanted)
            found = true;
    }
    closedir(d);
    return found;
}

bool ownsPorts(pid_t pid)
{
    return holdsSocket(pid, listenerInode(VXI_CORE)) && holdsSocket(pid, listenerInode(VXI_ABORT));
}

}  // namespace

std::string vxi_run(const std::string& command, int* status, int seconds)
{
    // Pass a single command: with "a; b" the time-out would cover a alone and the redirection b
    // alone. A command that runs out of time gives status 124, from timeout itself.
    std::string full = "timeout " + std::to_string(seconds) + " " + command + " 2>&1";
    FILE* p = popen(full.c_str(), "r");
    std::string out;
    if (!p) {
        *status = -1;
        return out;
    }
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    // The output has been read to its end by now, so the command cannot hang on a full pipe while
    // pclose waits for it. A status that is not a normal exit becomes -1.
    int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

void TolvmainVxi::SetUp()
{
    if (vxi_portmapperPort(PORTMAPPER_PROGRAM) < 0) {
        int status;
        vxi_run(std::string(TOLV_SOURCE_DIR) + "/tools/rpcbind-up", &status);
    }
    ASSERT_GE(vxi_portmapperPort(PORTMAPPER_PROGRAM), 0)
        << "no portmapper answers on 127.0.0.1: VXI-11 clients find port 1024 through rpcbind, which "
           "tools/rpcbind-up starts (tools/test runs it)";

    // The lock lives as long as an open copy of this descriptor does. O_CLOEXEC keeps started
    // programs from carrying a copy on and holding the lock after the test.
    portsLock = ::open(PORTS_LOCK, O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    ASSERT_GE(portsLock, 0);
    if (!test_waitUntil([this] { return flock(portsLock, LOCK_EX | LOCK_NB) == 0; }))
        GTEST_SKIP() << "the VXI-11 ports stayed with another test run's VXI-11 test";

    // Another program of this machine (another run's tolvmain) may hold the
    // ports for a moment: wait, and start again when it took them first.
    bool serving = false;
    auto deadline = std::chrono::steady_clock::now() + TEST_WAIT_LIMIT;
    while (!serving && std::chrono::steady_clock::now() < deadline) {
        // A quarter of the limit for each wait, so that the loop comes round to check its own
        // deadline.
        if (!test_waitUntil([] { return portFree(VXI_CORE) && portFree(VXI_ABORT); }, TEST_WAIT_LIMIT / 4))
            continue;
        // Whatever is registered now is stale: what is registered once the
        // child owns the ports is the child's.
        vxi_portmapperUnset(VXI_CORE_PROGRAM);
        vxi_portmapperUnset(VXI_ABORT_PROGRAM);
        fw = std::make_unique<Firmware>();
        fw->root.write("/velmora/dev/sn", "225-00A316G00-0001");
        fw->root.write("/velmora/dev/sn_all", "225-00A316G00-0001\n");
        fw->start(fallback ? std::vector<std::string>{"-f"} : std::vector<std::string>{});
        pid_t pid = fw->pid;
        Firmware* f = fw.get();
        // readFor collects the child's output in raw, where the bind error shows up. Looking for
        // it ends the wait early when another program was faster.
        test_waitUntil([&] {
            f->readFor(10);
            return ownsPorts(pid) || f->raw.find("VXI-11): error in bind()") != std::string::npos;
        });
        // Asked again, because the wait also ends on the error text or at its limit.
        serving = ownsPorts(pid);
        if (!serving)
            fw.reset();
    }
    if (!serving)
        GTEST_SKIP() << "ports 1024 and 1025 stayed with another program of this machine";
    ASSERT_TRUE(test_waitUntil([] {
        return vxi_portmapperPort(VXI_CORE_PROGRAM) == VXI_CORE && vxi_portmapperPort(VXI_ABORT_PROGRAM) == VXI_ABORT;
    })) << "tolvmain did not register its VXI-11 channels with the portmapper";
    fw->send("SYST:ERR?\n");
    ASSERT_TRUE(fw->waitFor("0,\"No error\"\n"));
    idn = fw->query("*IDN?\n");
    // At least one character besides the newline, which pop_back then removes.
    ASSERT_GT(idn.size(), 1u);
    idn.pop_back();
}

void TolvmainVxi::TearDown()
{
    // The child goes before the lock, so that the next holder of the lock does not meet its ports.
    // This also runs after a skipped or failed SetUp, when fw may be empty and portsLock still -1.
    fw.reset();
    if (portsLock >= 0)
        close(portsLock);  // the lock goes with it
}

long TolvmainVxi::open(VxiClient& client)
{
    // A failed expectation is recorded but does not stop the caller, who gets the reply's lid in
    // any case.
    EXPECT_TRUE(client.connect(VXI_CORE));
    VxiLinkReply r = client.createLink("inst0");
    EXPECT_EQ(r.error, 0);
    return r.lid;
}

std::string TolvmainVxi::query(VxiClient& client, long lid, const std::string& text)
{
    EXPECT_EQ(client.write(lid, text).error, 0) << text;
    std::string answer;
    // An answer may come in several reads; the END bit or an error finishes it. The limit of 100
    // reads keeps an answer without END from looping forever.
    for (int i = 0; i < 100; i++) {
        VxiReadReply r = client.read(lid, 4096);
        answer += r.data;
        if (r.error != 0 || (r.reason & VXI_TEST_REASON_END))
            break;
    }
    return answer;
}
