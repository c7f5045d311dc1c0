// The server side of an interface's session for the window tests: the test server's
// answers to a compatibility request, a login and an update download, and a server of
// its own per interface that serves logins one after another and watches each
// session's audio.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/server/test_server.h"

namespace nubrix::test {

// Far beyond what a loaded machine needs for one step of a login.
constexpr int kStepWaitMs = 60000;
// How long a connection may stay up in these tests.
constexpr auto kSessionLimit = std::chrono::minutes(10);
constexpr std::uint32_t kTrustedServerId = 0x58EB009Cu;
constexpr std::uint32_t kServerVersion = (3u << 28) | (3u << 24) | (1u << 20) | (7u << 8);
constexpr std::uint32_t kUpdateBlockBytes = 16350;

std::string SystemRecord(std::uint16_t audioPort);
// PCM at 8000 Hz, one 20 ms frame per packet.
std::string PcmClientRecord();

struct UpdateComponent {
    std::string name;
    std::string data;
    std::uint8_t launchMode = 0;
};

// Answers the session's compatibility request; frames an earlier session left are
// skipped, since a session starts with its request.
bool ServeCompatibility(TestServer& server, bool offerUpdate);
// The answers to a login request, up to the return-path test.
bool ServeLoginAnswers(TestServer& server, TestAudioSocket& audio, std::int16_t clientId,
                       const std::string& talkName, const std::string& listenName);
// The offer and the download, answering every request from components in blocks; the
// block after holdAfter waits until release holds, and, with pace, each block waits
// until pace(blocks sent so far) holds. True when the client asked to log in instead
// (declined or cancelled).
bool ServeUpdateDownload(TestServer& server, const std::vector<UpdateComponent>& components,
                         std::uint8_t ask, int holdAfter, const std::function<bool()>& release,
                         const std::function<bool(int)>& pace = {});

// One interface's server: the test server takes one client at a time, so each
// interface logs in to one of its own. Its script serves logins one after another and
// drains each session's audio, counting its audio stops.
class CInterfaceServer {
public:
    // Sees every datagram of a session, on the script's thread.
    using DatagramWatcher = std::function<void(const Datagram&)>;

    CInterfaceServer(std::int16_t clientId, std::string talkName, std::string listenName);
    ~CInterfaceServer() { m_server.JoinScript(); }

    std::uint16_t Port() const { return m_server.Port(); }
    // Before Start.
    void WatchDatagrams(DatagramWatcher watcher) { m_watcher = std::move(watcher); }
    // Serves up to logins sessions; afterAccept runs once the first client is in.
    void Start(int logins, std::function<void()> afterAccept = nullptr);
    int Logins() const { return m_logins.load(); }
    int AudioStops() const { return m_audioStops.load(); }
    // Audio streams begun: a session's first audio, and the first after each stop.
    int AudioStreams() const { return m_audioStreams.load(); }
    // To the client of the running session, from any thread.
    bool Send(std::uint16_t id, std::string_view payload) { return m_server.Send(id, payload); }
    // Sessions whose last datagram was the audio stop.
    int EndedWithStop() const { return m_endedWithStop.load(); }
    int Closes() const { return m_closes.load(); }
    std::vector<std::string> Failures() const { return m_server.Failures(); }

private:
    bool ServeLogin();
    void WatchSession();

    TestServer m_server;
    TestAudioSocket m_audio;
    std::int16_t m_clientId;
    std::string m_talk;
    std::string m_listen;
    DatagramWatcher m_watcher;
    std::atomic<int> m_logins{0};
    std::atomic<int> m_audioStops{0};
    std::atomic<int> m_audioStreams{0};
    std::atomic<int> m_endedWithStop{0};
    std::atomic<int> m_closes{0};
};

}  // namespace nubrix::test
