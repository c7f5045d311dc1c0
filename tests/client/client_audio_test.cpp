// The audio of a logged-in interface: the codec the server's version allows, the restart
// a new client record asks for through the main window, the old output-name prefix, the
// start's failures and what a failed start leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "audio/audio_graph.h"
#include "audio/codec/audio_codec_base.h"
#include "config/configuration_data.h"
#include "config/device_registry.h"
#include "tests/client/client_fixture.h"
#include "tests/server/wire.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test {
namespace {

// Two bytes per 16-bit sample. As a measure of PCM payloads it fits only streams that run at
// kEndpointRate.
constexpr std::size_t kPcmFrameBytes = kEndpointRate / 50 * 2;  // 20 ms

// Makes 20 ms of a 440 Hz tone at half amplitude. The phase belongs to the caller and is carried
// on from frame to frame, so that consecutive packets join without a jump in the wave.
std::vector<float> ToneFrame(double* phase) {
    std::vector<float> samples(kEndpointRate / 50);
    for (float& sample : samples) {
        sample = static_cast<float>(0.5 * std::sin(*phase));
        *phase += 2.0 * std::numbers::pi * 440.0 / kEndpointRate;
    }
    return samples;
}

// ReadString's result is not looked at; callers compare the text, which starts out empty. The
// capacity goes in by address and so needs a variable.
std::string ProfileText(CDeviceRegistry& key, const char* name) {
    std::string value;
    ULONG capacity = 100;
    key.ReadString(name, &value, &capacity);
    return value;
}

class AudioTest : public ClientFixture {
protected:
    // The payload length of the first non-empty sub-frame the server receives while the
    // microphone speaks; 0 when none came.
    std::size_t FirstPayloadBytes() {
        // Kept outside the polling lambda, because each new round has to continue the tone where
        // the last one ended.
        double phase = 0.0;
        std::size_t bytes = 0;
        WaitUntil(
            [&] {
                // Five packets are 100 ms of sound. Each round queues more, so the microphone
                // keeps speaking until a payload arrives or the 20 seconds are over.
                for (int i = 0; i < 5; ++i) {
                    m_backend->QueueCapturePacket(kMicrophoneId, ToneFrame(&phase));
                }
                Datagram datagram;
                // Takes in what has arrived, waiting up to 20 ms for each datagram, and stops at
                // the first payload found.
                while (bytes == 0 && m_audio.Receive(&datagram, 20)) {
                    if (datagram.data.size() > 12) {
                        // The length field at offset 8 counts four bytes of its own header as
                        // well: a field of 324 means 320 bytes of payload. A field of 4 gives 0,
                        // and the search goes on.
                        bytes = Le16At(datagram.data, 8) - 4u;
                    }
                }
                return bytes != 0;
            },
            std::chrono::seconds(20));
        return bytes;
    }
};

struct VersionCase {
    const char* name;
    std::uint32_t version;
    // True when the client must follow the codec in the server's record, false when it must stay
    // with its base codec.
    bool recordCodec;

    // GoogleTest finds this friend through its argument type and prints the case's name instead of
    // the raw bytes of the struct.
    friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }
};

