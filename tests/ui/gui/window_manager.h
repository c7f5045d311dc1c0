// A window manager on the test's display, as a desktop has one: openbox with its default
// settings, started by the test and stopped by its pid. What it shows of a window is
// read from the X server itself, apart from wxWidgets' own idea of where the window is.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace nubrix::test {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

class CWindowManager {
public:
    // Starts openbox and waits until it manages the screen; on failure IsRunning() is
    // false and Log() tells why.
    CWindowManager();
    ~CWindowManager();
    CWindowManager(const CWindowManager&) = delete;
    CWindowManager& operator=(const CWindowManager&) = delete;

    bool IsRunning() const { return m_pid > 0; }
    std::string Log() const;

    // The frame the manager put around the shown window with this title, on the
    // screen: the window with its title bar and borders. Nothing while it has none.
    static std::optional<ScreenRect> FrameOf(const std::string& title);

private:
    void Stop();

    TempDir m_dir;
    pid_t m_pid = -1;
};

}  // namespace nubrix::test
