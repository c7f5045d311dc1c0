/*
 * Answers the logins of many clients on the loopback address and sends the audio of each account
 * back to it, measuring loudness and pitch on the way. One thread serves the TCP connections and
 * another the audio datagrams. The login tells a client the audio port; the client then names its
 * id in a two-byte datagram, and only after that is its audio counted and echoed. Both threads run
 * until the destructor sets m_stop. Under m_mutex stand the address maps, the audio counts and the
 * failures, which a test may read while the server runs.
 */
#include "tests/server/multi_client_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <list>

#include "tests/server/wire.h"

namespace nubrix::test {

namespace {

using Clock = std::chrono::steady_clock;
// As the real server: a keep-alive after 1250 ms without sending, announcing 3500 ms.
constexpr auto kKeepAliveInterval = std::chrono::milliseconds(1250);
constexpr std::uint16_t kKeepAliveTimeoutMs = 3500;
// The longest either thread waits before it looks at m_stop again, so it also bounds how late a
// keep-alive is noticed on an idle server.
constexpr int kPollMs = 20;
constexpr std::uint32_t kTrustedServerId = 0x58EB009Cu;
constexpr std::uint16_t kCompatibilityRequest = 1;
constexpr std::uint16_t kCompatibilityResponse = 2;
constexpr std::uint16_t kLoginRequest = 1000;
constexpr std::uint16_t kLoginResponse = 1001;
constexpr std::uint16_t kLoginComplete = 1002;
constexpr std::uint16_t kOptionsRecord = 2004;
constexpr std::uint16_t kSystemRecord = 2005;
constexpr std::uint16_t kClientRecord = 2006;
constexpr std::size_t kLoginNameOffset = 4;
// Room for 20 UTF-16 units of two bytes each.
constexpr std::size_t kLoginNameBytes = 40;
// Hundreds of interfaces send in step, one datagram each per frame: a burst of all of
// them must fit while the one audio thread works through it.
constexpr int kAudioReceiveBufferBytes = 4 << 20;
// Well above the quantisation noise of 16-bit silence, well below the tone.
constexpr int kLoudSample = 3000;

std::uint32_t ServerVersion() {
    return (3u << 28) | (3u << 24) | (1u << 20) | (7u << 8);
}

// Low byte first: 0x1234 is stored as 34 12. The string must already reach to at + 1, since
// nothing is appended here.
void Put16(std::string& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<char>(value);
    out[at + 1] = static_cast<char>(value >> 8);
}

// The settings' audio, one frame per datagram.
std::string ClientRecordFor(const MultiClientServer::AudioSettings& audio) {
    // Bytes not set below stay zero.
    std::string out(50, '\0');
    // OnAudioDatagram reads the same setting and looks at samples only when it is 0.
    out[0] = static_cast<char>(audio.codec);
    out[1] = 4;  // speaker dim step
    Put16(out, 2, audio.rate);
    Put16(out, 6, audio.silenceSuppressionMs);
    out[8] = 6;   // resequencer depth
    out[13] = 1;  // frames per packet
    out[18] = static_cast<char>(audio.complexityOffset);
    Put16(out, 20, audio.jitterBufferMs);
    return out;
}

std::string OptionsRecordFor(const MultiClientServer::AudioSettings& audio) {
    std::string out(550, '\0');
    Put16(out, 22, audio.vadMs);
    return out;
}

// Carries the port the clients are to send their audio to, which is known only once the audio
// socket is bound.
std::string SystemRecordFor(std::uint16_t audioPort) {
    std::string out(400, '\0');
    Put16(out, 0, audioPort);
    return out;
}

// The real server has a machine of its own. Here the clients' real-time audio threads
// (FIFO priority 10) must not starve it, so its threads ask for a priority just above
// theirs; without the privilege they stay as they are.
constexpr int kAboveAudioFifoPriority = 11;

void RunAboveAudioThreads() {
    sched_param parameters{};
    parameters.sched_priority = kAboveAudioFifoPriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
}

// Counts the calling thread alone, so each server thread has to store its own figure.
std::int64_t ThreadCpuNs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string AddressKey(const std::string& address, std::uint16_t port) {
    return address + ":" + std::to_string(port);
}

}  // namespace

// One client's TCP side. It lives in the list local to ServeConnections and is touched by that
// thread only, so it needs no lock.
struct MultiClientServer::Connection {
    explicit Connection(int descriptor) : fd(descriptor) {}
    PeerFd fd;
    FrameParser parser;
    // Decides whether closing this connection lowers m_openConnections, which was raised only for
    // a completed login.
    bool loggedIn = false;
    Clock::time_point lastSend = Clock::now();

