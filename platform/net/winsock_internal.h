// What the Winsock stand-in's files share: error reporting, address conversion, and
// the per-socket state that connects and event selections keep.
#pragma once

#include "platform/net/bsd.h"
#include "platform/net/winsock.h"

namespace nubrix::net::detail {

// Sets WSAGetLastError when result is a negated WSA number; returns result.
int Report(int result);

// The IPv4 endpoint in a caller's socket address; 0 or the negated WSA number.
int ReadIpv4(const sockaddr* name, int nameLength, bsd::Ipv4Endpoint* endpoint);
// Writes a sockaddr_in; *nameLength must leave room for one.
int WriteIpv4(const bsd::Ipv4Endpoint& endpoint, sockaddr* name, int* nameLength);

// A non-blocking connect went under way (true) or ended (false) on s.
void NoteConnecting(SOCKET s, bool connecting);
// s was closed: its event selection and records go.
void ForgetSocket(SOCKET s);

}  // namespace nubrix::net::detail
