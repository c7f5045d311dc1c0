/*
 * Implements the client test fixture: it builds a client on a private profile and scripted audio
 * endpoints, and plays both the server and the main window for it. A login takes two threads: a
 * script on the server's thread expects and sends the messages in a fixed order while Connect runs
 * on the test's thread, and joining the script ends the overlap. The records the script sends are
 * fixed-size byte strings built here from the values a test varies. Periodic work runs only when a
 * test ticks the driver, which moves the driven clock, whereas waits for network input use real
 * time.
 */
#include "tests/client/client_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "audio/audio_graph.h"
#include "config/device_registry.h"
#include "logic/logic_io.h"
#include "platform/registry/store.h"
#include "platform/win32/time.h"
#include "tests/server/wire.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test {

namespace {

// Start value of the driven tick count. MainWindowDriver counts its own time from 0, so the times
// in ConnectTimes() are offsets from its creation and not tick counts.
constexpr DWORD kClockStart = 1000000;
// Far beyond what a loaded machine needs for one step of the login.
constexpr int kScriptWaitMs = 30000;
constexpr std::uint16_t kCompatibilityRequest = 1;
constexpr std::uint16_t kCompatibilityResponse = 2;
constexpr std::uint16_t kInfoRequest = 3;
constexpr std::uint16_t kInfoResponse = 4;
constexpr std::uint16_t kLoginRequest = 1000;

}  // namespace

// Major, minor and build take four bits each from the top, revision starts at bit 8, and the low
// byte stays zero: 3, 3, 1, 7 gives 0x33100700. Nothing is masked, so a minor or build above 15,
// or a revision above 4095, would spill into the part above it.
std::uint32_t PackedVersion(int major, int minor, int build, int revision) {
    return (static_cast<std::uint32_t>(major) << 28) | (static_cast<std::uint32_t>(minor) << 24) |
           (static_cast<std::uint32_t>(build) << 20) | (static_cast<std::uint32_t>(revision) << 8);
}

// The record is always 50 bytes, and offsets not written here stay zero.
std::string ClientRecord::Bytes() const {
    std::string out(50, '\0');
    // Low byte first, whatever the host's byte order: a sample rate of 8000 (0x1F40) puts 0x40 at
    // offset 2 and 0x1F at offset 3.
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        out[at] = static_cast<char>(v);
        out[at + 1] = static_cast<char>(v >> 8);
    };
    out[0] = static_cast<char>(codec);
    out[1] = static_cast<char>(speakerDimStep);
    put16(2, sampleRate);
    put16(6, silenceSuppressionMs);
    out[8] = 6;  // resequencer depth
    out[13] = static_cast<char>(framesPerPacket);
    put16(20, jitterBufferMs);
    return out;
}

std::string ClientOptions::Bytes() const {
    std::string out(550, '\0');
    out[5] = static_cast<char>(autoAnswerRings);
    // The two bytes form one 16-bit value, low byte first: 1500 ms (0x05DC) becomes 0xDC, then
    // 0x05.
    out[22] = static_cast<char>(voiceActivityMs);
    out[23] = static_cast<char>(voiceActivityMs >> 8);
    return out;
}

std::string CompatibilityAnswer(bool compatible, bool offerUpdate) {
    return PayloadBuilder()
        .U32(kTrustedServerId)
        .U32(PackedVersion(3, 3, 1, 7))
        .U8(compatible ? 1 : 0)
        .U8(offerUpdate ? 1 : 0)
        .Get();
}

std::string SystemRecord(std::uint16_t audioPort, std::uint32_t secondary,
                         std::uint16_t secondaryDataPort, std::uint16_t secondaryAudioPort) {
    std::string out(400, '\0');
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        out[at] = static_cast<char>(v);
        out[at + 1] = static_cast<char>(v >> 8);
    };
    put16(0, audioPort);
    put16(18, secondaryDataPort);
    // The address goes out as two halves, low half first, which makes four bytes in little-endian
    // order: 0x0100007F is written as 7F 00 00 01. Offset 24 stays zero, so the port after it
    // starts at the odd offset 25.
    put16(20, static_cast<std::uint16_t>(secondary));
    put16(22, static_cast<std::uint16_t>(secondary >> 16));
    put16(25, secondaryAudioPort);
    return out;
}

