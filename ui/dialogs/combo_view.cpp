/*
 * Copies a model's entries, selection and enabled state into the control; nothing flows back.
 */
#include "ui/dialogs/combo_view.h"

void ShowList(wxChoice* choice, const CComboModel& model) {
    wxArrayString texts;
    for (const CComboModel::Entry& entry : model.Entries()) {
        texts.Add(wxString::FromUTF8(entry.text));
    }
    if (choice->GetStrings() != texts) {
        choice->Set(texts);
    }
    // Comes after Set, which drops the control's selection.
    choice->SetSelection(model.GetCurSel() >= 0 ? model.GetCurSel() : wxNOT_FOUND);
    choice->Enable(model.IsEnabled());
}
