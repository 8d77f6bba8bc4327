// Network settings, socket port and flag, GPIB address and boot delay.
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/device_config.h"
#include "platform/clock.h"
#include "platform/netif.h"
#include "platform/shell.h"
#include "remote/links/zrsocket.h"
#include "tests/device_config/config_fixture.h"
#include "tests/support/deadline.h"

namespace {

using Lan = ConfigTest;

// Expected text for the addresses set in StaticConfiguration. It has to match byte for byte,
// including the three-space indent and the final newline.
const std::string staticPart =
    "auto eth0\niface eth0 inet static\n   address 192.168.1.10\n   netmask 255.255.255.0\n"
    "   gateway 192.168.1.1\n   post-up /usr/sbin/ZR_generateAvahiServices\n";

// The size test must come first: the subtraction is unsigned and would wrap for a text shorter
// than the tail, and compare would then throw.
bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(Lan, StaticConfiguration)
{
    EXPECT_EQ(device_config_setLanConfigMan(), 0);
    // Leading zeros are dropped and the parts are read as decimal, so 001.010 is written to the
    // files as 1.10, not as an octal 8.
    EXPECT_EQ(device_config_setIP("192.168.001.010"), 0);
    EXPECT_EQ(device_config_setSubn("255.255.255.0"), 0);
    EXPECT_EQ(device_config_setGW("192.168.1.1"), 0);
    EXPECT_EQ(device_config_setLanConfig(), 0);

    EXPECT_EQ(root.read("/velmora/dev/conf/eth0_static_conf"), staticPart);
    // The interfaces file is the loopback part followed by the static part. The static part is
    // also kept in a file of its own, which device_config_getConfiguredIP reads later.
    EXPECT_EQ(root.read("/etc/network/interfaces"), root.read("/velmora/dev/conf/lo_conf") + staticPart);
    EXPECT_EQ(root.read("/velmora/dev/conf/syst_comm_lan_conf"), "MAN\n");
    EXPECT_EQ(root.read("/etc/network/configuration"), "MAN\n");

    // Both file systems writeable around the writes, then the restart.
    auto log = commands();
    // An assertion rather than an expectation, because the lines below index the log up to 6. The
    // count also shows that the setters before device_config_setLanConfig run no commands.
    ASSERT_EQ(log.size(), 7u);
    // The calls nest: the file system opened last is protected first. Both are protected again
    // before the interface daemon is stopped.
    const char* order[] = {"/bin/write_zr", "/bin/write_root", "/bin/protect_root", "/bin/protect_zr"};
    for (size_t i = 0; i < 4; i++)
        EXPECT_TRUE(endsWith(log[i], order[i])) << log[i];
    EXPECT_EQ(log[4], resolved("/etc/init.d/ifplugd.init") + " stop");
    EXPECT_TRUE(endsWith(log[4], "/etc/init.d/ifplugd.init stop"));
    EXPECT_EQ(log[5], "sleep 1");
    EXPECT_EQ(log[6], resolved("/etc/init.d/ifplugd.init") + " start");

    // Read back through the stored configuration.
    EXPECT_STREQ(device_config_getConfiguredIP(), "192.168.1.10");
}

TEST_F(Lan, AddressModesWithoutStaticPart)
{
    // Both modes without a static address produce this same interfaces text. AUTO and DHCP differ
    // only in the word stored in the two mode files.
    const std::string dhcp =
        root.read("/velmora/dev/conf/lo_conf") + root.read("/velmora/dev/conf/eth0_dhcp_conf") + "hostname $(hostname)\n";
    struct Case {
        int (*select)(void);
        const char* word;
    } cases[] = {{device_config_setLanConfigAuto, "AUTO\n"}, {device_config_setLanConfigDhcp, "DHCP\n"}};
    for (const Case& c : cases) {
        c.select();
        EXPECT_EQ(device_config_setLanConfig(), 0);
        EXPECT_EQ(root.read("/etc/network/interfaces"), dhcp);
        EXPECT_EQ(root.read("/velmora/dev/conf/syst_comm_lan_conf"), c.word);
        EXPECT_EQ(root.read("/etc/network/configuration"), c.word);
    }
    // Neither mode may leave a static part behind, as device_config_getConfiguredIP would find an
    // address in it once MAN is selected.
    EXPECT_FALSE(root.exists("/velmora/dev/conf/eth0_static_conf"));
    // Selects MAN first so that the default call has something to undo. It must both switch the
    // mode in memory and store the word AUTO.
    device_config_setLanConfigMan();
    EXPECT_EQ(device_config_setDefaultLanConfig(), 0);
    EXPECT_EQ(device_config_isLanConfigAuto(), 1);
    EXPECT_EQ(root.read("/velmora/dev/conf/syst_comm_lan_conf"), "AUTO\n");
}

TEST_F(Lan, UnwritableConfigurationIsAFailure)
{
    // The interfaces file cannot be written: protected again, no restart.
    ASSERT_EQ(mkdir(root.at("/etc/network/interfaces").c_str(), 0755), 0);
    device_config_setLanConfigAuto();
    EXPECT_EQ(device_config_setLanConfig(), -200);
    auto log = commands();
    // Four commands are the two write-enable and the two protect scripts. The stop, sleep and
    // start that follow a good write are absent, so the running network is left alone.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_TRUE(endsWith(log[3], "/bin/protect_zr"));

    // A missing part of the system image: the same.
    rmdir(root.at("/etc/network/interfaces").c_str());
    std::remove(root.at("/velmora/dev/conf/lo_conf").c_str());
    // Clears the log so that the count below belongs to the second attempt alone.
    platform_shell_recordReset();
    EXPECT_EQ(device_config_setLanConfig(), -200);
    EXPECT_EQ(commands().size(), 4u);
    // The parts are needed before the target is created: a missing one must not leave a partial
    // interfaces file.
    EXPECT_FALSE(root.exists("/etc/network/interfaces"));
}

TEST_F(Lan, AddressRules)
{
    // One setter call per row. The rows run in order and share the stored value, so a refused row
    // expects the text left by the last accepted row of the same setter.
    struct Case {
        int (*set)(const char*);
        const char* (*get)(void);
        const char* text;
        int rc;
        const char* stored;
    } cases[] = {
        {device_config_setSubn, device_config_getSubn, "255.255.0.0", 0, "255.255.0.0"},
        {device_config_setSubn, device_config_getSubn, "255.0.255.0", -224, "255.255.0.0"},
        {device_config_setSubn, device_config_getSubn, "0.0.0.0", -224, "255.255.0.0"},
        {device_config_setSubn, device_config_getSubn, "127.255.255.255", -224, "255.255.0.0"},
        {device_config_setSubn, device_config_getSubn, "128.0.0.0", 0, "128.0.0.0"},
        {device_config_setSubn, device_config_getSubn, "255.255.255.255", 0, "255.255.255.255"},
        {device_config_setSubn, device_config_getSubn, "255.255.255", -224, "255.255.255.255"},
        {device_config_setIP, device_config_getIP, "010.000.000.001", 0, "10.0.0.1"},
        {device_config_setIP, device_config_getIP, "10.0.0.256", -224, "10.0.0.1"},
        {device_config_setIP, device_config_getIP, "10.0.0.1; reboot", -224, "10.0.0.1"},
        {device_config_setGW, device_config_getGW, "10.0.0.254", 0, "10.0.0.254"},
        {device_config_setGW, device_config_getGW, "", -224, "10.0.0.254"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.set(c.text), c.rc) << c.text;
        EXPECT_STREQ(c.get(), c.stored) << c.text;
    }
}

TEST_F(Lan, LiveInterfaceState)
{
    const PlatformNetif both[] = {
        {"lo", "127.0.0.1", "255.0.0.0"},
        {"eth0", "10.1.1.5", "255.255.0.0"},
        {"eth0:avahi", "169.254.7.7", "255.255.255.0"},
    };
    platform_netif_script(both);
    EXPECT_EQ(device_config_getLanConfig(), 0);
    // With both present, the eth0:avahi entry wins over plain eth0, for the address and for the
    // mask.
    EXPECT_STREQ(device_config_getIP(), "169.254.7.7");
    EXPECT_STREQ(device_config_getSubn(), "255.255.255.0");
    // The gateway query ran (the recording shell leaves no file to read or
    // remove).
    auto log = commands();
    // Reading the interfaces runs no command, so the gateway query is the only entry.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "route -n | grep 'UG' | awk '{print $2}' > " + resolved("/media/ram/gateway"));
    EXPECT_STREQ(device_config_getGW(), "0.0.0.0");

    // Without the avahi entry the refresh falls back to eth0 itself.
    const PlatformNetif eth0[] = {{"lo", "127.0.0.1", "255.0.0.0"}, {"eth0", "10.1.1.5", "255.255.0.0"}};
    platform_netif_script(eth0);
    device_config_getLanConfig();
    EXPECT_STREQ(device_config_getIP(), "10.1.1.5");

    const PlatformNetif neither[] = {{"lo", "127.0.0.1", "255.0.0.0"}, {"eth1", "10.2.2.2", "255.0.0.0"}};
    platform_netif_script(neither);
    // A value set by hand, so that the zeros below prove the refresh cleared it when neither
    // interface was found.
    device_config_setIP("1.2.3.4");
    platform_shell_recordReset();
    device_config_getLanConfig();
    EXPECT_STREQ(device_config_getIP(), "0.0.0.0");
    EXPECT_STREQ(device_config_getSubn(), "0.0.0.0");
    // With no matching interface there is no gateway query either.
    EXPECT_TRUE(commands().empty());

    // A failing request leaves its field alone.
    platform_netif_script(both);
    platform_netif_failIoctl(true);
    device_config_getLanConfig();
    EXPECT_STREQ(device_config_getIP(), "0.0.0.0");
}

TEST_F(Lan, GatewayFromTheQueryFile)
{
    // The host form runs the root's route stand-in; a file left by the
    // query is read and removed.
    platform_shell_setMode(ShellMode::Host);
    const PlatformNetif eth0[] = {{"eth0", "10.1.1.5", "255.255.0.0"}};
    platform_netif_script(eth0);
    std::string route = root.at("/bin/route");
    // The header line has no UG and is dropped by the grep. In the route line awk prints the
    // second column, which gives 10.1.1.1.
    root.write("/bin/route", "#!/bin/sh\necho 'Kernel IP routing table'\necho '0.0.0.0 10.1.1.1 0.0.0.0 UG 0 0 0 eth0'\n");
    chmod(route.c_str(), 0755);
    device_config_getLanConfig();
    EXPECT_STREQ(device_config_getGW(), "10.1.1.1");
    // The file is gone after reading, so a later refresh can't pick up an old gateway from it.
    EXPECT_FALSE(root.exists("/media/ram/gateway"));
}

TEST_F(Lan, ModeWordFile)
{
    // No eth0 here, which shows that the mode word is read even when the refresh finds no
    // interface.
    const PlatformNetif none[] = {{"lo", "127.0.0.1", "255.0.0.0"}};
    platform_netif_script(none);
    struct Case {
        const char* text;
        int man, dhcp, automatic;
    } cases[] = {{"MAN\n", 1, 0, 0}, {"DHCP\n", 0, 1, 0}, {"man\n", 0, 0, 1}, {"MAN", 0, 0, 1}, {"", 0, 0, 1}};
    for (const Case& c : cases) {
        root.write("/velmora/dev/conf/syst_comm_lan_conf", c.text);
        device_config_getLanConfig();
        EXPECT_EQ(device_config_isLanConfigMan(), c.man) << c.text;
        EXPECT_EQ(device_config_isLanConfigDhcp(), c.dhcp) << c.text;
        EXPECT_EQ(device_config_isLanConfigAuto(), c.automatic) << c.text;
    }
    std::remove(root.at("/velmora/dev/conf/syst_comm_lan_conf").c_str());
    // Selected in memory only; the refresh with no mode file must replace it by AUTO.
    device_config_setLanConfigMan();
    device_config_getLanConfig();
    EXPECT_EQ(device_config_isLanConfigAuto(), 1);
}

TEST_F(Lan, ConfiguredAddress)
{
    // The address in memory is the fallback in the next three steps. The stored one counts only if
    // the mode is MAN, the static part exists and it has an address line.
    device_config_setIP("10.0.0.9");
    EXPECT_STREQ(device_config_getConfiguredIP(), "10.0.0.9");  // not MAN
    device_config_setLanConfigMan();
    EXPECT_STREQ(device_config_getConfiguredIP(), "10.0.0.9");  // no static part
    root.write("/velmora/dev/conf/eth0_static_conf", "auto eth0\n   netmask 255.0.0.0\n");
    EXPECT_STREQ(device_config_getConfiguredIP(), "10.0.0.9");  // no address line
    // Two address lines, of which the first is taken. At 15 characters it is also the longest form
    // a dotted address can have.
    root.write("/velmora/dev/conf/eth0_static_conf", "auto eth0\n   address 192.168.100.200\n   address 1.1.1.1\n");
    EXPECT_STREQ(device_config_getConfiguredIP(), "192.168.100.200");
    // The lookup in the static part shows up in the record as well, not just in the getter's
    // return value.
    EXPECT_STREQ(device_config_getLanRecord().configuredIp, "192.168.100.200");
}

TEST_F(Lan, PortAndFlagFile)
{
    const std::string path = "/velmora/dev/conf/eth0_other_conf";
    // A missing file yields port 18 and flag 0, and reading must not create it.
    EXPECT_EQ(device_config_readPort(), 18);
    EXPECT_EQ(device_config_readMses(), 0);
    EXPECT_FALSE(root.exists(path));

    struct Case {
        const char* file;
        int port;
        int mses;
        const char* after;  // nullptr: unchanged
    } cases[] = {
        {"port 5025\nmses 1\n", 5025, 1, nullptr},
        {"port 70000\nmses 1\n", 18, 1, "port 18\nmses 1\n"},
        {"port abc\nmses 1\n", 18, 1, "port 18\nmses 1\n"},
        {"port 0\nmses 9\n", 18, 0, "port 18\nmses 0\n"},
        {"port 70000\n", 18, 0, "port 18\nmses 0\n"},
        {"port 6000\nmses 2\n", 6000, 0, "port 6000\nmses 0\n"},
        {"mses 1\n", 1, 1, nullptr},
    };
    // Port and flag are judged separately: in "port 6000, mses 2" the port is kept and the flag
    // becomes 0. Whenever a value had to be replaced, the corrected pair is written back, so the
    // next read finds a valid file.
    for (const Case& c : cases) {
        root.write(path, c.file);
        device_config_getLanConfig();
        EXPECT_EQ(device_config_getPort(), c.port) << c.file;
        EXPECT_EQ(device_config_getMses(), c.mses) << c.file;
        // An accepted file must stay as it was, byte for byte.
        EXPECT_EQ(root.read(path), c.after ? c.after : c.file) << c.file;
    }
}

TEST_F(Lan, PortAndFlagSetters)
{
    EXPECT_EQ(device_config_setPort(0), -224);
    EXPECT_EQ(device_config_setPort(65536), -224);
    EXPECT_EQ(device_config_setMses(2), -224);
    EXPECT_EQ(device_config_setMses(-1), -224);
    // Refused values stop before any write, so the file doesn't appear.
    EXPECT_FALSE(root.exists("/velmora/dev/conf/eth0_other_conf"));
    EXPECT_EQ(device_config_setMses(1), 0);
    EXPECT_EQ(device_config_getMses(), 1);
    // Both values live in one file, so setting the flag also writes the port, here still the
    // default 18.
    EXPECT_EQ(root.read("/velmora/dev/conf/eth0_other_conf"), "port 18\nmses 1\n");
    EXPECT_EQ(device_config_getMinPort(), 1);
    EXPECT_EQ(device_config_getMaxPort(), 65535);
    EXPECT_EQ(device_config_getMinMses(), 0);
    EXPECT_EQ(device_config_getMaxMses(), 1);
}

// A port nobody listens on now.
int freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is 0, which lets the kernel choose a free one. getsockname then
    // tells which it was, and closing the socket releases it for the caller.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Tries a loopback connection. The kernel completes it from the listen backlog, so the listener
// doesn't have to call accept for this to return true.
bool accepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Gives the tests a real listening socket whose port agrees with the stored setting, and connects
// the setter to it through the move callback.
struct PortMove : Lan {
    int first = 0;
    void SetUp() override
    {
        Lan::SetUp();
        first = freePort();
        // The socket takes its port from this field, so it is filled in before opening. The
        // callback is installed only after that, when there is a listener to move.
        zrsocket.port = first;
        ASSERT_EQ(Zrsocket_openListenSocket(&zrsocket), 0);
        device_config_setListenerMove(Zrsocket_moveListener);
        // Stores the starting port, which also creates the settings file that a failed move must
        // leave unchanged.
        ASSERT_EQ(device_config_setPort(first), 0);
    }
    void TearDown() override
    {
        // The callback is detached before the socket is closed, so no later port change can reach
        // a closed listener. The base teardown comes last, in the reverse of the setup order.
        device_config_setListenerMove(nullptr);
        Zrsocket_closeListenSocket(&zrsocket);
        Lan::TearDown();
    }
};

TEST_F(PortMove, MovesTheListenerAfterAPause)
{
    int second = freePort();
    int64_t before = platform_clock_ns();
    EXPECT_EQ(device_config_setPort(second), 0);
    // Exactly one second in nanoseconds. The equality holds only on a clock that advances by the
    // pause itself, so real time must not enter here.
    EXPECT_EQ(platform_clock_ns() - before, 1000000000);
    EXPECT_TRUE(accepts(second));
    // The old port has to refuse connections; a move that merely added a second listener would
    // fail here.
    EXPECT_FALSE(accepts(first));
    EXPECT_EQ(device_config_getPort(), second);
    EXPECT_EQ(root.read("/velmora/dev/conf/eth0_other_conf"), "port " + std::to_string(second) + "\nmses 0\n");
}

TEST_F(PortMove, APortInUseKeepsTheOldOne)
{
    const std::string before = root.read("/velmora/dev/conf/eth0_other_conf");
    int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Bound to every local address and listening, so that the move can't bind the same port,
    // whichever address it asks for.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t len = sizeof a;
    getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);

