// The audio graph against scripted endpoints: the input kind by name, the formats it
// hands on, the output checks and the once-only start and stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_graph.h"
#include "tests/fakes/scripted_audio/scripted_backend.h"
#include "tests/support/debug_output_capture.h"

namespace nubrix::test {
namespace {

// Each test configures one graph by device names and formats, initializes it against a scripted
// backend and reads back what it decided. SetUp installs the backend before a test adds endpoints
// or a failure to it, and both have to be in place before InitializeAudioGraphs enumerates. Debug
// output shows steps that no getter reports.
class AudioGraphTest : public ::testing::Test {
protected:
    void SetUp() override { m_backend = coreaudio::InstallScriptedAudioBackend(); }
    // The graph is torn down while the scripted backend is still installed; the member itself is
    // destroyed only after TearDown.
    void TearDown() override {
        m_graph.DestroyAudioGraphs();
        coreaudio::SetAudioBackend(nullptr);
    }

    void AddEndpoint(const std::string& name, EDataFlow flow) {
        coreaudio::ScriptedEndpoint endpoint;
        // The suffix keeps the ids apart when one name serves both directions: "Headset" gives
        // "Headset/in" and "Headset/out".
        endpoint.id = name + (flow == eCapture ? "/in" : "/out");
        endpoint.flow = flow;
        endpoint.friendlyName = name;
        m_backend->AddEndpoint(endpoint);
    }

