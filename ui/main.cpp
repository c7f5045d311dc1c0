#include <wx/app.h>
#include <wx/log.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/nubrix_app.h"

int main(int argc, char** argv) {
    // As typed: the toolkit takes its own options out of argv.
    const std::vector<std::string> arguments(argv, argv + argc);

    wxApp::SetInstance(new CNubrixApp);
    bool started = false;
    {
        // The toolkit's own complaint would only repeat the line below.
        wxLogNull quiet;
        started = wxEntryStart(argc, argv);
    }
    if (!started) {
        std::fprintf(stderr,
                     "nubrix: no display to open (DISPLAY or WAYLAND_DISPLAY is not set "
                     "or not reachable)\n");
        return 1;
    }
    wxGetApp().InitInstance(arguments);
    wxEntryCleanup();
    return 0;
}
