// The main window's timer ticks, commands and buttons.
#include "base/debug_print.h"
#include "config/device_registry.h"
#include "link/client.h"
#include "platform/win32/time.h"
#include "ui/main_window_logic.h"
#include "ui/main_window_template.h"

namespace {
// Lets the client's threads finish with it before it goes.
constexpr DWORD kDeletePauseMs = 5;
}  // namespace

// Logins take two steps: the automatic login tick requests a connection, and the poll tick starts
// the blocking login once the client reports IsReadyToConnect. A failed client with automatic
// login is therefore requested again at the next login tick.
void CMainWindowLogic::OnTimer(int id) {
    switch (id) {
        case TIMER_AUTO_LOGIN:
            ForEachClient([this](int index, IInterfaceClient& client) {
                const int state = client.GetState();
                if (client.IsAutomaticLogin() &&
                    (state == CLIENT_STATE_READY_TO_CONNECT || state == CLIENT_STATE_FAILED)) {
                    client.RequestConnection();
                    SetStatusText(FindItemByInterface(index), kStatusPending);
                }
            });
            break;
        case TIMER_REFRESH:
            RefreshDirtyItems();
            ForEachClient([this](int index, IInterfaceClient& client) {
                if (!client.HasHiddenConfigurationDialog()) {
                    return;
                }
                client.CloseConfigurationDialog();
                // RefreshItem sets the state from the stored login name, ready or unconfigured, so
                // a connected client is left out or it would lose its connected state.
                if (client.GetState() != CLIENT_STATE_CONNECTED) {
                    RefreshItem(index);
                    UpdateButtons();
                }
            });
            break;
        case TIMER_POLL: {
            ForEachClient([this](int index, IInterfaceClient& client) {
                if (client.GetState() == CLIENT_STATE_CONNECTED && !client.PollConnection()) {
                    SetStatusText(FindItemByInterface(index), kStatusDisconnected);
                    client.SetRefresh(1);
                }
            });
            // One login at a time: a modal update dialog inside one lets this tick run.
            if (!AnyInState(CLIENT_STATE_CONNECTING)) {
                int ready = -1;
                ForEachClient([&ready](int index, IInterfaceClient& client) {
                    // The lowest ready slot wins and the rest wait: with slots 1 and 4 ready, this
                    // tick logs in 1 and leaves 4 for a later one. The walk is over before Connect
                    // blocks.
                    if (ready < 0 && client.IsReadyToConnect()) {
                        ready = index;
                    }
                });
                if (ready >= 0) {
                    ConnectInterface(ready);
                }
            }
            ForEachClient([](int, IInterfaceClient& client) {
                if (client.GetState() == CLIENT_STATE_CONNECTED) {
                    client.PollVoiceActivity();
                }
            });
            PollLogicInputs();
            break;
        }
        case TIMER_STATISTICS:
            ForEachClient([](int, IInterfaceClient& client) { client.UpdateStatisticsWindow(); });
            m_host.CheckAudioDriverReset();
            break;
        default:
            break;
    }
}

void CMainWindowLogic::PollLogicInputs() {
    ForEachClient([](int, IInterfaceClient& client) { client.SendLogicInputStates(); });
}

void CMainWindowLogic::ConnectInterface(int interfaceIndex) {
    IInterfaceClient* client = Client(interfaceIndex);
    if (client == nullptr) {
        return;
    }
    const int row = FindItemByInterface(interfaceIndex);
    client->SetStatus(kStatusAttempting);
    SetStatusText(row, kStatusAttempting);
    if (client->Connect()) {
        const std::string talk = client->GetTalkName();
        const std::string listen = client->GetListenName();
        // A talk name of Desk with no listen name shows as Desk; with Hall as the listen name it
        // shows as Desk / Hall.
        SetText(row, kColumnTalkListenName, listen.empty() ? talk : talk + " / " + listen);
        if (interfaceIndex == m_nSelectedInterface) {
            UpdateButtons();
        }
    } else {
        DebugPrint("%s", client->GetStatus().c_str());
    }
    SetStatusText(row, client->GetStatus());
}

// The parameter is an interface index. An empty slot does nothing but still counts as handled;
// false is for other commands.
bool CMainWindowLogic::OnCommand(int command, int parameter) {
    if (command != ID_RESTART_AUDIO) {
        return false;
    }
    if (IInterfaceClient* client = Client(parameter)) {
        client->RestartAudio();
    }
    return true;
}

// Activating the selected row again clears the selection, which is what enables the button for
// logging all clients in or out. Row and interface are set together because sorting can move a row
// while its interface index stays.
void CMainWindowLogic::OnItemActivate(int row) {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) {
        return;
    }
    if (row == m_nSelectedItem) {
        m_nSelectedItem = -1;
        m_nSelectedInterface = -1;
    } else {
        m_nSelectedItem = row;
        m_nSelectedInterface = m_rows[row].interfaceIndex;
    }
    UpdateButtons();
}

bool CMainWindowLogic::EnsureServerAddress() {
    const auto stored = [] {
        std::string address;
        ULONG capacity = CDeviceRegistry::kAddressCapacity;
        g_appProfile.GetServerIPAddress(&address, &capacity);
        return !address.empty();
    };
    if (stored()) {
        return true;
    }
    m_host.RunSystemConfiguration();
    return stored();
}

// The index has to name an occupied slot, as the pointer is not checked. Disconnect comes before
// UpdateButtons because the buttons are worked out from the client's state.
void CMainWindowLogic::Logout(int interfaceIndex) {
    IInterfaceClient* client = Client(interfaceIndex);
    client->Disconnect();
    SetStatusText(FindItemByInterface(interfaceIndex), kStatusReady);
    UpdateButtons();
    client->SetRefresh(1);
}

