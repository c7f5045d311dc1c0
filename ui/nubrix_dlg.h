// The main window on template 610: the interface list and the operator's buttons, driven
// by four timers. What it does lives in CMainWindowLogic; this class shows that logic on
// the widgets and hands it the clicks, the ticks and the posted commands.
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "link/client.h"
#include "ui/main_window_logic.h"
#include "ui/window/template_dialog.h"

class wxCommandEvent;
class wxEventLoopBase;
class wxKeyEvent;
class wxListCtrl;

class CNubrixDlg : public CTemplateDialog,
                   public CClientParent,
                   private IMainWindowHost,
                   private IClientWindowFactory {
public:
    explicit CNubrixDlg(const CClientDevices& devices = DefaultClientDevices());
    ~CNubrixDlg() override;

    // From any thread: the command runs later on the user-interface thread. An audio
    // restart of an interface that is still waiting to run is not posted again.
    void PostCommand(int command, int parameter) override;
    const CMainWindowLogic& Logic() const { return *m_pLogic; }
    wxListCtrl* List() const { return m_InterfaceList; }
    // Shows the window and runs the program's events until it ends. Not modal: a
    // modal window would hold the input of the windows it opens beside it (an
    // interface's configuration and statistics).
    int Run();

protected:
    bool OnInitDialog() override;
    void OnTimer(int id) override;
    void OnSysCommand(int command) override;
    void OnCommand(int command, int parameter) override;

private:
    // IMainWindowHost
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void RunSystemConfiguration() override;
    void CheckAudioDriverReset() override;
    // IClientWindowFactory
    std::unique_ptr<IClientStatisticsWindow> CreateStatisticsWindow() override;
    std::unique_ptr<IClientConfigurationWindow> CreateConfigurationWindow(
        int interfaceIndex) override;
    bool RunUpdateDialog(CServerConnectionHandler& connection) override;
    void PostQuit(int exitCode) override;

    // Binds m_InterfaceList to the list control.
    void DoDataExchange();
    void InitList();
    // The width of a list column: the template's, scaled with the font, and at least
    // what the texts it shows need.
    int ColumnWidth(int column) const;
    void BindControls();
    // A click on a row: the list activates it with one click.
    void OnListClick(wxMouseEvent& event);
    void OnItemActivateList(int row);
    // The Escape key never closes this window.
    void PreTranslateMessage(wxKeyEvent& event);
    void OnMonitorInput(wxCommandEvent& event);
    void OnMonitorOutput(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    // The widgets from the logic: rows, texts, colours, selection and enabled buttons.
    void ShowLogic();
    void ShowRows();
    // A row's text colour from its interface's state.
    void OnCustomDrawList(int row);
    void ShowButtons();
    // What the window does when it goes, in order.
    void TearDown();
    void End(int code);

    CClientDevices m_devices;
    std::unique_ptr<CMainWindowLogic> m_pLogic;
    wxListCtrl* m_InterfaceList = nullptr;  // owned by the window
    bool m_bTornDown = false;
    // Per interface: an audio restart is posted and has not run yet. Set by the
    // connection threads, cleared here when it runs.
    std::array<std::atomic<bool>, kMaxInterfaces> m_bRestartPending{};
    wxEventLoopBase* m_pLoop = nullptr;  // Run's, while it runs
};
