#include "ui/dialogs/configuration_dlg.h"

#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <cstdio>

#include "base/string_table.h"
#include "ui/dialogs/combo_view.h"
#include "ui/dialogs/configuration_template.h"

namespace {

constexpr int kLists[] = {IDC_INPUT_DEVICE,  IDC_INPUT_CONNECTOR,  IDC_INPUT_CHANNEL,
                          IDC_OUTPUT_DEVICE, IDC_OUTPUT_CONNECTOR, IDC_OUTPUT_CHANNEL,
                          IDC_LOGIC_INPUT1,  IDC_LOGIC_INPUT2,     IDC_LOGIC_OUTPUT1,
                          IDC_LOGIC_OUTPUT2, IDC_LOGIC_PROTOCOL};
// The device lists; the logic lists have handlers of their own.
constexpr int kDeviceLists[] = {IDC_INPUT_DEVICE,  IDC_INPUT_CONNECTOR,  IDC_INPUT_CHANNEL,
                                IDC_OUTPUT_DEVICE, IDC_OUTPUT_CONNECTOR, IDC_OUTPUT_CHANNEL,
                                IDC_LOGIC_PROTOCOL};
constexpr int kStates[] = {IDC_INPUT_LEVEL, IDC_INPUT_LEVEL_LABEL, IDC_OUTPUT_LEVEL,
                           IDC_OUTPUT_LEVEL_LABEL};
constexpr int kLevelMaximum = 100;

class CConfigurationWindow : public IClientConfigurationWindow {
public:
    explicit CConfigurationWindow(CConfigurationDlg* dialog) : m_pDialog(dialog) {}
    ~CConfigurationWindow() override {
        if (m_pDialog) {
            // Destroy lets wx delete a top-level window after its pending events, so the dialog's
            // destructor may run later than this one.
            m_pDialog->Destroy();
        }
    }
    void Show() override {
        if (m_pDialog) {
            m_pDialog->Show();
            m_pDialog->Raise();
        }
    }
    bool IsVisible() const override { return m_pDialog && m_pDialog->IsShown(); }

private:
    // The main window may take its child windows with it first.
    wxWeakRef<CConfigurationDlg> m_pDialog;
};

}  // namespace

CConfigurationDlg::CConfigurationDlg(wxWindow* parent, int interfaceIndex,
                                     const CClientDevices& devices)
    : CTemplateDialog(parent, kConfigurationTemplate), m_logic(interfaceIndex, devices) {
    for (int id : kDeviceLists) {
        GetControl(id)->Bind(wxEVT_CHOICE, &CConfigurationDlg::OnSelchange, this);
    }
    GetControl(IDC_LOGIC_INPUT1)
        ->Bind(wxEVT_CHOICE, &CConfigurationDlg::OnSelchangeLogicInput1, this);
    GetControl(IDC_LOGIC_INPUT2)
        ->Bind(wxEVT_CHOICE, &CConfigurationDlg::OnSelchangeLogicInput2, this);
    GetControl(IDC_LOGIC_OUTPUT1)
        ->Bind(wxEVT_CHOICE, &CConfigurationDlg::OnSelchangeLogicOutput1, this);
    GetControl(IDC_LOGIC_OUTPUT2)
        ->Bind(wxEVT_CHOICE, &CConfigurationDlg::OnSelchangeLogicOutput2, this);
    GetControl(IDC_LOGIN_NAME)->Bind(wxEVT_TEXT, &CConfigurationDlg::OnChangeLoginName, this);
    GetControl(IDC_LOGIN_PASSWORD)
        ->Bind(wxEVT_TEXT, &CConfigurationDlg::OnChangeLoginPassword, this);
    wxWindow* level = GetControl(IDC_INPUT_LEVEL);
    level->Bind(wxEVT_SCROLL_THUMBTRACK, [this](wxScrollEvent& event) {
        OnScroll(event, CConfigurationLogic::kScrollThumbTrack);
    });
    level->Bind(wxEVT_SCROLL_CHANGED, [this](wxScrollEvent& event) {
        OnScroll(event, CConfigurationLogic::kScrollEndScroll);
    });
    static_cast<wxSlider*>(level)->SetRange(0, kLevelMaximum);
    GetControl(IDC_APPLY)->Bind(wxEVT_BUTTON, &CConfigurationDlg::OnApply, this);
    Bind(wxEVT_CHAR_HOOK, &CConfigurationDlg::OnCharHook, this);
    // Closed, the window only hides; its client destroys it.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Hide(); });
}

