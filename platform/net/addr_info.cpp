/*
 * Resolves IPv4 names through bsd::ResolveIpv4 and returns the endpoints as a linked list in the
 * same order. Each result shares one allocation with its address, so freeaddrinfo must be the one
 * to release the list.
 */
#include "platform/net/winsock.h"

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/net/bsd.h"

namespace nubrix::net {

namespace {

// One result with its address; info comes first, so a result's addrinfo* is the node's.
struct AddrInfoNode {
    addrinfo info;
    sockaddr_in address;
};
// freeaddrinfo casts an addrinfo* back to its node, which holds only while info sits at offset 0.
static_assert(std::is_standard_layout_v<AddrInfoNode> && offsetof(AddrInfoNode, info) == 0);

// Reports an error both ways, as the return value and through WSAGetLastError.
int Failed(int error) {
    WSASetLastError(error);
    return error;
}

}  // namespace

int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    if (result == nullptr) {
        return Failed(WSAEINVAL);
    }
    *result = nullptr;
    if (hints == nullptr || hints->ai_family != AF_INET) {
        return Failed(WSAEAFNOSUPPORT);
    }
    if (hints->ai_flags != 0) {
        return Failed(WSAEINVAL);
    }
    if (node == nullptr && service == nullptr) {
        return Failed(WSAHOST_NOT_FOUND);
    }
    std::vector<bsd::Ipv4Endpoint> endpoints;
    const int error =
        bsd::ResolveIpv4(node, service, hints->ai_socktype, hints->ai_protocol, &endpoints);
    if (error != 0) {
        return Failed(error);
    }
    if (endpoints.empty()) {
        return Failed(WSANO_DATA);
    }
    // Built from the back, so each result is linked before the list takes it over.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(nullptr, &freeaddrinfo);
    // For endpoints A and B, B is built first with no successor, then A pointing to B.
    for (auto it = endpoints.rbegin(); it != endpoints.rend(); ++it) {
        auto entry = std::make_unique<AddrInfoNode>();
        entry->address.sin_family = AF_INET;
        // Port and address are already in network order, so they are copied unswapped.
        entry->address.sin_port = it->port;
        entry->address.sin_addr.s_addr = it->address;
        entry->info.ai_family = AF_INET;
        entry->info.ai_socktype = hints->ai_socktype;
        entry->info.ai_protocol = hints->ai_protocol;
        entry->info.ai_addrlen = sizeof(sockaddr_in);
        entry->info.ai_addr = reinterpret_cast<sockaddr*>(&entry->address);
        // Ownership must leave the list before the reset below, which would otherwise free the
        // results this entry points to.
        entry->info.ai_next = list.release();
        list.reset(&entry.release()->info);
    }
    *result = list.release();
    return 0;
}

void freeaddrinfo(addrinfo* list) {
    while (list != nullptr) {
        // Read before the delete, which frees the node holding the link.
        addrinfo* next = list->ai_next;
        delete reinterpret_cast<AddrInfoNode*>(list);
        list = next;
    }
}

}  // namespace nubrix::net
