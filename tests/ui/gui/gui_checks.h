// What the GUI tests read from windows and check in them: a choice's texts, and a
// template dialog laid out as its template says.
#pragma once

#include <wx/gdicmn.h>
#include <wx/window.h>

#include <string>
#include <vector>

#include "ui/window/dialog_units.h"
#include "ui/window/template_dialog.h"

namespace nubrix::test {

using Texts = std::vector<std::string>;

// The entries of a choice (a drop-down list), in order.
Texts Strings(wxWindow* choice);
std::string SelectedText(wxWindow* choice);
bool Contains(const Texts& texts, const std::string& text);

wxRect ToWx(const PixelRect& rect);

// The client area and every control of the template where the template puts them, each
// with the template's caption. Check boxes may be wider (widened to their box and
// caption where the template is too small) and edits taller (this toolkit's entries need
// the room); both keep their place, edits their width too. The control ownLayout, when
// given, is placed by the dialog itself and only checked for its caption.
void ExpectLaidOutAsTemplate(CTemplateDialog* dialog, const DialogTemplate& dialogTemplate,
                             int ownLayout = IDC_STATIC);

}  // namespace nubrix::test
