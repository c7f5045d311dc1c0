// The interface's own windows through the window factory the main window gives it: the
// statistics window and the configuration dialog as toggles, the statistics fed while
// audio runs, windows the operator closed, and the update dialog on an offer.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_graph.h"
#include "tests/client/client_fixture.h"
#include "tests/server/wire.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test {
namespace {

// Replaces the client's real windows with fakes that write what happens to them into shared
// records. The client asks the factory for a window, the factory stores a new record and hands out
// a fake bound to it, and the test reads the record. Because factory and window share ownership, a
// record can still be read after the client has destroyed its window. The tests toggle windows,
// cut the connection or offer an update, then compare the records with the client's state.
struct StatisticsRecord {
    bool visible = false;
    bool ended = false;
    bool destroyed = false;
    std::string deviceName;
    int receiveRates = 0;
    int sendRates = 0;
    int receiveLoss = 0;
    std::vector<std::pair<DWORD, DWORD>> sendLoss;
};

class FakeStatisticsWindow : public IClientStatisticsWindow {
public:
    explicit FakeStatisticsWindow(std::shared_ptr<StatisticsRecord> record)
        : m_record(std::move(record)) {}
    // Lets a test tell a window that was really released from one that was merely ended or hidden.
    ~FakeStatisticsWindow() override { m_record->destroyed = true; }
    void SetDeviceName(const char* name) override { m_record->deviceName = name; }
    void Show() override { m_record->visible = true; }
    bool IsVisible() const override { return m_record->visible; }
    // Rates depend on timing, so just the number of calls is kept, not the values.
    void UpdateReceiveRates(DWORD, DWORD, DWORD) override { ++m_record->receiveRates; }
    void UpdateSendRates(DWORD, DWORD, DWORD) override { ++m_record->sendRates; }
    void UpdateReceiveLoss(DWORD, DWORD) override { ++m_record->receiveLoss; }
    // The values are kept here, because the test knows the exact pair the server sent.
    void UpdateSendLoss(DWORD received, DWORD lost) override {
        m_record->sendLoss.emplace_back(received, lost);
    }
    void End() override { m_record->ended = true; }

private:
    std::shared_ptr<StatisticsRecord> m_record;
};

// Starts with index -1, which is no interface, so a 0 read later was really passed in by the
// client.
struct ConfigurationRecord {
    bool visible = false;
    bool destroyed = false;
    int interfaceIndex = -1;
};

class FakeConfigurationWindow : public IClientConfigurationWindow {
public:
    explicit FakeConfigurationWindow(std::shared_ptr<ConfigurationRecord> record)
        : m_record(std::move(record)) {}
    ~FakeConfigurationWindow() override { m_record->destroyed = true; }
    void Show() override { m_record->visible = true; }
    bool IsVisible() const override { return m_record->visible; }

private:
    std::shared_ptr<ConfigurationRecord> m_record;
};

// Keeps one record per window created, in order of creation, so the size of a list tells how often
// the client opened that kind of window. The update dialog opens nothing: it answers at once with
// the preset choice.
class FakeWindows : public IClientWindowFactory {
public:
    std::unique_ptr<IClientStatisticsWindow> CreateStatisticsWindow() override {
        statistics.push_back(std::make_shared<StatisticsRecord>());
        return std::make_unique<FakeStatisticsWindow>(statistics.back());
    }
    std::unique_ptr<IClientConfigurationWindow> CreateConfigurationWindow(
        int interfaceIndex) override {
        configurations.push_back(std::make_shared<ConfigurationRecord>());
        configurations.back()->interfaceIndex = interfaceIndex;
        return std::make_unique<FakeConfigurationWindow>(configurations.back());
    }
    // Declining is reported twice: to the connection as its download decision and to the caller as
    // false. When installing, no decision is set and the result is true.
    bool RunUpdateDialog(CServerConnectionHandler& connection) override {
        ++updateDialogs;
        if (!installs) {
            connection.SetDownloadDecision(false);
        }
        return installs;
    }
    void PostQuit(int exitCode) override { quits.push_back(exitCode); }

    std::vector<std::shared_ptr<StatisticsRecord>> statistics;
    std::vector<std::shared_ptr<ConfigurationRecord>> configurations;
    bool installs = false;
    int updateDialogs = 0;
    std::vector<int> quits;
};

class WindowsTest : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        // The base set-up has to run first, since it provides the client that receives the
        // factory.
        m_client->SetWindowFactory(&m_windows);
    }
    FakeWindows m_windows;
};

