// The main window's logic without a display: scripted clients stand in for CClient, the
// profile is a private registry store.
#include "ui/main_window_logic.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "config/device_registry.h"
#include "link/client.h"
#include "platform/registry/store.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/temp_dir.h"
#include "ui/main_window_template.h"

namespace {

// Declared ahead because the table type below holds pointers to it and the class itself takes that
// table.
class FakeClient;
using FakeTable = std::array<FakeClient*, kMaxInterfaces>;

// What the window can see of a client, and a record of what it asked of it.
class FakeClient : public IInterfaceClient {
public:
    FakeClient(int index, FakeTable& table, std::vector<std::string>& log)
        : m_index(index), m_table(table), m_log(log) {
        // The table is a non-owning view. The window logic owns the client through the unique_ptr
        // it gets from the factory, so a test reaches the fake through its slot.
        m_table[index] = this;
    }
    ~FakeClient() override {
        // Clearing the slot lets a test see the deletion as a null entry instead of following a
        // dangling pointer.
        m_table[m_index] = nullptr;
        Note("deleted");
    }

    int GetState() const override { return state; }
    void SetState(int s) override { state = s; }
    void RequestConnection() override { state = CLIENT_STATE_CONNECTION_PENDING; }
    bool IsReadyToConnect() const override {
        // Both conditions count: a pending client whose retry timer has not expired is held back,
        // which lets a test separate losing a connection from reconnecting.
        return state == CLIENT_STATE_CONNECTION_PENDING && retryTimerExpired;
    }
    bool Connect() override {
        ++connects;
        // Keeps the status text as it was on entry, because the result overwrites it two lines
        // below. A test can then check what the window showed during the attempt.
        connectStatusSeen = status;
        state = connectSucceeds ? CLIENT_STATE_CONNECTED : CLIENT_STATE_FAILED;
        status = connectSucceeds ? "Connected" : "Unable to connect to Quorvane!";
        return connectSucceeds;
    }
    bool PollConnection() override {
        ++connectionPolls;
        if (!connectionAlive) {
            // A lost connection goes back to pending, not to failed, so later polls can pick it up
            // for a new login.
            state = CLIENT_STATE_CONNECTION_PENDING;
        }
        return connectionAlive;
    }
    void Disconnect() override {
        ++disconnects;
        Note("disconnect");
        state = CLIENT_STATE_READY_TO_CONNECT;
    }
    void PollVoiceActivity() override { ++voicePolls; }
    void SendLogicInputStates() override { ++logicPolls; }
    std::string GetTalkName() const override { return talk; }
    std::string GetListenName() const override { return listen; }
    std::string GetStatus() const override { return status; }
    void SetStatus(const std::string& s) override { status = s; }
    int GetRefresh() const override { return refresh; }
    void SetRefresh(int r) override { refresh = r; }
    bool IsAutomaticLogin() const override { return automatic; }
    void SetAutomaticLogin(bool a) override { automatic = a; }
    bool IsInputConfigured(int n) const override { return inputConfigured[n]; }
    bool IsInputActive(int n) const override { return inputActive[n]; }
    bool IsOutputConfigured(int n) const override { return outputConfigured[n]; }
    bool IsOutputActive(int n) const override { return outputActive[n]; }
    void ToggleSimulate() override { ++simulateToggles; }
    void ToggleOutputs() override { ++outputToggles; }
    bool IsSpeakerAvailable() const override { return speaker; }
    void ShowStatisticsWindow() override { ++statisticsShows; }
    bool UpdateStatisticsWindow() override {
        ++statisticsUpdates;
        return false;
    }
    void ShowConfigurationDialog() override { ++configurationShows; }
    void CloseConfigurationDialog() override {
        ++configurationCloses;
        // Clearing the flag makes the close a one-time event; otherwise each refresh tick would
        // find a hidden window again.
        configurationHidden = false;
        Note("close configuration");
    }
    bool HasHiddenConfigurationDialog() const override { return configurationHidden; }
    void RestartAudio() override { ++audioRestarts; }

    int state = CLIENT_STATE_UNCONFIGURED;
    // A new client starts flagged for refresh, so tests that look for a newly set flag clear it to
    // 0 first.
    int refresh = 1;
    bool automatic = false;
    bool connectSucceeds = true;
    bool connectionAlive = true;
    bool retryTimerExpired = true;
    bool speaker = false;
    bool configurationHidden = false;
    std::string status, talk = "Talk", listen = "Listen", connectStatusSeen;
    std::array<bool, 2> inputConfigured{}, inputActive{}, outputConfigured{}, outputActive{};
    int connects = 0, connectionPolls = 0, disconnects = 0, voicePolls = 0, logicPolls = 0;
    int simulateToggles = 0, outputToggles = 0, statisticsShows = 0, statisticsUpdates = 0;
    int configurationShows = 0, configurationCloses = 0, audioRestarts = 0;

private:
    // Writes entries such as "disconnect 1", so one shared log shows the order of calls across
    // several clients.
    void Note(const std::string& what) { m_log.push_back(what + " " + std::to_string(m_index)); }

