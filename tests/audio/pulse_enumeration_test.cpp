// Endpoint enumeration against a private PulseAudio server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/device/device_enumeration.h"
#include "platform/coreaudio/audio_backend.h"
#include "platform/coreaudio/audio_client.h"
#include "platform/coreaudio/com.h"
#include "tests/audio/pulse_stream_helpers.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test {
namespace {

// The two lists run in parallel: names[i] and ids[i] belong to the same endpoint.
struct Listed {
    std::vector<std::string> names;
    std::vector<std::string> ids;
};

// The checks are EXPECT because ASSERT macros can only be used in functions returning void. After
// a failure that leaves nothing to read, the function returns empty lists.
Listed ListEndpoints(EDataFlow flow) {
    Listed listed;
    std::unique_ptr<IMMDeviceEnumerator> enumerator;
    EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, &enumerator), S_OK);
    if (!enumerator) {
        return listed;
    }
    std::unique_ptr<IMMDeviceCollection> collection;
    EXPECT_EQ(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &collection), S_OK);
    UINT count = 0;
    if (!collection || FAILED(collection->GetCount(&count))) {
        return listed;
    }
    for (UINT i = 0; i < count; ++i) {
        // An endpoint without a name still adds an entry, so the names stay in step with the ids.
        listed.names.push_back(GetDeviceName(*collection, i).value_or("(none)"));
        std::unique_ptr<IMMDevice> device;
        std::string id;
        EXPECT_EQ(collection->Item(i, &device), S_OK);
        EXPECT_EQ(device->GetId(&id), S_OK);
        listed.ids.push_back(id);
    }
    return listed;
}

// Every test starts with three sinks and one source, added in a fixed order that the expected
// lists and indexes rely on.
class PulseEnumerationTest : public ::testing::Test {
protected:
    void SetUp() override {
        coreaudio::SetAudioBackend(nullptr);
        ASSERT_TRUE(m_daemon.IsRunning()) << m_daemon.Log();
        // Both pipe devices overwrite this path and nobody opens it, since no test in this fixture
        // starts a stream.
        std::string fifo;
        ASSERT_GE(m_daemon.AddNullSink("null_out", "Null Output"), 0) << m_daemon.Log();
        ASSERT_GE(m_daemon.AddPipeSink("pipe_out", "Pipe Speakers", 48000, 2, &fifo), 0)
            << m_daemon.Log();
        ASSERT_GE(m_daemon.AddPipeSource("pipe_in", "Pipe Microphone", 16000, 1, &fifo), 0)
            << m_daemon.Log();
        // The bytes C3 A9 are the UTF-8 form of an accented e, so this name checks that non-ASCII
        // text arrives unchanged. The module index is kept for the test that unloads this sink.
        m_lastSink = m_daemon.AddNullSink("cafe_out", "Caf\xC3\xA9 Lautsprecher");
        ASSERT_GE(m_lastSink, 0) << m_daemon.Log();
    }

    PulseDaemon m_daemon;
    int m_lastSink = -1;
};

TEST_F(PulseEnumerationTest, SinksRenderAndSourcesCaptureWithoutMonitors) {
    const Listed render = ListEndpoints(eRender);
    EXPECT_EQ(render.names, (std::vector<std::string>{"Null Output", "Pipe Speakers",
                                                      "Caf\xC3\xA9 Lautsprecher"}));
    // The three sinks' monitors are sources too, and are not capture endpoints.
    const Listed capture = ListEndpoints(eCapture);
    // The whole list is compared, so a monitor that slipped through would appear as an extra name
    // and fail the test.
    EXPECT_EQ(capture.names, std::vector<std::string>{"Pipe Microphone"});

    // The second listing goes through a new enumerator, so ids have to be stable across
    // enumerators and not merely within one.
    const Listed again = ListEndpoints(eRender);
    EXPECT_EQ(again.names, render.names);
    EXPECT_EQ(again.ids, render.ids);
    EXPECT_NE(render.ids[0], render.ids[1]);
    EXPECT_NE(render.ids[1], render.ids[2]);
}

