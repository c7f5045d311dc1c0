#include "tests/ui/gui/gui_checks.h"

#include <gtest/gtest.h>
#include <wx/choice.h>

#include <algorithm>

namespace nubrix::test {

Texts Strings(wxWindow* choice) {
    Texts texts;
    for (const wxString& text : static_cast<wxChoice*>(choice)->GetStrings()) {
        texts.push_back(text.utf8_string());
    }
    return texts;
}

std::string SelectedText(wxWindow* choice) {
    return static_cast<wxChoice*>(choice)->GetStringSelection().utf8_string();
}

bool Contains(const Texts& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

wxRect ToWx(const PixelRect& rect) {
    return wxRect(rect.x, rect.y, rect.width, rect.height);
}

void ExpectLaidOutAsTemplate(CTemplateDialog* dialog, const DialogTemplate& dialogTemplate,
                             int ownLayout) {
    const CDialogUnits& units = dialog->DialogUnits();
    EXPECT_EQ(dialog->GetClientSize(), wxSize(units.ToPixelsX(dialogTemplate.width),
                                              units.ToPixelsY(dialogTemplate.height)));
    for (const DialogControl& control : dialogTemplate.controls) {
        if (control.id == IDC_STATIC) {
            continue;
        }
        wxWindow* window = dialog->GetControl(control.id);
        ASSERT_NE(window, nullptr) << control.id;
        const wxRect expected = ToWx(units.ToPixels(control.rect));
        const wxRect actual = window->GetRect();
        if (control.id == ownLayout) {
            // Nothing to compare here.
        } else if (control.kind == ControlKind::kCheckBox) {
            EXPECT_EQ(actual.GetPosition(), expected.GetPosition()) << control.id;
            EXPECT_GE(actual.width, expected.width) << control.id;
        } else if (control.kind == ControlKind::kEdit) {
            EXPECT_EQ(actual.x, expected.x) << control.id;
            EXPECT_EQ(actual.width, expected.width) << control.id;
            EXPECT_GE(actual.height, expected.height) << control.id;
        } else {
            EXPECT_EQ(actual, expected) << control.id;
        }
        // Fields without a caption are the window's to fill.
        if (*control.caption != '\0') {
            EXPECT_EQ(window->GetLabel().utf8_string(), control.caption) << control.id;
        }
    }
}

}  // namespace nubrix::test
