// The interface-query seam: the datagram socket and the interface requests
// (SIOCGIFCONF, SIOCGIFADDR, SIOCGIFNETMASK) that the own-address reader,
// the device finder and the network configuration make. Real ioctls unless
// a test scripts the interface list, or the instrument root holds its own
// view (sim/netif: one line "name address mask" per interface).
#pragma once

#include <span>

struct PlatformNetif {
    const char* name;     // "eth0", "eth0:avahi", "lo"
    const char* address;  // dotted IPv4
    const char* netmask;  // dotted IPv4
};

// A datagram socket for the requests; -1 when none can be made (also when
// a test makes it fail).
int platform_netif_socket(void);
// One interface request on that socket, as ioctl: 0 or -1. SIOCGIFCONF
// with a NULL buffer gives the length the whole list needs.
int platform_netif_ioctl(int fd, unsigned long request, void* argument);

// Tests: the list every request answers from (the socket stays a real
// one), failures of the socket or of the requests, and back to the real
// interfaces.
void platform_netif_script(std::span<const PlatformNetif> interfaces);
void platform_netif_failSocket(bool fail);
void platform_netif_failIoctl(bool fail);
void platform_netif_unscript(void);
