// The configuration windows' GUI tests: wxWidgets runs with an application object of
// their own, which opens nothing.
#include <wx/app.h>

#include "tests/ui/gui/gui_test_entry.h"

namespace {

class CConfigGuiTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    return nubrix::test::RunGuiTests(argc, argv, []() -> wxApp* { return new CConfigGuiTestApp; });
}