    int m_index;
    // Table and log are held by reference and used in the destructor, so both must outlive the
    // client.
    FakeTable& m_table;
    std::vector<std::string>& m_log;
};

class FakeHost : public IMainWindowHost {
public:
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        questions.push_back(caption + ": " + text);
        // Answers are used up from the front, and an empty queue means yes. A test that queues one
        // refusal therefore gets agreement at the next question.
        const bool yes = answers.empty() || answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return yes;
    }
    void RunSystemConfiguration() override {
        ++systemConfigurationRuns;
        // Plays the user filling in the dialog. With an empty string the profile is left alone, as
        // if the dialog had been closed without an entry.
        if (!serverEnteredInDialog.empty()) {
            g_appProfile.SetServerIPAddress(serverEnteredInDialog);
        }
    }
    void CheckAudioDriverReset() override { ++driverResetChecks; }

    std::deque<bool> answers;
    std::vector<std::string> questions;
    std::string serverEnteredInDialog;
    int systemConfigurationRuns = 0;
    int driverResetChecks = 0;
};

class MainWindowLogicTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store is redirected before anything opens the registry, so that the tests work on
        // files in the temporary directory and not on the real settings.
        nubrix::registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        CDeviceRegistry::InitProfile("Test");
        ASSERT_TRUE(g_appProfile.Create());
        // A server address is set by default because the window asks for the system configuration
        // when there is none, which would disturb the tests that are not about it.
        g_appProfile.SetServerIPAddress("127.0.0.1");
        m_fakes.fill(nullptr);
    }
    void TearDown() override {
        // The logic goes first, so its clients end while the profile and the private store are
        // still in place.
        m_logic.reset();
        g_appProfile.Close();
        nubrix::registry::ResetStoreLocation();
    }

    // Has to run before Open for the interface to be found at startup. A failed assertion returns
    // from this helper alone, and the test goes on.
    static void StoreInterface(int index, const std::string& loginName) {
        CDeviceRegistry subkey(index);
        ASSERT_TRUE(subkey.Create());
        ASSERT_TRUE(subkey.SetUserNameAndPassword(loginName, "pw"));
    }
    void Open() {
        // The factory replaces the real client with a fake that enters itself in the table. The
        // counter also shows when the logic did not ask for a client at all.
        m_logic = std::make_unique<CMainWindowLogic>(m_host, [this](int index) {
            ++m_clientsMade;
            return std::make_unique<FakeClient>(index, m_fakes, m_log);
        });
        m_logic->Open();
    }
    // The slot must be filled, as the pointer is not checked. Tests that delete a client look at
    // m_fakes directly.
    FakeClient& Fake(int index) { return *m_fakes[index]; }
    // Looks the row up by interface, since rows are sorted by name and a position says nothing
    // about the index. On a miss it records a failure and returns an empty static row, so the
    // reference stays valid.
    const ListRow& RowOf(int index) {
        for (const ListRow& row : m_logic->Rows()) {
            if (row.interfaceIndex == index) {
                return row;
            }
        }
        static const ListRow none{-1, {}};
        ADD_FAILURE() << "no row for interface " << index;
        return none;
    }
    std::string Status(int index) { return RowOf(index).text[kColumnStatus]; }
    std::vector<int> RowOrder() {
        std::vector<int> order;
        for (const ListRow& row : m_logic->Rows()) {
            order.push_back(row.interfaceIndex);
        }
        return order;
    }
    // The window's one click on a row, by the interface it shows.
    void Click(int index) {
        const auto& rows = m_logic->Rows();
        for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
            if (rows[row].interfaceIndex == index) {
                m_logic->OnItemActivate(row);
                return;
            }
        }
        ADD_FAILURE() << "no row for interface " << index;
    }

    nubrix::test::TempDir m_dir;
    FakeHost m_host;
    // Table and log are declared before m_logic. Members are destroyed in reverse order, so both
    // still exist when the clients write to them in their destructors.
    FakeTable m_fakes{};
    int m_clientsMade = 0;
    std::vector<std::string> m_log;  // what the clients were asked, and their ends
    std::unique_ptr<CMainWindowLogic> m_logic;
};

TEST_F(MainWindowLogicTest, WithoutInterfacesOnlyAddAndTheLowerLoginAreEnabled) {
    Open();
    EXPECT_TRUE(m_logic->Rows().empty());
    EXPECT_EQ(m_logic->SelectedItem(), -1);
    // The default button set is the expected one here: a freshly made MainWindowButtons already
    // has add and the lower login enabled.
    EXPECT_EQ(m_logic->Buttons(), MainWindowButtons{});
    EXPECT_TRUE(m_logic->Buttons().add);
    EXPECT_TRUE(m_logic->Buttons().loginLogoutAll);
}

