// A private JACK server on the dummy backend for one test. Its server name is its own
// (JACK_DEFAULT_SERVER is pointed at it while it lives), so it never meets another
// server; it is started by the constructor and stopped by its pid. JACK keeps some
// state per user rather than per server (the metadata database, client sockets named by
// client name alone, a registry of 8 servers), so test servers of all processes take
// turns: each holds a machine-wide lock while it lives.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace nubrix::test {

class CJackServer {
public:
    CJackServer(int rate = 48000, int period = 256);
    ~CJackServer();
    CJackServer(const CJackServer&) = delete;
    CJackServer& operator=(const CJackServer&) = delete;

    // Started and answering clients.
    bool IsRunning() const { return m_bReady; }
    const std::string& Name() const { return m_name; }
    // Ends the server with the signal and reaps it.
    void Kill(int signal);
    // What the server printed, for a failure message.
    std::string Log() const;

private:
    class CMachineLock {
    public:
        CMachineLock();
        ~CMachineLock();
        CMachineLock(const CMachineLock&) = delete;
        CMachineLock& operator=(const CMachineLock&) = delete;
        bool IsHeld() const { return m_bHeld; }

    private:
        int m_fd = -1;
        bool m_bHeld = false;
    };

    bool Spawn();
    bool WaitUntilReady();
    bool ProbeUntilReady();

    CMachineLock m_lock;  // first in, last out
    TempDir m_dir;
    std::string m_name;
    std::vector<std::string> m_args;
    std::string m_previousServer;
    bool m_bHadPreviousServer = false;
    pid_t m_pid = -1;
    bool m_bReady = false;
    bool m_bNeedsReclaim = false;
};

}  // namespace nubrix::test
