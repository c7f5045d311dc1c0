// An interface whose input and output are the JACK driver, registered as the install
// step registers it, on a private `jackd -d dummy`: the tone on the driver's input port
// leaves as audio datagrams, the server's audio comes out of the driver's output port,
// and the logout unloads the driver; a connector the driver lacks fails the start after
// its trace, with the driver unloaded.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/device/asio_host.h"
#include "config/device_registry.h"
#include "platform/asio/asio_drivers.h"
#include "platform/asio/driver_registration.h"
#include "platform/registry/reg_key.h"
#include "tests/client/client_fixture.h"
#include "tests/server/wire.h"
#include "tests/support/jack_server.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test {
namespace {

constexpr const char* kJackDevice = "JACK (ASIO)";
constexpr int kCodecRate = 8000;
constexpr std::size_t kPcmFrameSamples = kCodecRate / 50;  // 20 ms
constexpr double kToneHz = 440.0;
// Zero crossings of the tone in 20 ms at the codec rate (17.6) and in 10 ms (8.8).
constexpr int kFrameCrossingsMin = 14;
constexpr int kFrameCrossingsMax = 22;
constexpr int kWindowCrossingsMin = 7;
constexpr int kWindowCrossingsMax = 11;
constexpr float kSilence = 0.01f;

template <typename Sample>
int ZeroCrossings(const Sample* samples, std::size_t count) {
    int crossings = 0;
    for (std::size_t i = 1; i < count; ++i) {
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    }
    return crossings;
}

// The test's own JACK client: plays the tone into the driver's input port and records
// what the driver's output port plays, from its first sound on.
// Runs on JACK's process thread: no allocation, no lock.
class CJackProbe {
public:
    CJackProbe(const std::string& name, std::size_t recordFrames) : m_recording(recordFrames) {
        m_client = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
        if (m_client == nullptr) {
            return;
        }
        m_tone = jack_port_register(m_client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        m_heard =
            jack_port_register(m_client, "heard", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        m_step = 2.0 * std::numbers::pi * kToneHz / jack_get_sample_rate(m_client);
        m_bActive = m_tone != nullptr && m_heard != nullptr &&
                    jack_set_process_callback(m_client, &CJackProbe::Process, this) == 0 &&
                    jack_activate(m_client) == 0;
    }
    ~CJackProbe() {
        if (m_client != nullptr) {
            if (m_bActive) {
                jack_deactivate(m_client);
            }
            jack_client_close(m_client);
        }
    }
    CJackProbe(const CJackProbe&) = delete;
    CJackProbe& operator=(const CJackProbe&) = delete;

    bool IsActive() const { return m_bActive; }
    bool Connect(const std::string& source, const std::string& destination) {
        return jack_connect(m_client, source.c_str(), destination.c_str()) == 0;
    }
    // Ports of the named JACK client that the server lists now.
    int PortsOf(const std::string& client) const {
        const char** ports = jack_get_ports(m_client, ("^" + client + ":").c_str(), nullptr, 0);
        int count = 0;
        while (ports != nullptr && ports[count] != nullptr) {
            ++count;
        }
        jack_free(ports);
        return count;
    }
    int SampleRate() const { return static_cast<int>(jack_get_sample_rate(m_client)); }
    bool IsRecordingFull() const {
        return m_recorded.load(std::memory_order_acquire) == m_recording.size();
    }
    std::vector<float> Recording() const {
        const std::size_t count = m_recorded.load(std::memory_order_acquire);
        return std::vector<float>(m_recording.begin(), m_recording.begin() + count);
    }

private:
    static int Process(jack_nframes_t frames, void* context) {
        auto* self = static_cast<CJackProbe*>(context);
        auto* out = static_cast<float*>(jack_port_get_buffer(self->m_tone, frames));
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->m_heard, frames));
        for (jack_nframes_t i = 0; i < frames; ++i) {
            out[i] = static_cast<float>(0.5 * std::sin(self->m_phase));
            self->m_phase += self->m_step;
        }
        self->m_phase = std::fmod(self->m_phase, 2.0 * std::numbers::pi);
        std::size_t at = self->m_recorded.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < frames && at < self->m_recording.size(); ++i) {
            if (at > 0 || std::fabs(in[i]) > kSilence) {
                self->m_recording[at++] = in[i];
            }
        }
        self->m_recorded.store(at, std::memory_order_release);
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_tone = nullptr;
    jack_port_t* m_heard = nullptr;
    bool m_bActive = false;
    double m_phase = 0.0;
    double m_step = 0.0;
    std::vector<float> m_recording;
    std::atomic<std::size_t> m_recorded{0};
};

// A 20 ms PCM frame of the tone as the server sends it, CRC 0 (unchecked).
std::string ServerTone(std::uint16_t packetId, double* phase) {
    PayloadBuilder frame;
    frame.U16(0)
        .U16(0)
        .U32(0)
        .U16(static_cast<std::uint16_t>(2 * kPcmFrameSamples + 4))
        .U16(packetId);
    for (std::size_t i = 0; i < kPcmFrameSamples; ++i) {
        frame.I16(static_cast<std::int16_t>(8000 * std::sin(*phase)));
        *phase += 2.0 * std::numbers::pi * kToneHz / kCodecRate;
    }
    return frame.Get();
}

// A datagram of the client's with one PCM frame that carries the tone.
bool CarriesTheTone(const Datagram& datagram) {
    const std::string& data = datagram.data;
    if (data.size() < 12 + 2 * kPcmFrameSamples || Le16At(data, 0) != kClientId ||
        Le16At(data, 8) != 2 * kPcmFrameSamples + 4) {
        return false;
    }
    std::vector<std::int16_t> samples(kPcmFrameSamples);
    int peak = 0;
    for (std::size_t i = 0; i < kPcmFrameSamples; ++i) {
        samples[i] = static_cast<std::int16_t>(Le16At(data, 12 + 2 * i));
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    }
    const int crossings = ZeroCrossings(samples.data(), samples.size());
    return peak > 2000 && crossings >= kFrameCrossingsMin && crossings <= kFrameCrossingsMax;
}

// 10 ms windows of the recording that hold the tone.
int ToneWindows(const std::vector<float>& recording, int rate) {
    const std::size_t window = static_cast<std::size_t>(rate / 100);
    int windows = 0;
    for (std::size_t at = 0; at + window <= recording.size(); at += window) {
        float peak = 0.0f;
        for (std::size_t i = at; i < at + window; ++i) {
            peak = std::max(peak, std::fabs(recording[i]));
        }
        const int crossings = ZeroCrossings(recording.data() + at, window);
        windows +=
            peak > kSilence && crossings >= kWindowCrossingsMin && crossings <= kWindowCrossingsMax;
    }
    return windows;
}

class JackClientTest : public ClientFixture {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        // libjack is not instrumented and wakes its process thread through futexes that
        // ThreadSanitizer does not see; the JACK driver's suites run without it too.
        GTEST_SKIP() << "libjack under ThreadSanitizer";
#endif
        m_jack = std::make_unique<CJackServer>();
        ClientFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(m_jack->IsRunning()) << m_jack->Log();
        const asio::RegistrationResult registered =
            asio::RegisterDriverIfAbsent("JACK", NUBRIX_JACK_ASIO_LIBRARY);
        ASSERT_EQ(registered.outcome, asio::ERegistration::Written) << registered.error;
        // JACK names client sockets by client name alone, for every server of the user.
        CRegKey key;
        ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\JACK"), ERROR_SUCCESS);
        ASSERT_EQ(key.SetStringValue("ClientName", m_driverClient), ERROR_SUCCESS);
        key.Close();
        // The driver list is the process's, read once: an earlier test's list lacks JACK.
        DeleteAsioDriverList();
        m_host = std::make_unique<CAsioHost>();
        ASSERT_TRUE(m_host->CreateDriverList());
        UseConnectors("in_1", "out_1");
        m_client.reset();
        CClientDevices devices = Devices();
        devices.asio = m_host.get();
        m_client = std::make_unique<CClient>(devices);
        m_client->Initialize(0);
        m_driver = std::make_unique<MainWindowDriver>(*m_client);
        m_client->SetParentWindow(m_driver.get());
        m_probe = std::make_unique<CJackProbe>(m_driverClient + "-probe", 24000);
        ASSERT_TRUE(m_probe->IsActive());
    }

