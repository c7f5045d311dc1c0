/*
 * Drives the ASIO host through a JACK-backed driver and checks the result from outside, through a
 * second JACK client, the captured trace and the ring buffers. The fixture registers the driver
 * under a per-process client name; tests then load and start it, and teardown stops and unloads it
 * in reverse order. The tests compare the reported format and ports with the settings, pass
 * samples from ring to ring over a JACK connection, and kill the server under a running driver to
 * follow the reset.
 */
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "tests/audio/asio_fixture.h"
#include "tests/support/jack_server.h"

namespace nubrix::test {
namespace {

struct JackClientCloser {
    void operator()(jack_client_t* client) const { jack_client_close(client); }
};
using JackClient = std::unique_ptr<jack_client_t, JackClientCloser>;

// The host over the JACK driver, on a private server at 48 kHz with 256-frame periods.
class JackAsioDriverTest : public AsioRegistryTest {
protected:
    // A fatal failure here skips the test body but still runs TearDown, so TearDown relies on the
    // two flags rather than on a loaded driver.
    void SetUp() override {
        AsioRegistryTest::SetUp();
        ASSERT_TRUE(m_server.IsRunning()) << m_server.Log();
        ASSERT_TRUE(m_host.CreateDriverList());
    }
    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "JACK server log:\n" << m_server.Log();
        }
        if (m_started) {
            m_host.StopDriver();
        }
        // Unloading comes after stopping and before the base class takes the registry down. A test
        // that loads and unloads by itself leaves both flags false.
        if (m_loaded) {
            m_host.UnloadDriver();
        }
        AsioRegistryTest::TearDown();
    }

    // The driver as the registry lists it, its JACK client named for this process: JACK
    // keeps client sockets in one folder for every server, named by client name.
    void RegisterJack(const std::vector<std::pair<const char*, DWORD>>& settings = {}) {
        RegisterDriver("JACK", NUBRIX_JACK_ASIO_LIBRARY, settings, {{"ClientName", m_clientName}});
        // The list built in SetUp predates this registration, so it is dropped and built again.
        // The same holds when a test registers the driver anew with other settings.
        DeleteAsioDriverList();
        m_host.CreateDriverList();
    }
    std::string Port(const std::string& name) const { return m_clientName + ":" + name; }
    JackClient OpenTestClient() const {
        // JackNoStartServer makes the open fail instead of launching another server. The suffix
        // keeps this client's name apart from the driver's.
        return JackClient(
            jack_client_open((m_clientName + "-test").c_str(), JackNoStartServer, nullptr));
    }
    void LoadAndStart() {
        m_host.LoadDriver("JACK");
        m_loaded = true;
        m_host.StartDriver();
        m_started = true;
    }
    std::vector<std::string> Names(bool input) {
        const char* names[CAsioHost::kRingSlots] = {};
        // The count goes in as the room in the array and comes back as the number of names; zero
        // gives an empty vector.
        int count = CAsioHost::kRingSlots;
        input ? m_host.GetDriverInputNames(names, &count)
              : m_host.GetDriverOutputNames(names, &count);
        return std::vector<std::string>(names, names + count);
    }
    // Takes everything the ring holds.
    static void Drain(CRingBuffer& ring, std::vector<std::int16_t>* into) {
        std::int16_t block[2048];
        // The size is in bytes both ways: room going in, amount read coming out. A full block is
        // 4096 bytes, or 2048 samples, which is eight periods of 256.
        int bytes = sizeof(block);
        ring.Read(block, &bytes);
        into->insert(into->end(), block, block + bytes / 2);
    }

    // Declared before the host, so it is destroyed after it and the server outlives the host's use
    // of it.
    CJackServer m_server;
    const std::string m_clientName = "nubrix-" + std::to_string(getpid());
    CAsioHost m_host;
    bool m_loaded = false;
    bool m_started = false;
};

TEST_F(JackAsioDriverTest, ReportsTheServersRateAndPeriodAndTheConfiguredPorts) {
    struct {
        std::vector<std::pair<const char*, DWORD>> settings;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
    } const cases[] = {
        {{}, {"in_1", "in_2"}, {"out_1", "out_2"}},
        {{{"InputChannels", 3}, {"OutputChannels", 1}}, {"in_1", "in_2", "in_3"}, {"out_1"}},
        {{{"InputChannels", 0}, {"OutputChannels", 0}}, {}, {}},
    };
    // Opened once and kept across all cases, so it sees the driver's ports appear with each load
    // and vanish with each unload.
    JackClient client = OpenTestClient();
    ASSERT_TRUE(client);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputs.size());
        RegisterJack(c.settings);
        m_host.LoadDriver("JACK");
        std::uint32_t rate = 0;
        m_host.GetSampleRate(&rate);
        EXPECT_EQ(rate, 48000u);
        EXPECT_TRUE(m_output.Contains(
            "ASIOGetBufferSize (min: 256, max: 256, preferred: 256, granularity: 0)"));
        EXPECT_EQ(Names(true), c.inputs);
        EXPECT_EQ(Names(false), c.outputs);
        for (const auto& name : c.inputs) {
            jack_port_t* port = jack_port_by_name(client.get(), Port(name).c_str());
            ASSERT_NE(port, nullptr) << name;
            EXPECT_TRUE(jack_port_flags(port) & JackPortIsInput);
        }
        for (const auto& name : c.outputs) {
            jack_port_t* port = jack_port_by_name(client.get(), Port(name).c_str());
            ASSERT_NE(port, nullptr) << name;
            EXPECT_TRUE(jack_port_flags(port) & JackPortIsOutput);
        }
        m_host.UnloadDriver();
        // The ports go away with the driver, which leaves the same names free for the next case.
        EXPECT_EQ(jack_port_by_name(client.get(), Port("in_1").c_str()), nullptr);
    }
}

