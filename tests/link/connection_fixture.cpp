/*
 * Runs a real connection thread for each test and lets the test thread watch and steer it. Start
 * connects the client socket, has the server accept it, puts the tick count under the test's
 * control if asked, then starts the thread on m_handler. The handler's callbacks run on that
 * thread, so m_mutex guards the messages, the disconnect count and the pending action, which both
 * threads touch. TearDown ends the thread before it gives back the clock and the debug filter.
 */
#include "tests/link/connection_fixture.h"

#include <chrono>
#include <thread>

#include "base/debug_filter.h"
#include "platform/win32/time.h"

namespace nubrix::test {

namespace {

// Every level of every id, so the INFO and DETAIL lines of the thread show.
constexpr std::uint32_t kPassEverything = 0x7FFFFFFFu;

// Time is taken from steady_clock, which the driven tick count does not move, so a wait still ends
// while a test holds that clock still. done() is tried before the deadline is, so it runs at least
// once even with a timeout of 0.
bool PollUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

void RecordingHandler::ProcessMessage(WORD messageId, WORD parameter, const BYTE* payload,
                                      int payloadLength) {
    std::lock_guard lock(m_mutex);
    // The payload is copied by length, so zero bytes inside it are kept.
    m_messages.push_back({messageId, parameter,
                          std::string(reinterpret_cast<const char*>(payload),
                                      static_cast<std::size_t>(payloadLength))});
    m_changed.notify_all();
}

void RecordingHandler::ProcessTimers() {
    std::function<void(CConnectionHandler&)> action;
    {
        std::lock_guard lock(m_mutex);
        // The swap empties m_nextPass, so an action runs once. It is called with the lock
        // released, because it may call back into methods that take m_mutex, which is not
        // recursive.
        action.swap(m_nextPass);
    }
    if (action) {
        action(*this);
    }
}

void RecordingHandler::OnDisconnected() {
    {
        std::lock_guard lock(m_mutex);
        ++m_disconnects;
    }
    CConnectionHandler::OnDisconnected();
}

bool RecordingHandler::WaitForMessages(std::size_t count, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_messages.size() >= count; });
}

std::vector<Frame> RecordingHandler::Messages() {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

int RecordingHandler::Disconnects() {
    std::lock_guard lock(m_mutex);
    return m_disconnects;
}

void RecordingHandler::OnNextPass(std::function<void(CConnectionHandler&)> action) {
    {
        std::lock_guard lock(m_mutex);
        // There is one slot: an action set before the next pass replaces the one waiting. Wake
        // follows the store so that the pass it causes finds the action.
        m_nextPass = std::move(action);
    }
    Wake();
}

void ConnectionFixture::SetUp() {
    for (int i = 0; i < g_debugFilter.Count(); ++i) {
        m_savedFilter.push_back(g_debugFilter.Word(i));
    }
    g_debugFilter.SetFilters(1, &kPassEverything);
}

void ConnectionFixture::TearDown() {
    if (m_thread) {
        // Must come before Stop: on a connection that is still up, this request is what makes the
        // thread end.
        m_handler.RequestClose();
        m_thread->Stop();  // the thread ignores the request; this waits for its end
        m_thread.reset();
    }
    if (m_driven) {
        nubrix::win32::ReleaseTickCount();
    }
    g_debugFilter.SetFilters(static_cast<std::int16_t>(m_savedFilter.size()), m_savedFilter.data());
}

void ConnectionFixture::Start(bool drive) {
    ASSERT_EQ(m_socket.OpenTcpClient("127.0.0.2", 0, TestServer::kAddress, m_server.Port()), 0);
    ASSERT_TRUE(m_server.Accept());
    if (drive) {
        m_driven = true;
        nubrix::win32::DriveTickCount(100000);
    }
    m_thread = std::make_unique<CConnectionThread>(&m_socket, &m_handler,
                                                   CConnectionThread::kDefaultBufferSize);
    ASSERT_TRUE(m_thread->Start());
    ASSERT_TRUE(PollUntil([this] { return m_handler.IsConnected(); }, 2000));
    // The timers start right after the attach; make sure they have.
    ASSERT_TRUE(WaitForTrace("Connection thread started"));
}

bool ConnectionFixture::WaitForDisconnect(int timeoutMs) {
    return PollUntil([this] { return m_handler.Disconnects() > 0; }, timeoutMs);
}

void ConnectionFixture::LetPassesRun(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool ConnectionFixture::WaitForTrace(const std::string& fragment, int timeoutMs) {
    return PollUntil([&] { return m_capture.Contains(fragment); }, timeoutMs);
}

}  // namespace nubrix::test