class ServerVersionTest : public AudioTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ServerVersionTest, RecordsCodecOnlyFromAServerThatKnowsIt) {
    LoginScript script;
    script.serverVersion = GetParam().version;
    script.record.codec = 0;  // PCM; the base codec is Speex
    ASSERT_TRUE(ConnectServed(script)) << m_client->GetStatus();
    const std::size_t bytes = FirstPayloadBytes();
    // 0 means that nothing came in time. Without this check a silent stream would pass the Speex
    // branch below, which only sets an upper bound.
    ASSERT_NE(bytes, 0u);
    if (GetParam().recordCodec) {
        EXPECT_EQ(bytes, kPcmFrameBytes);
    } else {
        EXPECT_LT(bytes, kPcmFrameBytes / 4) << "a Speex frame";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ServerVersionTest,
    ::testing::Values(VersionCase{"Older", PackedVersion(2, 1, 0, 91), false},
                      VersionCase{"First", PackedVersion(2, 1, 0, 92), true},
                      VersionCase{"BeforeDimStep", PackedVersion(2, 1, 0, 100), true},
                      VersionCase{"Current", PackedVersion(3, 3, 1, 7), true}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST_F(AudioTest, NewClientRecordRestartsTheAudioThroughTheMainWindow) {
    ASSERT_TRUE(ConnectServed()) << m_client->GetStatus();
    ASSERT_EQ(m_client->GetAudioGraph()->GetSampleRate(), 8000);
    ASSERT_TRUE(WaitUntilCapturing());
    // The first status goes out once the connection thread sees the audio running; the
    // clock moves on only after it, so that the next one falls due at the restart.
    ASSERT_EQ(FramesOf(m_server, 1004, 1, 20000).size(), 1u) << "the first status";
    // The restart's tick is also the one that makes the next status due, so the status
    // reads the counters while the audio is rebuilt.
    m_driver->Run(1000 - MainWindowDriver::kPollMs);
    // Only the rate is set here; the other fields keep the defaults of ClientRecord.
    ClientRecord record;
    record.sampleRate = 16000;
    m_server.Send(2006, record.Bytes());
    // The record crosses a socket and is handled on the connection thread, so the posted command
    // can only be waited for.
    ASSERT_TRUE(WaitUntil([&] { return !m_driver->Commands().empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(m_driver->Commands(), (std::vector<std::pair<int, int>>{{ID_RESTART_AUDIO, 0}}));
    // Posted, not run: the audio runs on until the main window handles the command.
    EXPECT_EQ(m_client->GetAudioGraph()->GetSampleRate(), 8000);
    // The clock was left one poll short of a full second. This tick adds the missing poll, for
    // example 900 ms plus 100 ms, and also runs the posted restart.
    m_driver->Tick();
    std::int16_t stopId = 0;
    EXPECT_TRUE(ExpectAudioStop(&stopId)) << "the old stream ended";
    ASSERT_TRUE(m_client->IsAudioStarted());
    ASSERT_NE(m_client->GetAudioGraph(), nullptr);
    EXPECT_EQ(m_client->GetAudioGraph()->GetSampleRate(), 16000);
    // The restart replaces the audio graph but keeps the login.
    EXPECT_EQ(m_client->GetState(), CLIENT_STATE_CONNECTED);
    EXPECT_EQ(FramesOf(m_server, 1004, 2).size(), 2u) << "the status goes on";
}

// One change of codec at a fixed rate, with the payload size expected before and after it.
struct CodecChangeCase {
    const char* name;
    std::uint8_t fromCodec;
    std::uint8_t toCodec;
    std::uint16_t rate;
    // The payload that tells the codec apart: exact, or below a bound.
    std::size_t fromBytes;
    // When true the payload must have exactly fromBytes; when false it must be smaller than that.
    bool fromExact;
    std::size_t toBytes;
    bool toExact;

    friend void PrintTo(const CodecChangeCase& c, std::ostream* os) { *os << c.name; }
};

class CodecChangeTest : public AudioTest, public ::testing::WithParamInterface<CodecChangeCase> {
protected:
    // Codecs with a fixed frame size are compared exactly. For the others only a bound is checked,
    // as their frame size is not known beforehand.
    static void ExpectPayload(std::size_t bytes, std::size_t expected, bool exact,
                              const char* what) {
        if (exact) {
            EXPECT_EQ(bytes, expected) << what;
        } else {
            EXPECT_LT(bytes, expected) << what;
        }
    }
};

TEST_P(CodecChangeTest, NewClientRecordRestartsTheAudioWithItsCodec) {
    const CodecChangeCase& c = GetParam();
    LoginScript script;
    // The login's record picks the first codec, so no restart is needed before the first
    // measurement.
    script.record.codec = c.fromCodec;
    script.record.sampleRate = c.rate;
    ASSERT_TRUE(ConnectServed(script)) << m_client->GetStatus();
    ExpectPayload(FirstPayloadBytes(), c.fromBytes, c.fromExact, "before the record");

    ClientRecord record;
    record.codec = c.toCodec;
    // The rate is the same as at login, which leaves the codec as the difference under test.
    record.sampleRate = c.rate;
    m_server.Send(2006, record.Bytes());
    ASSERT_TRUE(WaitUntil([&] { return !m_driver->Commands().empty(); }, std::chrono::seconds(10)));
    m_driver->Tick();
    std::int16_t stopId = 0;
    // This has to succeed before the next measurement: datagrams of the old stream may still be
    // queued, and FirstPayloadBytes would take its size from one of them.
    ASSERT_TRUE(ExpectAudioStop(&stopId)) << "the old stream ended";
    ASSERT_TRUE(m_client->IsAudioStarted());
    // What follows the old stream's stop is the new stream's.
    ExpectPayload(FirstPayloadBytes(), c.toBytes, c.toExact, "after the record");
}

// G.722 at 64 kbit/s: 160 bytes a frame; Opus and Speex well below PCM's frame.
INSTANTIATE_TEST_SUITE_P(
    Codecs, CodecChangeTest,
    ::testing::Values(CodecChangeCase{"OpusToG722", AUDIO_CODEC_OPUS_20MS, AUDIO_CODEC_G722, 16000,
                                      160, false, 160, true},
                      CodecChangeCase{"PcmToSpeex", AUDIO_CODEC_PCM_20MS, AUDIO_CODEC_SPEEX, 8000,
                                      kPcmFrameBytes, true, kPcmFrameBytes / 4, false}),
    [](const ::testing::TestParamInfo<CodecChangeCase>& info) { return info.param.name; });

TEST_F(AudioTest, OutputNamesWithTheOldPrefixAreUsedAndStoredWithout) {
    CDeviceRegistry subkey(0);
    // The prefixed name is stored in two places, as device 1 in the client's subkey and as device
    // 2 in the application profile, since both must be rewritten.
    subkey.SetAudioOutputDevice(1, std::string("DirectSound: ") + kSpeakers);
    g_appProfile.SetAudioOutputDevice(2, std::string("DirectSound: ") + kSpeakers);
    ASSERT_TRUE(ConnectServed()) << m_client->GetStatus();
    EXPECT_TRUE(m_client->GetAudioGraph()->IsOutputFound());
    // Device 1 is stored under the plain name, device 2 with its number appended.
    EXPECT_EQ(ProfileText(subkey, "AudioOutputDevice"), kSpeakers);
    EXPECT_EQ(ProfileText(g_appProfile, "AudioOutputDevice2"), kSpeakers);
    EXPECT_TRUE(m_client->GetAudioGraph()->IsSpeakerAvailable());
}

TEST_F(AudioTest, SecondStartAndSecondStopOnlyWarn) {
    ASSERT_TRUE(ConnectServed()) << m_client->GetStatus();
    // Kept for the comparison after the second start, which must leave the running graph in place
    // and not build another.
    CAudioGraph* graph = m_client->GetAudioGraph();
    EXPECT_EQ(m_client->StartAudioCaptureAndPlayback(), S_OK);
    EXPECT_EQ(m_client->GetAudioGraph(), graph);
    EXPECT_TRUE(m_trace.Contains(
        "{desk}: WARNING: Attempt to start Audio Capture and Playback but it was already started"));
    // The first stop does the work. The second finds nothing to stop, yet returns S_OK as well and
    // leaves only a warning in the trace.
    EXPECT_EQ(m_client->StopAudioCaptureAndPlayback(), S_OK);
    EXPECT_EQ(m_client->StopAudioCaptureAndPlayback(), S_OK);
    EXPECT_TRUE(m_trace.Contains(
        "{desk}: WARNING: Attempt to stop Audio Capture and Playback but it is already stopped."));
    EXPECT_EQ(m_client->GetAudioGraph(), nullptr);
}

struct StartFailureCase {
    const char* name;
    const char* inputDevice;
    const char* inputConnector;
    // Text the trace must contain; an empty string skips that check.
    const char* trace;

    friend void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.name; }
};

class AudioStartFailureTest : public ClientFixture,
                              public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(AudioStartFailureTest, FailsWithNothingLeftRunning) {
    const StartFailureCase& c = GetParam();
    CDeviceRegistry subkey(0);
    subkey.SetAudioInputDevice(1, c.inputDevice);
    subkey.SetAudioInputConnector(1, c.inputConnector);
    // The start is called directly, without a login, so the client ID a login would bring is set
    // by hand.
    m_client->SetClientId(kClientId);
    EXPECT_EQ(m_client->StartAudioCaptureAndPlayback(), E_FAIL);
    // A failed start must undo whatever it had set up by then, so the flags, the graph and the
    // telephone channel are all checked, whichever device the case names.
    EXPECT_FALSE(m_client->IsAudioStarted());
    EXPECT_EQ(m_client->GetAudioGraph(), nullptr);
    EXPECT_EQ(m_client->GetTelephoneChannel(), nullptr);
    EXPECT_FALSE(m_client->IsAsioInput());
    EXPECT_FALSE(m_client->IsTelephoneInput());
    if (c.trace[0] != '\0') {
        EXPECT_TRUE(m_trace.Contains(c.trace)) << c.trace;
    }
}

// The first case names a telephone channel that cannot be found, the second an ASIO connector that
// no driver offers. Both end in E_FAIL, but only the second has a trace text to look for.
INSTANTIATE_TEST_SUITE_P(
    Failures, AudioStartFailureTest,
    ::testing::Values(StartFailureCase{"TelephoneChannelUnknown", "Dialogic Telephone Interface",
                                       "dxxxB9C9", ""},
                      StartFailureCase{"AsioConnectorNotOffered", "Missing Driver (ASIO)", "In 1",
                                       "ERROR: ASIO Input Connector 'In 1' invalid"}),
    [](const ::testing::TestParamInfo<StartFailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace nubrix::test
