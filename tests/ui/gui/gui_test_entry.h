// Starts wxWidgets once with the suite's application object, on a display (Xvfb in the
// test run), and runs every test on this thread. Listing the tests needs no display:
// the build lists them to register each with CTest.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/log.h>

#include <cstdio>

namespace nubrix::test {

// makeApp returns a new application object, which wxWidgets owns.
inline int RunGuiTests(int argc, char** argv, wxApp* (*makeApp)()) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    wxApp::SetInstance(makeApp());
    bool started = false;
    {
        wxLogNull quiet;
        started = wxEntryStart(argc, argv);
    }
    if (!started) {
        std::fprintf(stderr, "GUI tests need a display: run them under tests/ui/xvfb-run-one.sh\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}

}  // namespace nubrix::test
