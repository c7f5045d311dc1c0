/*
 * Walks the system's interface list and keeps one entry per IPv4 address, so an interface with two
 * addresses appears twice. Addresses and masks stay in network order.
 */
#include "platform/net/bsd.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/win32/errors.h"

namespace nubrix::net::bsd {

DWORD ListIpv4Interfaces(std::vector<Ipv4Interface>* interfaces) {
    interfaces->clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return Win32ErrorFromErrno(errno);
    }
    // Frees the list on every way out, even when push_back throws.
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that is tested before the
        // family.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        sockaddr_in address{};
        std::memcpy(&address, entry->ifa_addr, sizeof(address));
        sockaddr_in mask{};
        // Without a netmask the entry gets mask 0.
        if (entry->ifa_netmask != nullptr) {
            std::memcpy(&mask, entry->ifa_netmask, sizeof(mask));
        }
        interfaces->push_back(Ipv4Interface{address.sin_addr.s_addr, mask.sin_addr.s_addr,
                                            if_nametoindex(entry->ifa_name)});
    }
    return ERROR_SUCCESS;
}

}  // namespace nubrix::net::bsd