// The address leaves the port at 0, so bind picks a free one and getsockname reads back which. If
// a step fails, Port() stays 0; a test that needs the refusal should check for that.
RefusingPort::RefusingPort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Bound but never listening: the port stays ours and every connect is refused.
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        m_port = ntohs(address.sin_port);
    }
}

RefusingPort::~RefusingPort() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Each command goes into two lists: m_posted is emptied by the next pump, while m_all keeps the
// full history for Commands(). The lock allows posting from a thread other than the one that
// pumps.
void MainWindowDriver::PostCommand(int command, int interfaceIndex) {
    std::lock_guard guard(m_lock);
    m_posted.emplace_back(command, interfaceIndex);
    m_all.emplace_back(command, interfaceIndex);
}

std::vector<std::pair<int, int>> MainWindowDriver::Commands() {
    std::lock_guard guard(m_lock);
    return m_all;
}

int MainWindowDriver::PumpCommands() {
    std::vector<std::pair<int, int>> posted;
    {
        // The list is swapped out under the lock and run after its release. A restart that posts a
        // command again would otherwise deadlock on the non-recursive mutex; as it is, the new
        // command waits for the next pump.
        std::lock_guard guard(m_lock);
        posted.swap(m_posted);
    }
    for (const auto& [command, index] : posted) {
        // Other commands, and restarts meant for another interface, are dropped here but still
        // count in the return value.
        if (command == ID_RESTART_AUDIO && index == m_client.GetInterfaceIndex()) {
            m_client.RestartAudioCaptureAndPlayback();
        }
    }
    return static_cast<int>(posted.size());
}

void MainWindowDriver::Tick() {
    nubrix::win32::AdvanceTickCount(kPollMs);
    m_now += kPollMs;
    // With steps of 100 ms this holds on every 50th tick, first at 5000. It comes before the
    // connect below, so that a request made here can be served in the same tick.
    if (m_now % kAutoLoginMs == 0 && m_client.IsAutomaticLogin() &&
        (m_client.GetState() == CLIENT_STATE_READY_TO_CONNECT ||
         m_client.GetState() == CLIENT_STATE_FAILED)) {
        m_client.RequestConnection();
    }
    if (m_client.GetState() == CLIENT_STATE_CONNECTED) {
        m_client.PollConnection();
        // The state is read again because the poll may have changed it; voice activity is polled
        // only while the client is still connected.
        if (m_client.GetState() == CLIENT_STATE_CONNECTED) {
            m_client.PollVoiceActivity();
        }
    }
    m_client.SendLogicInputStates();
    if (m_client.IsReadyToConnect()) {
        // Noted before the attempt, so failed connects are listed too.
        m_connectTimes.push_back(m_now);
        m_client.Connect();
    }
    PumpCommands();
}

void MainWindowDriver::Run(DWORD ms) {
    // Rounds up to whole ticks: 250 ms runs three of them, 0 runs none.
    for (DWORD elapsed = 0; elapsed < ms; elapsed += kPollMs) {
        Tick();
    }
}

void ClientFixture::SetUp() {
    ASSERT_NE(m_daq.State(), nullptr);
    std::filesystem::create_directories(m_dir.File("machine"));
    std::filesystem::create_directories(m_dir.File("user"));
    // The store must point into the temporary directory before the first profile call, or the test
    // would work on the default store.
    nubrix::registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
    CDeviceRegistry::InitProfile("");
    g_appProfile.Create();
    g_appProfile.SetServerIPAddress(TestServer::kAddress);
    g_appProfile.SetDataIpPort(m_server.Port());
    g_appProfile.SetClientIPAddress("127.0.0.2");
    CDeviceRegistry subkey(0);
    subkey.Create();
    subkey.SetUserNameAndPassword("desk", "pw");
    subkey.SetAudioInputDevice(1, kMicrophone);
    subkey.SetAudioOutputDevice(1, kSpeakers);

    // The order matters from here on: AddEndpoint needs m_backend, and the client is made last,
    // when the endpoints, the logic I/O and the driven clock are in place.
    m_backend = coreaudio::InstallScriptedAudioBackend();
    AddEndpoint(kMicrophone, eCapture);
    AddEndpoint(kSpeakers, eRender);
    m_logicIo = std::make_unique<CLogicIo>();
    nubrix::win32::DriveTickCount(kClockStart);
    MakeClient();
}

