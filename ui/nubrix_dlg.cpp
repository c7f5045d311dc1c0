#include "ui/nubrix_dlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
// After wx/msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <cstring>

#include "audio/device/asio_host.h"
#include "base/debug_print.h"
#include "base/string_table.h"
#include "base/system_timer_resolution.h"
#include "ui/about_dlg.h"
#include "ui/client_adapter.h"
#include "ui/dialog_utils.h"
#include "ui/dialogs/configuration_dlg.h"
#include "ui/dialogs/statistics_dlg.h"
#include "ui/dialogs/system_config_dlg.h"
#include "ui/dialogs/update_dlg.h"
#include "ui/main_window_template.h"

namespace {

constexpr char kPositionPrefix[] = "Main";
// Fine enough for 20 ms audio frames; codecs with 5 ms frames ask for 1 ms themselves.
constexpr WORD kTimerResolutionMs = 4;
// What the list keeps free beside a text in its column: the header's margins, and the
// room a row's text keeps, with a little air.
constexpr int kListTextRoom = 12;

// The lowest byte is red: kColourFailed, 0x0000F0, gives red 240, and kColourBusy, 0xFF0000, gives
// blue 255.
wxColour ColourOf(unsigned bgr) {
    return wxColour(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

}  // namespace

CNubrixDlg::CNubrixDlg(const CClientDevices& devices)
    : CTemplateDialog(nullptr, kMainWindowTemplate), m_devices(devices) {
    IMainWindowHost& host = *this;
    IClientWindowFactory* windows = this;
    m_pLogic = std::make_unique<CMainWindowLogic>(host, [this, windows](int interfaceIndex) {
        return std::make_unique<CClientAdapter>(interfaceIndex, m_devices, this, windows);
    });
    DoDataExchange();
    SetSystemTimerResolution(kTimerResolutionMs);
}

CNubrixDlg::~CNubrixDlg() {
    TearDown();
}

bool CNubrixDlg::OnInitDialog() {
    SetDialogTitle(this);
    const char* aboutText = LoadStringResource(IDS_ABOUTBOX);
    if (std::strlen(aboutText) != 0) {
        AddSystemMenuEntry(IDM_ABOUTBOX, aboutText, WXK_F1);
    }
    AddMainWindowAnchors(this);
    RestoreWindowPosition(this, kPositionPrefix, true);
    BindControls();

    m_pLogic->Open();
    InitList();
    ShowLogic();
    for (const TimerPeriod& timer : kMainWindowTimers) {
        SetTimer(timer.id, timer.periodMs);
    }
    return true;
}

void CNubrixDlg::DoDataExchange() {
    m_InterfaceList = dynamic_cast<wxListCtrl*>(GetControl(IDC_INTERFACE_LIST));
}

void CNubrixDlg::InitList() {
    for (int column = 0; column < kColumnCount; ++column) {
        m_InterfaceList->InsertColumn(column, wxString::FromUTF8(kMainListColumns[column].header),
                                      wxLIST_FORMAT_LEFT, ColumnWidth(column));
    }
}

int CNubrixDlg::ColumnWidth(int column) const {
    // The template's widths are pixels at the Windows dialog font; they grow with this
    // one. Its Status column is narrower than its own longest texts, and a larger font
    // may still cut a header: neither is cut here.
    const auto needs = [this](const char* text) {
        return m_InterfaceList->GetTextExtent(wxString::FromUTF8(text)).x + kListTextRoom;
    };
    int width = DialogUnits().ScaleWindowsPixelsX(kMainListColumns[column].width);
    width = std::max(width, needs(kMainListColumns[column].header));
    if (column == kColumnStatus) {
        for (std::size_t i = 0; i < kStatusTextCount; ++i) {
            width = std::max(width, needs(kStatusTexts[i]));
        }
    }
    return width;
}

void CNubrixDlg::BindControls() {
    const auto onClick = [this](int id, void (CMainWindowLogic::*action)()) {
        Bind(
            wxEVT_BUTTON,
            [this, action](wxCommandEvent&) {
                (m_pLogic.get()->*action)();
                ShowLogic();
            },
            id);
    };
    onClick(IDC_LOGIN_LOGOUT, &CMainWindowLogic::OnLoginLogout);
    onClick(IDC_LOGIN_LOGOUT_ALL, &CMainWindowLogic::OnLoginLogoutAll);
    onClick(IDC_SIMULATE_GPI, &CMainWindowLogic::OnSimulateGpi);
    onClick(IDC_TOGGLE_GPO, &CMainWindowLogic::OnToggleGpo);
    onClick(IDC_STATISTICS, &CMainWindowLogic::OnStatistics);
    onClick(IDC_ADD, &CMainWindowLogic::OnAdd);
    onClick(IDC_EDIT, &CMainWindowLogic::OnEdit);
    onClick(IDC_DELETE, &CMainWindowLogic::OnDelete);
    onClick(IDC_CONFIGURE, &CMainWindowLogic::OnConfigure);
    Bind(wxEVT_BUTTON, &CNubrixDlg::OnMonitorInput, this, IDC_MONITOR_INPUT);
    Bind(wxEVT_BUTTON, &CNubrixDlg::OnMonitorOutput, this, IDC_MONITOR_OUTPUT);
    Bind(
        wxEVT_CHECKBOX,
        [this](wxCommandEvent& event) {
            m_pLogic->OnLoginAutomatically(event.IsChecked());
            ShowLogic();
        },
        IDC_LOGIN_AUTOMATICALLY);
    Bind(wxEVT_CLOSE_WINDOW, &CNubrixDlg::OnCloseWindow, this);
    // Bound after the window layer's own key handling, so it sees the keys first.
    Bind(wxEVT_CHAR_HOOK, &CNubrixDlg::PreTranslateMessage, this);

    // A click activates a row, the selected one too; the list's rows are drawn by a
    // child window of its own, which gets the mouse.
    for (wxWindow* child : m_InterfaceList->GetChildren()) {
        if (!wxString(child->GetClassInfo()->GetClassName()).Contains("Header")) {
            child->Bind(wxEVT_LEFT_DOWN, &CNubrixDlg::OnListClick, this);
            // A second click soon after the first comes as a double click.
            child->Bind(wxEVT_LEFT_DCLICK, &CNubrixDlg::OnListClick, this);
        }
    }
}

void CNubrixDlg::OnListClick(wxMouseEvent& event) {
    int flags = 0;
    const long row = m_InterfaceList->HitTest(event.GetPosition(), flags);
    event.Skip();
    if (row == wxNOT_FOUND || !(flags & wxLIST_HITTEST_ONITEM)) {
        return;
    }
    // After the list has taken the click, so that the logic's selection is what shows.
    CallAfter([this, row] { OnItemActivateList(static_cast<int>(row)); });
}

void CNubrixDlg::OnItemActivateList(int row) {
    m_pLogic->OnItemActivate(row);
    ShowLogic();
}

void CNubrixDlg::PreTranslateMessage(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) {
        return;
    }
    event.Skip();
}

void CNubrixDlg::OnMonitorInput(wxCommandEvent&) {}

void CNubrixDlg::OnMonitorOutput(wxCommandEvent&) {}

// A close that cannot be vetoed skips the question, since && stops at CanVeto. The clients stay
// until TearDown, when the object is destroyed.
void CNubrixDlg::OnCloseWindow(wxCloseEvent& event) {
    if (event.CanVeto() && !m_pLogic->QueryClose()) {
        event.Veto();
        return;
    }
    End(wxID_CANCEL);
}

int CNubrixDlg::Run() {
    Show();
    wxGUIEventLoop loop;
    m_pLoop = &loop;
    const int code = loop.Run();
    m_pLoop = nullptr;
    return code;
}

// A modal window ends through EndModal; otherwise the window is hidden and Run's loop told to
// exit. Outside Run m_pLoop is null, and hiding is all that happens.
void CNubrixDlg::End(int code) {
    if (IsModal()) {
        EndModal(code);
        return;
    }
    Hide();
    if (m_pLoop != nullptr) {
        m_pLoop->Exit(code);
    }
}

void CNubrixDlg::OnTimer(int id) {
    m_pLogic->OnTimer(id);
    // The four periods add up to about 15 calls a second (0.2 + 4 + 10 + 1), so ShowRows and
    // ShowButtons need to stay cheap when nothing has changed.
    ShowLogic();
}

void CNubrixDlg::OnSysCommand(int command) {
    // A command of 0x0013 becomes 0x0010, which is 16, and still opens the About box.
    if ((command & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.ShowModal();
    }
}

void CNubrixDlg::PostCommand(int command, int parameter) {
    // A flood of configuration records asks for a restart with each; one restart that
    // runs after the last record reads them all.
    if (command == ID_RESTART_AUDIO && parameter >= 0 && parameter < kMaxInterfaces &&
        m_bRestartPending[parameter].exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    CTemplateDialog::PostCommand(command, parameter);
}

void CNubrixDlg::OnCommand(int command, int parameter) {
    // Cleared before the restart reads the settings: a record stored from now on asks
    // for a restart of its own.
    if (command == ID_RESTART_AUDIO && parameter >= 0 && parameter < kMaxInterfaces) {
        m_bRestartPending[parameter].exchange(false, std::memory_order_acq_rel);
    }
    if (command == IDM_ABOUTBOX) {
        CallAfter([this] { OnSysCommand(IDM_ABOUTBOX); });
        return;
    }
    if (m_pLogic->OnCommand(command, parameter)) {
        ShowLogic();
    }
}

void CNubrixDlg::ShowLogic() {
    ShowRows();
    ShowButtons();
}

void CNubrixDlg::ShowRows() {
    const std::vector<ListRow>& rows = m_pLogic->Rows();
    const int count = static_cast<int>(rows.size());
    bool sameItems = m_InterfaceList->GetItemCount() == count;
    for (int row = 0; sameItems && row < count; ++row) {
        sameItems =
            m_InterfaceList->GetItemData(row) == static_cast<wxUIntPtr>(rows[row].interfaceIndex);
    }
    if (!sameItems) {
        m_InterfaceList->DeleteAllItems();
        for (int row = 0; row < count; ++row) {
            m_InterfaceList->InsertItem(row, wxString());
            m_InterfaceList->SetItemData(row, rows[row].interfaceIndex);
        }
    }
    for (int row = 0; row < count; ++row) {
        for (int column = 0; column < kColumnCount; ++column) {
            const wxString text = wxString::FromUTF8(rows[row].text[column]);
            if (m_InterfaceList->GetItemText(row, column) != text) {
                m_InterfaceList->SetItem(row, column, text);
            }
        }
        OnCustomDrawList(row);
        const bool selected = row == m_pLogic->SelectedItem();
        if ((m_InterfaceList->GetItemState(row, wxLIST_STATE_SELECTED) != 0) != selected) {
            m_InterfaceList->SetItemState(row, selected ? wxLIST_STATE_SELECTED : 0,
                                          wxLIST_STATE_SELECTED);
        }
    }
}

void CNubrixDlg::OnCustomDrawList(int row) {
    const wxColour colour = ColourOf(m_pLogic->RowColour(row));
    if (m_InterfaceList->GetItemTextColour(row) != colour) {
        m_InterfaceList->SetItemTextColour(row, colour);
    }
}

void CNubrixDlg::ShowButtons() {
    const MainWindowButtons& b = m_pLogic->Buttons();
    // Configure is not in the table, so the logic's state leaves it enabled.
    const std::pair<int, bool> enabled[] = {
        {IDC_LOGIN_LOGOUT_ALL, b.loginLogoutAll},
        {IDC_LOGIN_LOGOUT, b.loginLogout},
        {IDC_LOGIN_AUTOMATICALLY, b.loginAutomatically},
        {IDC_STATISTICS, b.statistics},
        {IDC_MONITOR_INPUT, b.monitor},
        {IDC_MONITOR_OUTPUT, b.monitor},
        {IDC_TOGGLE_GPO, b.toggleGpo},
        {IDC_SIMULATE_GPI, b.simulateGpi},
        {IDC_ADD, b.add},
        {IDC_EDIT, b.edit},
        {IDC_DELETE, b.remove},
    };
    for (const auto& [id, on] : enabled) {
        if (wxWindow* control = GetControl(id); control != nullptr && control->IsEnabled() != on) {
            control->Enable(on);
        }
    }
    if (auto* box = dynamic_cast<wxCheckBox*>(GetControl(IDC_LOGIN_AUTOMATICALLY))) {
        // SetValue sends no wxEVT_CHECKBOX, so showing the state does not call
        // OnLoginAutomatically again.
        if (box->GetValue() != b.loginAutomaticallyChecked) {
            box->SetValue(b.loginAutomaticallyChecked);
        }
    }
}

bool CNubrixDlg::AskYesNo(const std::string& text, const std::string& caption) {
    // The toolkit's own dialog, so that it is a window of this program like any other.
    wxGenericMessageDialog question(this, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                                    wxYES_NO | wxICON_QUESTION);
    return question.ShowModal() == wxID_YES;
}

void CNubrixDlg::RunSystemConfiguration() {
    RunSystemConfigurationDialog(*m_devices.logicIo);
}

void CNubrixDlg::CheckAudioDriverReset() {
    Asio.CheckResetRequest();
}

std::unique_ptr<IClientStatisticsWindow> CNubrixDlg::CreateStatisticsWindow() {
    // The leading :: picks the free function; the bare name would find this method.
    return ::CreateStatisticsWindow(this);
}

std::unique_ptr<IClientConfigurationWindow> CNubrixDlg::CreateConfigurationWindow(
    int interfaceIndex) {
    return ::CreateConfigurationWindow(this, interfaceIndex, m_devices);
}

bool CNubrixDlg::RunUpdateDialog(CServerConnectionHandler& connection) {
    return ::RunUpdateDialog(connection);
}

// Ends the window without QueryClose's question and ignores the exit code. Deferred, so the caller
// has returned before the loop is told to stop.
void CNubrixDlg::PostQuit(int) {
    CallAfter([this] { End(wxID_CANCEL); });
}

// Does its work once. The timers stop before Close, so that no tick reaches clients being deleted,
// and the position is saved while the window still exists.
void CNubrixDlg::TearDown() {
    if (m_bTornDown) {
        return;
    }
    m_bTornDown = true;
    SetSystemTimerResolution(0);
    KillTimer(TIMER_POLL);
    KillTimer(TIMER_STATISTICS);
    KillTimer(TIMER_REFRESH);
    KillTimer(TIMER_AUTO_LOGIN);
    m_pLogic->Close();
    SaveWindowPosition(this, kPositionPrefix, true);
}
