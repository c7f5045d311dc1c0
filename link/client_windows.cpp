// The interface client's statistics window and configuration dialog: toggled by the
// operator, fed every second, noticed when closed. User-interface thread.
#include "audio/audio_graph.h"
#include "link/client.h"

// The pointer decides, not visibility: a window the operator has closed still counts as open until
// UpdateStatisticsWindow drops it.
void CClient::ShowStatisticsWindow() {
    if (m_pStatisticsDlg) {
        CloseStatisticsWindow();
        return;
    }
    if (m_pWindows == nullptr) {
        return;
    }
    m_pStatisticsDlg = m_pWindows->CreateStatisticsWindow();
    if (m_pStatisticsDlg) {
        m_pStatisticsDlg->SetDeviceName(GetTalkName().c_str());
        m_pStatisticsDlg->Show();
    }
}

// Returns true while the window is open, even with no audio graph to feed it from.
bool CClient::UpdateStatisticsWindow() {
    if (!m_pStatisticsDlg) {
        return false;
    }
    // The operator has already closed the dialog, so the object is dropped without calling End.
    if (!m_pStatisticsDlg->IsVisible()) {
        m_pStatisticsDlg.reset();
        return false;
    }
    if (m_pAudioGraph) {
        CAudioRxFilter* rx = m_pAudioGraph->GetAudioRxFilter();
        CAudioTxFilter* tx = m_pAudioGraph->GetAudioTxFilter();
        DWORD a = 0;
        DWORD b = 0;
        DWORD c = 0;
        if (rx != nullptr) {
            rx->GetStatistics(&a, &b, &c);
            m_pStatisticsDlg->UpdateReceiveRates(a, b, c);
        }
        if (tx != nullptr) {
            tx->GetStatistics(&a, &b, &c);
            m_pStatisticsDlg->UpdateSendRates(a, b, c);
        }
        if (rx != nullptr) {
            rx->GetPacketCounts(&a, &b);
            m_pStatisticsDlg->UpdateReceiveLoss(a, b);
        }
        // The send loss figures come from the client's own counters, not from the filter; the
        // filter only has to exist.
        if (tx != nullptr) {
            m_pStatisticsDlg->UpdateSendLoss(GetSendPacketsReceived(), GetSendPacketsLost());
        }
    }
    return true;
}

void CClient::CloseStatisticsWindow() {
    if (m_pStatisticsDlg) {
        m_pStatisticsDlg->End();
        m_pStatisticsDlg.reset();
    }
}

void CClient::ShowConfigurationDialog() {
    if (m_pConfigurationDlg) {
        CloseConfigurationDialog();
        return;
    }
    if (m_pWindows == nullptr) {
        return;
    }
    // A null result leaves the pointer empty, so the next call tries to create the dialog again.
    m_pConfigurationDlg = m_pWindows->CreateConfigurationWindow(m_nInterfaceIndex);
    if (m_pConfigurationDlg) {
        m_pConfigurationDlg->Show();
    }
}

// The early return matters: closing restarts audio capture and playback, which must not happen
// when no dialog was open. Unlike the statistics window, this one has no End; destroying the
// object is the whole close.
void CClient::CloseConfigurationDialog() {
    if (!m_pConfigurationDlg) {
        return;
    }
    m_pConfigurationDlg.reset();
    RestartAudioCaptureAndPlayback();
    SetRefresh(1);
}
