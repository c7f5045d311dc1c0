/*
 * Forwards the main window's questions and commands to the client, and the client's requests for
 * windows to the real window factory. Each configuration window is wrapped on its way to the
 * client, and the wrapper keeps m_pConfiguration pointing at itself for as long as it lives. That
 * lets the adapter see a window that the client still owns but the operator no longer sees.
 * Without a factory no windows are made and the requests return null, false or nothing.
 */
#include "ui/client_adapter.h"

#include "audio/audio_graph.h"

// Tells the adapter while it lives, and whether the operator still shows it.
class CClientAdapter::CWatchedConfigurationWindow : public IClientConfigurationWindow {
public:
    // Takes over the real window and announces itself through watch, which must outlive this
    // object because the destructor writes to it again.
    CWatchedConfigurationWindow(std::unique_ptr<IClientConfigurationWindow> window,
                                const IClientConfigurationWindow** watch)
        : m_pWindow(std::move(window)), m_pWatch(watch) {
        *m_pWatch = this;
    }
    ~CWatchedConfigurationWindow() override { *m_pWatch = nullptr; }
    void Show() override { m_pWindow->Show(); }
    bool IsVisible() const override { return m_pWindow->IsVisible(); }

private:
    std::unique_ptr<IClientConfigurationWindow> m_pWindow;
    const IClientConfigurationWindow** m_pWatch;
};

CClientAdapter::CClientAdapter(int interfaceIndex, const CClientDevices& devices,
                               CClientParent* parent, IClientWindowFactory* windows)
    : m_pWindows(windows), m_client(devices) {
    // Parent and factory are in place before Initialize runs. Handing out this is possible here
    // because m_client is declared last, so m_pWindows and m_pConfiguration already have their
    // values.
    m_client.SetParentWindow(parent);
    m_client.SetWindowFactory(this);
    m_client.Initialize(interfaceIndex);
}

// m_client is destroyed before the other members, so a wrapper it still holds can clear
// m_pConfiguration while that pointer exists.
CClientAdapter::~CClientAdapter() = default;

bool CClientAdapter::IsInputConfigured(int index) const {
    return m_client.GetLogic().IsInputConfigured(index);
}

bool CClientAdapter::IsInputActive(int index) const {
    return m_client.GetLogic().IsInputActive(index);
}

bool CClientAdapter::IsOutputConfigured(int index) const {
    return m_client.GetLogic().IsOutputConfigured(index);
}

bool CClientAdapter::IsOutputActive(int index) const {
    return m_client.GetLogic().IsOutputActive(index);
}

bool CClientAdapter::IsSpeakerAvailable() const {
    const CAudioGraph* graph = m_client.GetAudioGraph();
    // There may be no audio graph, which counts as no speaker.
    return graph != nullptr && graph->IsSpeakerAvailable();
}

bool CClientAdapter::HasHiddenConfigurationDialog() const {
    // False both when no window exists and when it is on screen; true only for one that is kept
    // but not visible.
    return m_pConfiguration != nullptr && !m_pConfiguration->IsVisible();
}

std::unique_ptr<IClientStatisticsWindow> CClientAdapter::CreateStatisticsWindow() {
    return m_pWindows != nullptr ? m_pWindows->CreateStatisticsWindow() : nullptr;
}

std::unique_ptr<IClientConfigurationWindow> CClientAdapter::CreateConfigurationWindow(
    int interfaceIndex) {
    if (m_pWindows == nullptr) {
        return nullptr;
    }
    std::unique_ptr<IClientConfigurationWindow> window =
        m_pWindows->CreateConfigurationWindow(interfaceIndex);
    // A failed creation is passed on as null and not wrapped, so m_pConfiguration never stands for
    // a window that was not made.
    if (!window) {
        return nullptr;
    }
    return std::make_unique<CWatchedConfigurationWindow>(std::move(window), &m_pConfiguration);
}

bool CClientAdapter::RunUpdateDialog(CServerConnectionHandler& connection) {
    return m_pWindows != nullptr && m_pWindows->RunUpdateDialog(connection);
}

void CClientAdapter::PostQuit(int exitCode) {
    if (m_pWindows != nullptr) {
        m_pWindows->PostQuit(exitCode);
    }
}
