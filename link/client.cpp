/*
 * Sets up and tears down one interface's client and turns the server's call notifications into
 * logic outputs and telephone line control. Names, status and audio counters are shared between
 * the user-interface and connection threads, so they are copied under m_textLock or m_graphLock.
 * Both notification handlers map the panel through CallingPanelEntry to a bit in m_callingPanels,
 * and switch the outputs and the line only when that set leaves or reaches the empty state.
 * Without a parent window an audio restart request is dropped.
 */
#include "link/client.h"

#include "audio/audio_graph.h"
#include "audio/device/asio_host.h"
#include "config/configuration_data.h"
#include "config/device_registry.h"
#include "logic/logic_io.h"
#include "logic/telephone_channel.h"
#include "logic/telephone_interface.h"

CClientDevices DefaultClientDevices() {
    return CClientDevices{&g_logicIo, &g_telephoneInterface, &Asio};
}

CClient::CClient() : CClient(DefaultClientDevices()) {}

// logicIo is dereferenced here and so must not be null. m_devices keeps a copy of the struct, so
// the temporary from DefaultClientDevices need not outlive the call.
CClient::CClient(const CClientDevices& devices) : m_devices(devices), m_logic(*devices.logicIo) {
    m_serverConnection.SetOwner(this);
}

CClient::~CClient() {
    Disconnect();
    if (m_bAudioStarted) {
        StopAudioCaptureAndPlayback();
    }
    DestroyAudioGraph();
    m_logic.ReleaseOutputs();
}

void CClient::Initialize(int interfaceIndex) {
    m_nInterfaceIndex = interfaceIndex;
    CDeviceRegistry registry(interfaceIndex);
    for (std::int32_t n = 0; n < CInterfaceLogic::kEntryCount; ++n) {
        // Set afresh for each entry, so one the registry gives no value for cannot take over the
        // selection of the entry before.
        std::int32_t selection = kNoLogicSelection;
        registry.GetLogicOutput(n, &selection);
        m_logic.SetOutputSelection(n, selection);
    }
    m_logic.ClearOutputs();
    for (std::int32_t n = 0; n < CInterfaceLogic::kEntryCount; ++n) {
        std::int32_t selection = kNoLogicSelection;
        registry.GetLogicInput(n, &selection);
        m_logic.SetInputSelection(n, selection);
    }
    SetRefresh(1);
    registry.GetAutomaticLogin(&m_bAutomaticLogin);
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

std::string CClient::TraceTag() const {
    return "{" + m_szSessionName + "}: ";
}

void CClient::GetAudioCounters(ClientAudioCounters* counters) const {
    *counters = ClientAudioCounters{};
    // The lock covers the reads as well as the null test, since a stop could otherwise delete the
    // graph between them.
    std::lock_guard guard(m_graphLock);
    if (m_pCountedGraph == nullptr) {
        return;
    }
    if (CAudioRxFilter* rx = m_pCountedGraph->GetAudioRxFilter()) {
        rx->GetPacketCounts(&counters->packetsReceived, &counters->packetsLost);
        DWORD decoded = 0;
        DWORD afterDecoding = 0;
        rx->GetStatistics(&counters->bytesBeforeDecoding, &decoded, &afterDecoding);
        rx->GetPeakJitter(&counters->peakJitterMs, &counters->jitterBufferMs);
    }
    if (CAudioTxFilter* tx = m_pCountedGraph->GetAudioTxFilter()) {
        DWORD beforeEncoding = 0;
        DWORD encoded = 0;
        tx->GetStatistics(&beforeEncoding, &encoded, &counters->bytesAfterEncoding);
    }
}

int CClient::CallingPanelEntry(WORD panelId) const {
    // The label table that maps panels to client ids is never filled, so the panel id
    // itself names the entry; ids past the set have none, for ON and OFF alike.
    std::uint16_t clientId = panelId;
    g_configurationData.LookupClientId(panelId, &clientId);
    // The client's own id and ids from 200 up have no entry: for client 7, ids 7 and 200 give -1
    // while 12 gives 12.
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
    // Tested before the bit is set, so only the first caller switches: with panels 3 and then 5
    // calling, 3 sets the outputs and 5 merely adds its bit.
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
    // Tested after the bit is cleared: with 3 and 5 calling, the OFF for 3 stops here and the OFF
    // for 5 enters the branch. An OFF that finds the set already empty enters it too.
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
