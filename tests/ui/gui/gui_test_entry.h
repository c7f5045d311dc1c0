// Starts wxWidgets once with the suite's application object, on a display (Xvfb in the
// test run), and runs every test on this thread.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/log.h>

#include <cstdio>

namespace nubrix::test {

// Takes ownership of app, as wxWidgets does.
inline int RunGuiTests(int argc, char** argv, wxApp* app) {
    ::testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(app);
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

}  // namespace nubrix::test
