// The main window's table of clients, its list rows and the enabled buttons.
#include "ui/main_window_logic.h"

#include <algorithm>

#include "config/device_registry.h"

// Entries have to follow the column indexes that SetText is given. The two GPI and the two GPO
// columns stay adjacent because RefreshDirtyItems reaches the second by adding 1.
const std::array<ListColumn, kColumnCount> kMainListColumns{{
    {"Login Name", 100},
    {"Talk/Listen Name", 150},
    {"Status", 230},
    {"Monitor", 55},
    {"GPI #1", 55},
    {"GPI #2", 55},
    {"GPO #1", 55},
    {"GPO #2", 55},
}};

namespace {
// These have to agree with the CLIENT_STATE_ constants that the window's actions compare the same
// GetState result with. RowColourOfState also relies on kStateFailed being the highest.
constexpr int kStateUnconfigured = 0;
constexpr int kStateReady = 1;
constexpr int kStatePending = 2;
constexpr int kStateConnecting = 3;
constexpr int kStateConnected = 4;
constexpr int kStateFailed = 5;
}  // namespace

unsigned RowColourOfState(int state) {
    switch (state) {
        case kStateReady:
            return kColourReady;
        case kStateConnected:
            return kColourConnected;
        case kStateFailed:
            return kColourFailed;
        case kStatePending:
        case kStateConnecting:
            return kColourBusy;
        default:
            // An unknown state above 5 counts as busy, and a negative one as unconfigured, like 0.
            return state > kStateFailed ? kColourBusy : kColourUnconfigured;
    }
}

std::string StoredLoginName(int interfaceIndex) {
    std::string name;
    ULONG capacity = CDeviceRegistry::kCredentialCapacity;
    if (!CDeviceRegistry(interfaceIndex)
             .ReadString(CDeviceRegistry::kUserNameValue, &name, &capacity)) {
        name.clear();
    }
    return name;
}

CMainWindowLogic::CMainWindowLogic(IMainWindowHost& host, ClientFactory makeClient)
    : m_host(host), m_makeClient(std::move(makeClient)) {}

CMainWindowLogic::~CMainWindowLogic() {
    Close();
}

void CMainWindowLogic::Open() {
    // The result is ignored: the clients are created even if no address was stored.
    EnsureServerAddress();
    m_nClientCount = 0;
    for (int index = 0; index < kMaxInterfaces; ++index) {
        if (CDeviceRegistry(index).Exists()) {
            m_pClients[index] = m_makeClient(index);
            ++m_nClientCount;
        }
    }
    InitList();
    // A sole client is selected from the start; with several, the operator has to choose.
    if (m_nClientCount == 1 && !m_rows.empty()) {
        m_nSelectedItem = 0;
        m_nSelectedInterface = m_rows[0].interfaceIndex;
        UpdateButtons();
    }
}

// A connected client is disconnected before it is destroyed. A second call finds empty slots and
// does nothing to them, so the destructor may follow an explicit Close.
void CMainWindowLogic::Close() {
    for (auto& client : m_pClients) {
        if (client) {
            client->CloseConfigurationDialog();
            if (client->GetState() == kStateConnected) {
                client->Disconnect();
            }
            client.reset();
        }
    }
    m_nClientCount = 0;
}

IInterfaceClient* CMainWindowLogic::Client(int interfaceIndex) const {
    if (interfaceIndex < 0 || interfaceIndex >= kMaxInterfaces) {
        return nullptr;
    }
    return m_pClients[interfaceIndex].get();
}

IInterfaceClient* CMainWindowLogic::SelectedClient() const {
    return Client(m_nSelectedInterface);
}

// The cursor is the last slot returned and starts at -1. With slots 0 and 3 taken, calls give 0, 3
// and then -1, and the cursor parks at kMaxInterfaces so that further calls give -1 too.
int CMainWindowLogic::NextInterface(int* cursor) const {
    for (int index = *cursor + 1; index < kMaxInterfaces; ++index) {
        if (m_pClients[index]) {
            *cursor = index;
            return index;
        }
    }
    *cursor = kMaxInterfaces;
    return -1;
}

// Goes through the slots in ascending order with m_nClientCount as the limit, so that count has to
// match the occupied slots: with 0, 2 and 5 taken and a count of 2, slot 5 would be missed.
void CMainWindowLogic::ForEachClient(const std::function<void(int, IInterfaceClient&)>& action) {
    int cursor = -1;
    for (int step = 0; step < m_nClientCount; ++step) {
        const int index = NextInterface(&cursor);
        if (index < 0) {
            break;
        }
        action(index, *m_pClients[index]);
    }
}

bool CMainWindowLogic::AnyInState(int state) const {
    return std::any_of(m_pClients.begin(), m_pClients.end(), [state](const auto& client) {
        return client && client->GetState() == state;
    });
}

