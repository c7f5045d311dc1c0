// One interface client against the test server on 127.0.0.1, bound to 127.0.0.2, with
// a private registry profile, its own logic I/O on the fake DAQ runtime, scripted audio
// endpoints, and a driver that plays the main window's timers on a driven clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "link/client.h"
#include "tests/fakes/hidraw/fake_hidraw_tree.h"
#include "tests/fakes/scripted_audio/scripted_backend.h"
#include "tests/logic/fake_daq_library.h"
#include "tests/server/test_server.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/temp_dir.h"

namespace nubrix::test {

constexpr std::uint32_t kTrustedServerId = 0x58EB009Cu;
constexpr std::int16_t kClientId = 7;
constexpr const char* kMicrophone = "Test Microphone";
constexpr const char* kSpeakers = "Test Speakers";
constexpr const char* kMicrophoneId = "Test Microphone/in";
// The records' rate, so that no rate converter stands between endpoint and codec.
constexpr std::uint32_t kEndpointRate = 8000;

std::uint32_t PackedVersion(int major, int minor, int build, int revision);

// The records the server sends during the login, with what the tests vary.
struct ClientRecord {
    std::uint8_t codec = 0;  // PCM, 20 ms
    std::uint8_t speakerDimStep = 4;
    std::uint16_t sampleRate = 8000;
    std::uint16_t silenceSuppressionMs = 0;
    std::uint8_t framesPerPacket = 1;
    std::uint16_t jitterBufferMs = 40;
    std::string Bytes() const;
};

struct ClientOptions {
    std::uint8_t autoAnswerRings = 0;
    std::uint16_t voiceActivityMs = 0;
    std::string Bytes() const;
};

struct LoginScript {
    std::uint32_t serverVersion = PackedVersion(3, 3, 1, 7);
    std::int16_t clientId = kClientId;
    ClientRecord record;
    ClientOptions options;
    // What the system record names; the audio ports default to the test's audio socket.
    std::uint16_t audioPort = 0;
    std::uint32_t secondaryAddress = 0;
    std::uint16_t secondaryDataPort = 0;
    std::uint16_t secondaryAudioPort = 0;
    bool compatible = true;
    // The compatibility answer offers an update; served up to the offer's details.
    bool offerUpdate = false;
    // After the offer the client asks to log in (the update was declined).
    bool loginAfterOffer = true;
    // 0 accepts; otherwise the rejection's reason.
    std::uint8_t rejection = 0;
};

std::string CompatibilityAnswer(bool compatible, bool offerUpdate = false);
std::string SystemRecord(std::uint16_t audioPort, std::uint32_t secondary,
                         std::uint16_t secondaryDataPort, std::uint16_t secondaryAudioPort);

// A 127.0.0.1 port where no server listens: a connect there is refused at once.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// The main window's timers on the driven clock: every 100 ms the polls and at most one
// connect, every 5000 ms automatic login; the posted audio restarts are pumped as the
// window's message loop would.
class MainWindowDriver : public CClientParent {
public:
    static constexpr DWORD kPollMs = 100;
    static constexpr DWORD kAutoLoginMs = 5000;

    explicit MainWindowDriver(CClient& client) : m_client(client) {}
    void PostCommand(int command, int interfaceIndex) override;
    // One 100 ms tick: the clock moves on, then the timers due fire.
    void Tick();
    void Run(DWORD ms);
    // Runs the posted commands; returns how many ran.
    int PumpCommands();
    std::vector<std::pair<int, int>> Commands();
    DWORD Now() const { return m_now; }
    // When each connect ran, on the driver's clock.
    const std::vector<DWORD>& ConnectTimes() const { return m_connectTimes; }

private:
    CClient& m_client;
    DWORD m_now = 0;
    std::vector<DWORD> m_connectTimes;
    std::mutex m_lock;
    std::vector<std::pair<int, int>> m_posted;
    std::vector<std::pair<int, int>> m_all;
};

class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The client on the fixture's devices; again after profile changes in a test.
    void MakeClient();
    CClientDevices Devices();
    // The server's side of a whole login, on the server's script thread.
    void ServeLogin(const LoginScript& script);
    void ServeLogin(TestServer& server, const LoginScript& script);
    // Connect on this thread while the server serves the login.
    bool ConnectServed(const LoginScript& script = LoginScript{});
    // Frames of this id the server has received so far, waiting up to timeoutMs for at
    // least count of them.
    std::vector<Frame> FramesOf(TestServer& server, std::uint16_t id, std::size_t count,
                                int timeoutMs = 5000);
    // The next datagram of 2 bytes (an audio stop) within the limit; keep-alives and
    // audio pass.
    bool ExpectAudioStop(std::int16_t* clientId, int timeoutMs = 10000);
    void AddEndpoint(const std::string& name, EDataFlow flow);
    // Feeds the scripted microphone until the transmit thread has captured from it: its
    // stream runs, so a stop now ends it with an audio stop.
    bool WaitUntilCapturing();

    TempDir m_dir;
    CFakeDaqLibrary m_daq;
    CFakeHidrawTree m_hidraw;
    std::unique_ptr<CLogicIo> m_logicIo;
    std::shared_ptr<coreaudio::ScriptedAudioBackend> m_backend;
    TestServer m_server;
    TestAudioSocket m_audio;
    std::unique_ptr<CClient> m_client;
    std::unique_ptr<MainWindowDriver> m_driver;
    DebugOutputCapture m_trace;
    std::vector<Frame> m_received;  // every frame taken from m_server so far
    Frame m_loginRequest;           // the last one served; read after the script
};

}  // namespace nubrix::test
