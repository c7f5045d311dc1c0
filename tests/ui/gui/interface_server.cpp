#include "tests/ui/gui/interface_server.h"

#include "tests/server/wire.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test {

namespace {

constexpr std::uint16_t kCompatibilityRequest = 1;
constexpr std::uint16_t kCompatibilityResponse = 2;
constexpr std::uint16_t kUpdateInfoRequest = 3;
constexpr std::uint16_t kUpdateInfoResponse = 4;
constexpr std::uint16_t kComponentRequest = 5;
constexpr std::uint16_t kComponentResponse = 6;
constexpr std::uint16_t kBlockRequest = 7;
constexpr std::uint16_t kBlockResponse = 8;
constexpr std::uint16_t kLoginRequest = 1000;

}  // namespace

std::string SystemRecord(std::uint16_t audioPort) {
    std::string out(400, '\0');
    // Low byte first: port 8080 is 0x1F90, so byte 0 holds 0x90 and byte 1 holds 0x1F.
    out[0] = static_cast<char>(audioPort);
    out[1] = static_cast<char>(audioPort >> 8);
    return out;
}

std::string PcmClientRecord() {
    std::string out(50, '\0');
    out[1] = 4;  // speaker dim step
    out[2] = static_cast<char>(8000 & 0xFF);
    out[3] = static_cast<char>(8000 >> 8);
    out[8] = 6;  // resequencer depth
    out[13] = 1;
    out[20] = 40;  // jitter buffer, ms
    return out;
}

bool ServeCompatibility(TestServer& server, bool offerUpdate) {
    server.SetAutoKeepAlive(true);
    Frame frame;
    // The wait applies to each frame, not to the whole search, so skipped frames extend it.
    while (server.NextFrame(&frame, kStepWaitMs)) {
        if (frame.id == kCompatibilityRequest) {
            return server.Send(kCompatibilityResponse, PayloadBuilder()
                                                           .U32(kTrustedServerId)
                                                           .U32(kServerVersion)
                                                           .U8(1)
                                                           .U8(offerUpdate ? 1 : 0)
                                                           .Get());
        }
    }
    return false;
}

bool ServeLoginAnswers(TestServer& server, TestAudioSocket& audio, std::int16_t clientId,
                       const std::string& talkName, const std::string& listenName) {
    server.Send(2005, SystemRecord(audio.Port()));
    server.Send(1001, PayloadBuilder()
                          .U32(kServerVersion)
                          .I16(clientId)
                          .U16(0)
                          .Utf16Field(talkName, 42)
                          .Utf16Field(listenName, 42)
                          .Get());
    server.Send(2006, PcmClientRecord());
    server.Send(2004, std::string(550, '\0'));
    server.Send(1002);
    std::int16_t testedId = 0;
    // The login counts as served only when the test names this client and the reply went out; a
    // wrong id is not answered.
    return audio.ExpectAudioTest(&testedId, kStepWaitMs) && testedId == clientId && audio.Reply();
}