TEST_F(MainWindowLogicTest, OpensWithClientsOfNamedSubkeysOnlyAndDeletesTheOthers) {
    StoreInterface(0, "desk");
    StoreInterface(7, "studio");
    ASSERT_TRUE(CDeviceRegistry(3).Create());  // a subkey without a login name
    Open();
    EXPECT_EQ(m_logic->ClientCount(), 2);
    EXPECT_EQ(RowOrder(), (std::vector<int>{0, 7}));
    // The subkey without a login name is removed from the registry, not merely skipped, so opening
    // it now fails.
    EXPECT_FALSE(CDeviceRegistry(3).Open());
    // Two rows: nothing is selected.
    EXPECT_EQ(m_logic->SelectedItem(), -1);
    EXPECT_EQ(Fake(7).state, CLIENT_STATE_READY_TO_CONNECT);
    EXPECT_EQ(RowOf(7).text[kColumnLoginName], "studio");
    EXPECT_EQ(Status(7), kStatusReady);
}

struct ButtonCase {
    const char* name;
    int state;
    bool outputConfigured, inputConfigured, speaker, automatic;
    MainWindowButtons expected;
};

class MainWindowButtonTest : public MainWindowLogicTest,
                             public ::testing::WithParamInterface<ButtonCase> {};

// Builds an expected set from what each selected row has in common, edit and remove on and the
// lower login off, and then switches on the members passed in. Passing &B::monitor, for example,
// gives edit, remove and monitor.
MainWindowButtons Enabled(std::initializer_list<bool MainWindowButtons::*> on) {
    MainWindowButtons b;
    b.loginLogoutAll = false;  // a row is selected in every case
    b.edit = true;
    b.remove = true;
    for (bool MainWindowButtons::*field : on) {
        b.*field = true;
    }
    return b;
}

// The only interface's row is selected when the window opens; the buttons follow its
// client at the next row activation.
TEST_P(MainWindowButtonTest, FollowTheSelectedClient) {
    const ButtonCase& c = GetParam();
    StoreInterface(4, "desk");
    Open();
    ASSERT_EQ(m_logic->SelectedInterface(), 4);
    FakeClient& fake = Fake(4);
    fake.state = c.state;
    fake.outputConfigured[0] = c.outputConfigured;
    fake.inputConfigured[0] = c.inputConfigured;
    fake.speaker = c.speaker;
    fake.automatic = c.automatic;
    // The single row is already selected after opening, so the first click clears the selection
    // and the second selects it again. That second click computes the buttons from the state set
    // above.
    Click(4);
    EXPECT_EQ(m_logic->SelectedItem(), -1);
    Click(4);
    EXPECT_EQ(m_logic->Buttons(), c.expected);
}