    EXPECT_EQ(device_config_setPort(ntohs(a.sin_port)), -200);
    // Closed before the checks. What follows shows that the old listener still works and that the
    // setting, the socket's own port and the file all kept the old number.
    close(taken);
    EXPECT_TRUE(accepts(first));
    EXPECT_EQ(device_config_getPort(), first);
    EXPECT_EQ(zrsocket.port, first);
    EXPECT_EQ(root.read("/velmora/dev/conf/eth0_other_conf"), before);
}

TEST_F(Lan, MacAddress)
{
    // The trailing blanks and the newline are there to be trimmed from the command's output.
    platform_shell_record().outputs = {"02:00:00:00:00:01  \n"};
    char mac[32];
    EXPECT_EQ(device_config_getMacAddr(mac, sizeof mac), 0);
    EXPECT_STREQ(mac, "02:00:00:00:00:01");
    EXPECT_EQ(commands().back(), "ifconfig eth0 | sed -n 's/.*HWaddr //p'");
    char small[6];
    platform_shell_record().outputs = {"02:00:00:00:00:01\n"};
    // Rewinds the record to the start of the new output list, because the first query has already
    // moved the position on.
    platform_shell_record().nextOutput = 0;
    device_config_getMacAddr(small, sizeof small);
    // Six bytes hold five characters and the terminator, so the address is cut after "02:00".
    EXPECT_STREQ(small, "02:00");

    // The host form runs the root's ifconfig stand-in.
    platform_shell_setMode(ShellMode::Host);
    EXPECT_EQ(device_config_getMacAddr(mac, sizeof mac), 0);
    EXPECT_STREQ(mac, "02:00:00:00:00:01");
}

