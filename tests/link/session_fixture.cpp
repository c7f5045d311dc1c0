/*
 * Puts a client on a private registry store and gives tests two ways to drive it. By hand,
 * Connect, Receive and Pass call the handler directly on the test's thread, and Sent collects what
 * it queued in reply. Live, ConnectSocket opens a real connection for the handler's thread. In
 * both cases SetUp must have run first, since the client depends on the profile that it creates.
 */
#include "tests/link/session_fixture.h"

#include <filesystem>

#include "config/device_registry.h"
#include "platform/registry/store.h"

namespace nubrix::test {

std::uint32_t TrustedServerVersion() {
    // The parts are packed into 0x33100700.
    return (3u << 28) | (3u << 24) | (1u << 20) | (7u << 8);  // 3.3.1.7
}

void SessionFixture::SetUp() {
    std::filesystem::create_directories(m_dir.File("machine"));
    std::filesystem::create_directories(m_dir.File("user"));
    // The store moves to the temporary directories before the profile is created, so the test does
    // not touch the settings of the machine it runs on. The client comes last because the profile
    // has to exist by then.
    nubrix::registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
    CDeviceRegistry::InitProfile("");
    g_appProfile.Create();
    m_client.Initialize(0);
}

void SessionFixture::TearDown() {
    // The profile is closed while the store still points to the private directories.
    g_appProfile.Close();
    nubrix::registry::ResetStoreLocation();
}

void SessionFixture::Connect() {
    Handler().SetPeerAddress(kLoopbackPeer, kServerDataPort);
    Handler().OnConnected();
}

void SessionFixture::Receive(std::uint16_t id, const std::string& payload,
                             std::uint16_t parameter) {
    Handler().ProcessMessage(id, parameter, reinterpret_cast<const BYTE*>(payload.data()),
                             static_cast<int>(payload.size()));
}

std::vector<std::string> SessionFixture::SentFrames() {
    std::vector<std::string> frames;
    CMessageQueue* queue = Handler().GetSendQueue();
    BYTE buffer[2048];
    while (queue->HasMessages()) {
        const int size = queue->PopFramed(buffer, sizeof(buffer));
        // Without this exit, a frame that cannot be taken out could keep the loop running forever.
        if (size <= 0) {
            break;
        }
        frames.emplace_back(reinterpret_cast<const char*>(buffer), size);
    }
    return frames;
}

// Taking the frames empties the queue, so each call returns what was queued since the last one. A
// framing error fails the test here, whatever the caller then checks.
std::vector<Frame> SessionFixture::Sent() {
    FrameParser parser;
    for (const std::string& bytes : SentFrames()) {
        parser.Feed(bytes);
    }
    std::vector<Frame> frames;
    Frame frame;
    while (parser.Next(&frame)) {
        frames.push_back(frame);
    }
    EXPECT_FALSE(parser.Failed()) << parser.Error();
    return frames;
}

std::string SessionFixture::CompatibilityAnswer(std::uint32_t identifier, std::uint32_t version,
                                                std::uint8_t compatible, std::uint8_t update) {
    return PayloadBuilder().U32(identifier).U32(version).U8(compatible).U8(update).Get();
}

void SessionFixture::AnswerCompatible() {
    Connect();
    Pass();
    // The result is dropped on purpose: this removes the compatibility request, so a later call
    // sees what follows the answer.
    Sent();
    Receive(2, CompatibilityAnswer(kTrustedServerId, TrustedServerVersion(), 1, 0));
}

std::string SessionFixture::ProfileString(const char* name) {
    std::string value;
    ULONG capacity = 260;
    if (!g_appProfile.ReadString(name, &value, &capacity)) {
        // The marker keeps a missing value apart from one that is stored but empty.
        return "<none>";
    }
    return value;
}

std::string SystemRecordWithAudioPort(std::uint16_t port) {
    std::string record(400, '\0');
    // The port is stored low byte first: 1000 is 0x03E8 and becomes E8 03.
    record[0] = static_cast<char>(port);
    record[1] = static_cast<char>(port >> 8);
    return record;
}

void LiveSessionFixture::SetUp() {
    // The base goes first because the address below is written to the profile it creates.
    SessionFixture::SetUp();
    g_appProfile.SetClientIPAddress("127.0.0.2");
    m_client.SetPrimaryServer(true);
    Handler().SetCredentials("desk", "pw");
}

bool LiveSessionFixture::ConnectSocket() {
    // Local port 0 lets the system choose a free one, so repeated connections do not collide.
    return m_socket.OpenTcpClient("127.0.0.2", 0, TestServer::kAddress, m_server.Port()) == 0;
}

}  // namespace nubrix::test
