#include "ui/dialogs/statistics_dlg.h"

#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <cstdio>

#include "base/string_table.h"
#include "config/device_registry.h"

namespace {

// Read-only stops the operator from typing over a value, while the tab stop still lets the
// keyboard reach the field.
constexpr std::uint32_t kValue = kStyleReadOnly | kStyleBorder | kStyleTabStop;

// Captions and units that the code never looks up share IDC_STATIC. A value field needs an id of
// its own and must be an edit, because SetFieldText finds it by id and ignores anything that is
// not a wxTextCtrl.
constexpr DialogControl kStatisticsControls[] = {
    {IDC_STATIC, ControlKind::kGroupBox, "System", 0, {7, 7, 425, 28}},
    {IDC_STATIC, ControlKind::kStatic, "Device Name:", 0, {19, 19, 60, 8}},
    {IDC_STATS_DEVICE_NAME, ControlKind::kEdit, "", kValue, {80, 16, 60, 14}},

    {IDC_STATIC, ControlKind::kGroupBox, "Send Audio", 0, {7, 37, 425, 28}},
    {1026, ControlKind::kStatic, "Before resampling:", 0, {15, 50, 68, 8}},
    {IDC_STATS_SEND_BEFORE_RESAMPLING, ControlKind::kEdit, "", kValue, {80, 48, 40, 14}},
    {1024, ControlKind::kStatic, "(Kbps) ... After resampling:", 0, {125, 49, 94, 8}},
    {IDC_STATS_SEND_AFTER_RESAMPLING, ControlKind::kEdit, "", kValue, {217, 47, 40, 14}},
    {1025, ControlKind::kStatic, "(Kbps) ....   After encoding:", 0, {262, 49, 90, 8}},
    {IDC_STATS_SEND_AFTER_ENCODING, ControlKind::kEdit, "", kValue, {358, 47, 40, 14}},
    {IDC_STATIC, ControlKind::kStatic, "(Kbps)", 0, {405, 49, 22, 8}},

    {IDC_STATIC, ControlKind::kGroupBox, "Receive Audio", 0, {7, 67, 426, 28}},
    {1023, ControlKind::kStatic, "Before decoding:", 0, {15, 80, 58, 8}},
    {IDC_STATS_RECEIVE_BEFORE_DECODING, ControlKind::kEdit, "", kValue, {80, 78, 40, 14}},
    {1022, ControlKind::kStatic, "(Kbps) ...   After decoding:", 0, {124, 80, 89, 8}},
    {IDC_STATS_RECEIVE_AFTER_DECODING, ControlKind::kEdit, "", kValue, {217, 78, 40, 14}},
    {IDC_STATIC, ControlKind::kStatic, "(Kbps) ....  After resampling:", 0, {262, 80, 94, 8}},
    {IDC_STATS_RECEIVE_AFTER_RESAMPLING, ControlKind::kEdit, "", kValue, {357, 78, 40, 14}},
    {IDC_STATIC, ControlKind::kStatic, "(Kbps)", 0, {404, 79, 22, 8}},

    {IDC_STATIC, ControlKind::kGroupBox, "Send Audio Packet Loss (%)", 0, {7, 97, 425, 28}},
    {IDC_STATIC, ControlKind::kStatic, "Last second:", 0, {15, 110, 60, 8}},
    {IDC_STATS_SEND_LOSS_SECOND, ControlKind::kEdit, "", kValue, {79, 108, 40, 14}},
    {IDC_STATIC, ControlKind::kStatic, "Last minute:", 0, {152, 110, 60, 8}},
    {IDC_STATS_SEND_LOSS_MINUTE, ControlKind::kEdit, "", kValue, {216, 108, 40, 14}},
    {IDC_STATIC, ControlKind::kStatic, "Since login:", 0, {293, 110, 60, 8}},
    {IDC_STATS_SEND_LOSS_LOGIN, ControlKind::kEdit, "", kValue, {357, 108, 40, 14}},

    {IDC_STATIC, ControlKind::kGroupBox, "Receive Audio Packet Loss (%)", 0, {7, 128, 425, 28}},
    {IDC_STATIC, ControlKind::kStatic, "Last second:", 0, {15, 141, 60, 8}},
    {IDC_STATS_RECEIVE_LOSS_SECOND, ControlKind::kEdit, "", kValue, {79, 139, 40, 14}},
    {IDC_STATIC, ControlKind::kStatic, "Last minute:", 0, {152, 141, 60, 8}},
    {IDC_STATS_RECEIVE_LOSS_MINUTE, ControlKind::kEdit, "", kValue, {216, 139, 40, 14}},
    {IDC_STATIC, ControlKind::kStatic, "Since login:", 0, {293, 141, 60, 8}},
    {IDC_STATS_RECEIVE_LOSS_LOGIN, ControlKind::kEdit, "", kValue, {357, 139, 40, 14}},

    {IDOK,
     ControlKind::kPushButton,
     "Close",
     kStyleDefaultButton | kStyleTabStop,
     {191, 159, 50, 14}},
};

// The client's hold on the window. The window is a top-level wx window: destroyed, not
// deleted, and the weak reference notices when wx has taken it down first.
class CStatisticsWindow : public IClientStatisticsWindow {
public:
    explicit CStatisticsWindow(CStatisticsDlg* dialog) : m_dialog(dialog) {}
    // Destroy() queues a top-level window for deletion once its pending events are handled, which
    // a plain delete would not wait for. If wx has already destroyed the dialog, the reference is
    // null and nothing is left to do.
    ~CStatisticsWindow() override {
        if (m_dialog) {
            m_dialog->Destroy();
        }
    }
    void SetDeviceName(const char* name) override {
        if (m_dialog) {
            m_dialog->SetDeviceName(name);
        }
    }
    void Show() override {
        if (m_dialog) {
            m_dialog->Show();
        }
    }
    // A dialog that wx has destroyed counts as not visible, the same as one that is hidden.
    bool IsVisible() const override { return m_dialog && m_dialog->IsShown(); }
    void UpdateReceiveRates(DWORD beforeDecoding, DWORD afterDecoding,
                            DWORD afterResampling) override {
        if (m_dialog) {
            m_dialog->UpdateReceiveRates(beforeDecoding, afterDecoding, afterResampling);
        }
    }
    void UpdateSendRates(DWORD beforeResampling, DWORD afterResampling,
                         DWORD afterEncoding) override {
        if (m_dialog) {
            m_dialog->UpdateSendRates(beforeResampling, afterResampling, afterEncoding);
        }
    }
    void UpdateReceiveLoss(DWORD received, DWORD lost) override {
        if (m_dialog) {
            m_dialog->UpdateReceiveLoss(received, lost);
        }
    }
    void UpdateSendLoss(DWORD received, DWORD lost) override {
        if (m_dialog) {
            m_dialog->UpdateSendLoss(received, lost);
        }
    }
    // Hides the window but keeps the dialog and its counters; the destructor is what takes it
    // down.
    void End() override {
        if (m_dialog) {
            m_dialog->Hide();
        }
    }

private:
    // Does not own the dialog. It turns null when the dialog is destroyed, for example together
    // with its parent, where a raw pointer would dangle.
    wxWeakRef<CStatisticsDlg> m_dialog;
};

}  // namespace

