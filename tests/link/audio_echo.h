// The server's side of the return-audio-path test: a UDP socket on 127.0.0.1 that
// answers the client's test datagrams from a script, one entry per datagram received.
#pragma once

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_peer.h"

namespace nubrix::test {

class AudioEcho {
public:
    // replies[i] answers the i-th datagram; nullopt lets it go unanswered.
    explicit AudioEcho(std::vector<std::optional<std::string>> replies);
    ~AudioEcho();
    AudioEcho(const AudioEcho&) = delete;
    AudioEcho& operator=(const AudioEcho&) = delete;

    std::uint16_t Port() const { return m_peer.Port(); }
    // Waits for the script to end; the datagrams that came, in order.
    std::vector<std::string> Received();

private:
    UdpPeer m_peer;
    std::vector<std::optional<std::string>> m_replies;
    std::vector<std::string> m_received;
    std::thread m_thread;
};

}  // namespace nubrix::test