void ClientFixture::TearDown() {
    // The script thread uses the sockets and m_loginRequest, so it has to end before anything is
    // taken down.
    m_server.JoinScript();
    // TearDown also runs after a SetUp that failed early, when no client exists yet.
    if (m_client) {
        m_client->Disconnect();
    }
    // The client goes before the driver, because it holds the driver as its parent window and
    // could still post to it while shutting down.
    m_client.reset();
    m_driver.reset();
    nubrix::win32::ReleaseTickCount();
    coreaudio::SetAudioBackend(nullptr);
    g_appProfile.Close();
    nubrix::registry::ResetStoreLocation();
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(m_server.Failures().empty()) << m_server.Failures().front();
}

CClientDevices ClientFixture::Devices() {
    CClientDevices devices = DefaultClientDevices();
    // A plain pointer: the fixture keeps ownership, and m_logicIo must outlive each client made
    // from these devices.
    devices.logicIo = m_logicIo.get();
    return devices;
}

void ClientFixture::MakeClient() {
    // The old client ends first, while the driver it posts to still exists; assigning the new
    // driver below then frees the old one. A test must not keep references to either across this
    // call.
    m_client.reset();
    m_client = std::make_unique<CClient>(Devices());
    m_client->Initialize(0);
    m_client->SetState(CLIENT_STATE_READY_TO_CONNECT);
    m_driver = std::make_unique<MainWindowDriver>(*m_client);
    m_client->SetParentWindow(m_driver.get());
}

void ClientFixture::AddEndpoint(const std::string& name, EDataFlow flow) {
    coreaudio::ScriptedEndpoint endpoint;
    // The suffix keeps the ids of the two directions apart; for the microphone it yields
    // kMicrophoneId, which WaitUntilCapturing feeds.
    endpoint.id = name + (flow == eCapture ? "/in" : "/out");
    endpoint.flow = flow;
    endpoint.friendlyName = name;
    endpoint.channels = 1;
    endpoint.rate = kEndpointRate;
    m_backend->AddEndpoint(endpoint);
}

void ClientFixture::ServeLogin(const LoginScript& script) {
    // The script is captured by value, since the caller's object may be gone while the server's
    // thread still runs.
    m_server.RunScript([this, script](TestServer& server) { ServeLogin(server, script); });
}