void CMainWindowLogic::InitList() {
    m_rows.clear();
    ForEachClient([this](int index, IInterfaceClient&) {
        // The row has to be there first, since RefreshItem looks it up by interface.
        m_rows.push_back(ListRow{index, {}});
        RefreshItem(index);
    });
    SortRows();
}

// Names are read once per row and used as keys, which spares the comparison a registry read. Rows
// with no name come first, equal names keep their order, and Zulu comes before alpha because
// capitals have lower codes.
void CMainWindowLogic::SortRows() {
    std::vector<std::pair<std::string, ListRow>> keyed;
    keyed.reserve(m_rows.size());
    for (ListRow& row : m_rows) {
        keyed.emplace_back(StoredLoginName(row.interfaceIndex), std::move(row));
    }
    // Ordinal, case-sensitive: byte order of UTF-8 is code-point order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    m_rows.clear();
    for (auto& [name, row] : keyed) {
        m_rows.push_back(std::move(row));
    }
    // The selection stays with its interface, wherever its row went.
    if (m_nSelectedInterface >= 0) {
        const int row = FindItemByInterface(m_nSelectedInterface);
        if (row < static_cast<int>(m_rows.size())) {
            m_nSelectedItem = row;
        }
    }
}

int CMainWindowLogic::FindItemByInterface(int interfaceIndex) const {
    const int count = static_cast<int>(m_rows.size());
    for (int row = 0; row < count; ++row) {
        if (m_rows[row].interfaceIndex == interfaceIndex) {
            return row;
        }
    }
    // One past the last row means not found; SetText ignores such a row, so callers can pass it on
    // unchecked.
    return count;
}

void CMainWindowLogic::SetText(int row, int column, const std::string& text) {
    if (row >= 0 && row < static_cast<int>(m_rows.size())) {
        m_rows[row].text[column] = text;
    }
}

void CMainWindowLogic::SetStatusText(int row, const std::string& text) {
    SetText(row, kColumnStatus, text);
}

// The stored login name alone decides between ready and unconfigured, whatever the client was
// doing, so this is not for a client that is connected.
void CMainWindowLogic::RefreshItem(int interfaceIndex) {
    const int row = FindItemByInterface(interfaceIndex);
    IInterfaceClient* client = Client(interfaceIndex);
    const std::string name = StoredLoginName(interfaceIndex);
    if (!name.empty()) {
        if (client != nullptr) {
            client->SetState(kStateReady);
        }
        SetText(row, kColumnLoginName, name);
        SetStatusText(row, kStatusReady);
    } else {
        if (client != nullptr) {
            client->SetState(kStateUnconfigured);
        }
        SetStatusText(row, "");
        SetText(row, kColumnTalkListenName, "");
    }
}

void CMainWindowLogic::RefreshDirtyItems() {
    ForEachClient([this](int index, IInterfaceClient& client) {
        if (client.GetRefresh() == 0) {
            return;
        }
        const int row = FindItemByInterface(index);
        SetText(row, kColumnLoginName, StoredLoginName(index));
        for (int n = 0; n < 2; ++n) {
            if (client.IsOutputConfigured(n)) {
                SetText(row, kColumnGpo1 + n, client.IsOutputActive(n) ? "On" : "Off");
            }
            if (client.IsInputConfigured(n)) {
                SetText(row, kColumnGpi1 + n, client.IsInputActive(n) ? "On" : "Off");
            }
        }
        SetText(row, kColumnMonitor, "");
        // Cleared last, so later refresh ticks skip this client until something sets the flag
        // again.
        client.SetRefresh(0);
    });
}

unsigned CMainWindowLogic::RowColour(int row) const {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) {
        return kColourUnconfigured;
    }
    const IInterfaceClient* client = Client(m_rows[row].interfaceIndex);
    return RowColourOfState(client != nullptr ? client->GetState() : kStateUnconfigured);
}

// The buttons follow the selection and its client's state: a pending client can have its automatic
// login changed but offers no statistics. Logging all clients in or out needs no row selected, so
// it goes off as soon as one is.
void CMainWindowLogic::UpdateButtons() {
    const IInterfaceClient* s = SelectedClient();
    const bool configured = s != nullptr && s->GetState() != kStateUnconfigured;
    const bool connected = s != nullptr && s->GetState() == kStateConnected;
    MainWindowButtons b;
    b.loginLogoutAll = m_nSelectedItem < 0;
    b.loginLogout = configured;
    b.loginAutomatically = configured;
    // A disabled box keeps the check it had.
    b.loginAutomaticallyChecked =
        configured ? s->IsAutomaticLogin() : m_buttons.loginAutomaticallyChecked;
    b.statistics = connected;
    b.monitor = connected || (s != nullptr && s->IsSpeakerAvailable());
    b.toggleGpo = s != nullptr && s->IsOutputConfigured(0);
    b.simulateGpi = connected && s->IsInputConfigured(0);
    b.add = true;
    b.edit = m_nSelectedItem >= 0;
    b.remove = s != nullptr;
    m_buttons = b;
}