using B = MainWindowButtons;
// The cases tell apart what depends on state and what on equipment. An unconfigured client can
// still toggle a configured output but shows no automatic login, although its flag is set.
// Monitoring is on for a pending client with a speaker and for a connected one without. A
// configured input enables the simulate button in the connected case, but not in the ready, failed
// or unconfigured ones.
INSTANTIATE_TEST_SUITE_P(
    States, MainWindowButtonTest,
    ::testing::Values(
        ButtonCase{"unconfigured_with_output", CLIENT_STATE_UNCONFIGURED, true, true, false, true,
                   Enabled({&B::toggleGpo})},
        ButtonCase{
            "ready_automatic", CLIENT_STATE_READY_TO_CONNECT, false, true, false, true,
            Enabled({&B::loginLogout, &B::loginAutomatically, &B::loginAutomaticallyChecked})},
        ButtonCase{"pending_with_speaker", CLIENT_STATE_CONNECTION_PENDING, false, false, true,
                   false, Enabled({&B::loginLogout, &B::loginAutomatically, &B::monitor})},
        ButtonCase{"failed_with_input", CLIENT_STATE_FAILED, false, true, false, false,
                   Enabled({&B::loginLogout, &B::loginAutomatically})},
        ButtonCase{"connected_with_logic", CLIENT_STATE_CONNECTED, true, true, false, false,
                   Enabled({&B::loginLogout, &B::loginAutomatically, &B::statistics, &B::monitor,
                            &B::toggleGpo, &B::simulateGpi})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowLogicTest, ButtonsKeepTheirStateUntilTheNextUpdatePoint) {
    StoreInterface(0, "desk");
    Open();
    // Changing the fake directly goes unnoticed by the logic, and the automatic login tick does
    // not recompute the buttons, so statistics stays off.
    Fake(0).state = CLIENT_STATE_CONNECTED;
    m_logic->OnTimer(TIMER_AUTO_LOGIN);
    EXPECT_FALSE(m_logic->Buttons().statistics);
    // A login of the selected interface is one of them.
    Fake(0).state = CLIENT_STATE_READY_TO_CONNECT;
    // From the ready state this connects at once, and the buttons are then computed from the
    // connected client.
    m_logic->OnLoginLogout();
    EXPECT_TRUE(m_logic->Buttons().statistics);
}

struct ColourCase {
    int state;
    unsigned colour;
};

// The colour is read from the client at each call, so no timer tick is needed between the cases.
// The bare 6 gets the same colour as the pending and connecting states.
TEST_F(MainWindowLogicTest, RowColourFollowsTheClientsState) {
    const ColourCase cases[] = {
        {CLIENT_STATE_UNCONFIGURED, 0xC0C0C0},
        {CLIENT_STATE_READY_TO_CONNECT, 0x000000},
        {CLIENT_STATE_CONNECTION_PENDING, 0xFF0000},
        {CLIENT_STATE_CONNECTING, 0xFF0000},
        {CLIENT_STATE_CONNECTED, 0x006400},
        {CLIENT_STATE_FAILED, 0x0000F0},
        {6, 0xFF0000},
    };
    StoreInterface(0, "desk");
    Open();
    for (const ColourCase& c : cases) {
        Fake(0).state = c.state;
        EXPECT_EQ(m_logic->RowColour(0), c.colour) << "state " << c.state;
    }
    // Row 1 lies just past the only row. An index without a row gives the unconfigured colour
    // instead of reading beyond the list.
    EXPECT_EQ(m_logic->RowColour(1), 0xC0C0C0u) << "no row";
}

TEST_F(MainWindowLogicTest, AutomaticLoginEveryTickMakesReadyAndFailedInterfacesPending) {
    for (int index = 0; index < 4; ++index) {
        StoreInterface(index, "if" + std::to_string(index));
    }
    Open();
    // The four clients cover ready, failed and connected with the flag set, and ready without it.
    // The first two must change; the connected one must not be torn down, and the last must wait
    // for the user.
    Fake(0).automatic = true;
    Fake(1).automatic = true;
    Fake(1).state = CLIENT_STATE_FAILED;
    Fake(2).automatic = true;
    Fake(2).state = CLIENT_STATE_CONNECTED;
    Fake(3).automatic = false;
    m_logic->OnTimer(TIMER_AUTO_LOGIN);
    EXPECT_EQ(Fake(0).state, CLIENT_STATE_CONNECTION_PENDING);
    EXPECT_EQ(Status(0), kStatusPending);
    EXPECT_EQ(Fake(1).state, CLIENT_STATE_CONNECTION_PENDING);
    EXPECT_EQ(Fake(2).state, CLIENT_STATE_CONNECTED);
    EXPECT_EQ(Fake(3).state, CLIENT_STATE_READY_TO_CONNECT);
    EXPECT_EQ(Status(3), kStatusReady);
}

TEST_F(MainWindowLogicTest, PollConnectsOnePendingInterfacePerTickInIndexOrder) {
    for (int index : {9, 2, 5}) {
        StoreInterface(index, "if" + std::to_string(index));
    }
    Open();
    // No client is connected, so this makes all three pending. The fakes' retry timers count as
    // expired, which leaves the one-per-tick rule as the sole thing holding a client back.
    m_logic->OnLoginLogoutAll();
    Fake(5).connectSucceeds = false;
    Fake(9).listen = "";
    // The ticks run through the slots as 2, then 5, then 9, although they were stored as 9, 2, 5.
    // A login can take time, so one tick starts no more than one.
    m_logic->OnTimer(TIMER_POLL);
    EXPECT_EQ(Fake(2).connects, 1);
    EXPECT_EQ(Fake(2).connectStatusSeen, kStatusAttempting);
    EXPECT_EQ(Fake(5).connects + Fake(9).connects, 0);
    EXPECT_EQ(Status(2), "Connected");
    EXPECT_EQ(RowOf(2).text[kColumnTalkListenName], "Talk / Listen");

    // The capture starts after the first tick, so the message found in it comes from the failed
    // login of interface 5.
    nubrix::test::DebugOutputCapture trace;
    m_logic->OnTimer(TIMER_POLL);
    EXPECT_EQ(Fake(5).connects, 1);
    EXPECT_EQ(Status(5), "Unable to connect to Quorvane!");
    EXPECT_EQ(RowOf(5).text[kColumnTalkListenName], "");
    EXPECT_TRUE(trace.Contains("Unable to connect to Quorvane!"));

    // Nothing starts while another login is under way.
    Fake(5).state = CLIENT_STATE_CONNECTING;
    // Interface 9 is pending and ready, yet it has to wait because 5 is in the connecting state.
    // Once 5 has failed, the next tick takes 9.
    m_logic->OnTimer(TIMER_POLL);
    EXPECT_EQ(Fake(9).connects, 0);
    Fake(5).state = CLIENT_STATE_FAILED;
    m_logic->OnTimer(TIMER_POLL);
    EXPECT_EQ(Fake(9).connects, 1);
    // With an empty listen name the column shows the talk name alone, without the separator. After
    // the failed login of 5 the column was empty.
    EXPECT_EQ(RowOf(9).text[kColumnTalkListenName], "Talk");
}

TEST_F(MainWindowLogicTest, PollShowsALostConnectionAndPollsOnlyConnectedClients) {
    StoreInterface(0, "lost");
    StoreInterface(1, "alive");
    StoreInterface(2, "idle");
    Open();
    Fake(0).state = CLIENT_STATE_CONNECTED;
    Fake(0).connectionAlive = false;
    // Holds back the reconnect. The poll that finds the loss makes the client pending, and with an
    // expired timer the same tick could connect it again and hide the disconnected status.
    Fake(0).retryTimerExpired = false;
    Fake(1).state = CLIENT_STATE_CONNECTED;
    for (int index = 0; index < 3; ++index) {
        // Clearing the flags shows which rows the tick marks: the lost one is flagged again, and
        // the healthy one stays at 0.
        Fake(index).refresh = 0;
    }
    m_logic->OnTimer(TIMER_POLL);
    EXPECT_EQ(Status(0), kStatusDisconnected);
    EXPECT_EQ(Fake(0).refresh, 1);
    EXPECT_EQ(Fake(1).refresh, 0);
    EXPECT_EQ(Fake(2).connectionPolls, 0);
    EXPECT_EQ(Fake(0).state, CLIENT_STATE_CONNECTION_PENDING);
    EXPECT_EQ(Fake(0).connects, 0);
    // The loss is noticed before voice activity is polled, so the lost client is already left out
    // in this tick. Logic inputs are sent for all three, connected or not.
    EXPECT_EQ(Fake(0).voicePolls, 0);
    EXPECT_EQ(Fake(1).voicePolls, 1);
    EXPECT_EQ(Fake(2).voicePolls, 0);
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(Fake(index).logicPolls, 1) << index;
    }
    // Pending again, it reconnects by itself once it may.
    Fake(0).retryTimerExpired = true;
    Fake(0).connectionAlive = true;
    m_logic->OnTimer(TIMER_POLL);
    EXPECT_EQ(Fake(0).connects, 1);
    EXPECT_EQ(Status(0), "Connected");
}

TEST_F(MainWindowLogicTest, RefreshRewritesFlaggedRowsWithTheirConfiguredLogic) {
    StoreInterface(0, "desk");
    StoreInterface(1, "other");
    Open();
    FakeClient& fake = Fake(0);
    fake.outputConfigured = {true, false};
    // The second output is active but not configured, and the first input likewise. Their cells
    // must stay empty, so being configured decides whether there is a text and being active
    // decides between On and Off.
    fake.outputActive = {true, true};
    fake.inputConfigured = {false, true};
    fake.inputActive = {true, false};
    // With its flag at 0 the second row is left as it is, which is why its newly configured
    // outputs do not appear.
    Fake(1).refresh = 0;
    Fake(1).outputConfigured = {true, true};
    // The name is changed in the registry alone. The row shows it after the tick, so a refresh
    // reads the name from there. As "renamed" sorts after "other", sorting again would have given
    // 1, 0.
    CDeviceRegistry(0).SetUserNameAndPassword("renamed", "pw");
    m_logic->OnTimer(TIMER_REFRESH);
    const ListRow& row = RowOf(0);
    EXPECT_EQ(row.text[kColumnLoginName], "renamed");
    EXPECT_EQ(row.text[kColumnGpo1], "On");
    EXPECT_EQ(row.text[kColumnGpo2], "");
    EXPECT_EQ(row.text[kColumnGpi1], "");
    EXPECT_EQ(row.text[kColumnGpi2], "Off");
    EXPECT_EQ(fake.refresh, 0);
    EXPECT_EQ(RowOf(1).text[kColumnGpo1], "");
    // No re-sort when a name changes.
    EXPECT_EQ(RowOrder(), (std::vector<int>{0, 1}));
}

TEST_F(MainWindowLogicTest, AClosedConfigurationWindowRecomputesOnlyAnInterfaceNotConnected) {
    StoreInterface(0, "connected");
    StoreInterface(1, "failed");
    Open();
    Fake(0).state = CLIENT_STATE_CONNECTED;
    Fake(1).state = CLIENT_STATE_FAILED;
    // A hidden dialog is one the user has closed; the refresh tick finishes the job. The connected
    // client must keep its session, while the failed one has its state worked out again and
    // becomes ready.
    Fake(0).configurationHidden = true;
    Fake(1).configurationHidden = true;
    m_logic->OnTimer(TIMER_REFRESH);
    EXPECT_EQ(Fake(0).configurationCloses, 1);
    EXPECT_EQ(Fake(0).state, CLIENT_STATE_CONNECTED);
    EXPECT_EQ(Fake(1).configurationCloses, 1);
    EXPECT_EQ(Fake(1).state, CLIENT_STATE_READY_TO_CONNECT);
    EXPECT_EQ(Status(1), kStatusReady);
    // The first close cleared the hidden flag, so a second tick must not close the window again or
    // touch the state.
    m_logic->OnTimer(TIMER_REFRESH);
    EXPECT_EQ(Fake(1).configurationCloses, 1);
}

TEST_F(MainWindowLogicTest, StatisticsTickFeedsEveryWindowAndTheAudioDriverHost) {
    StoreInterface(0, "a");
    StoreInterface(1, "b");
    Open();
    m_logic->OnTimer(TIMER_STATISTICS);
    EXPECT_EQ(Fake(0).statisticsUpdates, 1);
    EXPECT_EQ(Fake(1).statisticsUpdates, 1);
    // The driver is checked once per tick, not once per client: two clients still give a count of
    // 1.
    EXPECT_EQ(m_host.driverResetChecks, 1);
}

TEST_F(MainWindowLogicTest, ClickingTheSelectedRowClearsTheSelection) {
    StoreInterface(0, "a");
    StoreInterface(1, "b");
    Open();
    // With two rows nothing is selected at the start, so the first click selects. A click on
    // another row moves the selection, and a click on the same row clears it.
    Click(1);
    EXPECT_EQ(m_logic->SelectedInterface(), 1);
    EXPECT_FALSE(m_logic->Buttons().loginLogoutAll);
    Click(0);
    EXPECT_EQ(m_logic->SelectedItem(), 0);
    EXPECT_EQ(m_logic->SelectedInterface(), 0);
    Click(0);
    EXPECT_EQ(m_logic->SelectedItem(), -1);
    EXPECT_EQ(m_logic->SelectedInterface(), -1);
    EXPECT_TRUE(m_logic->Buttons().loginLogoutAll);
    EXPECT_FALSE(m_logic->Buttons().edit);
    EXPECT_FALSE(m_logic->Buttons().remove);
}

TEST_F(MainWindowLogicTest, DeleteAsksAndSelectsTheRowThatMovesUp) {
    StoreInterface(0, "a");
    StoreInterface(1, "b");
    StoreInterface(2, "c");
    Open();
    Click(1);
    Fake(1).state = CLIENT_STATE_CONNECTED;
    // One refusal is queued, so the first delete leaves the connected client alone. The queue is
    // then empty and the later questions are answered with yes.
    m_host.answers = {false};
    m_logic->OnDelete();
    EXPECT_EQ(m_host.questions,
              (std::vector<std::string>{"TESSALY Nubrix: WARNING: Are you sure you wish to "
                                        "delete this interface?"}));
    ASSERT_NE(m_fakes[1], nullptr);

    m_logic->OnDelete();
    EXPECT_EQ(m_fakes[1], nullptr);
    EXPECT_EQ(m_logic->ClientCount(), 2);
    // The stored settings go with the client; otherwise the interface would return at the next
    // start.
    EXPECT_FALSE(CDeviceRegistry(1).Open());
    EXPECT_EQ(RowOrder(), (std::vector<int>{0, 2}));
    // The selection keeps its position, not its interface. Deleting row 1 of 0, 1, 2 moves
    // interface 2 up into row 1, and the buttons now belong to that one.
    EXPECT_EQ(m_logic->SelectedItem(), 1);
    EXPECT_EQ(m_logic->SelectedInterface(), 2);
    EXPECT_TRUE(m_logic->Buttons().remove);

    // The last row: nothing is selected afterwards.
    m_logic->OnDelete();
    EXPECT_EQ(RowOrder(), (std::vector<int>{0}));
    EXPECT_EQ(m_logic->SelectedItem(), -1);
    EXPECT_EQ(m_logic->SelectedInterface(), -1);
    EXPECT_FALSE(m_logic->Buttons().remove);
    EXPECT_TRUE(m_logic->Buttons().loginLogoutAll);
}

TEST_F(MainWindowLogicTest, DeletingAConnectedInterfaceLogsItOutBeforeItGoes) {
    StoreInterface(0, "a");
    Open();
    Fake(0).state = CLIENT_STATE_CONNECTED;
    // The single row was selected by opening, and the host agrees because no answer is queued. The
    // log shows the order: the configuration window closes, the client disconnects, and then it is
    // destroyed.
    m_logic->OnDelete();
    EXPECT_EQ(m_log,
              (std::vector<std::string>{"close configuration 0", "disconnect 0", "deleted 0"}));
    EXPECT_EQ(m_logic->ClientCount(), 0);
    EXPECT_TRUE(m_logic->Rows().empty());
}

TEST_F(MainWindowLogicTest, CloseLogsOutTheConnectedInterfacesAndDeletesEveryClient) {
    StoreInterface(0, "a");
    StoreInterface(1, "b");
    Open();
    Fake(1).state = CLIENT_STATE_CONNECTED;
    m_logic->Close();
    // Each client is finished completely before the next one is touched. Client 0 has no
    // disconnect entry because it was not connected.
    EXPECT_EQ(m_log,
              (std::vector<std::string>{"close configuration 0", "deleted 0",
                                        "close configuration 1", "disconnect 1", "deleted 1"}));
    EXPECT_EQ(m_logic->ClientCount(), 0);
}

TEST_F(MainWindowLogicTest, RowsAreSortedOrdinallyByLoginName) {
    StoreInterface(0, "delta");
    StoreInterface(1, "bravo");
    StoreInterface(2, "Zulu");
    StoreInterface(3, "Alpha");
    Open();
    // Ordinal order compares character codes, so capitals come before small letters: Alpha, Zulu,
    // bravo, delta. Ignoring case would have given 3, 1, 0, 2.
    EXPECT_EQ(RowOrder(), (std::vector<int>{3, 2, 1, 0}));
    // A new interface has no name yet and sorts first; the selection goes with it.
    Click(1);
    m_logic->OnAdd();
    // Slots 0 to 3 are taken, so the new client gets 4, and its empty name places it before the
    // others. Row and interface numbers run in opposite directions here, which would expose any
    // mix-up between them.
    EXPECT_EQ(RowOrder(), (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_EQ(m_logic->SelectedInterface(), 4);
    EXPECT_EQ(m_logic->SelectedItem(), 0);
    EXPECT_EQ(Fake(4).state, CLIENT_STATE_UNCONFIGURED);
    EXPECT_EQ(Fake(4).configurationShows, 1);
    EXPECT_EQ(m_logic->RowColour(0), kColourUnconfigured);
    EXPECT_TRUE(m_logic->Buttons().edit);
    EXPECT_TRUE(m_logic->Buttons().remove);
    EXPECT_FALSE(m_logic->Buttons().loginLogout);
}

TEST_F(MainWindowLogicTest, AddTakesTheLowestFreeSlotAndNothingWhenAllTwoHundredAreFull) {
    StoreInterface(1, "b");
    Open();
    // Slot 1 is taken, so the new client fills the gap at 0 instead of following the highest
    // index.
    m_logic->OnAdd();
    EXPECT_NE(m_fakes[0], nullptr);
    // Two clients exist already, so counting from 2 brings the total to exactly kMaxInterfaces.
    for (int n = 2; n < kMaxInterfaces; ++n) {
        m_logic->OnAdd();
    }
    ASSERT_EQ(m_logic->ClientCount(), kMaxInterfaces);
    const int made = m_clientsMade;
    const int selected = m_logic->SelectedInterface();
    m_logic->OnAdd();
    // With no free slot the factory is not even called, and the list and the selection stay as
    // they were.
    EXPECT_EQ(m_clientsMade, made);
    EXPECT_EQ(m_logic->ClientCount(), kMaxInterfaces);
    EXPECT_EQ(m_logic->Rows().size(), static_cast<std::size_t>(kMaxInterfaces));
    EXPECT_EQ(m_logic->SelectedInterface(), selected);
}

TEST_F(MainWindowLogicTest, LoginLogoutActsOnTheSelectedInterfaceByItsState) {
    StoreInterface(0, "a");
    Open();
    FakeClient& fake = Fake(0);
    // A login by button connects within the call, without going through pending and a poll tick. A
    // second press on the connected client logs it out again.
    m_logic->OnLoginLogout();
    EXPECT_EQ(fake.connects, 1);
    EXPECT_EQ(fake.state, CLIENT_STATE_CONNECTED);
    fake.refresh = 0;
    m_logic->OnLoginLogout();
    EXPECT_EQ(fake.disconnects, 1);
    EXPECT_EQ(Status(0), kStatusReady);
    EXPECT_EQ(fake.refresh, 1);
    EXPECT_FALSE(m_logic->Buttons().statistics);
    // Pending and connecting are left alone, so a repeated press neither starts a second attempt
    // nor breaks off the one under way.
    for (int state : {CLIENT_STATE_CONNECTION_PENDING, CLIENT_STATE_CONNECTING}) {
        fake.state = state;
        m_logic->OnLoginLogout();
    }
    EXPECT_EQ(fake.connects, 1);
    EXPECT_EQ(fake.disconnects, 1);
}

TEST_F(MainWindowLogicTest, LowerLoginLogsOutOnlyConnectedOnesElsePendsTheReadyOnes) {
    for (int index = 0; index < 3; ++index) {
        StoreInterface(index, "if" + std::to_string(index));
    }
    Open();
    Fake(0).state = CLIENT_STATE_CONNECTED;
    Fake(2).state = CLIENT_STATE_FAILED;
    // One connected client is enough to make this press a logout, and interface 1 stays ready
    // instead of being logged in. With none connected, the second press makes both ready ones
    // pending. The failed one is passed over here, unlike in the automatic login tick.
    m_logic->OnLoginLogoutAll();
    EXPECT_EQ(Fake(0).disconnects, 1);
    EXPECT_EQ(Fake(1).state, CLIENT_STATE_READY_TO_CONNECT);
    m_logic->OnLoginLogoutAll();
    EXPECT_EQ(Fake(0).state, CLIENT_STATE_CONNECTION_PENDING);
    EXPECT_EQ(Fake(1).state, CLIENT_STATE_CONNECTION_PENDING);
    EXPECT_EQ(Status(1), kStatusPending);
    EXPECT_EQ(Fake(2).state, CLIENT_STATE_FAILED);
}

TEST_F(MainWindowLogicTest, WithoutAServerTheLoginButtonsAskForOneOnce) {
    StoreInterface(0, "a");
    g_appProfile.SetServerIPAddress("");
    Open();
    EXPECT_EQ(m_host.systemConfigurationRuns, 1);
    m_logic->OnLoginLogout();
    m_logic->OnLoginLogoutAll();
    // Opening asks once, and each of the two buttons asks once more. As the dialog leaves the
    // address empty, both presses end there without changing the client.
    EXPECT_EQ(m_host.systemConfigurationRuns, 3);
    EXPECT_EQ(Fake(0).connects, 0);
    EXPECT_EQ(Fake(0).state, CLIENT_STATE_READY_TO_CONNECT);
    m_host.serverEnteredInDialog = "127.0.0.1";
    // The dialog now supplies an address, and the same press goes on to connect, so the user does
    // not have to press again.
    m_logic->OnLoginLogout();
    EXPECT_EQ(Fake(0).connects, 1);
}

TEST_F(MainWindowLogicTest, LoginAutomaticallyIsStoredAndFollowedByTheTimer) {
    StoreInterface(0, "a");
    Open();
    m_logic->OnLoginAutomatically(true);
    // Starts as false so that true must come from the registry. At the second read it still holds
    // true, so false must come from there as well.
    bool stored = false;
    CDeviceRegistry(0).GetAutomaticLogin(&stored);
    EXPECT_TRUE(stored);
    m_logic->OnTimer(TIMER_AUTO_LOGIN);
    EXPECT_EQ(Fake(0).state, CLIENT_STATE_CONNECTION_PENDING);
    m_logic->OnLoginAutomatically(false);
    CDeviceRegistry(0).GetAutomaticLogin(&stored);
    EXPECT_FALSE(stored);
}

TEST_F(MainWindowLogicTest, LogicButtonsActOnlyOnAConfiguredSelection) {
    StoreInterface(0, "a");
    Open();
    FakeClient& fake = Fake(0);
    fake.refresh = 0;
    // The fake has no inputs or outputs configured, yet both calls get through. The handlers go by
    // the client's state, not by its logic flags or by whether a button is enabled.
    m_logic->OnToggleGpo();
    m_logic->OnSimulateGpi();
    EXPECT_EQ(fake.outputToggles, 1);
    EXPECT_EQ(fake.simulateToggles, 1);
    // Both actions mark the row for the next refresh tick, which then shows the changed logic
    // states.
    EXPECT_EQ(fake.refresh, 1);
    fake.state = CLIENT_STATE_UNCONFIGURED;
    m_logic->OnToggleGpo();
    m_logic->OnSimulateGpi();
    EXPECT_EQ(fake.outputToggles, 1);
    EXPECT_EQ(fake.simulateToggles, 1);
}

TEST_F(MainWindowLogicTest, RestartAudioCommandReachesOnlyAFilledSlot) {
    StoreInterface(3, "a");
    Open();
    EXPECT_TRUE(m_logic->OnCommand(ID_RESTART_AUDIO, 3));
    EXPECT_EQ(Fake(3).audioRestarts, 1);
    // The result says whether the command is known, not whether a client was reached. The empty
    // slot 4 and the indexes -1 and kMaxInterfaces, both outside the table, are still handled, so
    // the index must be checked before it is used.
    EXPECT_TRUE(m_logic->OnCommand(ID_RESTART_AUDIO, 4));
    EXPECT_TRUE(m_logic->OnCommand(ID_RESTART_AUDIO, -1));
    EXPECT_TRUE(m_logic->OnCommand(ID_RESTART_AUDIO, kMaxInterfaces));
    EXPECT_FALSE(m_logic->OnCommand(IDM_ABOUTBOX, 3));
    EXPECT_EQ(Fake(3).audioRestarts, 1);
}

TEST_F(MainWindowLogicTest, ClosingAsksOnlyWhileAnInterfaceIsConnected) {
    StoreInterface(0, "a");
    Open();
    EXPECT_TRUE(m_logic->QueryClose());
    EXPECT_TRUE(m_host.questions.empty());
    Fake(0).state = CLIENT_STATE_CONNECTED;
    // Queued after the first query because that one must not ask at all. The two answers then show
    // that a refusal keeps the window open and agreement lets it close.
    m_host.answers = {false, true};
    EXPECT_FALSE(m_logic->QueryClose());
    EXPECT_TRUE(m_logic->QueryClose());
    EXPECT_EQ(m_host.questions.front(),
              "TESSALY Nubrix: One or more devices are still connected.  As you sure you want "
              "to quit?");
    // Asking does not log anyone out, even after a yes. That is left to Close, so a close given up
    // later costs no connection.
    EXPECT_EQ(Fake(0).state, CLIENT_STATE_CONNECTED);
}

}  // namespace
