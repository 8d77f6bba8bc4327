// Network settings, socket port with its multi-session flag, GPIB address
// and boot delay. The record is shared by the executor (setters, queries)
// and the start-up watcher (refresh), so every access goes under one lock.
// The configuration files are written directly: no record text ever
// reaches a shell.
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <net/if.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "core/zrdebug.h"
#include "core/zrfreq.h"
#include "core/zrstuff.h"
#include "device/device_config.h"
#include "platform/instrument_paths.h"
#include "platform/netif.h"
#include "platform/shell.h"

namespace {
constexpr int defaultPort = 18;
constexpr int minPort = 1;
constexpr int maxPort = 65535;
constexpr const char* noAddress = "0.0.0.0";

// The values are positional, so their order must follow the fields of LanConfig: three texts, the
// mode, the configured address, the port, the multi-session flag. The mode starts as DHCP,
// although a refresh that finds no mode file sets AUTO.
constexpr LanConfig initialRecord = {"0.0.0.0", "0.0.0.0", "0.0.0.0", LAN_MODE_DHCP, "0.0.0.0", defaultPort, 0};

// Not recursive: code that holds this lock must not call a getter or setter below, since each of
// those takes it again and the thread would block itself. File access and shell commands are
// therefore kept outside the locked blocks.
std::mutex lanMutex;
}  // namespace

// The one record; reached only through the functions below.
LanConfig device_config = initialRecord;

namespace {
// A text field's copy for the calling thread.
const char* fieldCopy(char (LanConfig::*field)[LAN_TEXT_SIZE], int slot)
{
    // One slot per field lets a caller hold the address, mask and gateway texts at the same time.
    // A second call for the same field on the same thread overwrites the earlier text, while other
    // threads have their own set.
    thread_local char copies[4][LAN_TEXT_SIZE];
    std::lock_guard<std::mutex> lock(lanMutex);
    memcpy(copies[slot], device_config.*field, LAN_TEXT_SIZE);
    copies[slot][LAN_TEXT_SIZE - 1] = 0;
    return copies[slot];
}

// Reads one number of the record under the lock. Two successive calls may see different states of
// the record; code that needs fields which belong together takes device_config_getLanRecord()
// instead.
template <typename T>
T field(T LanConfig::*member)
{
    std::lock_guard<std::mutex> lock(lanMutex);
    return device_config.*member;
}

// Changes the record alone. The files and the interface follow when device_config_setLanConfig()
// runs.
int setMode(int mode)
{
    std::lock_guard<std::mutex> lock(lanMutex);
    device_config.lanMode = mode;
    return 0;
}

void copyText(char dst[LAN_TEXT_SIZE], const char* src)
{
    snprintf(dst, LAN_TEXT_SIZE, "%s", src);
}

// Parses dotted text into its normal form; the parser's code on failure.
int normalAddress(const char* text, uint32_t* address, char normal[IPV4_STRING_SIZE])
{
    int rc = stringToIpv4(address, text);
    if (rc != 0)
        return rc;
    ipv4ToString(normal, *address);
    return 0;
}

// Parses before taking the lock and stores the normalised text, so the record never receives the
// caller's own spelling. When parsing fails the field keeps its former value, the log line shows
// that value, and the parser's code goes back to the caller.
int setAddressField(char (LanConfig::*member)[LAN_TEXT_SIZE], const char* text, const char* what)
{
    uint32_t address = 0;
    char normal[IPV4_STRING_SIZE];
    int rc = normalAddress(text, &address, normal);
    std::lock_guard<std::mutex> lock(lanMutex);
    if (rc == 0)
        copyText(device_config.*member, normal);
    printd("stored %s: <%s>\n", what, device_config.*member);
    return rc;
}
}  // namespace

LanConfig device_config_getLanRecord(void)
{
    std::lock_guard<std::mutex> lock(lanMutex);
    return device_config;
}

void device_config_resetLanRecord(void)
{
    std::lock_guard<std::mutex> lock(lanMutex);
    device_config = initialRecord;
}

const char* device_config_getIP(void)
{
    return fieldCopy(&LanConfig::ip, 0);
}

const char* device_config_getSubn(void)
{
    return fieldCopy(&LanConfig::subnetMask, 1);
}

