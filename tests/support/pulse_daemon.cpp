/*
 * Runs a private PulseAudio daemon in a temporary folder and moves audio through its pipe modules.
 * The constructor starts the daemon, points this process's client environment at its socket and
 * waits until pactl gets an answer; the destructor stops it and restores the environment. Modules
 * are loaded by running pactl as a separate process. The pipe sinks and sources create FIFOs,
 * which a background reader thread drains and a writer fills in whole frames, both as 32-bit
 * floats.
 */
#include "tests/support/pulse_daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "tests/support/spawn_with_log.h"

namespace nubrix::test {

namespace {

// Generous: the whole test suite may be running at once under the sanitizers.
constexpr std::chrono::milliseconds kStartLimit{20000};
// Bounds one pactl run, and also one whole FifoWriter::Write call.
constexpr std::chrono::milliseconds kCommandLimit{20000};
// How long Stop() waits after SIGTERM before it resorts to SIGKILL.
constexpr std::chrono::milliseconds kStopLimit{5000};
// A pipe sink clocked by the system drops what no longer fits into its FIFO. The
// default 64 KiB hold a third of a second at 48 kHz, less than a loaded machine may
// stall the reader; a mebibyte rides out seconds.
constexpr int kSinkPipeBytes = 1 << 20;

// The result points into the strings, so the vector must outlive it and stay unchanged until the
// spawn is done. The closing null pointer is the end mark that the spawn calls expect.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Runs a program with its output (both streams) in *output; killed at the limit.
// Its exit status, or -1.
int RunProcess(std::vector<std::string> argv, std::vector<std::string> env, std::string* output,
               std::chrono::milliseconds limit) {
    int fds[2];
    // Both ends close themselves at exec, while the copies made by dup2 stay open, so the program
    // holds the pipe only as its stdout and stderr.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go, or the read below would never see end of file after the
    // program exits.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        // Recomputed on each turn, so the limit covers the whole run and a program that keeps
        // printing cannot extend it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd poller{fds[0], POLLIN, 0};
        // Timeouts and interrupted polls both go back to the deadline check.
        if (poll(&poller, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        const ssize_t got = read(fds[0], buffer, sizeof(buffer));
        if (got <= 0) {
            break;
        }
        if (output != nullptr) {
            output->append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fds[0]);
    if (timedOut) {
        // Must come before waitpid, which would otherwise wait for a program that may never end.
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit with status 3 returns 3; a timeout or death by a signal returns -1.
    return !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

PulseDaemon::PulseDaemon() {
    for (const char* folder : {"run", "home", "state", "config"}) {
        mkdir(m_dir.File(folder).c_str(), 0700);
    }
    // Has to be set before Environment() is called, since that builds PULSE_SERVER from it.
    m_socket = m_dir.File("run/native");

    std::vector<std::string> argv = {
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
        "--use-pid-file=no", "--system=no", "--realtime=no", "--high-priority=no",
        // The daemon's own CPU watchdog would end it on a busy test machine.
        "--no-cpu-limit=yes", "--disallow-exit=yes", "--log-target=stderr", "-L",
        "module-native-protocol-unix socket=" + m_socket + " auth-anonymous=1"};
    std::vector<std::string> env = Environment();
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    const pid_t pid = SpawnWithLog(args.data(), envp.data(), m_dir.File("pulse.log"));
    if (pid < 0) {
        return;
    }
    m_pid = pid;

    // Keeps the client library from starting a daemon of its own when this one is gone.
    WriteFileBytes(m_dir.File("client.conf"), "autospawn = no\n");
    const std::pair<const char*, std::string> client[] = {
        {"PULSE_SERVER", "unix:" + m_socket},
        {"PULSE_CLIENTCONFIG", m_dir.File("client.conf")},
        {"PULSE_COOKIE", m_dir.File("client.cookie")},
    };
    // Changes the test process itself, so that PulseAudio clients inside it find this daemon. An
    // unset variable is saved as nullopt, which lets the destructor unset it again instead of
    // leaving it empty.
    for (const auto& [name, value] : client) {
        const char* old = std::getenv(name);
        m_savedEnvironment.emplace_back(
            name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }

    const bool ready = WaitUntil(
        [this] {
            int status = 0;
            // A daemon that died early ends the wait at once. The lambda returns true for that
            // too, and the m_pid check after the wait tells it from a daemon that is ready.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return true;
            }
            // The cheap file check spares a pactl process while there is no socket yet. The file
            // alone proves little, so a real answer is required.
            return access(m_socket.c_str(), F_OK) == 0 && Pactl({"info"});
        },
        kStartLimit);
    if (!ready || m_pid < 0) {
        Stop();
    }
}

PulseDaemon::~PulseDaemon() {
    Stop();
    for (const auto& [name, value] : m_savedEnvironment) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

void PulseDaemon::Stop() {
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGTERM);
    kill(m_pid, SIGCONT);  // a frozen daemon must run to see the SIGTERM
    int status = 0;
    const pid_t pid = m_pid;
    const bool ended =
        WaitUntil([pid, &status] { return waitpid(pid, &status, WNOHANG) == pid; }, kStopLimit);
    if (!ended) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}

// Unlike Stop() this gives the daemon no chance to shut down in order. SIGKILL also ends a frozen
// process, so no SIGCONT is needed.
void PulseDaemon::Kill() {
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

// The daemon keeps its connections but stops answering. It is still owned through m_pid, and
// Stop() or Kill() can end it.
void PulseDaemon::Freeze() {
    if (m_pid > 0) {
        kill(m_pid, SIGSTOP);
    }
}

// This is the complete environment of the daemon and of pactl: apart from PATH nothing is
// inherited, so the user's own PulseAudio settings stay out. LANG=C keeps messages untranslated.
std::vector<std::string> PulseDaemon::Environment() const {
    const char* path = std::getenv("PATH");
    return {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
            "LANG=C",
            "HOME=" + m_dir.File("home"),
            "XDG_RUNTIME_DIR=" + m_dir.File("run"),
            "XDG_CONFIG_HOME=" + m_dir.File("config"),
            "PULSE_RUNTIME_PATH=" + m_dir.File("run/pulse"),
            "PULSE_STATE_PATH=" + m_dir.File("state"),
            "PULSE_SERVER=unix:" + m_socket};
}

std::string PulseDaemon::Log() const {
    return ReadFileBytes(m_dir.File("pulse.log"));
}

bool PulseDaemon::Pactl(const std::vector<std::string>& arguments, std::string* output) {
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProcess(argv, Environment(), output, kCommandLimit) == 0;
}

int PulseDaemon::LoadModule(const std::string& name, const std::string& arguments) {
    std::string output;
    if (!Pactl({"load-module", name, arguments}, &output)) {
        return -1;
    }
    // On success pactl prints the new module's index: "23" and a newline give 23. Output that does
    // not start with a number leaves end at the beginning and gives -1.
    char* end = nullptr;
    const long index = std::strtol(output.c_str(), &end, 10);
    return end != output.c_str() ? static_cast<int>(index) : -1;
}

bool PulseDaemon::UnloadModule(int index) {
    return Pactl({"unload-module", std::to_string(index)});
}

int PulseDaemon::AddNullSink(const std::string& name, const std::string& description) {
    // The single quotes hold the property list together as one module argument, and the double
    // quotes inside let the description contain spaces.
    return LoadModule(
        "module-null-sink",
        "sink_name=" + name + " sink_properties='device.description=\"" + description + "\"'");
}

// The path is stored in *fifo even when loading fails. The float32le format is what
// FifoReader::Samples() relies on when it copies bytes into floats.
int PulseDaemon::AddPipeSink(const std::string& name, const std::string& description, int rate,
                             int channels, std::string* fifo) {
    *fifo = m_dir.File(name + ".fifo");
    // Clocked by the system, not by how fast the test reads.
    return LoadModule(
        "module-pipe-sink",
        "sink_name=" + name + " file=" + *fifo + " format=float32le rate=" + std::to_string(rate) +
            " channels=" + std::to_string(channels) + " use_system_clock_for_timing=yes" +
            " sink_properties='device.description=\"" + description + "\"'");
}

int PulseDaemon::AddPipeSource(const std::string& name, const std::string& description, int rate,
                               int channels, std::string* fifo) {
    *fifo = m_dir.File(name + ".fifo");
    return LoadModule("module-pipe-source",
                      "source_name=" + name + " file=" + *fifo + " format=float32le rate=" +
                          std::to_string(rate) + " channels=" + std::to_string(channels) +
                          " source_properties='device.description=\"" + description + "\"'");
}

FifoReader::FifoReader(const std::string& path) {
    // With O_NONBLOCK the open returns at once even when nobody has the FIFO open for writing.
    m_fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd >= 0) {
        fcntl(m_fd, F_SETPIPE_SZ, kSinkPipeBytes);  // when refused, the default size stays
        m_thread = std::thread([this] { Run(); });
    }
}

FifoReader::~FifoReader() {
    // The thread is stopped and joined before the descriptor is closed, so Run() never polls a
    // closed or reused one.
    m_stop.store(true);
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void FifoReader::Run() {
    char buffer[16384];
    while (!m_stop.load()) {
        pollfd poller{m_fd, POLLIN, 0};
        // The short timeout bounds how long the destructor waits for the stop flag to be seen.
        if (poll(&poller, 1, 50) <= 0) {
            continue;
        }
        const ssize_t got = read(m_fd, buffer, sizeof(buffer));
        if (got == 0) {
            return;  // the sink has gone
        }
        if (got < 0) {
            continue;
        }
        std::lock_guard lock(m_mutex);
        m_bytes.insert(m_bytes.end(), buffer, buffer + got);
        m_changed.notify_all();
    }
}

std::vector<float> FifoReader::Samples() const {
    std::lock_guard lock(m_mutex);
    // Rounds down to whole floats: 10 bytes give 2 samples, and the other 2 bytes wait for the
    // rest of theirs. Nothing is removed from m_bytes, so each call returns everything since the
    // start.
    std::vector<float> samples(m_bytes.size() / sizeof(float));
    if (!samples.empty()) {
        std::memcpy(samples.data(), m_bytes.data(), samples.size() * sizeof(float));
    }
    return samples;
}

bool FifoReader::WaitFor(const std::function<bool(const std::vector<float>&)>& done,
                         std::chrono::milliseconds limit) const {
    // Each check gets a fresh copy of the samples, and the mutex is free again while done runs.
    return WaitUntil([&] { return done(Samples()); }, limit);
}

// Writes of at most PIPE_BUF bytes reach the reader whole, so it never reads part of
// a frame.
FifoWriter::FifoWriter(const std::string& path, int channels)
    : m_chunkBytes(PIPE_BUF / (channels * sizeof(float)) * (channels * sizeof(float))) {
    // A source that goes away must fail the write, not end the test program.
    signal(SIGPIPE, SIG_IGN);
    // A nonblocking open for writing fails when no reader has the FIFO open, so the source must be
    // loaded first.
    m_fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

FifoWriter::~FifoWriter() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool FifoWriter::Write(const std::vector<float>& samples) {
    const char* data = reinterpret_cast<const char*>(samples.data());
    std::size_t left = samples.size() * sizeof(float);
    const auto deadline = std::chrono::steady_clock::now() + kCommandLimit;
    while (left > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // A negative descriptor is ignored by poll, so after a failed open a non-empty Write
        // returns false only at the deadline.
        pollfd poller{m_fd, POLLOUT, 0};
        if (poll(&poller, 1, 50) <= 0) {
            continue;
        }
        // With 3 channels a frame is 12 bytes, and a PIPE_BUF of 4096 holds 341 of them, so chunks
        // are 4092 bytes.
        const ssize_t written = write(m_fd, data, std::min(left, m_chunkBytes));
        if (written < 0) {
            // EAGAIN means the pipe lacks room for the whole chunk, so it is tried again. Other
            // errors, such as EPIPE after the source has gone, end the write.
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace nubrix::test