CConfigurationDlg::~CConfigurationDlg() {
    m_logic.OnDestroy();
}

bool CConfigurationDlg::OnInitDialog() {
    char title[256];
    // The caption serves as the format string, so it must hold exactly one %s and no other
    // conversion.
    std::snprintf(title, sizeof title, kConfigurationTemplate.caption,
                  LoadStringResource(IDS_FAMILY_NAME));
    SetTitle(wxString::FromUTF8(title));
    m_logic.OnInitDialog();
    // ChangeValue sends no wxEVT_TEXT. With SetValue, OnChangeLogin would store the loaded name
    // together with a password edit that is still empty.
    static_cast<wxTextCtrl*>(GetControl(IDC_LOGIN_NAME))
        ->ChangeValue(wxString::FromUTF8(m_logic.LoginName()));
    static_cast<wxTextCtrl*>(GetControl(IDC_LOGIN_PASSWORD))
        ->ChangeValue(wxString::FromUTF8(m_logic.Password()));
    ShowLogic();
    return true;
}

void CConfigurationDlg::ShowLogic() {
    for (int id : kLists) {
        ShowList(static_cast<wxChoice*>(GetControl(id)), m_logic.Combo(id));
    }
    for (int id : kStates) {
        GetControl(id)->Enable(m_logic.IsEnabled(id));
    }
    auto* level = static_cast<wxSlider*>(GetControl(IDC_INPUT_LEVEL));
    // During a drag the logic already has the slider's value, so the thumb is not set again under
    // the operator's hand.
    if (level->GetValue() != m_logic.InputLevel()) {
        level->SetValue(m_logic.InputLevel());
    }
    auto* text = static_cast<wxStaticText*>(GetControl(IDC_INPUT_LEVEL_TEXT));
    text->SetLabel(wxString::FromUTF8(m_logic.InputLevelText()));
}

void CConfigurationDlg::OnSelchange(wxCommandEvent& event) {
    // The index goes unchanged into the model, so widget and model must keep their entries in the
    // same order.
    m_logic.Select(event.GetId(), event.GetSelection());
    // One choice can alter other lists: a new input device refills the connectors and moves the
    // output device.
    ShowLogic();
}

void CConfigurationDlg::OnSelchangeLogicInput1(wxCommandEvent& event) {
    OnSelchange(event);
}

void CConfigurationDlg::OnSelchangeLogicInput2(wxCommandEvent& event) {
    OnSelchange(event);
}

void CConfigurationDlg::OnSelchangeLogicOutput1(wxCommandEvent& event) {
    OnSelchange(event);
}

void CConfigurationDlg::OnSelchangeLogicOutput2(wxCommandEvent& event) {
    OnSelchange(event);
}

void CConfigurationDlg::OnChangeLoginName(wxCommandEvent&) {
    StoreLogin();
}

void CConfigurationDlg::OnChangeLoginPassword(wxCommandEvent&) {
    StoreLogin();
}

void CConfigurationDlg::OnApply(wxCommandEvent&) {
    Hide();
}

void CConfigurationDlg::StoreLogin() {
    m_logic.OnChangeLogin(
        static_cast<wxTextCtrl*>(GetControl(IDC_LOGIN_NAME))->GetValue().utf8_string(),
        static_cast<wxTextCtrl*>(GetControl(IDC_LOGIN_PASSWORD))->GetValue().utf8_string());
}

void CConfigurationDlg::OnScroll(wxScrollEvent& event, int code) {
    m_logic.OnHScroll(code, static_cast<wxSlider*>(GetControl(IDC_INPUT_LEVEL))->GetValue());
    ShowLogic();
    event.Skip();
}

void CConfigurationDlg::OnCharHook(wxKeyEvent& event) {
    // The template has no default button: Enter is the OK command, and Escape the
    // cancel one; both hide it.
    const int key = event.GetKeyCode();
    // Enter or Escape with a modifier is passed on; without one it is consumed here, since Skip is
    // not called.
    if (event.GetModifiers() == wxMOD_NONE &&
        (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE)) {
        Hide();
        return;
    }
    event.Skip();
}

std::unique_ptr<IClientConfigurationWindow> CreateConfigurationWindow(
    wxWindow* parent, int interfaceIndex, const CClientDevices& devices) {
    return std::make_unique<CConfigurationWindow>(
        new CConfigurationDlg(parent, interfaceIndex, devices));
}