TEST_F(Lan, GpibAddress)
{
    useCode("225-00A316G00-0001");  // '0' at 11: no GPIB
    // A known content, to show that a refused query leaves the caller's buffer alone.
    char address[8] = "keep";
    EXPECT_EQ(device_config_getGPIBaddr(address, sizeof address), -113);
    EXPECT_STREQ(address, "keep");
    EXPECT_EQ(device_config_setGPIBaddr("7"), -113);
    EXPECT_FALSE(root.exists("/velmora/dev/gpib"));

    // Now a '1' stands at index 11, and the same calls are accepted.
    useCode("225-00A316G10-0001");
    EXPECT_EQ(device_config_getGPIBaddr(address, sizeof address), 0);
    // No address has been stored yet, so the answer is the default "1".
    EXPECT_STREQ(address, "1");
    platform_shell_recordReset();
    EXPECT_EQ(device_config_setGPIBaddr("7"), 0);
    EXPECT_EQ(root.read("/velmora/dev/gpib"), "7\n");
    auto log = commands();
    ASSERT_EQ(log.size(), 2u);  // only the write-enable and protect scripts
    EXPECT_TRUE(endsWith(log[0], "/bin/write_zr"));
    EXPECT_TRUE(endsWith(log[1], "/bin/protect_zr"));
    EXPECT_EQ(device_config_getGPIBaddr(address, sizeof address), 0);
    EXPECT_STREQ(address, "7");

    // A client's text is data: stored as it came, never run.
    EXPECT_EQ(device_config_setGPIBaddr("$(reboot)"), 0);
    EXPECT_EQ(root.read("/velmora/dev/gpib"), "$(reboot)\n");
    // Two scripts for each of the two stores. The queries in between add no commands, and neither
    // does the text itself.
    EXPECT_EQ(commands().size(), 4u);
    EXPECT_EQ(device_config_getGPIBaddr(address, 4), 0);
    // The size includes the terminator, so a size of 4 returns three characters.
    EXPECT_STREQ(address, "$(r");
    // An empty file counts like a missing one and gives the default again.
    root.write("/velmora/dev/gpib", "");
    EXPECT_EQ(device_config_getGPIBaddr(address, sizeof address), 0);
    EXPECT_STREQ(address, "1");
}

