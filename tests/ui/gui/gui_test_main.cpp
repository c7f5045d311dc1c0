// The GUI tests' program: wxWidgets is started once, on a display (Xvfb in the test run),
// with the program's own application object, whose main window can take the test's
// devices; every test then runs on this thread.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/log.h>

#include <cstdio>

#include "tests/ui/gui/gui_test_app.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new nubrix::test::CGuiTestApp);
    bool started = false;
    {
        wxLogNull quiet;
        started = wxEntryStart(argc, argv);
    }
    if (!started) {
        std::fprintf(stderr, "GUI tests need a display: run them under xvfb-run -a\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
