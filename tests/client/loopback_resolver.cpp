/*
 * Overwrites the calling thread's resolver state, and reloads it from the system's configuration.
 */
#include "tests/client/loopback_resolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <resolv.h>

namespace nubrix::test {

namespace {
constexpr unsigned short kDiscardPort = 9;
}  // namespace

void ResolveOnlyOnLoopback() {
    // Comes first, because it fills in the state and would overwrite the fields set below.
    res_init();
    _res.nscount = 1;
    _res.nsaddr_list[0].sin_family = AF_INET;
    _res.nsaddr_list[0].sin_port = htons(kDiscardPort);
    _res.nsaddr_list[0].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    _res.retrans = 1;
    _res.retry = 1;
}

void RestoreResolver() {
    res_init();
}

}  // namespace nubrix::test
