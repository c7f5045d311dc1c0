#include "ui/dialogs/update_dlg.h"

#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <algorithm>

#include "link/server_connection_handler.h"

namespace {

constexpr DialogControl kUpdateControls[] = {
    {IDC_STATIC, ControlKind::kStatic, "Downloading:", 0, {7, 18, 59, 9}},
    {IDC_UPDATE_FILE, ControlKind::kStatic, "", kStyleSunken, {67, 15, 209, 13}},
    {IDC_STATIC, ControlKind::kStatic, "Progress", 0, {7, 36, 59, 9}},
    {IDC_UPDATE_PROGRESS, ControlKind::kProgressBar, "", 0, {68, 35, 208, 14}},
    {IDCANCEL, ControlKind::kPushButton, "Cancel", kStyleTabStop, {128, 58, 50, 14}},
};

// The update part of a live connection.
class CConnectionUpdateSource : public IUpdateSource {
public:
    explicit CConnectionUpdateSource(CServerConnectionHandler& connection)
        : m_connection(connection) {}
    bool IsConnected() const override { return m_connection.IsConnected(); }
    bool IsUpdateOptional() const override { return m_connection.IsUpdateOptional(); }
    void SetDownloadDecision(bool download) override { m_connection.SetDownloadDecision(download); }
    DWORD GetTotalBlocks() const override { return m_connection.GetTotalBlocks(); }
    DWORD GetBlocksReceived() const override { return m_connection.GetBlocksReceived(); }
    void GetCurrentFile(std::string* name, DWORD* size) const override {
        m_connection.GetCurrentFile(name, size);
    }
    bool IsDownloadFinished() const override { return m_connection.IsDownloadFinished(); }
    bool IsDownloadSucceeded() const override { return m_connection.IsDownloadSucceeded(); }
    std::string GetFailureText() const override { return m_connection.GetFailureText(); }
    void Cancel() override { m_connection.Cancel(); }

private:
    CServerConnectionHandler& m_connection;
};

}  // namespace

const DialogTemplate kUpdateTemplate{
    IDD_UPDATE, "Nubrix Update", 292, 79, kDialogCaption | kDialogSystemMenu, kUpdateControls};

CUpdateDialog::CUpdateDialog(wxWindow* parent)
    : CTemplateDialog(parent, kUpdateTemplate),
      m_pLogic(std::make_unique<CUpdateDialogLogic>(nullptr, static_cast<IUpdateView&>(*this))) {
    // The file box keeps the template's rectangle; its one line of text sits in the
    // middle of it, clear of the frame drawn around it.
    if (wxWindow* label = GetControl(IDC_UPDATE_FILE)) {
        m_fileBox = label->GetRect();
        const int inset = DialogUnits().ToPixelsX(2);
        const int height = std::min(label->GetCharHeight(), m_fileBox.height);
        label->SetSize(m_fileBox.x + inset, m_fileBox.y + (m_fileBox.height - height) / 2,
                       m_fileBox.width - 2 * inset, height);
    }
    Bind(wxEVT_BUTTON, &CUpdateDialog::OnCancelButton, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &CUpdateDialog::OnClose, this);
    Bind(wxEVT_PAINT, &CUpdateDialog::OnPaint, this);
}

CUpdateDialog::~CUpdateDialog() = default;

void CUpdateDialog::SetServerConnectionHandler(CServerConnectionHandler* connection) {
    if (connection != nullptr) {
        m_pSource = std::make_unique<CConnectionUpdateSource>(*connection);
    } else {
        m_pSource.reset();
    }
    // The logic keeps a raw pointer to the source, so it is rebuilt whenever the source changes.
    // This also resets its step count and ended flag, which is why the call belongs before
    // ShowModal.
    m_pLogic =
        std::make_unique<CUpdateDialogLogic>(m_pSource.get(), static_cast<IUpdateView&>(*this));
}

wxGauge* CUpdateDialog::ProgressBar() const {
    return dynamic_cast<wxGauge*>(GetControl(IDC_UPDATE_PROGRESS));
}

bool CUpdateDialog::OnInitDialog() {
    // Brought to the front: the operator has not asked for this window.
    Raise();
    // The logic may open the yes/no question inside this call and may already end the dialog here,
    // before the first timer tick.
    m_pLogic->OnInitDialog();
    return true;
}

void CUpdateDialog::OnTimer(int id) {
    if (id == TIMER_DOWNLOAD_PROGRESS) {
        m_pLogic->OnTimer();
    }
}

// The Cancel button and Escape (which presses it).
void CUpdateDialog::OnCancelButton(wxCommandEvent&) {
    m_pLogic->OnCancel();
}

// This toolkit draws no edge around a static text: the file box's edge is drawn here,
// on all four sides in the shadow colour (a highlight edge would vanish on this
// toolkit's light background).
void CUpdateDialog::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (m_fileBox.IsEmpty()) {
        return;
    }
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(m_fileBox);
}

// The event is not skipped, so closing the window takes the same path as Cancel, and the logic
// ignores it if it has already ended.
void CUpdateDialog::OnClose(wxCloseEvent&) {
    m_pLogic->OnCancel();
}

bool CUpdateDialog::AskYesNo(const std::string& text, const std::string& caption) {
    // The toolkit's own dialog, so that it is a window of this program like any other.
    wxGenericMessageDialog question(this, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                                    wxYES_NO | wxICON_QUESTION);
    return question.ShowModal() == wxID_YES;
}

void CUpdateDialog::ShowWarning(const std::string& text, const std::string& caption) {
    wxGenericMessageDialog warning(this, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                                   wxOK | wxICON_WARNING);
    warning.ShowModal();
}

void CUpdateDialog::SetFileLabel(const std::string& text) {
    if (auto* label = dynamic_cast<wxStaticText*>(GetControl(IDC_UPDATE_FILE))) {
        label->SetLabel(wxString::FromUTF8(text));
    }
}

void CUpdateDialog::SetProgressRange(WORD total, int step) {
    ProgressBar()->SetRange(total);
    ProgressBar()->SetValue(0);
    m_nStep = step;
}

void CUpdateDialog::StepProgress() {
    wxGauge* bar = ProgressBar();
    // Capping at the range leaves the bar full for extra blocks: with a range of 3 and a step of
    // 1, four calls give 1, 2, 3 and 3.
    bar->SetValue(std::min(bar->GetValue() + m_nStep, bar->GetRange()));
}

void CUpdateDialog::FillProgress() {
    ProgressBar()->SetValue(ProgressBar()->GetRange());
}

void CUpdateDialog::StartProgressTimer() {
    SetTimer(TIMER_DOWNLOAD_PROGRESS, kDownloadProgressPeriodMs);
}

void CUpdateDialog::EndDialog(int result) {
    // Stopped at once, since the closing itself is only queued and the event loop may run in
    // between.
    KillTimer(TIMER_DOWNLOAD_PROGRESS);
    // The logic ends with IDOK or IDCANCEL, while RunUpdateDialog compares the modal result with
    // the toolkit's wxID_OK.
    const int windowResult = WindowIdOf(result);
    // The decision comes before the modal loop has started when no download runs.
    CallAfter([this, windowResult] {
        if (IsModal()) {
            EndModal(windowResult);
        }
    });
}

bool RunUpdateDialog(CServerConnectionHandler& connection) {
    CUpdateDialog dialog(nullptr);
    dialog.SetServerConnectionHandler(&connection);
    return dialog.ShowModal() == wxID_OK;
}