    void TearDown() override {
        if (HasFailure() && m_jack) {
            std::cerr << "JACK server log:\n" << m_jack->Log();
        }
        m_server.JoinScript();
        if (m_client) {
            m_client->Disconnect();
        }
        m_client.reset();
        m_host.reset();
        m_probe.reset();
        DeleteAsioDriverList();
        ClientFixture::TearDown();
        m_jack.reset();
    }

    static void UseConnectors(const std::string& input, const std::string& output) {
        CDeviceRegistry subkey(0);
        subkey.SetAudioInputDevice(1, kJackDevice);
        subkey.SetAudioOutputDevice(1, kJackDevice);
        subkey.SetAudioInputConnector(1, input);
        subkey.SetAudioOutputConnector(1, output);
    }
    std::string DriverPort(const std::string& name) const {
        return m_driverClient + ":" + name;
    }
    // The driver's JACK client is gone with all its ports.
    bool DriverUnloaded() {
        return WaitUntil([&] { return m_probe->PortsOf(m_driverClient) == 0; },
                         std::chrono::seconds(20));
    }
    // Index of the first captured text holding the fragment at or after from; -1 if none.
    int TraceIndex(const std::string& fragment, int from = 0) const {
        const std::vector<std::string> texts = m_trace.Texts();
        for (int i = from; i < static_cast<int>(texts.size()); ++i) {
            if (texts[i].find(fragment) != std::string::npos) {
                return i;
            }
        }
        return -1;
    }

