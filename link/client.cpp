#include "link/client.h"

#include "config/configuration_data.h"
#include "logic/telephone_channel.h"

CClient::CClient() {
    m_serverConnection.SetOwner(this);
}

CClient::~CClient() {
    m_logic.ReleaseOutputs();
}

void CClient::Initialize(int interfaceIndex) {
    m_nInterfaceIndex = interfaceIndex;
}

std::string CClient::GetTalkName() const {
    std::lock_guard guard(m_textLock);
    return m_szTalkName;
}

std::string CClient::GetListenName() const {
    std::lock_guard guard(m_textLock);
    return m_szListenName;
}

void CClient::SetNames(const std::string& talkName, const std::string& listenName) {
    std::lock_guard guard(m_textLock);
    m_szTalkName = talkName;
    m_szListenName = listenName;
}

std::string CClient::GetStatus() const {
    std::lock_guard guard(m_textLock);
    return m_strStatus;
}

void CClient::SetStatus(const std::string& status) {
    std::lock_guard guard(m_textLock);
    m_strStatus = status;
}

void CClient::GetAudioCounters(ClientAudioCounters* counters) const {
    // No audio graph is attached to the client yet: every counter reads 0.
    *counters = ClientAudioCounters{};
}

int CClient::CallingPanelEntry(WORD panelId) const {
    // The label table that maps panels to client ids is never filled, so the panel id
    // itself names the entry; ids past the set have none, for ON and OFF alike.
    std::uint16_t clientId = panelId;
    g_configurationData.LookupClientId(panelId, &clientId);
    if (static_cast<std::int16_t>(clientId) == GetClientId() || clientId >= kCallingPanelCount) {
        return -1;
    }
    return clientId;
}

void CClient::OnCallNotificationOn(WORD panelId) {
    const int entry = CallingPanelEntry(panelId);
    if (entry < 0) {
        return;
    }
    if (m_callingPanels.IsAllClear()) {
        m_logic.SetOutputs();
        SetRefresh(1);
        CTelephoneChannel* channel = GetTelephoneChannel();
        if (channel != nullptr && !channel->IsAutoAnswered()) {
            channel->Seize();
        }
    }
    m_callingPanels.SetBit(static_cast<WORD>(entry));
}

void CClient::OnCallNotificationOff(WORD panelId) {
    const int entry = CallingPanelEntry(panelId);
    if (entry < 0) {
        return;
    }
    m_callingPanels.ClearBit(static_cast<WORD>(entry));
    if (m_callingPanels.IsAllClear()) {
        m_logic.ClearOutputs();
        SetRefresh(1);
        CTelephoneChannel* channel = GetTelephoneChannel();
        if (channel != nullptr && !channel->IsAutoAnswered()) {
            channel->Release();
        }
    }
}

void CClient::RequestAudioRestart() {
    if (m_pParentWnd != nullptr) {
        m_pParentWnd->PostCommand(ID_RESTART_AUDIO, m_nInterfaceIndex);
    }
}
