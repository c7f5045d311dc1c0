// The GUI tests' program: wxWidgets runs with the program's own application object, whose
// main window can take the test's devices.
#include "tests/ui/gui/gui_test_app.h"
#include "tests/ui/gui/gui_test_entry.h"

int main(int argc, char** argv) {
    return nubrix::test::RunGuiTests(argc, argv,
                                     []() -> wxApp* { return new nubrix::test::CGuiTestApp; });
}