    std::unique_ptr<CJackServer> m_jack;  // started before the driver looks for it
    const std::string m_driverClient = "nubrix-client-" + std::to_string(getpid());
    std::unique_ptr<CAsioHost> m_host;
    std::unique_ptr<CJackProbe> m_probe;
};

TEST_F(JackClientTest, AudioRunsBothWaysThroughTheDriverUntilTheLogoutUnloadsIt) {
    ASSERT_TRUE(ConnectServed()) << m_client->GetStatus();
    ASSERT_TRUE(m_client->IsAsioInput());
    EXPECT_EQ(m_probe->PortsOf(m_driverClient), 4) << "two inputs and two outputs";
    EXPECT_TRUE(
        m_trace.Contains("{desk}: Loaded ASIO driver JACK (ASIO) ... sample frequency: 48000 KHz"));
    ASSERT_TRUE(m_probe->Connect(m_driverClient + "-probe:tone", DriverPort("in_1")));
    ASSERT_TRUE(m_probe->Connect(DriverPort("out_1"), m_driverClient + "-probe:heard"));

    // The server plays its tone in real time while the client's datagrams are read.
    int toneDatagrams = 0;
    bool heardClient = false;  // replies go to the client's last datagram's sender
    std::uint16_t packetId = 0;
    double phase = 0.0;
    const auto start = std::chrono::steady_clock::now();
    const bool through = WaitUntil(
        [&] {
            Datagram datagram;
            if (m_audio.Receive(&datagram, 10)) {
                heardClient = true;
                toneDatagrams += CarriesTheTone(datagram);
            }
            const auto elapsed = std::chrono::steady_clock::now() - start;
            while (heardClient && packetId < elapsed / std::chrono::milliseconds(20)) {
                m_audio.Reply(ServerTone(++packetId, &phase));
            }
            return toneDatagrams >= 10 && m_probe->IsRecordingFull();
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(through) << toneDatagrams << " datagrams with the tone, "
                         << m_probe->Recording().size() << " samples heard";
    EXPECT_GE(ToneWindows(m_probe->Recording(), m_probe->SampleRate()), 10)
        << "the server's tone on the output port";

    m_client->Disconnect();
    std::int16_t stopId = 0;
    EXPECT_TRUE(ExpectAudioStop(&stopId, 20000));
    EXPECT_EQ(stopId, kClientId);
    EXPECT_FALSE(m_client->IsAudioStarted());
    EXPECT_TRUE(DriverUnloaded());
    EXPECT_GE(TraceIndex("Calling ASIOExit() ..."), 0);
}

struct ConnectorCase {
    const char* name;
    const char* input;
    const char* output;
    const char* error;

    friend void PrintTo(const ConnectorCase& c, std::ostream* os) { *os << c.name; }
};

class JackConnectorTest : public JackClientTest,
                          public ::testing::WithParamInterface<ConnectorCase> {};

TEST_P(JackConnectorTest, UnknownConnectorFailsTheStartAfterItsTraceUnloaded) {
    const ConnectorCase& c = GetParam();
    UseConnectors(c.input, c.output);
    m_client->SetClientId(kClientId);
    EXPECT_EQ(m_client->StartAudioCaptureAndPlayback(), E_FAIL);
    const int loaded =
        TraceIndex("ASIOGetBufferSize (min: 256, max: 256, preferred: 256, granularity: 0)");
    ASSERT_GE(loaded, 0) << "the driver was loaded from the registry's Path";
    const int error = TraceIndex(c.error, loaded);
    ASSERT_GT(error, loaded);
    EXPECT_GT(TraceIndex("Calling ASIOExit() ...", error), error);
    EXPECT_TRUE(DriverUnloaded());
    EXPECT_FALSE(m_client->IsAsioInput());
    EXPECT_EQ(m_client->GetAudioGraph(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Connectors, JackConnectorTest,
    ::testing::Values(ConnectorCase{"Input", "in_9", "out_1",
                                    "{}: ERROR: ASIO Input Connector 'in_9' invalid"},
                      ConnectorCase{"Output", "in_1", "out_9",
                                    "{}: ERROR: ASIO Output Connector 'out_9' invalid"}),
    [](const ::testing::TestParamInfo<ConnectorCase>& info) { return info.param.name; });

}  // namespace
}  // namespace nubrix::test
