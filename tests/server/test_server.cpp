/*
 * Plays one TCP peer over loopback: a pump thread turns received bytes into queued frames and
 * keep-alive records, while callers wait on a condition variable for them. Whatever goes out over
 * TCP passes through WriteAll under the send mutex, whether it comes from the test, the script or
 * the pump. Received data has its own mutex, and neither is taken while the other is held. Accept
 * comes before any traffic, and Close or Reset before another Accept, because the old pump must be
 * joined first.
 */
#include "tests/server/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace nubrix::test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kKeepAliveInterval = std::chrono::milliseconds(1250);

}  // namespace

TestServer::TestServer() : m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    ::setsockopt(m_listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The port stays 0 here, which makes bind pick a free one; getsockname reads it back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, kAddress, &address.sin_addr);
    if (::bind(m_listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener.Get(), 4) != 0) {
        Fail("cannot listen on 127.0.0.1");
        return;
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listener.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
}

TestServer::~TestServer() {
    // The script uses this object and may still be sending, so it is waited for before the pump
    // and the socket go.
    JoinScript();
    StopPump();
    const int fd = m_fd.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
}

bool TestServer::Accept(int timeoutMs) {
    pollfd wait{m_listener.Get(), POLLIN, 0};
    if (::poll(&wait, 1, timeoutMs) <= 0) {
        Fail("no client connected");
        return false;
    }
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd =
        ::accept4(m_listener.Get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
        Fail("accept failed");
        return false;
    }
    // Each write leaves as its own segment, so split frames arrive split.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    m_clientAddress = text;
    m_clientPort = ntohs(peer.sin_port);
    {
        std::lock_guard lock(m_sendMutex);
        // Counts the accept as a send, so the first automatic keep-alive comes a full interval
        // later and not at once.
        m_lastSend = Clock::now();
    }
    // Set before the thread starts: a stop flag left over from Close, or a descriptor still at -1,
    // would end the new pump in its first round.
    m_clientClosed = false;
    m_fd = fd;
    m_stopPump = false;
    m_pump = std::thread([this] { Pump(); });
    return true;
}

void TestServer::Pump() {
    char buffer[65536];
    while (!m_stopPump) {
        const int fd = m_fd.load();
        if (fd < 0) {
            break;
        }
        pollfd wait{fd, POLLIN, 0};
        // The 5 ms limit lets the loop notice m_stopPump or a due keep-alive while the client
        // sends nothing.
        if (::poll(&wait, 1, 5) > 0) {
            const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
            // 0 is the orderly end of the stream; errors such as a reset count as closed too. The
            // descriptor stays open until Close, Reset or the destructor, so IsConnected still
            // holds after this.
            if (received <= 0) {
                if (received < 0 && (errno == EINTR || errno == EAGAIN)) {
                    continue;
                }
                m_clientClosed = true;
                m_changed.notify_all();
                break;
            }
            std::lock_guard lock(m_mutex);
            const std::string_view bytes(buffer, static_cast<std::size_t>(received));
            m_raw.append(bytes);
            m_parser.Feed(bytes);
            Frame frame;
            while (m_parser.Next(&frame)) {
                if (frame.id == kKeepAliveId) {
                    m_keepAlives.push_back({frame.parameter, Clock::now()});
                } else {
                    m_frames.push_back(std::move(frame));
                }
            }
            if (m_parser.Failed()) {
                // Pushed directly because Fail would lock m_mutex, which this scope already holds.
                // Failed stays set, so each later chunk adds the entry again.
                m_failures.push_back("client framing: " + m_parser.Error());
            }
            m_changed.notify_all();
        }
        std::uint16_t keepAliveMs = 0;
        bool due = false;
        {
            std::lock_guard lock(m_sendMutex);
            // Any complete write restarts the interval: after sends at 0 and 1000 ms, the next
            // automatic keep-alive is due at 2250 ms.
            due = m_autoKeepAlive && Clock::now() - m_lastSend >= kKeepAliveInterval;
            keepAliveMs = m_autoKeepAliveMs;
        }
        // Sent only after the scope above has released m_sendMutex, because WriteAll locks it
        // again and std::mutex is not recursive.
        if (due) {
            SendKeepAlive(keepAliveMs);
        }
    }
}

void TestServer::StopPump() {
    m_stopPump = true;
    if (m_pump.joinable()) {
        m_pump.join();
    }
}

bool TestServer::WriteAll(std::string_view bytes) {
    std::lock_guard lock(m_sendMutex);
    const int fd = m_fd.load();
    if (fd < 0) {
        return false;
    }
    // send may take only part of the bytes, so the rest goes round again; the mutex held
    // throughout keeps another thread's frame out of the middle of this one.
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    m_lastSend = Clock::now();
    return true;
}

bool TestServer::Send(std::uint16_t id, std::string_view payload, std::uint16_t parameter) {
    return WriteAll(BuildFrame(id, parameter, payload));
}

bool TestServer::SendKeepAlive(std::uint16_t timeoutMs) {
    return WriteAll(BuildFrame(kKeepAliveId, timeoutMs, {}));
}

bool TestServer::SendRaw(std::string_view bytes) {
    return WriteAll(bytes);
}

