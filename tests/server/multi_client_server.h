// A test double of the intercom server for many interfaces at once, on 127.0.0.1: every
// connection is served a whole login by itself (compatibility, then the records with
// the client id of its login name), kept alive, and left alone after that. Its UDP
// audio socket answers each return-path test, learns which address carries which
// client id, and sends every audio datagram back to the address of the client id it
// carries; a datagram from an address learnt for another id is counted as misrouted.
// The records give PCM at 8000 Hz unless the server is made with other audio settings.
//
// Threads: one serves all TCP connections, one the audio socket; the queries may be
// called from any thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_peer.h"

namespace nubrix::test {

class MultiClientServer {
public:
    struct Account {
        std::string loginName;
        std::int16_t clientId = 0;
    };

    // What came from one client id's address and what went back to it.
    struct AccountAudio {
        std::uint64_t datagrams = 0;
        std::uint64_t echoed = 0;
        // Steps between neighbouring samples of loud sub-frames, and the sign changes
        // among them.
        std::uint64_t loudSteps = 0;
        std::uint64_t crossings = 0;
        double ToneHz() const;
    };

    // The records' default rate and PCM codec: no converter stands between endpoint and
    // codec.
    static constexpr std::uint32_t kRate = 8000;

    // What every client record (and options record) says about the audio.
    struct AudioSettings {
        std::uint8_t codec = 0;  // PCM in 20 ms frames
        std::uint16_t rate = kRate;
        // Added to the codec's own complexity; Opus codes at 10 whatever it says.
        std::uint8_t complexityOffset = 0;
        std::uint16_t silenceSuppressionMs = 0;
        std::uint16_t jitterBufferMs = 40;
        // The options record's voice activity detection time.
        std::uint16_t vadMs = 0;
    };

    // One of the server's threads: handle for its CPU clock, kernel id for its context
    // switches (0 until the thread has started).
    struct ThreadId {
        std::thread::native_handle_type handle{};
        pid_t tid = 0;
    };

    explicit MultiClientServer(std::vector<Account> accounts);
    MultiClientServer(std::vector<Account> accounts, const AudioSettings& audio);
    ~MultiClientServer();
    MultiClientServer(const MultiClientServer&) = delete;
    MultiClientServer& operator=(const MultiClientServer&) = delete;

    std::uint16_t Port() const { return m_port; }
    std::uint16_t AudioPort() const { return m_audio.Port(); }

    // Connections that have been served the whole login, and those still open.
    std::size_t LoginsServed() const { return m_loginsServed.load(); }
    std::size_t OpenConnections() const { return m_openConnections.load(); }
    AccountAudio Audio(std::int16_t clientId) const;
    // Datagrams whose client id is not the one learnt for their address, or unknown.
    std::uint64_t Misrouted() const;
    std::vector<std::string> Failures() const;
    // CPU time of the server's own two threads so far, so that a benchmark can leave
    // it out of the program's.
    double CpuSeconds() const;
    // The server's own two threads, for a benchmark that leaves out their context
    // switches as well.
    std::vector<ThreadId> Threads();

private:
    struct Connection;
    void ServeConnections();
    void ServeAudio();
    bool OnFrame(Connection& connection, std::uint16_t id, const std::string& payload);
    void OnAudioDatagram(const Datagram& datagram);
    void Fail(std::string what);

    std::vector<Account> m_accounts;
    AudioSettings m_settings;
    PeerFd m_listener;
    std::uint16_t m_port = 0;
    UdpPeer m_audio;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_loginsServed{0};
    std::atomic<std::size_t> m_openConnections{0};
    std::atomic<std::int64_t> m_tcpCpuNs{0};
    std::atomic<std::int64_t> m_udpCpuNs{0};
    std::atomic<pid_t> m_tcpTid{0};
    std::atomic<pid_t> m_udpTid{0};

    mutable std::mutex m_mutex;  // guards the fields below
    std::map<std::string, std::int16_t> m_idOfAddress;
    std::map<std::int16_t, std::pair<std::string, std::uint16_t>> m_addressOfId;
    std::map<std::int16_t, AccountAudio> m_audioOfId;
    std::uint64_t m_misrouted = 0;
    std::vector<std::string> m_failures;

    std::thread m_tcpThread;
    std::thread m_udpThread;
};

}  // namespace nubrix::test
