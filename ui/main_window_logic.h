// What the main window does, without its widgets: the table of up to 200 interface
// clients, the list rows with their texts and colours, the selection, which buttons are
// enabled, and what each timer tick, button and command does. CNubrixDlg shows it;
// tests drive it without a display. User-interface thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/interface_client.h"

inline constexpr int kMaxInterfaces = 200;

enum MainListColumn : int {
    kColumnLoginName,
    kColumnTalkListenName,
    kColumnStatus,
    kColumnMonitor,
    kColumnGpi1,
    kColumnGpi2,
    kColumnGpo1,
    kColumnGpo2,
    kColumnCount
};

struct ListColumn {
    const char* header;
    int width;  // pixels
};
extern const std::array<ListColumn, kColumnCount> kMainListColumns;

// Row text colours as 0x00BBGGRR.
inline constexpr unsigned kColourUnconfigured = 0xC0C0C0;
inline constexpr unsigned kColourReady = 0x000000;
inline constexpr unsigned kColourBusy = 0xFF0000;
inline constexpr unsigned kColourConnected = 0x006400;
inline constexpr unsigned kColourFailed = 0x0000F0;
unsigned RowColourOfState(int state);

inline constexpr char kStatusReady[] = "Ready to Connect";
inline constexpr char kStatusPending[] = "Connection Pending";
inline constexpr char kStatusDisconnected[] = "Disconnected";
inline constexpr char kStatusAttempting[] = "Attempting to connect with Quorvane...";
inline constexpr char kQuestionCaption[] = "TESSALY Nubrix";
inline constexpr char kDeleteQuestion[] =
    "WARNING: Are you sure you wish to delete this interface?";
inline constexpr char kCloseQuestion[] =
    "One or more devices are still connected.  As you sure you want to quit?";

struct MainWindowButtons {
    bool loginLogoutAll = true;
    bool loginLogout = false;
    bool loginAutomatically = false;
    bool loginAutomaticallyChecked = false;
    bool statistics = false;
    bool monitor = false;  // Monitor Input and Monitor Output
    bool toggleGpo = false;
    bool simulateGpi = false;
    bool add = true;
    bool edit = false;
    bool remove = false;
    bool operator==(const MainWindowButtons&) const = default;
};

struct ListRow {
    int interfaceIndex;
    std::array<std::string, kColumnCount> text;
};

// What the logic asks of the screen.
class IMainWindowHost {
public:
    virtual ~IMainWindowHost() = default;
    // A question with Yes and No buttons; true for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    // The system configuration dialog, modal.
    virtual void RunSystemConfiguration() = 0;
    // Lets the ASIO host recover from a driver's reset request.
    virtual void CheckAudioDriverReset() = 0;
};

class CMainWindowLogic {
public:
    // Makes the client of one interface, initialised from its profile subkey.
    using ClientFactory = std::function<std::unique_ptr<IInterfaceClient>(int interfaceIndex)>;

    CMainWindowLogic(IMainWindowHost& host, ClientFactory makeClient);
    ~CMainWindowLogic();
    CMainWindowLogic(const CMainWindowLogic&) = delete;
    CMainWindowLogic& operator=(const CMainWindowLogic&) = delete;

    // A client for every interface subkey with a login name, the list sorted, and the
    // only row selected when there is just one.
    void Open();
    // Every interface logged out and its client deleted.
    void Close();

    void OnTimer(int id);
    // True when the command was the window's to handle.
    bool OnCommand(int command, int parameter);
    void OnItemActivate(int row);
    void OnLoginLogout();
    void OnLoginLogoutAll();
    void OnLoginAutomatically(bool checked);
    void OnSimulateGpi();
    void OnToggleGpo();
    void OnStatistics();
    void OnEdit();
    void OnAdd();
    void OnDelete();
    void OnConfigure();
    // False when the operator chose to keep the window open.
    bool QueryClose();
    // True when the profile names a server, after asking the operator once.
    bool EnsureServerAddress();

    const std::vector<ListRow>& Rows() const { return m_rows; }
    unsigned RowColour(int row) const;
    int SelectedItem() const { return m_nSelectedItem; }
    int SelectedInterface() const { return m_nSelectedInterface; }
    const MainWindowButtons& Buttons() const { return m_buttons; }
    IInterfaceClient* Client(int interfaceIndex) const;
    int ClientCount() const { return m_nClientCount; }

private:
    void InitList();
    void SortRows();
    void RefreshItem(int interfaceIndex);
    void RefreshDirtyItems();
    void UpdateButtons();
    void ConnectInterface(int interfaceIndex);
    void Logout(int interfaceIndex);
    void PollLogicInputs();
    void SetStatusText(int row, const std::string& text);
    void SetText(int row, int column, const std::string& text);
    int FindItemByInterface(int interfaceIndex) const;
    // The next filled slot after *cursor (start at -1), or -1 after the last.
    int NextInterface(int* cursor) const;
    void ForEachClient(const std::function<void(int, IInterfaceClient&)>& action);
    bool AnyInState(int state) const;
    IInterfaceClient* SelectedClient() const;

    IMainWindowHost& m_host;
    ClientFactory m_makeClient;
    std::array<std::unique_ptr<IInterfaceClient>, kMaxInterfaces> m_pClients;
    int m_nClientCount = 0;
    int m_nSelectedItem = -1;
    int m_nSelectedInterface = -1;
    std::vector<ListRow> m_rows;
    MainWindowButtons m_buttons;
};

// The login name stored for an interface, up to 20 characters; empty when none.
std::string StoredLoginName(int interfaceIndex);
