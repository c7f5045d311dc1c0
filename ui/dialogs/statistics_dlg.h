// The statistics window of one logged-in interface: modeless, over the main window,
// fed once a second by the interface client. Closing it only hides it; the client
// destroys it at its next update.
#pragma once

#include <memory>

#include "link/client_windows.h"
#include "ui/dialogs/statistics_logic.h"
#include "ui/window/dialog_template.h"
#include "ui/window/template_dialog.h"

inline constexpr int IDD_STATISTICS = 607;

extern const DialogTemplate kStatisticsTemplate;

class CStatisticsDlg : public CTemplateDialog, private IStatisticsView {
public:
    explicit CStatisticsDlg(wxWindow* parent);

    void SetDeviceName(const char* name);
    void UpdateReceiveRates(DWORD beforeDecoding, DWORD afterDecoding, DWORD afterResampling) {
        m_logic.UpdateReceiveRates(beforeDecoding, afterDecoding, afterResampling);
    }
    void UpdateSendRates(DWORD beforeResampling, DWORD afterResampling, DWORD afterEncoding) {
        m_logic.UpdateSendRates(beforeResampling, afterResampling, afterEncoding);
    }
    void UpdateReceiveLoss(DWORD received, DWORD lost) {
        m_logic.UpdateReceiveLoss(received, lost);
    }
    void UpdateSendLoss(DWORD received, DWORD lost) { m_logic.UpdateSendLoss(received, lost); }
    // The text of a value field.
    std::string FieldText(int id) const;

protected:
    bool OnInitDialog() override;

    // One field each, formatted.
    void SetReceiveKbpsBeforeDecoding(int bytes) override;
    void SetReceiveKbpsAfterDecoding(int bytes) override;
    void SetReceiveKbpsAfterResampling(int bytes) override;
    void SetSendKbpsBeforeResampling(int bytes) override;
    void SetSendKbpsAfterResampling(int bytes) override;
    void SetSendKbpsAfterEncoding(int bytes) override;
    void SetReceiveLossLastSecond(double percent) override;
    void SetReceiveLossLastMinute(double percent) override;
    void SetReceiveLossSinceLogin(double percent) override;
    void SetSendLossLastSecond(double percent) override;
    void SetSendLossLastMinute(double percent) override;
    void SetSendLossSinceLogin(double percent) override;

private:
    void SetFieldText(int id, const std::string& text);

    CStatisticsLogic m_logic;
};

// The window as the interface client holds it, made over parent (the main window).
// The window is shown only when the client calls Show.
std::unique_ptr<IClientStatisticsWindow> CreateStatisticsWindow(wxWindow* parent);