const char* device_config_getGW(void)
{
    return fieldCopy(&LanConfig::gateway, 2);
}

int device_config_getPort(void)
{
    return field(&LanConfig::port);
}

int device_config_getMinPort(void)
{
    return minPort;
}

int device_config_getMaxPort(void)
{
    return maxPort;
}

int device_config_getMses(void)
{
    return field(&LanConfig::mses);
}

int device_config_getMinMses(void)
{
    return 0;
}

int device_config_getMaxMses(void)
{
    return 1;
}

int device_config_isLanConfigDhcp(void)
{
    return field(&LanConfig::lanMode) == LAN_MODE_DHCP ? 1 : 0;
}

int device_config_isLanConfigMan(void)
{
    return field(&LanConfig::lanMode) == LAN_MODE_MAN ? 1 : 0;
}

int device_config_isLanConfigAuto(void)
{
    return field(&LanConfig::lanMode) == LAN_MODE_AUTO ? 1 : 0;
}

int device_config_setLanConfigDhcp(void)
{
    return setMode(LAN_MODE_DHCP);
}

int device_config_setLanConfigMan(void)
{
    return setMode(LAN_MODE_MAN);
}

int device_config_setLanConfigAuto(void)
{
    return setMode(LAN_MODE_AUTO);
}

int device_config_setIP(const char* text)
{
    return setAddressField(&LanConfig::ip, text, "ip");
}

int device_config_setGW(const char* text)
{
    return setAddressField(&LanConfig::gateway, text, "gateway");
}

// Beyond the parsing it shares with the other setters, this one demands a contiguous mask. The
// inverse of such a mask is a run of low ones, which has no bit in common with itself plus one:
// 0xFFFFFF00 gives 0xFF & 0x100 = 0 and passes, 0xFF00FF00 gives 0x00FF00FF & 0x00FF0100 =
// 0x00FF0000 and returns -224. Zero has a clean inverse too, hence the separate test of bit 31.
int device_config_setSubn(const char* text)
{
    uint32_t mask = 0;
    char normal[IPV4_STRING_SIZE];
    int rc = normalAddress(text, &mask, normal);
    // Set bits contiguous from bit 31 down, bit 31 set.
    if (rc == 0 && (!(mask & 0x80000000u) || ((~mask) & (~mask + 1u)) != 0))
        rc = -224;
    std::lock_guard<std::mutex> lock(lanMutex);
    if (rc == 0)
        copyText(device_config.subnetMask, normal);
    printd("stored subnet mask: <%s>\n", device_config.subnetMask);
    return rc;
}

// ---- the network writer