// The caption is a printf format whose one %s OnInitDialog fills, so it must keep exactly that one
// placeholder. The lowest control, the Close button, ends at 159 + 14 = 173 of the 178 units of
// height.
const DialogTemplate kStatisticsTemplate{
    IDD_STATISTICS,     "%s Nubrix Statistics", 438, 178, kDialogCaption | kDialogSystemMenu,
    kStatisticsControls};

// The logic's constructor just stores the reference to this view, so passing *this before the
// dialog is fully built calls nothing on it.
CStatisticsDlg::CStatisticsDlg(wxWindow* parent)
    : CTemplateDialog(parent, kStatisticsTemplate), m_logic(*this) {}

bool CStatisticsDlg::OnInitDialog() {
    char title[256];
    std::snprintf(title, sizeof title, kStatisticsTemplate.caption,
                  LoadStringResource(IDS_FAMILY_NAME));
    std::string text = title;
    std::string profileName;
    CDeviceRegistry::GetProfileName(&profileName, CDeviceRegistry::kProfileNameCapacity);
    if (!profileName.empty()) {
        text += " - " + profileName;
    }
    SetTitle(wxString::FromUTF8(text));
    m_logic.Reset();
    return true;
}

void CStatisticsDlg::SetDeviceName(const char* name) {
    SetFieldText(IDC_STATS_DEVICE_NAME, name);
}

