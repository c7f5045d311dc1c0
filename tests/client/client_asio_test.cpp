// An interface whose input is an ASIO driver (the fake driver library): the start loads
// and starts the driver at its rate and binds both rings, a restart onto an endpoint
// stops and unloads it, and a driver that cannot be set up fails the start unloaded.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audio/audio_graph.h"
#include "audio/device/asio_host.h"
#include "config/device_registry.h"
#include "platform/registry/reg_key.h"
#include "tests/audio/asio_fixture.h"
#include "tests/client/client_fixture.h"

namespace nubrix::test {
namespace {

class AsioInputTest : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NE(m_library.State(), nullptr);
        Fake().inputs = {{"In 1"}, {"In 2"}};
        Fake().outputs = {{"Out 1"}};
        Fake().sampleRate = 16000;
        CRegKey key;
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\Fake"), ERROR_SUCCESS);
        ASSERT_EQ(key.SetStringValue("Path", NUBRIX_FAKE_ASIO_LIBRARY), ERROR_SUCCESS);
        m_host = std::make_unique<CAsioHost>();
        ASSERT_TRUE(m_host->CreateDriverList());
        CDeviceRegistry subkey(0);
        subkey.SetAudioInputDevice(1, "Fake (ASIO)");
        subkey.SetAudioInputConnector(1, "In 2");
        subkey.SetAudioOutputConnector(1, "Out 1");
        m_client.reset();
        CClientDevices devices = Devices();
        devices.asio = m_host.get();
        m_client = std::make_unique<CClient>(devices);
        m_client->Initialize(0);
        m_driver = std::make_unique<MainWindowDriver>(*m_client);
        m_client->SetParentWindow(m_driver.get());
    }

    void TearDown() override {
        m_server.JoinScript();
        if (m_client) {
            m_client->Disconnect();
        }
        m_client.reset();
        m_host.reset();
        ClientFixture::TearDown();
    }

    FakeAsioState& Fake() { return *m_library.State(); }

    CFakeAsioLibrary m_library;
    std::unique_ptr<CAsioHost> m_host;
};

TEST_F(AsioInputTest, DriverRunsAtItsRateUntilARestartOntoAnEndpoint) {
    ASSERT_TRUE(ConnectServed()) << m_client->GetStatus();
    EXPECT_TRUE(m_client->IsAsioInput());
    EXPECT_TRUE(Fake().running);
    EXPECT_EQ(m_client->GetAudioGraph()->GetSampleRate(), 16000);
    EXPECT_TRUE(
        m_trace.Contains("{desk}: Loaded ASIO driver Fake (ASIO) ... sample frequency: 16000 KHz"));
    EXPECT_TRUE(m_trace.Contains("Calling Asio.SetPlaybackRingBuffer(); connector: 'Out 1'"));

    CDeviceRegistry(0).SetAudioInputDevice(1, kMicrophone);
    m_client->RestartAudioCaptureAndPlayback();
    EXPECT_FALSE(Fake().running);
    EXPECT_EQ(Fake().exitCalls, Fake().initCalls) << "the driver was unloaded";
    EXPECT_FALSE(m_client->IsAsioInput());
    ASSERT_TRUE(m_client->IsAudioStarted());
    EXPECT_EQ(m_client->GetAudioGraph()->GetSampleRate(), 8000);
    EXPECT_TRUE(WaitUntilCapturing()) << "the endpoint's capture runs";
}

// Without a rate the host sets up no buffers, so the connector check fails first.
TEST_F(AsioInputTest, DriverWithoutARateFailsTheStartUnloaded) {
    Fake().getSampleRateError = ASE_NotPresent;
    m_client->SetClientId(kClientId);
    EXPECT_EQ(m_client->StartAudioCaptureAndPlayback(), E_FAIL);
    EXPECT_TRUE(m_trace.Contains("{}: ERROR: ASIO Input Connector 'In 2' invalid"));
    EXPECT_GT(Fake().initCalls, 0);
    EXPECT_EQ(Fake().exitCalls, Fake().initCalls);
    EXPECT_FALSE(m_client->IsAsioInput());
    EXPECT_EQ(m_client->GetAudioGraph(), nullptr);
}

}  // namespace
}  // namespace nubrix::test