bool TestServer::SendSplit(std::string_view bytes, const std::vector<std::size_t>& cuts,
                           int pauseMs) {
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        // Cuts must rise and lie inside the bytes; others are skipped, so no empty piece is
        // written. With 10 bytes and cuts 3, 3, 8, 12 the pieces are 0-3, 3-8 and 8-10.
        if (cut <= from || cut >= bytes.size()) {
            continue;
        }
        if (!WriteAll(bytes.substr(from, cut - from))) {
            return false;
        }
        from = cut;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return WriteAll(bytes.substr(from));
}

bool TestServer::SendInTurn(const std::vector<Frame>& frames,
                            const std::function<bool(std::size_t)>& taken, int timeoutMs) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!Send(frames[i].id, frames[i].payload, frames[i].parameter)) {
            Fail("message " + std::to_string(frames[i].id) + " not sent");
            return false;
        }
        if (i + 1 == frames.size()) {
            break;
        }
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // taken runs with no lock held, so it may query this object, and it is asked at least once
        // even with a time-out of 0.
        while (!taken(i)) {
            if (Clock::now() >= deadline) {
                Fail("message " + std::to_string(frames[i].id) + " not taken by the client");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

void TestServer::SetAutoKeepAlive(bool on, std::uint16_t timeoutMs) {
    std::lock_guard lock(m_sendMutex);
    m_autoKeepAlive = on;
    m_autoKeepAliveMs = timeoutMs;
}

bool TestServer::NextFrame(Frame* frame, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    // A close also ends the wait, as nothing more can come then; frames queued before it are still
    // handed out.
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return !m_frames.empty() || m_clientClosed; }) ||
        m_frames.empty()) {
        return false;
    }
    *frame = std::move(m_frames.front());
    m_frames.pop_front();
    return true;
}

bool TestServer::Expect(std::uint16_t id, Frame* frame, int timeoutMs) {
    Frame received;
    if (!NextFrame(&received, timeoutMs)) {
        Fail("expected message " + std::to_string(id) + ", none came");
        return false;
    }
    // The frame has already left the queue, so a mismatch uses it up and the next Expect looks at
    // the one after.
    if (received.id != id) {
        Fail("expected message " + std::to_string(id) + ", got " + std::to_string(received.id));
        return false;
    }
    if (frame != nullptr) {
        *frame = std::move(received);
    }
    return true;
}

bool TestServer::ExpectSilence(int ms) {
    std::unique_lock lock(m_mutex);
    // A frame that is already queued gives false at once, and it stays there for NextFrame.
    return !m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                               [this] { return !m_frames.empty(); });
}

std::vector<ReceivedKeepAlive> TestServer::KeepAlives() const {
    std::lock_guard lock(m_mutex);
    return m_keepAlives;
}

bool TestServer::WaitForKeepAlives(std::size_t count, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_keepAlives.size() >= count; });
}

std::string TestServer::RawReceived() const {
    std::lock_guard lock(m_mutex);
    return m_raw;
}

bool TestServer::WaitForClientClose(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_clientClosed.load(); });
}

bool TestServer::StepUntilClientClose(const std::function<void()>& step, int periodMs,
                                      int timeoutMs) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The period is spent inside this wait, so a close ends it early, and step first runs after
    // one whole period. The limit is checked only between periods.
    while (!WaitForClientClose(periodMs)) {
        if (std::chrono::steady_clock::now() >= limit) {
            return false;
        }
        step();
    }
    return true;
}

void TestServer::Close() {
    // Joined before the mutex is taken: the pump may be waiting for m_sendMutex to send a
    // keep-alive, and holding it here would block both for good. Taking it afterwards keeps the
    // descriptor from being closed in the middle of a write.
    StopPump();
    std::lock_guard lock(m_sendMutex);
    const int fd = m_fd.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

void TestServer::Reset() {
    StopPump();
    std::lock_guard lock(m_sendMutex);
    const int fd = m_fd.exchange(-1);
    if (fd >= 0) {
        // Linger on with a time of 0 makes close drop unsent data and send a reset instead of a
        // normal end of stream.
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd);
    }
}

void TestServer::RunScript(std::function<void(TestServer&)> script) {
    // Assigning to a std::thread that is still joinable terminates the process, so scripts run one
    // after another.
    JoinScript();
    m_script = std::thread([this, script = std::move(script)] { script(*this); });
}

void TestServer::JoinScript() {
    if (m_script.joinable()) {
        m_script.join();
    }
}

std::vector<std::string> TestServer::Failures() const {
    std::lock_guard lock(m_mutex);
    return m_failures;
}

void TestServer::Fail(std::string what) {
    std::lock_guard lock(m_mutex);
    m_failures.push_back(std::move(what));
}

bool TestAudioSocket::Receive(Datagram* datagram, int timeoutMs) {
    if (!m_peer.Receive(datagram, timeoutMs)) {
        return false;
    }
    m_lastAddress = datagram->fromAddress;
    m_lastPort = datagram->fromPort;
    return true;
}

bool TestAudioSocket::ExpectAudioTest(std::int16_t* clientId, int timeoutMs) {
    Datagram datagram;
    // Another size gives false and leaves *clientId alone, though Reply would now answer that
    // sender. The bytes FE FF give client id -2.
    if (!Receive(&datagram, timeoutMs) || datagram.data.size() != 2) {
        return false;
    }
    *clientId = static_cast<std::int16_t>(Le16At(datagram.data, 0));
    return true;
}

bool TestAudioSocket::Reply(const std::string& data) {
    return !m_lastAddress.empty() && m_peer.SendTo(data, m_lastAddress.c_str(), m_lastPort);
}

}  // namespace nubrix::test
