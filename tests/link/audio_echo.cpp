/*
 * Plays the script on a thread of its own: for each entry it receives a datagram, records it and
 * sends the reply, if there is one, back to the sender. A wait of 7000 ms without a datagram ends
 * the script early.
 */
#include "tests/link/audio_echo.h"

namespace nubrix::test {

AudioEcho::AudioEcho(std::vector<std::optional<std::string>> replies)
    : m_replies(std::move(replies)) {
    m_thread = std::thread([this] {
        for (const auto& reply : m_replies) {
            Datagram datagram;
            if (!m_peer.Receive(&datagram, 7000)) {
                return;
            }
            m_received.push_back(datagram.data);
            if (reply) {
                m_peer.SendTo(*reply, datagram.fromAddress.c_str(), datagram.fromPort);
            }
        }
    });
}

AudioEcho::~AudioEcho() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// Joining first is what allows m_received to be read without a lock.
std::vector<std::string> AudioEcho::Received() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_received;
}

}  // namespace nubrix::test