void CStatisticsDlg::SetReceiveKbpsBeforeDecoding(int bytes) {
    SetFieldText(IDC_STATS_RECEIVE_BEFORE_DECODING, FormatKbps(bytes));
}

void CStatisticsDlg::SetReceiveKbpsAfterDecoding(int bytes) {
    SetFieldText(IDC_STATS_RECEIVE_AFTER_DECODING, FormatKbps(bytes));
}

void CStatisticsDlg::SetReceiveKbpsAfterResampling(int bytes) {
    SetFieldText(IDC_STATS_RECEIVE_AFTER_RESAMPLING, FormatKbps(bytes));
}

void CStatisticsDlg::SetSendKbpsBeforeResampling(int bytes) {
    SetFieldText(IDC_STATS_SEND_BEFORE_RESAMPLING, FormatKbps(bytes));
}

void CStatisticsDlg::SetSendKbpsAfterResampling(int bytes) {
    SetFieldText(IDC_STATS_SEND_AFTER_RESAMPLING, FormatKbps(bytes));
}

void CStatisticsDlg::SetSendKbpsAfterEncoding(int bytes) {
    SetFieldText(IDC_STATS_SEND_AFTER_ENCODING, FormatKbps(bytes));
}

void CStatisticsDlg::SetReceiveLossLastSecond(double percent) {
    SetFieldText(IDC_STATS_RECEIVE_LOSS_SECOND, FormatLossPercent(percent));
}

void CStatisticsDlg::SetReceiveLossLastMinute(double percent) {
    SetFieldText(IDC_STATS_RECEIVE_LOSS_MINUTE, FormatLossPercent(percent));
}

void CStatisticsDlg::SetReceiveLossSinceLogin(double percent) {
    SetFieldText(IDC_STATS_RECEIVE_LOSS_LOGIN, FormatLossPercent(percent));
}

void CStatisticsDlg::SetSendLossLastSecond(double percent) {
    SetFieldText(IDC_STATS_SEND_LOSS_SECOND, FormatLossPercent(percent));
}

void CStatisticsDlg::SetSendLossLastMinute(double percent) {
    SetFieldText(IDC_STATS_SEND_LOSS_MINUTE, FormatLossPercent(percent));
}

void CStatisticsDlg::SetSendLossSinceLogin(double percent) {
    SetFieldText(IDC_STATS_SEND_LOSS_LOGIN, FormatLossPercent(percent));
}

// An id with no control, or with one that is not a text field, is skipped silently, because the
// cast then yields null.
void CStatisticsDlg::SetFieldText(int id, const std::string& text) {
    if (auto* field = dynamic_cast<wxTextCtrl*>(GetControl(id))) {
        // ChangeValue, unlike SetValue, sends no text event, so the regular updates do not look
        // like typing.
        field->ChangeValue(wxString::FromUTF8(text));
    }
}

// Gives an empty string both for an empty field and for an id that is not a text field.
std::string CStatisticsDlg::FieldText(int id) const {
    auto* field = dynamic_cast<wxTextCtrl*>(GetControl(id));
    return field != nullptr ? field->GetValue().utf8_string() : std::string();
}

// The caller owns just the wrapper. The dialog is created with plain new because wx windows are
// ended with Destroy(), which the wrapper's destructor calls.
std::unique_ptr<IClientStatisticsWindow> CreateStatisticsWindow(wxWindow* parent) {
    return std::make_unique<CStatisticsWindow>(new CStatisticsDlg(parent));
}