namespace {
// Appends to the text instead of replacing it, which lets the network writer join several
// fragments by successive calls. After a read error the text may already hold part of the file, so
// a false result means it must be dropped.
bool readWhole(const char* path, std::string* text)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        text->append(chunk, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool writeWhole(const char* path, const std::string& text)
{
    return device_config_storeString(path, text.c_str()) == 0;
}

// The newline belongs to the word: readLanMode() compares whole lines including it, so both places
// must change together. A mode other than MAN and DHCP is written as AUTO.
const char* modeWord(int mode)
{
    switch (mode) {
    case LAN_MODE_MAN:
        return "MAN\n";
    case LAN_MODE_DHCP:
        return "DHCP\n";
    default:
        return "AUTO\n";
    }
}

// The word files and the interfaces file of the record's mode. False when a
// part cannot be read or a file cannot be written.
bool writeNetworkFiles(const LanConfig& lan)
{
    bool ok = writeWhole(tolv_path(TOLV_PATH_CONF_LAN_MODE), modeWord(lan.lanMode));
    // The write stands before "&& ok" so that it is still attempted after an earlier failure; the
    // other way round, the short circuit would skip it.
    ok = writeWhole(tolv_path(TOLV_PATH_NET_CONFIGURATION), modeWord(lan.lanMode)) && ok;

    // The loopback fragment comes first and the eth0 part is appended to it. A fragment that
    // cannot be read ends the function before the interfaces file is touched, but the mode words
    // are already written by then.
    std::string interfaces;
    if (!readWhole(tolv_path(TOLV_PATH_CONF_LO), &interfaces))
        return false;
    if (lan.lanMode == LAN_MODE_MAN) {
        std::string eth0 = std::string("auto eth0\n") + "iface eth0 inet static\n" + "   address " + lan.ip +
                           "\n" + "   netmask " + lan.subnetMask + "\n" + "   gateway " + lan.gateway + "\n" +
                           "   post-up /usr/sbin/ZR_generateAvahiServices\n";
        // The static block is also kept in its own file, from which
        // device_config_getConfiguredIP() later takes the address. Its "address " keyword is what
        // that function searches for.
        ok = writeWhole(tolv_path(TOLV_PATH_CONF_ETH0_STATIC), eth0) && ok;
        interfaces += eth0;
    } else {
        // AUTO takes this branch as well as DHCP, so the two modes produce the same interfaces
        // file and differ in the mode word alone.
        if (!readWhole(tolv_path(TOLV_PATH_CONF_ETH0_DHCP), &interfaces))
            return false;
        // Literal: the interface manager's shell expands it, never ours.
        interfaces += "hostname $(hostname)\n";
    }
    return writeWhole(tolv_path(TOLV_PATH_NET_INTERFACES), interfaces) && ok;
}

void runIfplugd(const char* action)
{
    char command[512];
    snprintf(command, sizeof command, "%s %s", tolv_path(TOLV_PATH_IFPLUGD_INIT), action);
    zrstuffSystem(command);
}
}  // namespace

int device_config_setLanConfig(void)
{
    // Works on a copy, so the lock is not held during the file writes and the restart, and a
    // setter running meanwhile cannot mix two states into the files.
    LanConfig lan = device_config_getLanRecord();
    zrstuffWriteZr();
    zrstuffWriteRoot();
    bool ok = writeNetworkFiles(lan);
    // Protection is restored in reverse order and before the result is looked at, so a failed
    // write does not leave the file systems writable.
    zrstuffProtectRoot();
    zrstuffProtectZr();
    if (!ok) {
        printd("device_config_setLanConfig() error: network configuration not written\n");
        return -200;
    }
    runIfplugd("stop");
    // Leaves a second between stop and start; the caller is blocked for that time.
    zrstuffSystem("sleep 1");
    runIfplugd("start");
    return 0;
}

int device_config_setDefaultLanConfig(void)
{
    // The record stays on AUTO even when writing the files then fails.
    device_config_setLanConfigAuto();
    return device_config_setLanConfig();
}

// ---- port and multi-session flag

namespace {
bool validPort(int port)
{
    return port >= minPort && port <= maxPort;
}

bool validMses(int value)
{
    return value == 0 || value == 1;
}

// One file holds both values, so a change of either rewrites both and the caller must supply the
// one it leaves alone. The longest text two ints can give is 34 characters, which fits the buffer
// with its NUL.
int writeOtherConf(int port, int mses)
{
    char text[48];
    snprintf(text, sizeof text, "port %d\nmses %d\n", port, mses);
    zrstuffWriteZr();
    int rc = device_config_storeString(tolv_path(TOLV_PATH_ETH0_OTHER_CONF), text);
    zrstuffProtectZr();
    return rc;
}

enum class Scan { Missing, Invalid, Read };

// Pairs of a word (at most 4 characters) and a decimal number from the
// start of the file, until a word begins with the key's letter; the number
// read last is the value. A number that does not parse makes it Invalid.
Scan scanOtherConf(char key, int* value)
{
    FILE* f = fopen(tolv_path(TOLV_PATH_ETH0_OTHER_CONF), "r");
    if (!f)
        return Scan::Missing;
    Scan result = Scan::Invalid;
    char word[5];
    int number = 0;
    for (;;) {
        // The width of 4 matches the words "port" and "mses" and leaves room for the NUL. When the
        // number does not parse, the word has still been consumed, so the loop advances and the
        // next round takes the offending text as a word.
        int n = fscanf(f, "%4s %d", word, &number);
        if (n == 2) {
            *value = number;
            result = Scan::Read;
        } else if (n == 1) {
            result = Scan::Invalid;
        } else {
            break;
        }
        if (word[0] == key)
            break;
    }
    fclose(f);
    return result;
}

// The file's value of one key, repaired when out of range: the default, and
// the file rewritten keeping the file's other value where that one is valid
// (else its default, which reading it gives anyway).
int readOtherValue(char key, int missing, bool (*valid)(int))
{
    // With "port 70000" and "mses 1" in the file, reading the port finds 70000 out of range, scans
    // again for the flag, writes "port 18" and "mses 1" and returns 18. A missing file just gives
    // the default and is not created; an existing empty one counts as Invalid and is rewritten.
    int value = 0;
    Scan scan = scanOtherConf(key, &value);
    if (scan == Scan::Missing)
        return missing;
    if (scan == Scan::Read && valid(value))
        return value;

    char otherKey = key == 'p' ? 'm' : 'p';
    bool (*otherValid)(int) = key == 'p' ? validMses : validPort;
    int other = 0;
    if (scanOtherConf(otherKey, &other) != Scan::Read || !otherValid(other))
        other = key == 'p' ? 0 : defaultPort;  // what reading it will give
    if (key == 'p')
        writeOtherConf(missing, other);
    else
        writeOtherConf(other, missing);
    return missing;
}
}  // namespace

// Takes the flag from the record, not from the file, so the record must be current or the file's
// flag is replaced by an outdated one. device_config_writeMses() depends on the record's port in
// the same way.
int device_config_writePort(int port)
{
    return writeOtherConf(port, device_config_getMses());
}

int device_config_writeMses(int value)
{
    return writeOtherConf(device_config_getPort(), value);
}

int device_config_readPort(void)
{
    return readOtherValue('p', defaultPort, validPort);
}

int device_config_readMses(void)
{
    return readOtherValue('m', 0, validMses);
}

namespace {
void storePort(int port)
{
    std::lock_guard<std::mutex> lock(lanMutex);
    device_config.port = port;
}

// Atomic because registration and a port change may come from different threads; null means that
// no server has registered.
std::atomic<DeviceConfigListenerMove> listenerMove{nullptr};
}  // namespace

void device_config_setListenerMove(DeviceConfigListenerMove move)
{
    listenerMove = move;
}

int device_config_setPort(int port)
{
    if (!validPort(port))
        return -224;
    // The old port must be fetched before the record is overwritten: the listener needs it to fall
    // back on, and the failure path below restores it.
    int old = device_config_getPort();
    storePort(port);
    device_config_writePort(port);
    // A single load into a local, so the pointer tested for null is the one that is called.
    DeviceConfigListenerMove move = listenerMove;
    if (!move || move(port, old))
        return 0;
    // The new port cannot be opened: keep the one that works, also for the
    // next start.
    printd("device_config_setPort() error: port %d cannot be opened, staying on %d\n", port, old);
    storePort(old);
    device_config_writePort(old);
    return -200;
}

int device_config_setMses(int value)
{
    if (!validMses(value))
        return -224;
    {
        // The inner block releases the lock before device_config_writeMses(), which reads the port
        // through a getter that locks again.
        std::lock_guard<std::mutex> lock(lanMutex);
        device_config.mses = value;
    }
    device_config_writeMses(value);
    return 0;
}

// ---- live state

namespace {
// The address and mask of eth0:avahi, else eth0; false when neither is in
// the list.
bool readInterface(char ip[LAN_TEXT_SIZE], char mask[LAN_TEXT_SIZE])
{
    int fd = platform_netif_socket();
    if (fd < 0)
        return false;
    bool found = false;
    struct ifconf conf;
    memset(&conf, 0, sizeof conf);
    // The first call passes no buffer and makes the kernel report the size needed; the second
    // fills a buffer of that size and sets ifc_len to the bytes actually written, from which the
    // entries are counted.
    if (platform_netif_ioctl(fd, SIOCGIFCONF, &conf) == 0 && conf.ifc_len > 0) {
        std::vector<char> buffer(size_t(conf.ifc_len));
        conf.ifc_buf = buffer.data();
        if (platform_netif_ioctl(fd, SIOCGIFCONF, &conf) == 0) {
            const struct ifreq* entries = reinterpret_cast<const struct ifreq*>(buffer.data());
            size_t count = size_t(conf.ifc_len) / sizeof(struct ifreq);
            const struct ifreq* chosen = nullptr;
            for (size_t i = 0; i < count; i++) {
                if (strncmp(entries[i].ifr_name, "eth0:avahi", IFNAMSIZ) == 0) {
                    chosen = &entries[i];
                    break;
                }
                // A plain eth0 is remembered but the search goes on, since the avahi alias wins
                // wherever it stands in the list. The comparison covers the whole name, so other
                // aliases of eth0 do not match.
                if (!chosen && strncmp(entries[i].ifr_name, "eth0", IFNAMSIZ) == 0)
                    chosen = &entries[i];
            }
            if (chosen) {
                // Set before the address is asked for: a failed request leaves the caller's preset
                // text in place and the interface still counts as found.
                found = true;
                struct ifreq request;
                memset(&request, 0, sizeof request);
                memcpy(request.ifr_name, chosen->ifr_name, IFNAMSIZ);
                if (platform_netif_ioctl(fd, SIOCGIFADDR, &request) == 0)
                    inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(&request.ifr_addr)->sin_addr, ip,
                              LAN_TEXT_SIZE);
                // Address and mask share one union in ifreq, so the address just received is
                // cleared before the mask request.
                memset(&request.ifr_addr, 0, sizeof request.ifr_addr);
                if (platform_netif_ioctl(fd, SIOCGIFNETMASK, &request) == 0)
                    inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(&request.ifr_netmask)->sin_addr,
                              mask, LAN_TEXT_SIZE);
            }
        }
    }
    close(fd);
    return found;
}