TEST_F(Lan, BootDelay)
{
    // Starts non-zero, since a failed load must also set the output to 0.0 rather than leave it.
    double seconds = 5.0;
    EXPECT_EQ(device_config_loadBootDelay(&seconds), -200);
    EXPECT_EQ(seconds, 0.0);
    // The valid range is 0 to 60 with both ends included. Anything outside it becomes 0 rather
    // than the nearest limit: 75 gives 0, not 60. Text that isn't a number and "nan" give 0 too,
    // and the load still returns success.
    const std::pair<const char*, double> cases[] = {
        {"75", 0.0}, {"-3", 0.0}, {"12.5", 12.5}, {"60", 60.0}, {"abc", 0.0}, {"nan", 0.0}, {"0.25\n", 0.25}};
    for (auto [text, expected] : cases) {
        root.write("/velmora/dev/bootdelay", text);
        seconds = -1.0;
        EXPECT_EQ(device_config_loadBootDelay(&seconds), 0) << text;
        EXPECT_EQ(seconds, expected) << text;
    }
    // Storing follows the same rule: 61 is accepted but written as 0, in the six-decimal form
    // without a newline.
    EXPECT_EQ(device_config_storeBootDelay(61), 0);
    EXPECT_EQ(root.read("/velmora/dev/bootdelay"), "0.000000");
    EXPECT_EQ(device_config_storeBootDelay(12.5), 0);
    EXPECT_EQ(root.read("/velmora/dev/bootdelay"), "12.500000");
}

TEST_F(Lan, RefreshAndQueriesFromTwoThreads)
{
    // The watcher refreshes while the executor reads: every text read is
    // one of the whole values, never a mix.
    const PlatformNetif a[] = {{"eth0", "10.10.10.10", "255.255.255.0"}};
    // The two addresses differ in length and digits, 11 characters against 15, so a text read
    // halfway through a change would match neither.
    platform_netif_script(a);
    device_config_setIP("192.168.100.100");
    // Atomic because both threads use it; the counter below belongs to the reading thread alone.
    std::atomic<bool> stop{false};
    TestThread watcher([&] {
        while (!stop) {
            device_config_getLanConfig();
            device_config_setIP("192.168.100.100");
        }
    });
    int wrong = 0;
    for (int i = 0; i < 5000; i++) {
        // Copied into a string at once, so all three comparisons look at the same text.
        std::string ip = device_config_getIP();
        if (ip != "10.10.10.10" && ip != "192.168.100.100" && ip != "0.0.0.0")
            wrong++;
    }
    // Must be set before the join, or the watcher's loop would never end.
    stop = true;
    watcher.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