bool ServeUpdateDownload(TestServer& server, const std::vector<UpdateComponent>& components,
                         std::uint8_t ask, int holdAfter, const std::function<bool()>& release,
                         const std::function<bool(int)>& pace) {
    std::uint32_t total = 0;
    for (const UpdateComponent& c : components) {
        total += static_cast<std::uint32_t>(c.data.size());
    }
    const auto limit = std::chrono::steady_clock::now() + kSessionLimit;
    int blocksSent = 0;
    while (std::chrono::steady_clock::now() < limit && !server.ClientClosed()) {
        Frame frame;
        if (!server.NextFrame(&frame, 100)) {
            continue;
        }
        if (frame.id == kLoginRequest) {
            return true;
        }
        if (frame.id == kUpdateInfoRequest) {
            server.Send(kUpdateInfoResponse, PayloadBuilder()
                                                 .U32(0x40000000u)
                                                 .U32(total)
                                                 .U16(static_cast<std::uint16_t>(components.size()))
                                                 .U8(ask)
                                                 .Get());
            continue;
        }
        const std::uint16_t index = Le16At(frame.payload, 4);
        if (index >= components.size()) {
            continue;
        }
        const UpdateComponent& c = components[index];
        if (frame.id == kComponentRequest) {
            server.Send(kComponentResponse, PayloadBuilder()
                                                .U16(0)
                                                .Utf16Field(c.name, 202)
                                                .U32(static_cast<std::uint32_t>(c.data.size()))
                                                .U8(c.launchMode)
                                                .Get());
        } else if (frame.id == kBlockRequest) {
            if (blocksSent == holdAfter + 1) {
                WaitUntil(release, std::chrono::milliseconds(kStepWaitMs));
            }
            if (pace) {
                WaitUntil([&] { return pace(blocksSent); }, std::chrono::milliseconds(kStepWaitMs));
            }
            const std::uint16_t block = Le16At(frame.payload, 6);
            const std::string data =
                c.data.substr(block * std::size_t{kUpdateBlockBytes}, kUpdateBlockBytes);
            server.Send(kBlockResponse, PayloadBuilder()
                                            .U16(block)
                                            .U16(static_cast<std::uint16_t>(data.size()))
                                            .Bytes(data)
                                            .Get());
            ++blocksSent;
        }
    }
    return false;
}

CInterfaceServer::CInterfaceServer(std::int16_t clientId, std::string talkName,
                                   std::string listenName)
    : m_clientId(clientId), m_talk(std::move(talkName)), m_listen(std::move(listenName)) {}

void CInterfaceServer::Start(int logins, std::function<void()> afterAccept) {
    // logins and afterAccept are copied because the script runs on after Start returns; the object
    // itself is kept alive for it by the destructor's JoinScript.
    m_server.RunScript([this, logins, afterAccept](TestServer&) {
        for (int n = 0; n < logins; ++n) {
            if (!m_server.Accept(kStepWaitMs)) {
                return;
            }
            if (n == 0 && afterAccept) {
                afterAccept();
            }
            if (!ServeLogin()) {
                m_server.Close();
                return;
            }
            ++m_logins;
            WatchSession();
            m_server.Close();
            // What the ended session sent stays queued; the next one starts afresh.
            Frame left;
            while (m_server.NextFrame(&left, 0)) {
            }
        }
    });
}

bool CInterfaceServer::ServeLogin() {
    // Stops at the first step that fails; Start then closes the connection and ends the script
    // without serving the remaining logins.
    return ServeCompatibility(m_server, false) &&
           m_server.Expect(kLoginRequest, nullptr, kStepWaitMs) &&
           ServeLoginAnswers(m_server, m_audio, m_clientId, m_talk, m_listen);
}

// Drains the audio (so the socket never overflows) and counts its streams and stops until the
// client has closed the connection. A stream may also pause with a stop of its own; a
// logout's stop is the session's last datagram.
void CInterfaceServer::WatchSession() {
    const auto limit = std::chrono::steady_clock::now() + kSessionLimit;
    bool closed = false;
    bool lastWasStop = false;
    bool first = true;
    int quietAfterClose = 0;
    while (std::chrono::steady_clock::now() < limit && quietAfterClose < 20) {
        Datagram datagram;
        const bool received = m_audio.Receive(&datagram, 100);
        if (received) {
            const bool stop = datagram.data.size() == 2 &&
                              Le16At(datagram.data, 0) == static_cast<std::uint16_t>(m_clientId);
            m_audioStreams += !stop && (first || lastWasStop) ? 1 : 0;
            first = false;
            lastWasStop = stop;
            m_audioStops += lastWasStop ? 1 : 0;
            if (m_watcher) {
                m_watcher(datagram);
            }
        }
        closed = closed || m_server.ClientClosed();
        quietAfterClose += closed && !received ? 1 : 0;
    }
    m_endedWithStop += closed && lastWasStop ? 1 : 0;
    m_closes += closed ? 1 : 0;
}

}  // namespace nubrix::test