void readGateway(char gateway[LAN_TEXT_SIZE])
{
    const char* file = tolv_path(TOLV_PATH_RAM_GATEWAY);
    char command[512];
    snprintf(command, sizeof command, "route -n | grep 'UG' | awk '{print $2}' > %s", file);
    zrstuffSystem(command);
    FILE* f = fopen(file, "r");
    if (!f)
        return;
    // Room for 15 characters of dotted address and its newline. With all 16 bytes read, the NUL
    // replaces the last one; with several gateway lines, the cut at the first newline keeps the
    // first. An empty result leaves the caller's gateway text unchanged.
    char text[LAN_TEXT_SIZE];
    size_t n = fread(text, 1, sizeof text, f);
    fclose(f);
    if (n > 0) {
        text[n < sizeof text ? n : sizeof text - 1] = 0;
        text[LAN_TEXT_SIZE - 1] = 0;
        text[strcspn(text, "\n")] = 0;
        copyText(gateway, text);
    }
    snprintf(command, sizeof command, "rm %s", file);
    zrstuffSystem(command);
}

// The counterpart of modeWord(). A missing file, an empty one or any other line, including a word
// without its newline, gives AUTO.
int readLanMode(void)
{
    FILE* f = fopen(tolv_path(TOLV_PATH_CONF_LAN_MODE), "r");
    if (!f)
        return LAN_MODE_AUTO;
    char line[LAN_TEXT_SIZE] = "";
    if (!fgets(line, int(sizeof line), f))
        line[0] = 0;
    fclose(f);
    if (strcmp(line, "MAN\n") == 0)
        return LAN_MODE_MAN;
    if (strcmp(line, "DHCP\n") == 0)
        return LAN_MODE_DHCP;
    return LAN_MODE_AUTO;
}
}  // namespace

