// Drives one interface client's server connection handler by hand, as the connection
// thread would, against a private registry: messages in, frames out.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ip_socket.h"
#include "link/client.h"
#include "link/server_connection_handler.h"
#include "tests/server/test_server.h"
#include "tests/server/wire.h"
#include "tests/support/temp_dir.h"

namespace nubrix::test {

// 127.0.0.1 as the handler keeps it (network order) and the port the server listens on.
constexpr std::uint32_t kLoopbackPeer = 0x0100007Fu;
constexpr std::uint16_t kServerDataPort = 1000;

class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CServerConnectionHandler& Handler() { return m_client.GetServerConnection(); }
    // The thread's attach: the peer, then OnConnected (state 0).
    void Connect();
    void Receive(std::uint16_t id, const std::string& payload, std::uint16_t parameter = 0);
    // One pass's protocol step.
    void Pass() { Handler().ProcessTimers(); }
    // Every frame waiting in the active send queue, in order, taken out whole.
    std::vector<std::string> SentFrames();
    std::vector<Frame> Sent();
    // Drives the update exchange to the login: compatible, nothing offered.
    void AnswerCompatible();
    static std::string CompatibilityAnswer(std::uint32_t identifier, std::uint32_t version,
                                           std::uint8_t compatible, std::uint8_t update);
    std::string ProfileString(const char* name);

    TempDir m_dir;
    CClient m_client;
};

// A system record whose only field set is the server's audio port.
std::string SystemRecordWithAudioPort(std::uint16_t port);

// The whole connection on its own thread against the test server; the client binds
// 127.0.0.2 and uses the primary server.
class LiveSessionFixture : public SessionFixture {
protected:
    void SetUp() override;
    bool ConnectSocket();

    TestServer m_server;
    TestAudioSocket m_audio;
    CIpSocket m_socket;
};

// The identifier and version of a server whose answers count.
constexpr std::uint32_t kTrustedServerId = 0x58EB009Cu;
std::uint32_t TrustedServerVersion();

}  // namespace nubrix::test
