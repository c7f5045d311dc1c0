/*
 * Asks directly on the user-interface thread, or posts the question there from another thread and
 * blocks on a future until it is answered.
 */
#include "ui/operator_prompt.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include <future>
#include <memory>
#include <string>

namespace {

bool Ask(const std::string& caption, const std::string& text) {
    return wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption),
                        wxYES_NO | wxICON_QUESTION) == wxYES;
}

}  // namespace

bool CMessageBoxOperatorPrompt::AskYesNo(const char* caption, const char* text) {
    if (wxIsMainThread()) {
        return Ask(caption, text);
    }
    // Without an application object the answer is No.
    if (wxTheApp == nullptr) {
        return false;
    }
    // Shared because the posted lambda is copied, and a promise cannot be.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> asked = answer->get_future();
    wxTheApp->CallAfter([answer, caption = std::string(caption), text = std::string(text)] {
        answer->set_value(Ask(caption, text));
    });
    // The user-interface thread must not be waiting for this caller, or neither can go on.
    return asked.get();
}
