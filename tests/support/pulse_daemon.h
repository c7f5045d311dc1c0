// A private PulseAudio server for one test, with the devices the test adds to it.
//
// The daemon runs in folders of its own (runtime, state, home) under a TempDir and
// listens on a socket there; while the object lives, PULSE_SERVER points this
// process at it, and the process's own client settings and cookie are kept there too. It is stopped
// by its pid: SIGTERM, then SIGKILL after a bounded wait, and killed with the thread that started
// it if that thread ends first (a crashed test). Running as root is fine: the daemon warns and
// carries on in user mode.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace nubrix::test {

class PulseDaemon {
public:
    // Starts the daemon and waits until it answers; on failure IsRunning() is false
    // and Log() tells why.
    PulseDaemon();
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    bool IsRunning() const { return m_pid > 0; }
    // The daemon's own log.
    std::string Log() const;
    const TempDir& Dir() const { return m_dir; }

    // pactl load-module: the module's index, or -1.
    int LoadModule(const std::string& name, const std::string& arguments);
    bool UnloadModule(int index);

    // Devices; each returns its module's index, or -1. Descriptions must not hold
    // quotes. A pipe device's FIFO path is stored in *fifo.
    int AddNullSink(const std::string& name, const std::string& description);
    int AddPipeSink(const std::string& name, const std::string& description, int rate, int channels,
                    std::string* fifo);
    int AddPipeSource(const std::string& name, const std::string& description, int rate,
                      int channels, std::string* fifo);

    // Runs pactl with the arguments against this daemon; its standard output in
    // *output. False when it fails or takes longer than the limit.
    bool Pactl(const std::vector<std::string>& arguments, std::string* output = nullptr);

    // Ends the daemon at once, as a crash would.
    void Kill();
    // Stops the daemon in its tracks (SIGSTOP): it keeps its socket but never answers.
    void Freeze();

private:
    void Stop();
    std::vector<std::string> Environment() const;

    TempDir m_dir;
    std::string m_socket;
    pid_t m_pid = -1;
    // This process's client settings as they were before, restored at the end.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_savedEnvironment;
};

// Reads all that a pipe sink plays (32-bit float samples) on a thread of its own, so
// the sink never stalls.
class FifoReader {
public:
    explicit FifoReader(const std::string& path);
    ~FifoReader();
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    std::vector<float> Samples() const;
    // Waits until done(samples read so far) holds or the limit passes.
    bool WaitFor(const std::function<bool(const std::vector<float>&)>& done,
                 std::chrono::milliseconds limit) const;

private:
    void Run();

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<char> m_bytes;
    std::thread m_thread;
};

// Feeds a pipe source of the given channel count (32-bit float samples) in whole
// frames; the FIFO stays open for the object's lifetime.
class FifoWriter {
public:
    FifoWriter(const std::string& path, int channels);
    ~FifoWriter();
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    bool Write(const std::vector<float>& samples);

private:
    int m_fd = -1;
    std::size_t m_chunkBytes;
};

}  // namespace nubrix::test
