/*
 * Looks up a host and service through getaddrinfo and flattens the IPv4 results into endpoints in
 * network order, keeping their sequence.
 */
#include "platform/net/bsd.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/net/wsa_errors.h"

namespace nubrix::net::bsd {

int ResolveIpv4(const char* node, const char* service, int type, int protocol,
                std::vector<Ipv4Endpoint>* endpoints) {
    endpoints->clear();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = type;
    hints.ai_protocol = protocol;
    addrinfo* found = nullptr;
    // errno is meaningful only with EAI_SYSTEM; clearing it keeps a value left by an earlier call
    // out of the translation below.
    errno = 0;
    const int error = getaddrinfo(node, service, &hints, &found);
    if (error != 0) {
        return WsaErrorFromAddrInfoError(error, errno);
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        // The copy below reads a whole sockaddr_in, so a shorter address is skipped.
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr ||
            entry->ai_addrlen < sizeof(sockaddr_in)) {
            continue;
        }
        sockaddr_in address{};
        std::memcpy(&address, entry->ai_addr, sizeof(address));
        endpoints->push_back(Ipv4Endpoint{address.sin_addr.s_addr, address.sin_port});
    }
    return 0;
}

}  // namespace nubrix::net::bsd
