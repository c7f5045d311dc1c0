// A private JACK server on the dummy backend for one test. Its server name is its own
// (JACK_DEFAULT_SERVER is pointed at it while it lives), so it never meets another
// server; it is started by the constructor and stopped by its pid.
#pragma once

#include <sys/types.h>

#include <string>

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
    bool WaitUntilReady();
    bool ProbeUntilReady();

    TempDir m_dir;
    std::string m_name;
    std::string m_previousServer;
    bool m_bHadPreviousServer = false;
    pid_t m_pid = -1;
    bool m_bReady = false;
};

}  // namespace nubrix::test
