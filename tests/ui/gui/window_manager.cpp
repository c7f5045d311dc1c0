#include "tests/ui/gui/window_manager.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/support/spawn_with_log.h"
#include "tests/support/wait_until.h"
// Last: Xlib's macros would clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace nubrix::test {

namespace {

constexpr std::chrono::milliseconds kStartLimit{20000};
constexpr std::chrono::milliseconds kStopLimit{5000};

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr OpenDisplay() {
    return DisplayPtr(XOpenDisplay(nullptr));
}

// A property's raw items and their format, or nothing when the window has none of
// that type.
struct RawProperty {
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
    ~RawProperty() {
        if (data != nullptr) {
            XFree(data);
        }
    }
};

bool ReadProperty(Display* display, Window window, const char* name, Atom type,
                  RawProperty* property) {
    Atom actualType = 0;
    unsigned long after = 0;
    return XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                              type, &actualType, &property->format, &property->count, &after,
                              &property->data) == Success &&
           property->data != nullptr && actualType == type;
}

// Format-32 items come as longs, whatever their width on the wire.
std::vector<long> LongProperty(Display* display, Window window, const char* name, Atom type) {
    RawProperty property;
    if (!ReadProperty(display, window, name, type, &property) || property.format != 32) {
        return {};
    }
    const auto* items = reinterpret_cast<const long*>(property.data);
    return std::vector<long>(items, items + property.count);
}

std::string TextProperty(Display* display, Window window, const char* name, Atom type) {
    RawProperty property;
    if (!ReadProperty(display, window, name, type, &property) || property.format != 8) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(property.data), property.count);
}

bool ManagerRuns(Display* display) {
    const std::vector<long> check =
        LongProperty(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return !check.empty() && check[0] != 0;
}

std::string TitleOf(Display* display, Window window) {
    return TextProperty(display, window, "_NET_WM_NAME",
                        XInternAtom(display, "UTF8_STRING", False));
}

// Depth first below window: the first whose title is title.
Window FindByTitle(Display* display, Window window, const std::string& title) {
    if (TitleOf(display, window) == title) {
        return window;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && found == 0; ++i) {
            found = FindByTitle(display, children[i], title);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    return found;
}

}  // namespace

CWindowManager::CWindowManager() {
    // The manager's own settings folder, empty: it runs with its defaults.
    mkdir(m_dir.File("config").c_str(), 0700);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("XDG_CONFIG_HOME=" + m_dir.File("config"));
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    char program[] = "openbox";
    char noSession[] = "--sm-disable";
    char* args[] = {program, noSession, nullptr};
    const pid_t pid = SpawnWithLog(args, envp.data(), m_dir.File("openbox.log"));
    if (pid < 0) {
        return;
    }
    m_pid = pid;
    const DisplayPtr display = OpenDisplay();
    const bool ready =
        display != nullptr && WaitUntil(
                                  [this, &display] {
                                      int status = 0;
                                      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                                          m_pid = -1;
                                          return true;
                                      }
                                      return ManagerRuns(display.get());
                                  },
                                  kStartLimit);
    if (!ready || m_pid < 0) {
        Stop();
    }
}

CWindowManager::~CWindowManager() {
    Stop();
}

std::string CWindowManager::Log() const {
    return ReadFileBytes(m_dir.File("openbox.log"));
}

void CWindowManager::Stop() {
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGTERM);
    int status = 0;
    const pid_t pid = m_pid;
    if (!WaitUntil([pid, &status] { return waitpid(pid, &status, WNOHANG) == pid; }, kStopLimit)) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}

std::optional<ScreenRect> CWindowManager::FrameOf(const std::string& title) {
    const DisplayPtr display = OpenDisplay();
    if (display == nullptr) {
        return std::nullopt;
    }
    Display* d = display.get();
    const Window root = DefaultRootWindow(d);
    const Window client = FindByTitle(d, root, title);
    if (client == 0) {
        return std::nullopt;
    }
    const std::vector<long> extents = LongProperty(d, client, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    XWindowAttributes attributes;
    int x = 0;
    int y = 0;
    Window child = 0;
    if (extents.size() != 4 || XGetWindowAttributes(d, client, &attributes) == 0 ||
        attributes.map_state != IsViewable ||
        XTranslateCoordinates(d, client, root, 0, 0, &x, &y, &child) == 0) {
        return std::nullopt;
    }
    // Extents: left, right, top, bottom.
    return ScreenRect{x - static_cast<int>(extents[0]), y - static_cast<int>(extents[2]),
                      attributes.width + static_cast<int>(extents[0] + extents[1]),
                      attributes.height + static_cast<int>(extents[2] + extents[3])};
}

}  // namespace nubrix::test
