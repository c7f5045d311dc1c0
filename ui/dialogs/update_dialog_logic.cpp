#include "ui/dialogs/update_dialog_logic.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "ui/window/dialog_template.h"

bool g_updateDeclined = false;

namespace {

// The length of a UTF-8 prefix of at most count characters (UTF-16 units, as the label
// counts them), never splitting a character.
std::size_t PrefixOfCharacters(const std::string& text, std::size_t count) {
    std::size_t units = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t width = length == 4 ? 2 : 1;
        if (units + width > count || at + length > text.size()) {
            break;
        }
        units += width;
        at += length;
    }
    return at;
}

}  // namespace

std::string FormatFileLabel(const std::string& name, DWORD size) {
    const std::string text = name + " (" + std::to_string(size / 1024) + " kB)";
    return text.substr(0, PrefixOfCharacters(text, kFileLabelCharacters));
}

void CUpdateDialogLogic::OnInitDialog() {
    if (m_pSource == nullptr) {
        End(IDCANCEL);
        return;
    }
    bool download = false;
    if (!m_pSource->IsUpdateOptional()) {
        download = true;
    } else if (!g_updateDeclined) {
        download = m_view.AskYesNo(kUpdateQuestion, kUpdateQuestionCaption);
        g_updateDeclined = !download;
    }
    if (download) {
        // A range beyond what the bar holds stops at its end rather than wrapping.
        const DWORD total =
            std::min<DWORD>(m_pSource->GetTotalBlocks(), std::numeric_limits<WORD>::max());
        m_view.SetProgressRange(static_cast<WORD>(total), 1);
        m_view.StartProgressTimer();
    } else {
        End(IDCANCEL);
    }
    m_pSource->SetDownloadDecision(download);
}

void CUpdateDialogLogic::OnTimer() {
    if (m_bEnded) {
        return;
    }
    // A finished download counts before a closed connection: the update part closes
    // the connection itself once the installer has started.
    if (m_pSource->IsDownloadFinished()) {
        if (m_pSource->IsDownloadSucceeded()) {
            m_view.FillProgress();
            End(IDOK);
            return;
        }
        // The same offer would fail the same way: it is not taken up again in this run.
        g_updateDeclined = true;
        // Ticks that come while the message box is up find the dialog ending.
        m_bEnded = true;
        const std::string failure = m_pSource->GetFailureText();
        if (!failure.empty()) {
            m_view.ShowWarning(failure, kUpdateQuestionCaption);
        }
        m_pSource->Cancel();
        m_view.EndDialog(IDCANCEL);
        return;
    }
    if (!m_pSource->IsConnected()) {
        OnCancel();
        return;
    }
    std::string name;
    DWORD size = 0;
    m_pSource->GetCurrentFile(&name, &size);
    if (size != m_nLabelSize) {
        m_view.SetFileLabel(FormatFileLabel(name, size));
        m_nLabelSize = size;
    }
    const DWORD received = m_pSource->GetBlocksReceived();
    for (; m_nStepsShown < received; ++m_nStepsShown) {
        m_view.StepProgress();
    }
}

void CUpdateDialogLogic::OnCancel() {
    if (m_bEnded) {
        return;
    }
    if (m_pSource != nullptr) {
        m_pSource->Cancel();
    }
    End(IDCANCEL);
}

void CUpdateDialogLogic::End(int result) {
    m_bEnded = true;
    m_view.EndDialog(result);
}