    // Sends the whole frame or returns false, after which the caller drops the connection. The
    // loop is needed because send may take only part of the bytes.
    bool Send(std::uint16_t id, std::string_view payload = {}, std::uint16_t parameter = 0) {
        std::string bytes = BuildFrame(id, parameter, payload);
        std::string_view rest = bytes;
        while (!rest.empty()) {
            // Without MSG_NOSIGNAL, writing to a client that has closed its end would raise
            // SIGPIPE and end the test program instead of returning an error.
            const ssize_t sent = ::send(fd.Get(), rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN) {
                    pollfd wait{fd.Get(), POLLOUT, 0};
                    ::poll(&wait, 1, 1000);
                    continue;
                }
                return false;
            }
            rest.remove_prefix(static_cast<std::size_t>(sent));
        }
        // Any frame counts as a sign of life, so keep-alives go out only on a quiet connection.
        lastSend = Clock::now();
        return true;
    }
};

// A tone crosses zero twice per period, and loudSteps / kRate is the loud time in seconds. With
// loudSteps equal to kRate, 2000 crossings give 1000 Hz.
double MultiClientServer::AccountAudio::ToneHz() const {
    return loudSteps == 0
               ? 0.0
               : static_cast<double>(crossings) * kRate / 2.0 / static_cast<double>(loudSteps);
}

MultiClientServer::MultiClientServer(std::vector<Account> accounts)
    : MultiClientServer(std::move(accounts), AudioSettings{}) {}