TEST_F(JackAsioDriverTest, MovesAudioFromTheOutputRingToTheInputRingThroughJack) {
    RegisterJack();
    CRingBuffer transmit(65536, "Transmit");
    CRingBuffer receive(50000, "Receive");
    LoadAndStart();
    // The result is the channel's index, with outputs numbered after inputs: in_2 is 1, and out_1
    // follows the two inputs as 2.
    ASSERT_EQ(m_host.SetStreamingRingBuffer("in_2", &transmit), 1);
    ASSERT_EQ(m_host.SetPlaybackRingBuffer("out_1", &receive), 2);
    JackClient client = OpenTestClient();
    ASSERT_TRUE(client);
    ASSERT_EQ(jack_connect(client.get(), Port("out_1").c_str(), Port("in_2").c_str()), 0);

    constexpr int kSamples = 1024;  // four periods
    std::vector<std::int16_t> sent(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        // The ramp starts at -10000 and climbs by 37, wrapping from 9980 at i = 540 to -9983, so a
        // lost or repeated sample shows up. The first value must not be zero, because the leading
        // zeros are skipped to find it.
        sent[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
    }
    receive.Write(sent.data(), 2 * kSamples);

    // Silence comes first, then the samples in order (one float round trip each).
    std::vector<std::int16_t> received;
    std::size_t start = 0;
    const bool complete = WaitFor([&] {
        Drain(transmit, &received);
        // The start index survives between polls and moves only over leading zeros. While nothing
        // but silence has arrived it equals the size, so the wait goes on until 1024 samples
        // follow the first nonzero one.
        while (start < received.size() && received[start] == 0) {
            ++start;
        }
        return received.size() >= start + kSamples;
    });
    ASSERT_TRUE(complete) << received.size() << " samples, start " << start;
    for (int i = 0; i < kSamples; ++i) {
        ASSERT_NEAR(received[start + i], sent[i], 1) << i;
    }
    EXPECT_EQ(receive.GetCount(), 0);
}

class JackServerGoneTest : public JackAsioDriverTest, public ::testing::WithParamInterface<int> {};

TEST_P(JackServerGoneTest, EndsTheSwitchesAndRequestsAReset) {
    RegisterJack();
    CRingBuffer transmit(65536, "Transmit");
    LoadAndStart();
    ASSERT_EQ(m_host.SetStreamingRingBuffer("in_1", &transmit), 0);
    // Without data seen before the kill, the empty ring checked later would prove nothing.
    ASSERT_TRUE(WaitFor([&] { return transmit.GetCount() > 0; }));  // switches run

    m_server.Kill(GetParam());
    ASSERT_TRUE(
        WaitFor([&] { return m_output.Contains("Processing ASIO Reset Request message"); }));
    // The request comes after the last switch: nothing reaches the ring any more.
    std::vector<std::int16_t> drained;
    Drain(transmit, &drained);
    Drain(transmit, &drained);
    // A period lasts 256 / 48000 s, about 5.3 ms, so some nine of them would fit in this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // > several periods
    EXPECT_EQ(transmit.GetCount(), 0);

    // The reload finds no server: the driver is released and no channel is left.
    m_host.CheckResetRequest();
    EXPECT_TRUE(m_output.Contains("ASIO Reset requested received ... re-loading driver 'JACK'"));
    EXPECT_TRUE(m_output.Contains("Calling ASIOExit() ..."));
    EXPECT_TRUE(Names(true).empty());
    // Starts at a value other than the expected 0, so the check shows that the host wrote it.
    std::uint32_t rate = 1;
    m_host.GetSampleRate(&rate);
    EXPECT_EQ(rate, 0u);
    // The same name gave index 0 while the driver was loaded.
    EXPECT_EQ(m_host.SetStreamingRingBuffer("in_1", nullptr), -1);
}

INSTANTIATE_TEST_SUITE_P(Signals, JackServerGoneTest, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM ? "Terminated" : "Killed");
                         });

}  // namespace
}  // namespace nubrix::test