    std::shared_ptr<coreaudio::ScriptedAudioBackend> m_backend;
    CAudioGraph m_graph;
};

TEST_F(AudioGraphTest, InputKindFromTheName) {
    // The lower-case and mixed-case rows show that the match is case-sensitive. All rows share one
    // graph, so each call must also clear the kind set before it: after "My ASIO Device", the row
    // "media file" expects all three flags false.
    const struct {
        const char* name;
        bool mediaFile, dialogic, asio;
    } cases[] = {
        {"Media File", true, false, false},
        {"Dialogic Telephone Interface", false, true, false},
        {"My ASIO Device", false, false, true},
        {"media file", false, false, false},
        {"dialogic telephone interface", false, false, false},
        {"My Asio Device", false, false, false},
        {"Microphone (USB)", false, false, false},
    };
    for (const auto& c : cases) {
        m_graph.SetInputDevice(1, c.name);
        EXPECT_EQ(m_graph.IsMediaFile(), c.mediaFile) << c.name;
        EXPECT_EQ(m_graph.IsDialogic(), c.dialogic) << c.name;
        EXPECT_EQ(m_graph.IsAsio(), c.asio) << c.name;
    }
}

TEST_F(AudioGraphTest, ChannelFormatsSetTheChannelCounts) {
    m_graph.SetInputChannelFormat(2);
    EXPECT_EQ(m_graph.GetInputChannels(), 2);
    // The count is 2 at this point, so an unknown format that reset it to 1 would show. The format
    // itself is stored even so.
    m_graph.SetInputChannelFormat(5);
    EXPECT_EQ(m_graph.GetInputChannelFormat(), 5);
    EXPECT_EQ(m_graph.GetInputChannels(), 2) << "an unknown format leaves the count";
    m_graph.SetInputChannelFormat(0);
    EXPECT_EQ(m_graph.GetInputChannels(), 1);
    // The row for format 0 brings the count down to 1, so the row after it has to raise it to 2
    // again.
    const struct { int format, channels; } outputs[] = {{3, 2}, {4, 2}, {0, 1}, {1, 2}};
    for (const auto& c : outputs) {
        m_graph.SetOutputChannelFormat(0, c.format);
        EXPECT_EQ(m_graph.GetOutputChannels(), c.channels) << c.format;
    }
    // A parameter of 0 reads back as 50, not as 0.
    m_graph.SetAudioGraphParameter(0);
    EXPECT_EQ(m_graph.GetAudioGraphParameter(), 50);
}

// The output and the speaker are judged separately when their names differ: with "Headset" as
// output, "Speakers" as speaker and only "Speakers" active, the expected pair is false, true. With
// one shared name both results go together.
struct SpeakerCase {
    const char* name;
    const char* output;
    const char* speaker;
    std::vector<std::string> renderEndpoints;
    bool outputFound;
    bool speakerAvailable;
};

class AudioGraphSpeakerTest : public AudioGraphTest,
                              public ::testing::WithParamInterface<SpeakerCase> {};

TEST_P(AudioGraphSpeakerTest, SpeakerAvailability) {
    const SpeakerCase& c = GetParam();
    for (const std::string& name : c.renderEndpoints)
        AddEndpoint(name, eRender);
    AddEndpoint("Microphone (USB)", eCapture);
    m_graph.SetInputDevice(1, "Microphone (USB)");
    m_graph.SetOutputDeviceName(c.output);
    m_graph.SetSpeakerDeviceName(c.speaker);
    ASSERT_EQ(m_graph.InitializeAudioGraphs(), S_OK);
    EXPECT_EQ(m_graph.IsOutputFound(), c.outputFound);
    EXPECT_EQ(m_graph.IsSpeakerAvailable(), c.speakerAvailable);
    // The device lists are empty once initialization returns, even though endpoints were found;
    // the results live on in the flags until they are cleared.
    EXPECT_EQ(m_graph.GetCaptureDeviceCount(), 0) << "lists emptied again";
    EXPECT_EQ(m_graph.GetRenderDeviceCount(), 0);
    m_graph.ClearOutputDeviceFlags();
    EXPECT_FALSE(m_graph.IsSpeakerAvailable());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioGraphSpeakerTest,
    ::testing::Values(
        SpeakerCase{
            "SharedAndActive", "Speakers (USB)", "Speakers (USB)", {"Speakers (USB)"}, true, true},
        SpeakerCase{
            "SharedAndMissing", "Speakers (USB)", "Speakers (USB)", {"Headset"}, false, false},
        SpeakerCase{"SeparateSpeakerActive", "Headset", "Speakers", {"Speakers"}, false, true},
        SpeakerCase{"SeparateSpeakerMissing", "Headset", "Speakers", {"Headset"}, true, false}),
    [](const ::testing::TestParamInfo<SpeakerCase>& info) { return std::string(info.param.name); });

TEST_F(AudioGraphTest, TelephoneInputUsesEightBitAudioAndNoOutputCheck) {
    AddEndpoint("Speakers", eRender);
    // A different rate is requested first, so the 8000 read back below can only come from the
    // telephone input.
    m_graph.SetAudioFormat(1, 2, 16000);
    m_graph.SetInputDevice(1, "Dialogic Telephone Interface");
    m_graph.SetOutputDeviceName("Speakers");
    m_graph.SetSpeakerDeviceName("Other");
    ASSERT_EQ(m_graph.InitializeAudioGraphs(), S_OK);
    EXPECT_EQ(m_graph.GetBytesPerSample(), 1);
    EXPECT_EQ(m_graph.GetSampleRate(), 8000);
    EXPECT_EQ(m_graph.GetInputChannels(), 1);
    EXPECT_FALSE(m_graph.IsOutputFound()) << "an active endpoint of that name notwithstanding";
    EXPECT_TRUE(m_graph.IsCaptureGraphReady());
}

TEST_F(AudioGraphTest, MediaFileRunsAt32000) {
    m_graph.SetInputDevice(1, "Media File");
    // The capture has to exist before initialization, which writes the expected line.
    DebugOutputCapture trace;
    ASSERT_EQ(m_graph.InitializeAudioGraphs(), S_OK);
    EXPECT_EQ(m_graph.GetSampleRate(), 32000);
    EXPECT_TRUE(trace.Contains("Configuring Source Filter as Push Source"));
}

TEST_F(AudioGraphTest, EnumerationFailureCreatesNoFilter) {
    m_backend->SetEnumAudioEndpointsResult(E_FAIL);
    DebugOutputCapture trace;
    EXPECT_EQ(m_graph.InitializeAudioGraphs(), E_FAIL);
    EXPECT_EQ(m_graph.GetAudioTxFilter(), nullptr);
    EXPECT_EQ(m_graph.GetAudioRxFilter(), nullptr);
    EXPECT_TRUE(trace.Contains("***ERROR*** Failed to enumerate audio input devices (0x80004005)"));
    // Both setters are called with no filter created, and must still return these values.
    EXPECT_EQ(m_graph.SetVolumeRange(5000, 0), 1);
    EXPECT_EQ(m_graph.SetOutputVolume(50), S_OK);
}

TEST_F(AudioGraphTest, CaptureStartsAndStopsOnce) {
    // No endpoint of this name is added, yet initialization succeeds: a missing microphone is no
    // error at this stage.
    m_graph.SetInputDevice(1, "Microphone (USB)");
    ASSERT_EQ(m_graph.InitializeAudioGraphs(), S_OK);
    DebugOutputCapture trace;
    // A stop before any start must do nothing, so the filter's stop message must not appear.
    m_graph.StopCapture();
    EXPECT_FALSE(trace.Contains("CAudioTxFilter::Stop() ..."));
    m_graph.StartCapture();
    m_graph.StartCapture();
    const auto texts = trace.Texts();
    // Exactly one refusal is expected: the first start runs the thread and the second finds it
    // running.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& text) {
                                return text.find(
                                           "Attempt to start a thread that is already "
                                           "running") != std::string::npos;
                            }),
              1);
    m_graph.StopCapture();
    EXPECT_TRUE(trace.Contains("CAudioTxFilter::Stop() ..."));
    // The first stop's message would otherwise still be in the capture and hide whether the second
    // stop did anything.
    trace.Clear();
    m_graph.StopCapture();
    EXPECT_FALSE(trace.Contains("CAudioTxFilter::Stop() ..."));
}

}  // namespace
}  // namespace nubrix::test