TEST_F(PulseEnumerationTest, OrderFollowsDeviceChanges) {
    ASSERT_GE(m_daemon.AddNullSink("late_out", "Late Output"), 0);
    EXPECT_EQ(ListEndpoints(eRender).names,
              (std::vector<std::string>{"Null Output", "Pipe Speakers", "Caf\xC3\xA9 Lautsprecher",
                                        "Late Output"}));
    // The sink removed here is third of four, so Late Output must move up from index 2 + 1 = 3 to
    // 2 without leaving a gap.
    ASSERT_TRUE(m_daemon.UnloadModule(m_lastSink));
    EXPECT_EQ(ListEndpoints(eRender).names,
              (std::vector<std::string>{"Null Output", "Pipe Speakers", "Late Output"}));
}

TEST_F(PulseEnumerationTest, FilterListsHoldTheServersNames) {
    CFilterList render;
    CFilterList capture;
    // The first argument selects the direction: 0 must give the three sinks and 1 the single
    // source.
    EXPECT_EQ(EnumFiltersToList(0, render), S_OK);
    EXPECT_EQ(EnumFiltersToList(1, capture), S_OK);
    EXPECT_EQ(render.GetCount(), 3);
    // Index 1 is the position of this sink in the enumeration, so the list has to keep the same
    // order.
    EXPECT_EQ(render.Find(-1, "Pipe Speakers"), 1);
    EXPECT_EQ(capture.GetCount(), 1);
    EXPECT_EQ(capture.Find(-1, "Pipe Microphone"), 0);
}

TEST_F(PulseEnumerationTest, MixFormatIsFloatAtTheDevicesRateAndChannels) {
    struct Case {
        EDataFlow flow;
        const char* name;
        std::uint16_t channels;
        std::uint32_t rate;
    };
    // The two devices differ in both rate and channel count, so one fixed format could not satisfy
    // both rows.
    const Case cases[] = {
        {eRender, "Pipe Speakers", 2, 48000},
        {eCapture, "Pipe Microphone", 1, 16000},
    };
    for (const Case& c : cases) {
        std::unique_ptr<IMMDevice> device;
        ASSERT_TRUE(FindEndpoint(c.flow, c.name, &device));
        std::unique_ptr<IAudioClient> client;
        ASSERT_EQ(device->Activate(&client), S_OK);
        WAVEFORMATEXTENSIBLE format{};
        ASSERT_EQ(client->GetMixFormat(&format), S_OK);
        EXPECT_TRUE(IsFloatFormat(format)) << c.name;
        EXPECT_EQ(format.Format.nChannels, c.channels) << c.name;
        EXPECT_EQ(format.Format.nSamplesPerSec, c.rate) << c.name;
        // A frame holds one 4-byte float per channel, which gives 8 bytes for the stereo sink and
        // 4 for the mono source.
        EXPECT_EQ(format.Format.nBlockAlign, c.channels * 4) << c.name;

        // Only that format is accepted, and the 1 s buffer holds a second of frames.
        WAVEFORMATEXTENSIBLE other = format;
        // Halving the rate gives 24000 and 8000, neither of which is the device's own.
        other.Format.nSamplesPerSec = c.rate / 2;
        EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kOneSecond, 0, &other),
                  AUDCLNT_E_UNSUPPORTED_FORMAT);
        // This is the same client that has just refused the other format, so a refused Initialize
        // must leave it ready for another attempt.
        ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kOneSecond, 0, &format), S_OK);
        UINT32 frames = 0;
        ASSERT_EQ(client->GetBufferSize(&frames), S_OK);
        // One second is 48000 frames for the sink and 16000 for the source, whatever the number of
        // channels.
        EXPECT_EQ(frames, c.rate) << c.name;
    }
}

// This stays outside the fixture because it needs no devices, only a server that has run and then
// died. The pointer must remain null so that a caller can test it as well as the result.
TEST(PulseServerTest, NoServerMeansNoEnumerator) {
    coreaudio::SetAudioBackend(nullptr);
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.IsRunning()) << daemon.Log();
    daemon.Kill();
    std::unique_ptr<IMMDeviceEnumerator> enumerator;
    EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, &enumerator),
              AUDCLNT_E_SERVICE_NOT_RUNNING);
    EXPECT_EQ(enumerator, nullptr);
}

}  // namespace
}  // namespace nubrix::test
