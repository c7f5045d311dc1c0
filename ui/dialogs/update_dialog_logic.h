// What the update dialog decides and shows while an interface's connection offers a
// newer version: whether to ask the operator, the download decision, the file being
// received and a progress step per block. No widgets: the dialog only shows it, and
// tests drive it with a scripted update part.
#pragma once

#include <string>

#include "platform/win32/types.h"

// The operator has declined an optional update once, or a download ended without a
// started installer; no optional update is asked for or downloaded again, for any
// interface, until the program ends. User-interface thread.
extern bool g_updateDeclined;

inline constexpr int TIMER_DOWNLOAD_PROGRESS = 10000;
// Short, so that a lost connection or the last block shows at once.
inline constexpr unsigned kDownloadProgressPeriodMs = 5;
// The file label's room, in characters.
inline constexpr std::size_t kFileLabelCharacters = 79;

inline constexpr char kUpdateQuestion[] =
    "An updated version is available. Do you wish to download it?";
inline constexpr char kUpdateQuestionCaption[] = "Nubrix";

// The update part of the connection as the dialog reads and drives it.
class IUpdateSource {
public:
    virtual ~IUpdateSource() = default;
    virtual bool IsConnected() const = 0;
    virtual bool IsUpdateOptional() const = 0;
    virtual void SetDownloadDecision(bool download) = 0;
    virtual DWORD GetTotalBlocks() const = 0;
    virtual DWORD GetBlocksReceived() const = 0;
    virtual void GetCurrentFile(std::string* name, DWORD* size) const = 0;
    virtual bool IsDownloadFinished() const = 0;
    virtual bool IsDownloadSucceeded() const = 0;
    // Why a finished download did not start an installer; empty when there is nothing
    // to tell.
    virtual std::string GetFailureText() const = 0;
    virtual void Cancel() = 0;
};

// The dialog's widgets.
class IUpdateView {
public:
    virtual ~IUpdateView() = default;
    // Yes: true.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    // A message box with an OK button and the warning icon; returns once it is closed.
    virtual void ShowWarning(const std::string& text, const std::string& caption) = 0;
    virtual void SetFileLabel(const std::string& text) = 0;
    virtual void SetProgressRange(WORD total, int step) = 0;
    virtual void StepProgress() = 0;
    // Shows the bar at its end.
    virtual void FillProgress() = 0;
    virtual void StartProgressTimer() = 0;
    // Ends the dialog with IDOK or IDCANCEL; called once.
    virtual void EndDialog(int result) = 0;
};

// "%s (%d kB)" of the name and size / 1024, cut to kFileLabelCharacters characters.
std::string FormatFileLabel(const std::string& name, DWORD size);

class CUpdateDialogLogic {
public:
    // source may be null: the dialog then ends at once.
    CUpdateDialogLogic(IUpdateSource* source, IUpdateView& view)
        : m_pSource(source), m_view(view) {}

    void OnInitDialog();
    // Every kDownloadProgressPeriodMs while downloading.
    void OnTimer();
    // The Cancel button, Escape and the close box.
    void OnCancel();
    bool HasEnded() const { return m_bEnded; }

private:
    void End(int result);

    IUpdateSource* m_pSource;
    IUpdateView& m_view;
    DWORD m_nStepsShown = 0;
    DWORD m_nLabelSize = 0;
    bool m_bEnded = false;
};
