/*
 * Connects the dialog's widgets to m_logic, which holds the state and stores changes as they
 * happen. A picked entry or a left edit goes to the logic, and ShowLogic copies the lists back.
 * The dialog must be run through DoModal, not ShowModal: it finishes a deferred server check,
 * takes over edits that never lost the focus and only then runs the closing checks.
 */
#include "ui/dialogs/system_config_dlg.h"

#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
// After msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>

#include <cstdio>

#include "base/string_table.h"
#include "ui/dialogs/combo_view.h"
#include "ui/dialogs/system_config_template.h"

namespace {

// The lists ShowLogic refreshes. Each id needs an entry in the logic's map, as Combo throws for an
// unknown one.
constexpr int kLists[] = {IDC_CLIENT_ADDRESS, IDC_SPEAKER, IDC_GPIO_DEVICE1, IDC_GPIO_DEVICE2,
                          IDC_GPIO_DEVICE3};

// The cast is unchecked: id must name a text control.
wxTextCtrl* Edit(CTemplateDialog* dialog, int id) {
    return static_cast<wxTextCtrl*>(dialog->GetControl(id));
}

}  // namespace

CSystemConfigDlg::CSystemConfigDlg(CLogicIo& logicIo, SystemConfigServices services)
    : CTemplateDialog(nullptr, kSystemConfigTemplate),
      m_logic(logicIo, *this, std::move(services)) {
    GetControl(IDC_CLIENT_ADDRESS)
        ->Bind(wxEVT_CHOICE, &CSystemConfigDlg::OnSelchangeClientAddress, this);
    GetControl(IDC_SPEAKER)->Bind(wxEVT_CHOICE, &CSystemConfigDlg::OnSelchange, this);
    GetControl(IDC_GPIO_DEVICE1)
        ->Bind(wxEVT_CHOICE, &CSystemConfigDlg::OnSelchangeGpioDevice1, this);
    GetControl(IDC_GPIO_DEVICE2)
        ->Bind(wxEVT_CHOICE, &CSystemConfigDlg::OnSelchangeGpioDevice2, this);
    GetControl(IDC_GPIO_DEVICE3)
        ->Bind(wxEVT_CHOICE, &CSystemConfigDlg::OnSelchangeGpioDevice3, this);
    GetControl(IDC_SERVER_ADDRESS)
        ->Bind(wxEVT_KILL_FOCUS, &CSystemConfigDlg::OnKillfocusServerAddress, this);
    GetControl(IDC_SERVER_PORT)->Bind(wxEVT_KILL_FOCUS, &CSystemConfigDlg::OnKillfocusPort, this);
    GetControl(IDC_SYSTEM_APPLY)->Bind(wxEVT_BUTTON, &CSystemConfigDlg::OnApply, this);
    Bind(wxEVT_CHAR_HOOK, &CSystemConfigDlg::OnCharHook, this);
}

bool CSystemConfigDlg::OnInitDialog() {
    char title[256];
    std::snprintf(title, sizeof title, kSystemConfigTemplate.caption,
                  LoadStringResource(IDS_FAMILY_NAME));
    SetTitle(wxString::FromUTF8(title));
    // Must come before the texts are read below, as it loads them from the profile.
    m_logic.OnInitDialog();
    Edit(this, IDC_SERVER_ADDRESS)->ChangeValue(wxString::FromUTF8(m_logic.ServerText()));
    Edit(this, IDC_SERVER_PORT)->ChangeValue(wxString::FromUTF8(m_logic.PortText()));
    Edit(this, IDC_SERVER_PORT)->SetMaxLength(CSystemConfigLogic::kPortTextLimit);
    ShowLogic();
    return true;
}

int CSystemConfigDlg::DoModal() {
    const int result = ShowModal();
    // The dialog can end before the call queued by OnKillfocusServerAddress has run. Its work is
    // done here, so that the address is stored before OnDestroy reads it back.
    if (m_bServerLeavePending) {
        m_bServerLeavePending = false;
        m_logic.OnKillfocusServerAddress(Edit(this, IDC_SERVER_ADDRESS)->GetValue().utf8_string());
    }
    LeaveEdits();
    m_logic.OnDestroy();
    return result;
}

