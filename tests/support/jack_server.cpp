#include "tests/support/jack_server.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace nubrix::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(20);

std::string UniqueServerName() {
    static std::atomic<int> counter{0};
    return "nubrix-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// True when the child has ended (and is reaped) within the timeout.
bool Reap(pid_t pid, std::chrono::steady_clock::duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

}  // namespace

CJackServer::CJackServer(int rate, int period) : m_name(UniqueServerName()) {
    if (const char* previous = std::getenv("JACK_DEFAULT_SERVER")) {
        m_bHadPreviousServer = true;
        m_previousServer = previous;
    }
    setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
    // As root jackd would otherwise ask the session bus for the sound card first.
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);

    const std::string rateText = std::to_string(rate);
    const std::string periodText = std::to_string(period);
    std::vector<std::string> args = {"jackd", "--no-realtime", "-n", m_name, "-d", "dummy",
                                     "-r",    rateText,        "-p", periodText};
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    const std::string log = m_dir.File("jackd.log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int error = posix_spawnp(&m_pid, "jackd", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        m_pid = -1;
        return;
    }
    m_bReady = WaitUntilReady();
}

CJackServer::~CJackServer() {
    Kill(SIGTERM);
    if (m_bHadPreviousServer) {
        setenv("JACK_DEFAULT_SERVER", m_previousServer.c_str(), 1);
    } else {
        unsetenv("JACK_DEFAULT_SERVER");
    }
}

bool CJackServer::WaitUntilReady() {
    // The probes fail until the server listens; their complaints are no news.
    jack_set_error_function([](const char*) {});
    const bool ready = ProbeUntilReady();
    jack_set_error_function(nullptr);
    return ready;
}

bool CJackServer::ProbeUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;  // it ended on its own
            return false;
        }
        jack_status_t jackStatus{};
        jack_client_t* probe = jack_client_open(
            "probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &jackStatus,
            m_name.c_str());
        if (probe != nullptr) {
            jack_client_close(probe);
            return true;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return false;
}

void CJackServer::Kill(int signal) {
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, signal);
    if (!Reap(m_pid, kStopTimeout)) {
        kill(m_pid, SIGKILL);
        Reap(m_pid, kStopTimeout);
    }
    m_pid = -1;
    m_bReady = false;
}

std::string CJackServer::Log() const {
    return ReadFileBytes(m_dir.File("jackd.log"));
}

}  // namespace nubrix::test