void ClientFixture::ServeLogin(TestServer& server, const LoginScript& script) {
    if (!server.Accept(kScriptWaitMs)) {
        return;
    }
    // A step that goes wrong ends the connection: the client's waits end with it, and
    // the test fails on the recorded failure instead of waiting without end.
    struct CloseOnFailure {
        TestServer& server;
        bool done = false;
        ~CloseOnFailure() {
            if (!done) {
                server.Close();
            }
        }
    } guard{server};
    if (!server.Expect(kCompatibilityRequest, nullptr, kScriptWaitMs)) {
        return;
    }
    server.Send(kCompatibilityResponse, CompatibilityAnswer(script.compatible, script.offerUpdate));
    if (script.offerUpdate) {
        if (!server.Expect(kInfoRequest, nullptr, kScriptWaitMs)) {
            return;
        }
        // Version 9.0.0.0, 1000 bytes in one component, the operator asked.
        server.Send(kInfoResponse,
                    PayloadBuilder().U32(PackedVersion(9, 0, 0, 0)).U32(1000).U16(1).U8(1).Get());
        if (!script.loginAfterOffer) {
            // Marking the script done leaves the connection open, so the client decides what
            // follows the offer.
            guard.done = true;
            return;
        }
    }
    // Checked after the offer, so an incompatible answer that offers an update still goes through
    // the info exchange first.
    if (!script.compatible) {
        guard.done = true;
        return;
    }
    // Written on the script thread; JoinScript must come before a test reads it.
    if (!server.Expect(kLoginRequest, &m_loginRequest, kScriptWaitMs)) {
        return;
    }
    server.Send(2005, SystemRecord(script.audioPort != 0 ? script.audioPort : m_audio.Port(),
                                   script.secondaryAddress, script.secondaryDataPort,
                                   script.secondaryAudioPort));
    server.Send(1001, PayloadBuilder()
                          .U32(script.serverVersion)
                          .I16(script.clientId)
                          .U16(0)
                          .Utf16Field("Desk Talk", 42)
                          .Utf16Field("Desk Listen", 42)
                          .Get());
    if (script.rejection != 0) {
        server.Send(1007, std::string(1, static_cast<char>(script.rejection)));
        guard.done = true;
        return;
    }
    server.Send(2006, script.record.Bytes());
    server.Send(2004, script.options.Bytes());
    server.Send(1002);
    std::int16_t clientId = 0;
    // The test datagram's wait runs on the driven clock, which stands still: without an
    // answer it would wait for ever.
    if (m_audio.ExpectAudioTest(&clientId, kScriptWaitMs) && m_audio.Reply()) {
        guard.done = true;
    }
}

bool ClientFixture::ConnectServed(const LoginScript& script) {
    ServeLogin(script);
    const bool connected = m_client->Connect();
    // Joining even after a failed connect makes m_loginRequest readable here and leaves no script
    // running into the next one.
    m_server.JoinScript();
    return connected;
}

// Frames with other ids are kept in m_received, so a later call can still find them. The count is
// a total since the fixture began: after two frames of an id, waiting for one more takes a count
// of 3. On timeout the result is simply shorter.
std::vector<Frame> ClientFixture::FramesOf(TestServer& server, std::uint16_t id, std::size_t count,
                                           int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto matching = [&] {
        std::vector<Frame> frames;
        for (const Frame& frame : m_received) {
            if (frame.id == id) {
                frames.push_back(frame);
            }
        }
        return frames;
    };
    while (matching().size() < count && std::chrono::steady_clock::now() < deadline) {
        Frame frame;
        if (server.NextFrame(&frame, 50)) {
            m_received.push_back(frame);
        }
    }
    // Whatever else has come meanwhile.
    Frame frame;
    while (server.NextFrame(&frame, 0)) {
        m_received.push_back(frame);
    }
    return matching();
}

bool ClientFixture::WaitUntilCapturing() {
    return WaitUntil(
        [&] {
            // Looked up afresh on each try, as the graph or its transmit filter may not exist yet.
            CAudioGraph* graph = m_client->GetAudioGraph();
            CAudioTxFilter* tx = graph != nullptr ? graph->GetAudioTxFilter() : nullptr;
            if (tx == nullptr) {
                return false;
            }
            // Each try queues 80 silent samples, 10 ms at 8000 Hz, so the capture has data however
            // late it starts.
            m_backend->QueueCapturePacket(kMicrophoneId,
                                          std::vector<float>(kEndpointRate / 100, 0.0f));
            DWORD captured = 0;
            DWORD encoded = 0;
            DWORD sent = 0;
            tx->GetStatistics(&captured, &encoded, &sent);
            return captured != 0;
        },
        std::chrono::seconds(10));
}

bool ClientFixture::ExpectAudioStop(std::int16_t* clientId, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        Datagram datagram;
        // Short waits let the loop recheck the deadline; datagrams of other sizes are consumed and
        // lost to later reads. On timeout clientId is left untouched.
        if (m_audio.Receive(&datagram, 100) && datagram.data.size() == 2) {
            *clientId = static_cast<std::int16_t>(Le16At(datagram.data, 0));
            return true;
        }
    }
    return false;
}

}  // namespace nubrix::test