void CSystemConfigDlg::ShowLogic() {
    for (int id : kLists) {
        ShowList(static_cast<wxChoice*>(GetControl(id)), m_logic.Combo(id));
    }
}

void CSystemConfigDlg::Warn(const char* caption, const char* text) {
    // The closing warnings come after ShowModal has hidden the dialog, so they get no parent.
    wxGenericMessageDialog box(IsShown() ? this : nullptr, wxString::FromUTF8(text),
                               wxString::FromUTF8(caption), wxOK | wxICON_WARNING);
    box.ShowModal();
}

void CSystemConfigDlg::OnSelchange(wxCommandEvent& event) {
    m_logic.Select(event.GetId(), event.GetSelection());
    ShowLogic();
}

// The event's id tells the lists apart, so this handler and the GPIO ones can share OnSelchange.
void CSystemConfigDlg::OnSelchangeClientAddress(wxCommandEvent& event) {
    OnSelchange(event);
}

void CSystemConfigDlg::OnSelchangeGpioDevice1(wxCommandEvent& event) {
    OnSelchange(event);
}

void CSystemConfigDlg::OnSelchangeGpioDevice2(wxCommandEvent& event) {
    OnSelchange(event);
}

void CSystemConfigDlg::OnSelchangeGpioDevice3(wxCommandEvent& event) {
    OnSelchange(event);
}

void CSystemConfigDlg::OnApply(wxCommandEvent&) {
    LeaveEdits();
    EndModal(wxID_OK);
}

void CSystemConfigDlg::OnKillfocusServerAddress(wxFocusEvent& event) {
    event.Skip();
    // Read now and captured by value, so the queued call handles the text as it was when the focus
    // left.
    const std::string text = Edit(this, IDC_SERVER_ADDRESS)->GetValue().utf8_string();
    // The warning waits until the focus has moved; a box opened while it moves would
    // take the focus from the control that gets it.
    m_bServerLeavePending = true;
    CallAfter([this, text] {
        m_bServerLeavePending = false;
        m_logic.OnKillfocusServerAddress(text);
    });
}

void CSystemConfigDlg::OnKillfocusPort(wxFocusEvent& event) {
    event.Skip();
    // Storing the port opens no box, so it need not wait for the focus to move.
    m_logic.OnKillfocusPort(Edit(this, IDC_SERVER_PORT)->GetValue().utf8_string());
}

// A field the operator typed into but never left, as when the dialog ends from the
// keyboard, counts as left when the dialog ends.
void CSystemConfigDlg::LeaveEdits() {
    const std::string server = Edit(this, IDC_SERVER_ADDRESS)->GetValue().utf8_string();
    // While a call is pending the text is already on its way; handling it here as well would
    // resolve it twice and could warn twice.
    if (!m_bServerLeavePending && server != m_logic.ServerText()) {
        m_logic.OnKillfocusServerAddress(server);
    }
    const std::string port = Edit(this, IDC_SERVER_PORT)->GetValue().utf8_string();
    // PortText is the text as typed, so an untouched field writes nothing.
    if (port != m_logic.PortText()) {
        m_logic.OnKillfocusPort(port);
    }
}

// The hook sees keys before the focused control does. Escape takes the edits over just as Enter
// does; the two differ only in the code DoModal returns.
void CSystemConfigDlg::OnCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (event.GetModifiers() == wxMOD_NONE && (key == WXK_RETURN || key == WXK_NUMPAD_ENTER)) {
        LeaveEdits();
        EndModal(wxID_OK);
        return;
    }
    if (event.GetModifiers() == wxMOD_NONE && key == WXK_ESCAPE) {
        LeaveEdits();
        EndModal(wxID_CANCEL);
        return;
    }
    // Without this, other keys would not reach the controls.
    event.Skip();
}

int RunSystemConfigurationDialog(CLogicIo& logicIo) {
    CSystemConfigDlg dialog(logicIo);
    return dialog.DoModal();
}