int device_config_getLanConfig(void)
{
    char ip[LAN_TEXT_SIZE] = "0.0.0.0";
    char mask[LAN_TEXT_SIZE] = "0.0.0.0";
    char gateway[LAN_TEXT_SIZE] = "0.0.0.0";
    if (readInterface(ip, mask))
        readGateway(gateway);
    int mode = readLanMode();
    {
        std::lock_guard<std::mutex> lock(lanMutex);
        copyText(device_config.ip, ip);
        copyText(device_config.subnetMask, mask);
        copyText(device_config.gateway, gateway);
        device_config.lanMode = mode;
        device_config.port = defaultPort;
    }
    int port = device_config_readPort();
    int mses = device_config_readMses();
    std::lock_guard<std::mutex> lock(lanMutex);
    device_config.port = port;
    device_config.mses = mses;
    return 0;
}

const char* device_config_getConfiguredIP(void)
{
    thread_local char copy[LAN_TEXT_SIZE];
    // Outside manual mode the answer is the record's current address and configuredIp is left as
    // it was. In manual mode the static file decides, with the current address as the fallback
    // when it has no address line.
    LanConfig lan = device_config_getLanRecord();
    copyText(copy, lan.ip);
    if (lan.lanMode != LAN_MODE_MAN)
        return copy;
    FILE* f = fopen(tolv_path(TOLV_PATH_CONF_ETH0_STATIC), "r");
    if (!f)
        return copy;
    char configured[LAN_TEXT_SIZE];
    copyText(configured, lan.ip);
    char line[64];
    while (fgets(line, int(sizeof line), f)) {
        const char* at = strstr(line, "address ");
        if (!at)
            continue;
        at += strlen("address ");
        // The precision ends the copy at the newline, and the buffer size cuts anything longer
        // than 15 characters.
        snprintf(configured, sizeof configured, "%.*s", int(strcspn(at, "\n")), at);
        break;
    }
    fclose(f);
    {
        std::lock_guard<std::mutex> lock(lanMutex);
        copyText(device_config.configuredIp, configured);
    }
    copyText(copy, configured);
    return copy;
}

