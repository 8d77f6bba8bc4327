/*
 * Binds a UDP socket and replies to empty datagrams from local subnets with a fixed-size record of
 * name and serial code. Opening has to come first: it stores the device and, once bind succeeds,
 * the descriptor that a handling turn waits on. A turn deals with at most one datagram and builds
 * the record afresh for its reply.
 */
#include "remote/links/zrsocket_bcast.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "platform/netif.h"

ZrsocketBcast dvqdevFinderSocket = {-1, nullptr};

namespace {

constexpr int RECEIVE_SIZE = 31;
constexpr int INTERFACE_ENTRIES = 32;
constexpr uint32_t CLOSED_WAIT_US = 1000000;

// Copies no terminator: a shorter text ends in a 0 only because the caller zeroed the record
// beforehand, and a text that reaches the field's size fills it without one. Null counts as empty.
void copyText(char* field, size_t size, const char* text)
{
    size_t n = text ? strlen(text) : 0;
    memcpy(field, text ? text : "", n < size ? n : size);
}

// Only a sender inside the subnet of a local interface (loopback
// included) is answered: the PC tool's search comes from there, and a
// spoofed request from outside gets nothing reflected.
bool senderIsLocal(const sockaddr_in& sender)
{
    int fd = platform_netif_socket();
    if (fd < 0)
        return false;
    struct ifreq entries[INTERFACE_ENTRIES];
    struct ifconf conf{};
    conf.ifc_len = int(sizeof entries);
    conf.ifc_req = entries;
    bool local = false;
    if (platform_netif_ioctl(fd, SIOCGIFCONF, &conf) == 0) {
        int count = conf.ifc_len / int(sizeof(struct ifreq));
        for (int k = 0; k < count && !local; k++) {
            sockaddr_in address;
            memcpy(&address, &entries[k].ifr_addr, sizeof address);
            // The address and the mask share one union in ifreq, so the mask needs a request of
            // its own, with the interface name as its input.
            struct ifreq request{};
            memcpy(request.ifr_name, entries[k].ifr_name, IFNAMSIZ);
            if (platform_netif_ioctl(fd, SIOCGIFNETMASK, &request) != 0)
                continue;
            sockaddr_in mask;
            memcpy(&mask, &request.ifr_netmask, sizeof mask);
            uint32_t m = mask.sin_addr.s_addr;
            local = (sender.sin_addr.s_addr & m) == (address.sin_addr.s_addr & m);
        }
    }
    close(fd);
    return local;
}

}  // namespace

void zrsocketBcast_buildAnswer(DvqFinderAnswer* answer, DeviceRecord* device)
{
    memset(answer, 0, sizeof *answer);
    char name[sizeof answer->name];
    if (isBound(Device_getName)) {
        const char* base = Device_getName(device);
        snprintf(name, sizeof name, "%s%s", base ? base : "", device_config_getModelNameExt_bracketed());
    } else {
        snprintf(name, sizeof name, "%s", "(ARM test device)");
    }
    // At most 29 characters: the last byte of the field stays 0.
    copyText(answer->name, sizeof answer->name - 1, name);
    copyText(answer->serial, sizeof answer->serial, device_config_getSN());
}

void zrsocketBcastOpen(ZrsocketBcast* finder, int port, DeviceRecord* device)
{
    finder->device = device;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        printf("zrsockBcast(): error opening socket (%d)\n", fd);
        fflush(stdout);
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(uint16_t(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        printf("zrsockBcast(): error in bind() (%d)\n", errno);
        if (port < 1024)
            printf("zrsockBcast(): please note: need root privileges to bind() to a port <1024\n");
        fflush(stdout);
        close(fd);
        return;
    }
    // Stored only after bind worked: a failed open leaves the field as it was, so a -1 there keeps
    // handling turns in their waiting branch.
    finder->socket = fd;
}

void zrsocketBcastHandle(ZrsocketBcast* finder)
{
    if (finder->socket < 0) {
        // The thread calls again at once: without a socket it must not spin.
        zrstuff_delay_us(CLOSED_WAIT_US);
        return;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(finder->socket, &set);
    if (select(finder->socket + 1, &set, nullptr, nullptr, nullptr) <= 0)
        return;
    char buffer[RECEIVE_SIZE];
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    ssize_t n = recvfrom(finder->socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender),
                         &senderLength);
    // An error gives -1 and a datagram with content a positive count, even when cut to the buffer,
    // so 0 singles out the empty one.
    if (n != 0 || sender.sin_family != AF_INET || !senderIsLocal(sender))
        return;
    DvqFinderAnswer answer;
    zrsocketBcast_buildAnswer(&answer, finder->device);
    sendto(finder->socket, &answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&sender), senderLength);
}

void zrsocketBcastClose(ZrsocketBcast* finder)
{
    if (finder->socket >= 0)
        close(finder->socket);
    // With -1 a second close does nothing.
    finder->socket = -1;
}