// Sets up both sockets before starting the threads that use them. If listening fails, no thread is
// started and the reason is found in Failures().
MultiClientServer::MultiClientServer(std::vector<Account> accounts, const AudioSettings& audio)
    : m_accounts(std::move(accounts)),
      m_settings(audio),
      m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)),
      m_audio("127.0.0.1") {
    m_audio.SetReceiveBuffer(kAudioReceiveBufferBytes);
    const int on = 1;
    ::setsockopt(m_listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The port stays 0, so the system picks a free one and servers running side by side do not
    // collide.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener.Get(), 256) != 0) {
        Fail("cannot listen on 127.0.0.1");
        return;
    }
    // Reads back the port that the system chose.
    socklen_t length = sizeof address;
    ::getsockname(m_listener.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_tcpThread = std::thread([this] { ServeConnections(); });
    m_udpThread = std::thread([this] { ServeAudio(); });
}

// The threads use the members, so both must have ended before those are destroyed. After a failed
// start there is nothing to join.
MultiClientServer::~MultiClientServer() {
    m_stop = true;
    if (m_tcpThread.joinable()) {
        m_tcpThread.join();
    }
    if (m_udpThread.joinable()) {
        m_udpThread.join();
    }
}

// Each round builds the poll set anew: entry 0 is the listener, entry i the i-th connection in
// list order. At most one client is accepted per round; others wait in the backlog and make the
// next poll return at once.
void MultiClientServer::ServeConnections() {
    m_tcpTid = static_cast<pid_t>(::syscall(SYS_gettid));
    // Named, so that a profile tells the server's work from the clients'.
    pthread_setname_np(pthread_self(), "server-tcp");
    RunAboveAudioThreads();
    std::list<Connection> connections;
    std::vector<pollfd> waits;
    char buffer[65536];
    while (!m_stop) {
        // Published every round, so that CpuSeconds can be asked while the thread runs; the figure
        // lags by the current round.
        m_tcpCpuNs = ThreadCpuNs();
        waits.assign(1, pollfd{m_listener.Get(), POLLIN, 0});
        for (const Connection& connection : connections) {
            waits.push_back(pollfd{connection.fd.Get(), POLLIN, 0});
        }
        ::poll(waits.data(), waits.size(), kPollMs);
        if ((waits[0].revents & POLLIN) != 0) {
            const int fd = ::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Small frames go out at once instead of waiting for earlier ones to be
                // acknowledged.
                const int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                connections.emplace_back(fd);
            }
        }
        // Moves on with every connection, erased or not, to stay in step with the poll set. A
        // client accepted in this round has no entry yet: with two polled connections waits has 3
        // entries, and the newcomer's index 3 fails the size check.
        std::size_t index = 1;
        for (auto it = connections.begin(); it != connections.end(); ++index) {
            bool open = true;
            if (index < waits.size() && (waits[index].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t received = ::recv(it->fd.Get(), buffer, sizeof buffer, 0);
                if (received > 0) {
                    it->parser.Feed(std::string_view(buffer, static_cast<std::size_t>(received)));
                    Frame frame;
                    // One read may bring several frames or part of one; the parser keeps the rest
                    // for the next read.
                    while (open && it->parser.Next(&frame)) {
                        if (frame.id != kKeepAliveId) {
                            open = OnFrame(*it, frame.id, frame.payload);
                        }
                    }
                    if (it->parser.Failed()) {
                        Fail("client framing: " + it->parser.Error());
                        open = false;
                    }
                } else if (received == 0 || (errno != EINTR && errno != EAGAIN)) {
                    open = false;
                }
            }
            // Checked for every open connection, whether or not it had data in this round.
            if (open && Clock::now() - it->lastSend >= kKeepAliveInterval) {
                open = it->Send(kKeepAliveId, {}, kKeepAliveTimeoutMs);
            }
            if (!open) {
                if (it->loggedIn) {
                    --m_openConnections;
                }
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Connections still open at the stop go away with the list, without being counted down one by
    // one.
    m_openConnections = 0;
}

// Returns false when the connection is to be closed: after an unknown login name or a failed send.
bool MultiClientServer::OnFrame(Connection& connection, std::uint16_t id,
                                const std::string& payload) {
    if (id == kCompatibilityRequest) {
        return connection.Send(
            kCompatibilityResponse,
            PayloadBuilder().U32(kTrustedServerId).U32(ServerVersion()).U8(1).U8(0).Get());
    }
    if (id != kLoginRequest) {
        return true;  // status and logic reports after the login: nothing to answer
    }
    const std::string name = Utf16At(payload, kLoginNameOffset, kLoginNameBytes);
    const auto account = std::find_if(m_accounts.begin(), m_accounts.end(),
                                      [&](const Account& a) { return a.loginName == name; });
    if (account == m_accounts.end()) {
        Fail("login of unknown name '" + name + "'");
        return false;
    }
    // The chain stops at the first send that fails, and the login counts only when the last frame
    // is out.
    const bool sent = connection.Send(kSystemRecord, SystemRecordFor(m_audio.Port())) &&
                      connection.Send(kLoginResponse, PayloadBuilder()
                                                          .U32(ServerVersion())
                                                          .I16(account->clientId)
                                                          .U16(0)
                                                          .Utf16Field(name + " Talk", 42)
                                                          .Utf16Field(name + " Listen", 42)
                                                          .Get()) &&
                      connection.Send(kClientRecord, ClientRecordFor(m_settings)) &&
                      connection.Send(kOptionsRecord, OptionsRecordFor(m_settings)) &&
                      connection.Send(kLoginComplete);
    if (sent) {
        connection.loggedIn = true;
        ++m_loginsServed;
        ++m_openConnections;
    }
    return sent;
}

void MultiClientServer::ServeAudio() {
    m_udpTid = static_cast<pid_t>(::syscall(SYS_gettid));
    pthread_setname_np(pthread_self(), "server-udp");
    RunAboveAudioThreads();
    while (!m_stop) {
        m_udpCpuNs = ThreadCpuNs();
        Datagram datagram;
        if (m_audio.Receive(&datagram, kPollMs)) {
            OnAudioDatagram(datagram);
        }
    }
}

// Sorts datagrams by size: two bytes register an address, fewer than eight are ignored, the rest
// is audio. The samples are measured before the lock is taken, to keep it short.
void MultiClientServer::OnAudioDatagram(const Datagram& datagram) {
    const std::string from = AddressKey(datagram.fromAddress, datagram.fromPort);
    const std::size_t size = datagram.data.size();
    if (size == 2) {
        // The return-path test (or, at the logout, the audio stop): it names the id
        // this address carries from now on.
        const auto id = static_cast<std::int16_t>(Le16At(datagram.data, 0));
        {
            std::lock_guard lock(m_mutex);
            const auto known = m_idOfAddress.find(from);
            // An address keeps its first id: repeating it is fine, but one registered as 5 that
            // then names 7 is counted as misrouted and gets no answer.
            if (known != m_idOfAddress.end() && known->second != id) {
                ++m_misrouted;
                return;
            }
            m_idOfAddress[from] = id;
            // The latest address to name an id receives its echo.
            m_addressOfId[id] = {datagram.fromAddress, datagram.fromPort};
        }
        m_audio.SendTo(std::string(2, '\0'), datagram.fromAddress.c_str(), datagram.fromPort);
        return;
    }
    if (size < 8) {
        return;  // keep-alive
    }
    const auto id = static_cast<std::int16_t>(Le16At(datagram.data, 0));
    std::uint64_t loud = 0;
    std::uint64_t crossings = 0;
    // Only PCM sub-frames are samples to look at.
    const std::size_t end = m_settings.codec == 0 ? size : 0;
    // Sub-frames begin after 8 header bytes. Each starts with its length, which includes its own 4
    // header bytes: a length of 324 holds 160 samples, and the next sub-frame begins at 332.
    for (std::size_t at = 8; at + 4 <= end;) {
        const std::size_t length = Le16At(datagram.data, at);
        // A length below 4 would wrap the unsigned sample count, and 0 would never advance the
        // loop. Sub-frames already measured still count.
        if (length < 4 || at + length > size) {
            break;
        }
        const std::size_t samples = (length - 4) / 2;
        int peak = 0;
        std::uint64_t changes = 0;
        for (std::size_t k = 0; k < samples; ++k) {
            const auto value = static_cast<std::int16_t>(Le16At(datagram.data, at + 4 + 2 * k));
            peak = std::max(peak, std::abs(static_cast<int>(value)));
            if (k != 0) {
                // This offset is that of sample k - 1. Zero counts as positive in the comparison
                // below.
                const auto before =
                    static_cast<std::int16_t>(Le16At(datagram.data, at + 2 + 2 * k));
                changes += (before < 0) != (value < 0);
            }
        }
        if (peak >= kLoudSample && samples > 1) {
            // 160 samples have 159 steps between them, and crossings are looked for only within a
            // sub-frame, so both totals cover the same steps.
            loud += samples - 1;
            crossings += changes;
        }
        at += length;
    }
    std::pair<std::string, std::uint16_t> to;
    {
        std::lock_guard lock(m_mutex);
        const auto known = m_idOfAddress.find(from);
        const auto target = m_addressOfId.find(id);
        // The sender must have registered under the very id its audio carries; otherwise nothing
        // is echoed or added to an account.
        if (known == m_idOfAddress.end() || known->second != id || target == m_addressOfId.end()) {
            ++m_misrouted;
            return;
        }
        AccountAudio& audio = m_audioOfId[id];
        ++audio.datagrams;
        ++audio.echoed;
        audio.loudSteps += loud;
        audio.crossings += crossings;
        // Copied, so that the send below runs without the lock.
        to = target->second;
    }
    // Back as the server's own audio: id and CRC 0 (unchecked), the sub-frames as sent.
    std::string echo = datagram.data;
    // At least 8 bytes are present, as shorter datagrams have returned above.
    std::fill(echo.begin(), echo.begin() + 8, '\0');
    m_audio.SendTo(echo, to.first.c_str(), to.second);
}

// Gives a copy taken under the lock; an id without audio so far yields empty counts and adds no
// entry.
MultiClientServer::AccountAudio MultiClientServer::Audio(std::int16_t clientId) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_audioOfId.find(clientId);
    return found != m_audioOfId.end() ? found->second : AccountAudio{};
}

std::uint64_t MultiClientServer::Misrouted() const {
    std::lock_guard lock(m_mutex);
    return m_misrouted;
}

double MultiClientServer::CpuSeconds() const {
    return static_cast<double>(m_tcpCpuNs.load() + m_udpCpuNs.load()) / 1e9;
}

std::vector<MultiClientServer::ThreadId> MultiClientServer::Threads() {
    return {{m_tcpThread.native_handle(), m_tcpTid.load()},
            {m_udpThread.native_handle(), m_udpTid.load()}};
}

std::vector<std::string> MultiClientServer::Failures() const {
    std::lock_guard lock(m_mutex);
    return m_failures;
}

// Takes m_mutex itself, so it must be called without that lock held.
void MultiClientServer::Fail(std::string what) {
    std::lock_guard lock(m_mutex);
    m_failures.push_back(std::move(what));
}

}  // namespace nubrix::test
