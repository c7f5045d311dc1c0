#include "tests/support/jack_server.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace nubrix::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(20);
// Beside JACK's own per-user state; long enough for a queue of other tests' servers.
constexpr const char* kLockFile = "/dev/shm/nubrix-test-jack.lock";
constexpr auto kLockTimeout = std::chrono::seconds(120);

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

// A server that was killed, and clients that outlived their server, leave their
// shared-memory files behind; all of them carry the server's name.
void RemoveSharedMemoryOf(const std::string& server) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
        const std::string file = entry.path().filename().string();
        if (file.find(server + "_") != std::string::npos) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

}  // namespace

CJackServer::CMachineLock::CMachineLock()
    : m_fd(open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    const auto deadline = std::chrono::steady_clock::now() + kLockTimeout;
    while (m_fd >= 0 && !m_bHeld && std::chrono::steady_clock::now() < deadline) {
        m_bHeld = flock(m_fd, LOCK_EX | LOCK_NB) == 0;
        if (!m_bHeld) {
            std::this_thread::sleep_for(kPoll);
        }
    }
}

CJackServer::CMachineLock::~CMachineLock() {
    if (m_fd >= 0) {
        close(m_fd);  // drops the lock
    }
}

CJackServer::CJackServer(int rate, int period) : m_name(UniqueServerName()) {
    if (const char* previous = std::getenv("JACK_DEFAULT_SERVER")) {
        m_bHadPreviousServer = true;
        m_previousServer = previous;
    }
    setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
    // As root jackd would otherwise ask the session bus for the sound card first.
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);

    m_args = {
        "jackd", "--no-realtime",       "-n", m_name, "-d", "dummy", "-r", std::to_string(rate),
        "-p",    std::to_string(period)};
    m_bReady = m_lock.IsHeld() && Spawn() && WaitUntilReady();
}

bool CJackServer::Spawn() {
    std::vector<char*> argv;
    for (auto& arg : m_args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const std::string log = m_dir.File("jackd.log");
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // Only async-signal-safe calls until exec. A test that dies takes its server along.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(127);
        }
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return m_pid > 0;
}

CJackServer::~CJackServer() {
    Kill(SIGTERM);
    if (m_bNeedsReclaim) {
        // A server that did not end cleanly keeps its slot in JACK's server registry
        // (which has room for 8) until a server of the same name starts; start one and
        // end it cleanly, so killed test servers never use up the registry.
        if (Spawn() && WaitUntilReady()) {
            Kill(SIGTERM);
        } else {
            Kill(SIGKILL);
        }
    }
    RemoveSharedMemoryOf(m_name);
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
        // JACK names a client's socket by the client name alone, in the folder of the
        // server's own socket: this name is the process's own and no server's.
        const std::string probeName = "probe-" + m_name;
        jack_client_t* probe = jack_client_open(
            probeName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName),
            &jackStatus, m_name.c_str());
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
        m_bNeedsReclaim = true;
    }
    if (signal != SIGTERM) {
        m_bNeedsReclaim = true;
    }
    m_pid = -1;
    m_bReady = false;
}

std::string CJackServer::Log() const {
    return ReadFileBytes(m_dir.File("jackd.log"));
}

}  // namespace nubrix::test
