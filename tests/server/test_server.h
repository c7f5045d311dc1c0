// A test double of the intercom server on 127.0.0.1: it accepts one client connection
// and speaks the server side of the TCP frames, scripted by the test (send this message,
// expect that one, announce a new time-out, send garbage or split frames, close
// abruptly), plus the server's UDP audio socket for the return-path test.
//
// A pump thread reads the connection from the moment it is accepted, so the client is
// never blocked by the script; received frames wait in order for Expect / NextFrame.
// Keep-alives from the client are kept apart (KeepAlives) and never returned by Expect.
// Every method may be called from any thread, so a script can run beside a test that
// blocks in the program (RunScript).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/server/wire.h"
#include "tests/support/loopback_peer.h"

namespace nubrix::test {

struct ReceivedKeepAlive {
    std::uint16_t timeoutMs = 0;
    std::chrono::steady_clock::time_point at;
};

class TestServer {
public:
    TestServer();  // listens on 127.0.0.1, port chosen by the system
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    static constexpr const char* kAddress = "127.0.0.1";
    std::uint16_t Port() const { return m_port; }

    // Accepts the client's connection and starts the pump; false when none came.
    bool Accept(int timeoutMs = 2000);
    bool IsConnected() const { return m_fd.load() >= 0; }
    std::string ClientAddress() const { return m_clientAddress; }
    std::uint16_t ClientPort() const { return m_clientPort; }

    // ---- to the client ----
    bool Send(std::uint16_t id, std::string_view payload = {}, std::uint16_t parameter = 0);
    // A keep-alive announcing timeoutMs as this server's receive time-out.
    bool SendKeepAlive(std::uint16_t timeoutMs);
    // Bytes as they are: garbage, malformed or several frames in one write.
    bool SendRaw(std::string_view bytes);
    // bytes in pieces cut at the given offsets, pauseMs apart, so they arrive as
    // separate receives.
    bool SendSplit(std::string_view bytes, const std::vector<std::size_t>& cuts, int pauseMs = 40);
    // The frames in the order given, each in its own write; after each but the last,
    // waits until taken(i) holds (the client has acted on frames[i]), so that each
    // arrives in a receive of its own. False (and a recorded failure) when a write
    // fails or taken does not hold within timeoutMs.
    bool SendInTurn(const std::vector<Frame>& frames, const std::function<bool(std::size_t)>& taken,
                    int timeoutMs = 5000);
    // While on, the pump sends a keep-alive with timeoutMs whenever 1250 ms have passed
    // without sending, as the real server does. Off at the start.
    void SetAutoKeepAlive(bool on, std::uint16_t timeoutMs = 3500);

    // ---- from the client ----
    // The next frame other than a keep-alive within timeoutMs; false when none came.
    bool NextFrame(Frame* frame, int timeoutMs = 2000);
    // The next frame other than a keep-alive must have this id; false (and a recorded
    // failure) when another came or none did. frame may be null.
    bool Expect(std::uint16_t id, Frame* frame = nullptr, int timeoutMs = 2000);
    // True when no frame other than a keep-alive arrives within ms.
    bool ExpectSilence(int ms);
    std::vector<ReceivedKeepAlive> KeepAlives() const;
    // Waits until at least count keep-alives have arrived in all.
    bool WaitForKeepAlives(std::size_t count, int timeoutMs);
    // Every byte received so far, exactly as it came.
    std::string RawReceived() const;
    // Waits until the client has closed the connection (end of stream or reset).
    bool WaitForClientClose(int timeoutMs = 5000);
    bool ClientClosed() const { return m_clientClosed.load(); }
    // Calls step every periodMs until the client has closed the connection, for a test
    // that moves a driven clock on; false when it has not closed within timeoutMs.
    bool StepUntilClientClose(const std::function<void()>& step, int periodMs, int timeoutMs);

    // ---- ending ----
    void Close();  // orderly: the client sees the end of the stream
    void Reset();  // abrupt: the client sees a reset

    // A script on its own thread, for tests whose own thread blocks in the program;
    // JoinScript waits for it. Failures of Expect are recorded either way.
    void RunScript(std::function<void(TestServer&)> script);
    void JoinScript();
    // What went wrong in Expect or in the client's framing; empty when all went well.
    std::vector<std::string> Failures() const;

private:
    void Pump();
    bool WriteAll(std::string_view bytes);
    void Fail(std::string what);
    void StopPump();

    PeerFd m_listener;
    std::uint16_t m_port = 0;
    std::atomic<int> m_fd{-1};
    std::string m_clientAddress;
    std::uint16_t m_clientPort = 0;

    std::thread m_pump;
    std::atomic<bool> m_stopPump{false};
    std::atomic<bool> m_clientClosed{false};
    std::thread m_script;

    mutable std::mutex m_sendMutex;  // one writer at a time; guards the fields below
    std::chrono::steady_clock::time_point m_lastSend;
    bool m_autoKeepAlive = false;
    std::uint16_t m_autoKeepAliveMs = 3500;

    mutable std::mutex m_mutex;  // guards the fields below
    std::condition_variable m_changed;
    FrameParser m_parser;
    std::deque<Frame> m_frames;
    std::vector<ReceivedKeepAlive> m_keepAlives;
    std::string m_raw;
    std::vector<std::string> m_failures;
};

// The server's UDP audio socket on 127.0.0.1, for the return-path test of the login.
class TestAudioSocket {
public:
    TestAudioSocket() : m_peer(TestServer::kAddress) {}
    std::uint16_t Port() const { return m_peer.Port(); }
    // The next datagram must be the 2-byte audio test message; its client id comes out.
    bool ExpectAudioTest(std::int16_t* clientId, int timeoutMs = 3000);
    // Answers the sender of the last datagram received (an empty datagram passes too).
    bool Reply(const std::string& data = std::string(2, '\0'));
    bool Receive(Datagram* datagram, int timeoutMs = 2000);

private:
    UdpPeer m_peer;
    std::string m_lastAddress;
    std::uint16_t m_lastPort = 0;
};

}  // namespace nubrix::test
