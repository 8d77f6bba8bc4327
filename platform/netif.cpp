/*
 * Answers interface requests from the first source that applies: a forced failure, the list a test
 * scripted, the view file under the instrument root, then the real ioctl. The scripted list and
 * the view file go through one responder, so both fill the caller's structures in the same way.
 * The script and its switches are process-wide and share one mutex, while the view file is read
 * afresh for each request. The socket is a real one in each case, but the responder takes no
 * descriptor and works from its list alone.
 */
#include "platform/netif.h"

#include "platform/instrument_paths.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <vector>

namespace {

struct ScriptedInterface {
    std::string name;
    in_addr address;
    in_addr netmask;
};

std::mutex scriptMutex;
// Kept apart from the list, so that an empty script means "no interfaces" and does not fall
// through to the real ones.
bool scripted = false;
bool socketFails = false;
bool ioctlFails = false;
std::vector<ScriptedInterface> interfaces;

void putAddress(struct ifreq* request, in_addr address)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr = address;
    // ifr_addr and ifr_netmask share one union in ifreq, so this one copy serves both address and
    // netmask requests.
    memcpy(&request->ifr_addr, &in, sizeof in);
}

// The bound matters because a request's name may fill all IFNAMSIZ bytes without a terminator.
// With duplicate names the first entry wins.
const ScriptedInterface* findScripted(const std::vector<ScriptedInterface>& interfaces, const char* name)
{
    for (const ScriptedInterface& i : interfaces)
        if (strncmp(i.name.c_str(), name, IFNAMSIZ) == 0)
            return &i;
    return nullptr;
}

// The kernel's answers, from the script.
int scriptedIoctl(const std::vector<ScriptedInterface>& interfaces, unsigned long request, void* argument)
{
    if (request == SIOCGIFCONF) {
        auto* conf = static_cast<struct ifconf*>(argument);
        int need = int(interfaces.size() * sizeof(struct ifreq));
        if (!conf->ifc_buf) {
            conf->ifc_len = need;
            return 0;
        }
        // As the kernel: as many whole entries as fit.
        size_t fit = size_t(conf->ifc_len > 0 ? conf->ifc_len : 0) / sizeof(struct ifreq);
        // With 40-byte entries, a 100-byte buffer and three interfaces, fit is 2: two entries are
        // written and ifc_len comes back as 80.
        size_t n = fit < interfaces.size() ? fit : interfaces.size();
        for (size_t k = 0; k < n; k++) {
            // Zeroed first, so the name stays terminated after a strncpy of at most IFNAMSIZ - 1
            // characters.
            struct ifreq entry{};
            strncpy(entry.ifr_name, interfaces[k].name.c_str(), IFNAMSIZ - 1);
            putAddress(&entry, interfaces[k].address);
            memcpy(conf->ifc_buf + k * sizeof entry, &entry, sizeof entry);
        }
        conf->ifc_len = int(n * sizeof(struct ifreq));
        return 0;
    }
    if (request == SIOCGIFADDR || request == SIOCGIFNETMASK) {
        auto* entry = static_cast<struct ifreq*>(argument);
        const ScriptedInterface* i = findScripted(interfaces, entry->ifr_name);
        if (!i)
            return -1;
        putAddress(entry, request == SIOCGIFADDR ? i->address : i->netmask);
        return 0;
    }
    return -1;
}

// The instrument root's own interface view (lines "name address mask"),
// when the root has one: whole-program tests then see the same interfaces
// on every host.
bool readRootView(std::vector<ScriptedInterface>* view)
{
    FILE* file = fopen(tolv_path(TOLV_PATH_SIM_NETIF), "r");
    if (!file)
        return false;
    char name[IFNAMSIZ], address[32], netmask[32];
    // The widths leave one byte for each terminator. Reading ends at the first incomplete triple;
    // a file without any still counts as a view, one with no interfaces.
    while (fscanf(file, "%15s %31s %31s", name, address, netmask) == 3) {
        ScriptedInterface i;
        i.name = name;
        i.address.s_addr = inet_addr(address);
        i.netmask.s_addr = inet_addr(netmask);
        view->push_back(i);
    }
    fclose(file);
    return true;
}

}  // namespace

int platform_netif_socket(void)
{
    {
        std::lock_guard<std::mutex> lock(scriptMutex);
        if (socketFails)
            return -1;
    }
    return socket(AF_INET, SOCK_DGRAM, 0);
}

int platform_netif_ioctl(int fd, unsigned long request, void* argument)
{
    {
        std::lock_guard<std::mutex> lock(scriptMutex);
        // Tested before the script, so a forced failure wins whichever source would have answered.
        if (ioctlFails)
            return -1;
        if (scripted)
            return scriptedIoctl(interfaces, request, argument);
    }
    // Filled outside the lock: the view belongs to this call alone, and file reading does not hold
    // up other threads.
    std::vector<ScriptedInterface> view;
    if (readRootView(&view))
        return scriptedIoctl(view, request, argument);
    return ioctl(fd, request, argument) < 0 ? -1 : 0;
}

void platform_netif_script(std::span<const PlatformNetif> list)
{
    std::lock_guard<std::mutex> lock(scriptMutex);
    // Replaces the former list. Names are copied and addresses parsed here, so the caller's
    // strings need not outlive the call.
    interfaces.clear();
    for (const PlatformNetif& i : list) {
        ScriptedInterface s;
        s.name = i.name;
        s.address.s_addr = inet_addr(i.address);
        s.netmask.s_addr = inet_addr(i.netmask);
        interfaces.push_back(s);
    }
    scripted = true;
}

void platform_netif_failSocket(bool fail)
{
    std::lock_guard<std::mutex> lock(scriptMutex);
    socketFails = fail;
}

void platform_netif_failIoctl(bool fail)
{
    std::lock_guard<std::mutex> lock(scriptMutex);
    ioctlFails = fail;
}

void platform_netif_unscript(void)
{
    std::lock_guard<std::mutex> lock(scriptMutex);
    scripted = socketFails = ioctlFails = false;
    interfaces.clear();
}