int device_config_getMacAddr(char* buf, size_t size)
{
    if (!buf || size == 0)
        return 0;
    // The result is 0 in every case, so callers recognise a failure by the empty text.
    buf[0] = 0;
    if (platform_shell_capture("ifconfig eth0 | sed -n 's/.*HWaddr //p'", buf, size) < 0) {
        buf[0] = 0;
        return 0;
    }
    size_t n = strlen(buf);
    while (n > 0 && strchr(" \t\n\r\v\f", buf[n - 1]))
        buf[--n] = 0;
    return 0;
}

// ---- GPIB address and boot delay

int device_config_getGPIBaddr(char* buf, size_t size)
{
    if (!device_config_usesGPIB())
        return -113;
    if (!buf || size == 0)
        return 0;
    FILE* f = fopen(tolv_path(TOLV_PATH_DEV_GPIB_ADDRESS), "r");
    bool read = f && fgets(buf, int(size), f) != nullptr;
    if (f)
        fclose(f);
    // A missing, unreadable or empty file is answered with address 1.
    if (!read || buf[0] == 0) {
        snprintf(buf, size, "1");
        return 0;
    }
    buf[strcspn(buf, "\n")] = 0;
    return 0;
}

int device_config_setGPIBaddr(const char* text)
{
    if (!device_config_usesGPIB())
        return -113;
    // The client's text goes into the file as data only.
    std::string line = std::string(text ? text : "") + "\n";
    zrstuffWriteZr();
    int rc = device_config_storeString(tolv_path(TOLV_PATH_DEV_GPIB_ADDRESS), line.c_str());
    zrstuffProtectZr();
    return rc;
}

int device_config_loadBootDelay(double* seconds)
{
    double value = 0.0;
    if (seconds)
        *seconds = 0.0;
    char text[32];
    if (device_config_loadString(tolv_path(TOLV_PATH_DEV_BOOTDELAY), text, sizeof text) != 0)
        return -200;
    char* end = nullptr;
    value = strtod(text, &end);
    // Out-of-range values become 0 and are not clamped: "12.5" gives 12.5, while "61" gives 0. NaN
    // needs its own test because both comparisons are false for it.
    if (end == text || std::isnan(value) || value < 0.0 || value > 60.0)
        value = 0.0;
    if (seconds)
        *seconds = value;
    return 0;
}

int device_config_storeBootDelay(double seconds)
{
    // Applies the same 0 to 60 range as loading, and a rejected value is stored as 0 without an
    // error. "%f" keeps six decimals, so 2.5 is written as "2.500000".
    double value = (std::isnan(seconds) || seconds < 0.0 || seconds > 60.0) ? 0.0 : seconds;
    char text[64];
    snprintf(text, sizeof text, "%f", value);
    zrstuffWriteZr();
    int rc = device_config_storeString(tolv_path(TOLV_PATH_DEV_BOOTDELAY), text);
    zrstuffProtectZr();
    return rc == 0 ? 0 : -200;
}
