// A connection thread on a real TCP connection from 127.0.0.2 to the test server on
// 127.0.0.1, with a handler that records what the thread hands it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/ip_socket.h"
#include "link/connection_handler.h"
#include "link/connection_thread.h"
#include "tests/server/test_server.h"
#include "tests/support/debug_output_capture.h"

namespace nubrix::test {

class RecordingHandler : public CConnectionHandler {
public:
    void ProcessMessage(WORD messageId, WORD parameter, const BYTE* payload,
                        int payloadLength) override;
    void ProcessTimers() override;
    void OnDisconnected() override;
    DWORD GetTimerWaitMs() const override { return m_timerWaitMs; }
    // How long the thread may sleep for this handler's timers (no timers: a long time).
    void SetTimerWaitMs(DWORD ms) { m_timerWaitMs = ms; }
    std::string GetTraceTag() const override { return m_tag; }
    // Set before the thread starts.
    void SetTraceTag(const std::string& tag) { m_tag = tag; }

    // Waits until count messages have arrived in all.
    bool WaitForMessages(std::size_t count, int timeoutMs = 2000);
    std::vector<Frame> Messages();
    int Disconnects();
    // Runs once on the connection thread in the next pass, before the queue is packed.
    void OnNextPass(std::function<void(CConnectionHandler&)> action);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Frame> m_messages;
    int m_disconnects = 0;
    std::function<void(CConnectionHandler&)> m_nextPass;
    std::atomic<DWORD> m_timerWaitMs{kTimerPollMs};
    std::string m_tag;
};

class ConnectionFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Connects, accepts and starts the thread; the clock is driven from drivenStart when
    // drive is set, so that the thread's timers start on the driven clock.
    void Start(bool drive = false);
    // True when the thread's handler saw the end of the connection within timeoutMs.
    bool WaitForDisconnect(int timeoutMs = 3000);
    // Lets the thread run some passes on real time (the driven clock stands still).
    static void LetPassesRun(int ms = 150);
    bool WaitForTrace(const std::string& fragment, int timeoutMs = 2000);

    TestServer m_server;
    CIpSocket m_socket;
    RecordingHandler m_handler;
    std::unique_ptr<CConnectionThread> m_thread;
    DebugOutputCapture m_capture;
    bool m_driven = false;

private:
    std::vector<std::uint32_t> m_savedFilter;
};

}  // namespace nubrix::test