TEST_F(WindowsTest, StatisticsWindowTogglesIsFedAndGoesWhenClosed) {
    ASSERT_TRUE(ConnectServed()) << m_client->GetStatus();
    m_server.Send(1005, PayloadBuilder().U32(1234).U32(56).Get());
    // The frame arrives asynchronously; without this wait the window could be fed before the
    // counts 1234 and 56 are in.
    ASSERT_TRUE(WaitUntil([&] { return m_client->GetSendPacketsReceived() == 1234; },
                          std::chrono::seconds(10)));
    m_client->ShowStatisticsWindow();
    ASSERT_EQ(m_windows.statistics.size(), 1u);
    // A copy of the shared pointer, so the record stays at hand after the window is gone and the
    // list has grown.
    const auto first = m_windows.statistics[0];
    EXPECT_TRUE(first->visible);
    EXPECT_EQ(first->deviceName, "Desk Talk");
    EXPECT_TRUE(m_client->UpdateStatisticsWindow());
    EXPECT_EQ(first->receiveRates, 1);
    EXPECT_EQ(first->sendRates, 1);
    EXPECT_EQ(first->receiveLoss, 1);
    EXPECT_EQ(first->sendLoss, (std::vector<std::pair<DWORD, DWORD>>{{1234, 56}}));

    m_client->ShowStatisticsWindow();  // the toggle closes it
    EXPECT_TRUE(first->ended);
    EXPECT_TRUE(first->destroyed);
    EXPECT_FALSE(m_client->UpdateStatisticsWindow());

    m_client->ShowStatisticsWindow();
    // Reopening builds a new window instead of reviving the first, hence a second record.
    ASSERT_EQ(m_windows.statistics.size(), 2u);
    // Just the visibility changes, with no call to the client, which finds out at its next update
    // and then drops the window.
    m_windows.statistics[1]->visible = false;  // the operator closed it
    EXPECT_FALSE(m_client->UpdateStatisticsWindow());
    EXPECT_TRUE(m_windows.statistics[1]->destroyed);
    EXPECT_FALSE(m_client->IsStatisticsWindowOpen());
}

TEST_F(WindowsTest, LostConnectionClosesTheStatisticsWindow) {
    ASSERT_TRUE(ConnectServed()) << m_client->GetStatus();
    m_client->ShowStatisticsWindow();
    ASSERT_EQ(m_windows.statistics.size(), 1u);
    m_server.Reset();
    // The client notices the reset with a delay, and the poll below reports the loss only once the
    // connection is down.
    ASSERT_TRUE(WaitUntil([&] { return !m_client->GetServerConnection().IsConnected(); },
                          std::chrono::seconds(10)));
    EXPECT_FALSE(m_client->PollConnection());
    EXPECT_TRUE(m_windows.statistics[0]->ended);
    EXPECT_TRUE(m_windows.statistics[0]->destroyed);
    EXPECT_EQ(m_client->GetState(), CLIENT_STATE_CONNECTION_PENDING);
    // A lost connection leaves the client pending with its retries set, not failed, so it can
    // connect again.
    EXPECT_EQ(m_client->GetRetries(), CClient::kLostConnectionRetries);
}

TEST_F(WindowsTest, ClosingTheConfigurationDialogRestartsTheAudio) {
    ASSERT_TRUE(ConnectServed()) << m_client->GetStatus();
    // Capture must be running first, so that the restart has a stream to end and the audio stop
    // checked below can appear.
    ASSERT_TRUE(WaitUntilCapturing());
    m_client->ShowConfigurationDialog();
    ASSERT_EQ(m_windows.configurations.size(), 1u);
    EXPECT_TRUE(m_windows.configurations[0]->visible);
    EXPECT_EQ(m_windows.configurations[0]->interfaceIndex, 0);
    // Cleared after opening, so the 1 checked below can come from the closing alone.
    m_client->SetRefresh(0);
    m_client->ShowConfigurationDialog();  // the toggle closes it
    EXPECT_TRUE(m_windows.configurations[0]->destroyed);
    EXPECT_EQ(m_client->GetRefresh(), 1);
    std::int16_t stopId = 0;
    EXPECT_TRUE(ExpectAudioStop(&stopId)) << "the audio was restarted";
    // The stop alone would also fit a plain shutdown; audio that is started again shows the
    // restart.
    EXPECT_TRUE(m_client->IsAudioStarted());
    EXPECT_NE(m_client->GetAudioGraph(), nullptr);
}

TEST_F(WindowsTest, DeclinedUpdateGoesOnToTheLogin) {
    LoginScript script;
    script.offerUpdate = true;
    // The fake declines by default, so the same connection attempt carries on to a completed
    // login.
    ASSERT_TRUE(ConnectServed(script)) << m_client->GetStatus();
    EXPECT_EQ(m_windows.updateDialogs, 1);
    EXPECT_TRUE(m_windows.quits.empty());
}

TEST_F(WindowsTest, InstalledUpdateEndsTheProgram) {
    LoginScript script;
    script.offerUpdate = true;
    // The client quits instead of logging in, so the server's script must not expect a login after
    // the offer.
    script.loginAfterOffer = false;
    m_windows.installs = true;
    EXPECT_FALSE(ConnectServed(script));
    EXPECT_EQ(m_windows.updateDialogs, 1);
    // Exactly one quit request, with exit code 0.
    EXPECT_EQ(m_windows.quits, std::vector<int>{0});
    EXPECT_FALSE(m_client->IsAudioStarted());
    m_client->GetServerConnection().CloseAndWait();
}

}  // namespace
}  // namespace nubrix::test
