// The update dialog: shown modally while an interface's connection offers a newer
// version. It asks the operator when the server wants consent, tells the update part
// whether to download, and follows the download; OK when it succeeded and the
// installer has started, Cancel otherwise.
#pragma once

#include <wx/gdicmn.h>

#include <memory>

#include "ui/dialogs/update_dialog_logic.h"
#include "ui/window/dialog_template.h"
#include "ui/window/template_dialog.h"

class CServerConnectionHandler;
class wxGauge;

inline constexpr int IDD_UPDATE = 622;
inline constexpr int IDC_UPDATE_PROGRESS = 1045;
inline constexpr int IDC_UPDATE_FILE = 1047;

extern const DialogTemplate kUpdateTemplate;

class CUpdateDialog : public CTemplateDialog, private IUpdateView {
public:
    explicit CUpdateDialog(wxWindow* parent = nullptr);
    ~CUpdateDialog() override;

    void SetServerConnectionHandler(CServerConnectionHandler* connection);
    wxGauge* ProgressBar() const;
    // The file box as the template places it; the file's text sits inside.
    wxRect FileBox() const { return m_fileBox; }

protected:
    bool OnInitDialog() override;
    void OnTimer(int id) override;

private:
    void OnCancelButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnPaint(wxPaintEvent& event);

    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void ShowWarning(const std::string& text, const std::string& caption) override;
    void SetFileLabel(const std::string& text) override;
    void SetProgressRange(WORD total, int step) override;
    void StepProgress() override;
    void FillProgress() override;
    void StartProgressTimer() override;
    void EndDialog(int result) override;

    std::unique_ptr<IUpdateSource> m_pSource;
    std::unique_ptr<CUpdateDialogLogic> m_pLogic;
    int m_nStep = 1;
    wxRect m_fileBox;
};

// Runs the dialog on the connection's offer, with no parent; true when the download
// succeeded and the installer has started (the program should then end).
bool RunUpdateDialog(CServerConnectionHandler& connection);