void CMainWindowLogic::OnLoginLogout() {
    if (!EnsureServerAddress()) {
        return;
    }
    IInterfaceClient* client = SelectedClient();
    if (client == nullptr) {
        return;
    }
    switch (client->GetState()) {
        case CLIENT_STATE_CONNECTED:
            Logout(m_nSelectedInterface);
            break;
        case CLIENT_STATE_READY_TO_CONNECT:
        case CLIENT_STATE_FAILED:
            ConnectInterface(m_nSelectedInterface);
            break;
        // Pending, connecting and unconfigured clients are left alone, so a second press starts no
        // second login.
        default:
            break;
    }
}

void CMainWindowLogic::OnLoginLogoutAll() {
    if (!EnsureServerAddress()) {
        return;
    }
    // One connected client is enough to make this a logout. With states connected, ready and
    // failed, the first is logged out and the others stay as they are; with ready and failed, the
    // ready one is requested and the failed one skipped.
    if (AnyInState(CLIENT_STATE_CONNECTED)) {
        ForEachClient([this](int index, IInterfaceClient& client) {
            if (client.GetState() == CLIENT_STATE_CONNECTED) {
                Logout(index);
            }
        });
        return;
    }
    ForEachClient([this](int index, IInterfaceClient& client) {
        if (client.GetState() == CLIENT_STATE_READY_TO_CONNECT) {
            client.RequestConnection();
            SetStatusText(FindItemByInterface(index), kStatusPending);
        }
    });
}

void CMainWindowLogic::OnLoginAutomatically(bool checked) {
    IInterfaceClient* client = SelectedClient();
    if (client == nullptr) {
        return;
    }
    CDeviceRegistry(m_nSelectedInterface).SetAutomaticLogin(checked);
    client->SetAutomaticLogin(checked);
    m_buttons.loginAutomaticallyChecked = checked;
}

void CMainWindowLogic::OnSimulateGpi() {
    IInterfaceClient* client = SelectedClient();
    if (client != nullptr && client->GetState() != CLIENT_STATE_UNCONFIGURED) {
        client->ToggleSimulate();
        client->SetRefresh(1);
    }
}

void CMainWindowLogic::OnToggleGpo() {
    IInterfaceClient* client = SelectedClient();
    if (client != nullptr && client->GetState() != CLIENT_STATE_UNCONFIGURED) {
        client->ToggleOutputs();
        client->SetRefresh(1);
    }
}

void CMainWindowLogic::OnStatistics() {
    if (IInterfaceClient* client = SelectedClient()) {
        client->ShowStatisticsWindow();
    }
}

void CMainWindowLogic::OnEdit() {
    if (IInterfaceClient* client = SelectedClient()) {
        client->ShowConfigurationDialog();
    }
}

void CMainWindowLogic::OnConfigure() {
    m_host.RunSystemConfiguration();
}

void CMainWindowLogic::OnAdd() {
    int slot = 0;
    // The lowest free slot is reused: with 0, 1 and 3 taken, the new client gets 2. A full table
    // changes nothing.
    while (slot < kMaxInterfaces && m_pClients[slot]) {
        ++slot;
    }
    if (slot == kMaxInterfaces) {
        return;
    }
    m_pClients[slot] = m_makeClient(slot);
    ++m_nClientCount;
    // The selection has to be set before OnEdit, which opens the configuration of the selected
    // client. The row follows later, and SortRows then moves m_nSelectedItem to wherever that row
    // ends up.
    m_nSelectedInterface = slot;
    UpdateButtons();
    OnEdit();
    m_rows.push_back(ListRow{slot, {}});
    m_nSelectedItem = static_cast<int>(m_rows.size()) - 1;
    RefreshItem(slot);
    SortRows();
    // Once the new row is the selection, the buttons follow it.
    UpdateButtons();
}

void CMainWindowLogic::OnDelete() {
    const int index = m_nSelectedInterface;
    IInterfaceClient* client = Client(index);
    if (client == nullptr) {
        return;
    }
    if (!m_host.AskYesNo(kDeleteQuestion, kQuestionCaption)) {
        return;
    }
    client->CloseConfigurationDialog();
    if (client->GetState() == CLIENT_STATE_CONNECTED) {
        client->Disconnect();
    }
    // Taken out of the table and the count before the pause and the destruction, so a walk over
    // the clients no longer meets it.
    std::unique_ptr<IInterfaceClient> removed = std::move(m_pClients[index]);
    --m_nClientCount;
    Sleep(kDeletePauseMs);
    removed.reset();
    // Open creates a client for each registry entry it finds, so a leftover entry would bring this
    // one back at the next start.
    CDeviceRegistry(index).Delete();

    const int row = FindItemByInterface(index);
    if (row < static_cast<int>(m_rows.size())) {
        m_rows.erase(m_rows.begin() + row);
    }
    // The row below moves up into the same position and becomes the selection: deleting row 1 of
    // rows 0 to 2 selects the old row 2. Deleting the last row clears the selection.
    if (row >= static_cast<int>(m_rows.size())) {
        m_nSelectedItem = -1;
        m_nSelectedInterface = -1;
    } else {
        m_nSelectedItem = row;
        m_nSelectedInterface = m_rows[row].interfaceIndex;
    }
    UpdateButtons();
}

// Pending and connecting logins do not hold up closing; a connected client is what brings up the
// question.
bool CMainWindowLogic::QueryClose() {
    if (!AnyInState(CLIENT_STATE_CONNECTED)) {
        return true;
    }
    return m_host.AskYesNo(kCloseQuestion, kQuestionCaption);
}
