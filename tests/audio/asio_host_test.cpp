/*
 * Runs the host against a scripted fake driver and checks the driver calls it makes, the channel
 * names it offers and the audio it moves. A test scripts the fake first, then loads and starts,
 * binds rings by channel name and plays the driver's part by calling the buffer switch or message
 * callback itself. Results are read from the fake's record of calls, its half-buffers, the rings
 * and the captured traces. In the fake, Half takes the buffer index and then the half; input
 * buffers come before output buffers in that index.
 */
#include "audio/device/asio_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/audio/asio_fixture.h"

namespace nubrix::test {
namespace {

using Calls = std::vector<std::string>;

std::vector<std::int16_t> ReadSamples(CRingBuffer& ring, int samples) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(samples));
    // The count is in bytes both ways: the room on the way in, what was read on the way out. A
    // ring with too little therefore gives a shorter vector, which fails the comparison in the
    // test.
    int bytes = 2 * samples;
    ring.Read(out.data(), &bytes);
    out.resize(static_cast<std::size_t>(bytes / 2));
    return out;
}

TEST_F(FakeAsioHostTest, TwoHundredInputsGetTheFirst128BuffersAndOutputsFollow) {
    Fake().inputs = Channels(200, "In");
    Fake().outputs = Channels(4, "Out");
    Load();

    // 128 of the 200 inputs plus all 4 outputs.
    ASSERT_EQ(Fake().buffers.size(), 132u);
    for (int i = 0; i < 132; ++i) {
        const bool input = i < 128;
        EXPECT_EQ(Fake().buffers[i].isInput, input ? ASIOTrue : ASIOFalse) << i;
        // Channel numbers start again at 0 for the outputs: buffer 130 is output channel 2.
        EXPECT_EQ(Fake().buffers[i].channelNum, input ? i : i - 128) << i;
    }
    EXPECT_EQ(Fake().bufferSize, 256);
    EXPECT_TRUE(m_output.Contains("Calling ASIOCreateBuffers(): 132 buffers ..."));
    EXPECT_TRUE(m_output.Contains("ASIOGetChannels (inputs: 200, outputs: 4)"));

    const auto inputs = InputNames();
    ASSERT_EQ(inputs.size(), 128u);
    EXPECT_EQ(inputs.front(), "In 1");
    EXPECT_EQ(inputs.back(), "In 128");
    EXPECT_EQ(OutputNames(), (std::vector<std::string>{"Out 1", "Out 2", "Out 3", "Out 4"}));
    EXPECT_EQ(m_host->SetStreamingRingBuffer("In 128", nullptr), 127);
    EXPECT_EQ(m_host->SetStreamingRingBuffer("In 129", nullptr), -1);
    // The index returned is the place in the shared buffer list, so the first output follows input
    // 127.
    EXPECT_EQ(m_host->SetPlaybackRingBuffer("Out 1", nullptr), 128);
    EXPECT_EQ(m_host->SetPlaybackRingBuffer("Out 4", nullptr), 131);
    // Each lookup searches its own direction only, so an input name is not found among the
    // outputs.
    EXPECT_EQ(m_host->SetPlaybackRingBuffer("In 1", nullptr), -1);
    EXPECT_TRUE(m_output.Contains("Unable to find match for Input Connector: 'In 129'"));
    EXPECT_TRUE(m_output.Contains("Unable to find match for Output Connector: 'In 1'"));
}

TEST_F(FakeAsioHostTest, NameListIsCutToTheCountAsked) {
    Fake().inputs = Channels(3, "In");
    Load();
    const char* names[4] = {};
    // None, fewer than the three channels, and more than there are.
    for (int asked : {0, 2, 4}) {
        int count = asked;
        m_host->GetDriverInputNames(names, &count);
        ASSERT_EQ(count, asked < 3 ? asked : 3);
        for (int i = 0; i < count; ++i) {
            EXPECT_STREQ(names[i], ("In " + std::to_string(i + 1)).c_str());
        }
    }
}

TEST_F(FakeAsioHostTest, EqualNamesGetNumberedSuffixesInBufferOrder) {
    const std::string fits26(26, 'x');  // with " (#1)" just 31 characters
    // The suffix " (#1)" would make 34 characters. The cut at 31 leaves only " (", so the two
    // names stay equal.
    const std::string long29(29, 'y');
    Fake().inputs = {{"Mic"},  {"Mic"},  {"Line"}, {"Mic"}, {fits26},
                     {fits26}, {long29}, {long29}, {"Solo"}};
    Fake().outputs = {{"Line"}, {"Out"}};
    Load();

    // One count runs over inputs and outputs together: "Line" is (#1) as an input and (#2) as an
    // output. Other names in between do not disturb it, so the third "Mic" is (#3), and a name
    // that occurs once gets no suffix.
    EXPECT_EQ(InputNames(), (std::vector<std::string>{
                                "Mic (#1)", "Mic (#2)", "Line (#1)", "Mic (#3)", fits26 + " (#1)",
                                fits26 + " (#2)", long29 + " (", long29 + " (", "Solo"}));
    EXPECT_EQ(OutputNames(), (std::vector<std::string>{"Line (#2)", "Out"}));
    // The bare name no longer matches once suffixes are given.
    EXPECT_EQ(m_host->SetStreamingRingBuffer("Mic", nullptr), -1);
    EXPECT_EQ(m_host->SetStreamingRingBuffer("Mic (#2)", nullptr), 1);
    // Nine inputs take indexes 0 to 8, so the first output is 9.
    EXPECT_EQ(m_host->SetPlaybackRingBuffer("Line (#2)", nullptr), 9);
}

// The rate the driver reports, the rates the host then sets on it, and the whole-number rate the
// host gives its callers.
struct RateCase {
    ASIOSampleRate reported;
    std::vector<ASIOSampleRate> expectedSets;
    std::uint32_t expectedRate;

    friend void PrintTo(const RateCase& c, std::ostream* os) { *os << c.reported; }
};

class AsioSampleRateTest : public FakeAsioHostTest,
                           public ::testing::WithParamInterface<RateCase> {};

// A rate of zero or less, or above 96000, makes the host set 44100; a usable rate is left as it
// is, with no set call at all.
TEST_P(AsioSampleRateTest, OnlyRatesUpTo96kHzAreKept) {
    Fake().sampleRate = GetParam().reported;
    Load();
    EXPECT_EQ(Fake().setSampleRates, GetParam().expectedSets);
    // Starts at a value no case expects, so a call that leaves it untouched fails.
    std::uint32_t rate = 1;
    m_host->GetSampleRate(&rate);
    EXPECT_EQ(rate, GetParam().expectedRate);
    EXPECT_TRUE(m_output.Contains(
        "ASIOGetSampleRate (sampleRate: " + std::to_string(GetParam().expectedRate) + ")"));
    // Replacing the rate does not end the load: each channel still gets its buffer.
    EXPECT_EQ(Fake().buffers.size(), Fake().inputs.size() + Fake().outputs.size());
}

INSTANTIATE_TEST_SUITE_P(
    Rates, AsioSampleRateTest,
    ::testing::Values(RateCase{0, {44100}, 44100}, RateCase{-1, {44100}, 44100},
                      RateCase{96001, {44100}, 44100}, RateCase{192000, {44100}, 44100},
                      RateCase{96000, {}, 96000}, RateCase{48000.7, {}, 48000}));

TEST_F(FakeAsioHostTest, UnansweredSampleRateIsZero) {
    std::uint32_t rate = 1;
    m_host->GetSampleRate(&rate);  // nothing loaded
    EXPECT_EQ(rate, 0u);
}

// How far a failing call lets the load get, and what the unload then undoes.
struct FailureCase {
    const char* name;
    // Runs on the fake before the load and sets which call fails.
    std::function<void(FakeAsioState&)> script;
    Calls calls;  // over load, start, stop and unload
    // Whether channel names can be listed and bound after the load.
    bool hasChannels;

    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class AsioFailureTest : public FakeAsioHostTest,
                        public ::testing::WithParamInterface<FailureCase> {};

// Makes the same four host calls whatever failed, so the recorded driver calls show which of them
// the host passed on and which it held back.
TEST_P(AsioFailureTest, ExitUndoesExactlyTheStagesReached) {
    Fake().inputs = Channels(2, "In");
    Fake().outputs = Channels(2, "Out");
    GetParam().script(Fake());
    Load();
    EXPECT_EQ(m_host->SetStreamingRingBuffer("In 2", nullptr), GetParam().hasChannels ? 1 : -1);
    EXPECT_EQ(InputNames().empty(), !GetParam().hasChannels);
    Start();
    Stop();
    Unload();
    EXPECT_EQ(Fake().calls, GetParam().calls);
}

// The expected calls follow the stage reached. A failed init needs no exit; a failed query after
// it needs exit alone; disposeBuffers appears only where createBuffers succeeded. Start and stop
// reach the driver once createBuffers has been tried, even when it failed, but a failed start is
// not followed by a stop.
const FailureCase kFailures[] = {
    {"AllSucceed",
     [](FakeAsioState&) {},
     {"init", "createBuffers", "start", "stop", "disposeBuffers", "exit"},
     true},
    {"Init", [](FakeAsioState& f) { f.initError = ASE_NotPresent; }, {"init"}, false},
    {"GetChannels",
     [](FakeAsioState& f) { f.getChannelsError = ASE_HWMalfunction; },
     {"init", "exit"},
     false},
    {"GetBufferSize",
     [](FakeAsioState& f) { f.getBufferSizeError = ASE_HWMalfunction; },
     {"init", "exit"},
     false},
    {"GetSampleRate",
     [](FakeAsioState& f) { f.getSampleRateError = ASE_NoClock; },
     {"init", "exit"},
     false},
    {"SetSampleRate",
     [](FakeAsioState& f) {
         // The host sets a rate only when the reported one is unusable, so 0 is needed here to
         // reach the failing call.
         f.sampleRate = 0;
         f.setSampleRateError = ASE_NoClock;
     },
     {"init", "exit"},
     false},
    {"CreateBuffers",
     [](FakeAsioState& f) { f.createBuffersError = ASE_NoMemory; },
     {"init", "createBuffers", "start", "stop", "exit"},
     false},
    {"GetChannelInfo",
     [](FakeAsioState& f) {
         // Channel info is asked for after the buffers exist, so they are disposed of although no
         // channel can be used.
         f.getChannelInfoError = ASE_InvalidParameter;
         f.channelInfoFailsAt = 1;
     },
     {"init", "createBuffers", "start", "stop", "disposeBuffers", "exit"},
     false},
    {"Start",
     [](FakeAsioState& f) { f.startError = ASE_HWMalfunction; },
     {"init", "createBuffers", "start", "disposeBuffers", "exit"},
     true},
};

INSTANTIATE_TEST_SUITE_P(Failures, AsioFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Walks through two loads, an unload that is refused because the driver still runs, and the next
// load, which has to clear up first.
TEST_F(FakeAsioHostTest, DriverIsReleasedOnlyByTheLastUnloadOfAStoppedDriver) {
    Load();
    m_host->LoadDriver("Other");  // only counts: the loaded driver stays
    ++m_loads;
    EXPECT_EQ(Fake().initCalls, 1);
    Start();
    // Takes back one of two loads, so the driver stays.
    Unload();
    EXPECT_EQ(Fake().exitCalls, 0);
    // The last load is taken back, but the running driver is not released.
    Unload();
    EXPECT_TRUE(m_output.Contains("Attempt to unload ASIO driver while driver still running!"));
    EXPECT_EQ(Fake().exitCalls, 0);
    // Stopping does not make up for the refused unload: no disposeBuffers or exit follows until
    // the next load.
    Stop();
    EXPECT_EQ(Fake().calls, (Calls{"init", "createBuffers", "start", "stop"}));

    // The driver left behind is exited before it is loaded again.
    Load();
    EXPECT_EQ(Fake().calls, (Calls{"init", "createBuffers", "start", "stop", "disposeBuffers",
                                   "exit", "init", "createBuffers"}));
    Unload();
    // One exit came from clearing up at the reload, the other from this unload.
    EXPECT_EQ(Fake().exitCalls, 2);
    EXPECT_TRUE(m_output.Contains("Calling removeCurrentDriver() ..."));
}

// A reset request is only noted in the callback; CheckResetRequest does the reload. The rings are
// bound once, before the reset, and must carry audio afterwards without being bound again.
TEST_F(FakeAsioHostTest, ResetRequestReloadsAndRestartsWithTheRingsStillBound) {
    Fake().inputs = {{"In", ASIOSTInt32LSB}};
    Fake().outputs = {{"Out", ASIOSTInt32LSB}};
    // Two samples per half-buffer, so each Int32 half is 8 bytes.
    Fake().preferredSize = 2;
    Load();
    Start();
    CRingBuffer transmit(1000, "Transmit");
    CRingBuffer receive(1000, "Receive");
    ASSERT_EQ(m_host->SetStreamingRingBuffer("In", &transmit), 0);
    ASSERT_EQ(m_host->SetPlaybackRingBuffer("Out", &receive), 1);

    EXPECT_EQ(
        Fake().callbacks.asioMessage(kAsioSelectorSupported, kAsioResetRequest, nullptr, nullptr),
        1);
    EXPECT_EQ(Fake().callbacks.asioMessage(kAsioResetRequest, 0, nullptr, nullptr), 1);
    EXPECT_TRUE(m_output.Contains("Processing ASIO Reset Request message"));
    // Init, createBuffers and start, all from before the request.
    EXPECT_EQ(Fake().calls.size(), 3u);  // nothing happens until the host looks

    // Leaves only the calls made by the reset to compare.
    Fake().calls.clear();
    m_host->CheckResetRequest();
    EXPECT_TRUE(m_output.Contains("ASIO Reset requested received ... re-loading driver 'Fake'"));
    EXPECT_EQ(Fake().calls,
              (Calls{"stop", "disposeBuffers", "exit", "init", "createBuffers", "start"}));
    EXPECT_TRUE(Fake().running);

    // Audio still flows through both rings, in the new driver buffers.
    const std::int32_t in[] = {0x12340000, -0x10000};
    // The pointer is asked for after the reload, since the buffers were created anew.
    std::memcpy(Fake().Half(0, 0), in, sizeof(in));
    const std::int16_t out[] = {7, -7};
    receive.Write(out, sizeof(out));
    Switch(0);
    // The upper 16 bits are kept: 0x12340000 gives 0x1234, and -0x10000 gives -1.
    EXPECT_EQ(ReadSamples(transmit, 2), (std::vector<std::int16_t>{0x1234, -1}));
    std::int32_t played[2];
    std::memcpy(played, Fake().Half(1, 0), sizeof(played));
    // A 16-bit sample goes to the upper half of the 32-bit one, which multiplies it by 65536.
    EXPECT_EQ(played[0], 7 * 65536);
    EXPECT_EQ(played[1], -7 * 65536);

    Fake().calls.clear();
    m_host->CheckResetRequest();  // the request was acted on
    EXPECT_TRUE(Fake().calls.empty());
}

// One sample type both ways: two driver samples in, two ring samples out.
struct TypeCase {
    const char* name;
    ASIOSampleType type;
    std::vector<std::uint8_t> driverSamples;  // two samples as the driver stores them
    std::vector<std::int16_t> ringSamples;    // what they read as, 16-bit
    std::vector<std::int16_t> playSamples;    // ring samples played
    std::vector<std::uint8_t> playedBytes;    // as they reach the driver

    friend void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }
};

// Copies the floats in the machine's own byte order, which is that of the LSB types on a
// little-endian machine.
std::vector<std::uint8_t> AsBytes(std::initializer_list<float> values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

const TypeCase kTypes[] = {
    {"Int24LSB",
     ASIOSTInt24LSB,
     {0x00, 0x34, 0x12, 0x55, 0x00, 0x80},
     {0x1234, -32768},
     {0x1234, -2},
     {0x00, 0x34, 0x12, 0x00, 0xFE, 0xFF}},
    {"Int32LSB",
     ASIOSTInt32LSB,
     {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x7F},
     {0x1234, 32767},
     {0x1234, -32768},
     {0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0x00, 0x80}},
    {"Float32LSB",
     ASIOSTFloat32LSB,
     AsBytes({0.5f, -1.0f}),
     {16383, -32767},
     {0, -32768},
     AsBytes({0.0f, static_cast<float>(-32768 / 32767.49999)})},
};

class AsioSampleTypeTest : public FakeAsioHostTest,
                           public ::testing::WithParamInterface<TypeCase> {};

// Uses half 1 in both directions, so code that worked on half 0 whatever index it was given would
// fail.
TEST_P(AsioSampleTypeTest, SwitchConvertsBothDirectionsInTheDriversHalfBuffer) {
    const TypeCase& c = GetParam();
    Fake().inputs = {{"In", c.type}};
    Fake().outputs = {{"Out", c.type}};
    Fake().preferredSize = 2;
    Load();
    Start();
    CRingBuffer transmit(1000, "Transmit");
    CRingBuffer receive(1000, "Receive");
    m_host->SetStreamingRingBuffer("In", &transmit);
    m_host->SetPlaybackRingBuffer("Out", &receive);

    std::memcpy(Fake().Half(0, 1), c.driverSamples.data(), c.driverSamples.size());
    // 4 bytes are the two 16-bit samples one switch consumes.
    receive.Write(c.playSamples.data(), 4);
    Switch(1);

    // GetCount is in bytes: two samples of 2 bytes.
    EXPECT_EQ(transmit.GetCount(), 4);
    EXPECT_EQ(ReadSamples(transmit, 2), c.ringSamples);
    // In place: the 16-bit samples sit at the start of the driver's input half.
    EXPECT_EQ(std::memcmp(Fake().Half(0, 1), c.ringSamples.data(), 4), 0);
    EXPECT_EQ(
        std::vector<std::uint8_t>(Fake().Half(1, 1), Fake().Half(1, 1) + c.playedBytes.size()),
        c.playedBytes);
    // The other half was not touched.
    const std::vector<std::uint8_t> zeros(c.playedBytes.size(), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(Fake().Half(1, 0), Fake().Half(1, 0) + zeros.size()),
              zeros);
}

INSTANTIATE_TEST_SUITE_P(Types, AsioSampleTypeTest, ::testing::ValuesIn(kTypes),
                         [](const auto& info) { return std::string(info.param.name); });

// An unsupported type must leave both rings and the driver's output half as they were.
TEST_F(FakeAsioHostTest, UnsupportedTypesAreTracedOnEverySwitchAndCarryNoAudio) {
    Fake().inputs = {{"In", ASIOSTInt16LSB}};
    Fake().outputs = {{"Out", ASIOSTFloat64LSB}};
    Fake().preferredSize = 4;
    Load();
    Start();
    CRingBuffer transmit(1000, "Transmit");
    CRingBuffer receive(1000, "Receive");
    m_host->SetStreamingRingBuffer("In", &transmit);
    m_host->SetPlaybackRingBuffer("Out", &receive);
    const std::int16_t queued[] = {1, 2, 3, 4};
    receive.Write(queued, sizeof(queued));
    // Four Float64 samples of 8 bytes fill the half with a pattern that any write would disturb.
    std::memset(Fake().Half(1, 0), 0xAB, 32);

    // Three switches, so that a trace given only the first time would fail the counts below.
    for (int i = 0; i < 3; ++i) {
        Switch(0);
    }
    EXPECT_EQ(CountTraces("***ERROR*** .... ASIO Sample Type not supported! ... Type: 16, Input "
                          "Buffer Index: 0, Size: 4"),
              3);
    EXPECT_EQ(CountTraces("***ERROR*** ... ASIO Sample Type not supported! ... Type: 20, Output "
                          "Buffer Index: 1, Size: 4"),
              3);
    EXPECT_EQ(transmit.GetCount(), 0);
    // The four queued samples are still there: the output ring is not drained when nothing can be
    // played.
    EXPECT_EQ(receive.GetCount(), 8);
    EXPECT_EQ(Fake().Half(1, 0)[0], 0xAB);
    EXPECT_EQ(Fake().Half(1, 0)[31], 0xAB);
}

// Covers three buffers in one switch: a bound output whose ring runs short, an output with no
// ring, and an input with no ring.
TEST_F(FakeAsioHostTest, ShortOutputRingIsPaddedWithSilenceAndUnboundOutputsAreCleared) {
    Fake().inputs = {{"In", ASIOSTInt32LSB}};
    Fake().outputs = {{"Out", ASIOSTInt32LSB}, {"Spare", ASIOSTInt24LSB}};
    Load();
    Start();
    CRingBuffer receive(50000, "Receive");
    m_host->SetPlaybackRingBuffer("Out", &receive);
    std::vector<std::int16_t> queued(100);
    for (int i = 0; i < 100; ++i) {
        queued[i] = static_cast<std::int16_t>(i + 1);
    }
    // 200 bytes are 100 samples, while a switch needs 256, so 156 samples of silence must follow.
    receive.Write(queued.data(), 200);
    std::memset(Fake().Half(0, 0), 0x5A, 256 * 4);
    std::memset(Fake().Half(1, 0), 0xFF, 256 * 4);
    // The half is 256 samples of 3 bytes; the one byte more is a guard that shows a clear running
    // too far.
    std::memset(Fake().Half(2, 0), 0xFF, 256 * 3 + 1);

    Switch(0);
    std::vector<std::int32_t> played(256);
    std::memcpy(played.data(), Fake().Half(1, 0), 256 * 4);
    for (int i = 0; i < 256; ++i) {
        // Sample 99 holds 100 * 65536, the last one queued; from sample 100 on there is silence.
        ASSERT_EQ(played[i], i < 100 ? (i + 1) * 65536 : 0) << i;
    }
    for (int i = 0; i < 256 * 3; ++i) {
        ASSERT_EQ(Fake().Half(2, 0)[i], 0) << i;
    }
    EXPECT_EQ(Fake().Half(2, 0)[256 * 3], 0xFF);  // nothing beyond the half-buffer
    EXPECT_EQ(Fake().Half(0, 0)[0], 0x5A);        // an unbound input is left alone
}

TEST_F(FakeAsioHostTest, OutputReadyFollowsASwitchOnlyWhenTheDriverTakesIt) {
    for (bool supported : {true, false}) {
        SCOPED_TRACE(supported);
        // Also clears the counters, so the totals below belong to this pass alone.
        Fake().Reset();
        Fake().outputReadySupported = supported;
        Load();
        Start();
        EXPECT_TRUE(m_output.Contains(supported ? "ASIOOutputReady(); - Supported"
                                                : "ASIOOutputReady(); - Not supported"));
        // The host has already tried the call by now to learn whether it is supported, so only
        // calls beyond this number come from the switches.
        const int asked = Fake().outputReadyCalls;
        Switch(0);
        Switch(1);
        EXPECT_EQ(Fake().outputReadyCalls - asked, supported ? 2 : 0);
        EXPECT_EQ(Fake().samplePositionCalls, 2);
        Stop();
        Unload();
    }
}

// For kAsioSelectorSupported the value is the selector being asked about; the answer is what the
// message callback must return.
struct MessageCase {
    ASIOLong selector;
    ASIOLong value;
    ASIOLong answer;
    const char* trace;  // null: none
};

TEST_F(FakeAsioHostTest, MessagesAreAnsweredAsAnAsio2Host) {
    // Supporting a selector is not the same as offering the feature: kAsioSupportsTimeCode is
    // reported as a known selector, yet the direct question is answered 0. A selector the host
    // does not handle, such as 99, gets 0 and no trace.
    const MessageCase cases[] = {
        {kAsioSelectorSupported, kAsioEngineVersion, 1,
         "Processing ASIO Selector Supported message"},
        {kAsioSelectorSupported, kAsioResetRequest, 1,
         "Processing ASIO Selector Supported message"},
        {kAsioSelectorSupported, kAsioBufferSizeChange, 0,
         "Processing ASIO Selector Supported message"},
        {kAsioSelectorSupported, kAsioSupportsTimeCode, 1,
         "Processing ASIO Selector Supported message"},
        {kAsioSelectorSupported, kAsioMMCCommand, 0, "Processing ASIO Selector Supported message"},
        {kAsioSelectorSupported, kAsioSupportsInputMonitor, 1,
         "Processing ASIO Selector Supported message"},
        {kAsioEngineVersion, 0, 2, "Processing ASIO Engine Version message"},
        {kAsioBufferSizeChange, 512, 0, nullptr},
        {kAsioResyncRequest, 0, 1, "Processing ASIO Resync Request message"},
        {kAsioLatenciesChanged, 0, 1, "Processing ASIO Latencies Changed message"},
        {kAsioSupportsTimeInfo, 0, 1, "Processing ASIO Supports Time Info message"},
        {kAsioSupportsTimeCode, 0, 0, "Processing ASIO Supports Time Code message"},
        {kAsioMMCCommand, 0, 0, nullptr},
        {99, 0, 0, nullptr},
    };
    Load();
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selector << "/" << c.value);
        // Drops the traces of the load and of the case before, so exactly one text can be
        // required.
        m_output.Clear();
        EXPECT_EQ(Fake().callbacks.asioMessage(c.selector, c.value, nullptr, nullptr), c.answer);
        const auto texts = m_output.Texts();
        if (c.trace == nullptr) {
            EXPECT_TRUE(texts.empty());
        } else {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], std::string(c.trace) + "\n");
        }
    }
    // Drops the calls made by the load. Asking whether kAsioResetRequest is supported must not
    // count as a request, so the check that follows may make no driver call.
    Fake().calls.clear();
    m_host->CheckResetRequest();
    EXPECT_TRUE(Fake().calls.empty());  // none of these asked for a reset
}

// A ring cleared while switches run is never touched after the clear returns (a
// use after free would stop the sanitized run).
TEST_F(FakeAsioHostTest, ClearedRingIsNoLongerUsedBySwitchesOnAnotherThread) {
    Fake().inputs = {{"In", ASIOSTFloat32LSB}};
    Fake().outputs = {{"Out", ASIOSTFloat32LSB}};
    Fake().preferredSize = 32;
    Load();
    Start();
    std::atomic<bool> stop{false};
    std::atomic<int> switches{0};
    std::thread driver([&] {
        // Alternates between halves 0 and 1, as a double-buffered driver does.
        for (int half = 0; !stop.load(); half ^= 1) {
            Switch(half);
            switches.fetch_add(1);
        }
    });
    for (int round = 0; round < 300; ++round) {
        auto transmit = std::make_unique<CRingBuffer>(4096, "Transmit");
        auto receive = std::make_unique<CRingBuffer>(4096, "Receive");
        std::vector<std::int16_t> queued(64, 100);
        // 128 bytes are 64 samples, enough for two switches of 32.
        receive->Write(queued.data(), 128);
        const int input = m_host->SetStreamingRingBuffer("In", transmit.get());
        const int output = m_host->SetPlaybackRingBuffer("Out", receive.get());
        const int seen = switches.load();
        // Waits for two more switches to finish. The first may have begun before the rings were
        // bound; the second began after, so it ran with both.
        WaitFor([&] { return switches.load() > seen + 1; });
        // Both clears must come before the end of the round, where the rings are destroyed while
        // the other thread goes on switching.
        m_host->ClearRingBuffer(input);
        m_host->ClearRingBuffer(output);
    }
    stop = true;
    // Joined before the teardown, so no switch runs while the driver is stopped and unloaded.
    driver.join();
    // The index a failed lookup returns; clearing it must be accepted too.
    m_host->ClearRingBuffer(-1);
}

}  // namespace
}  // namespace nubrix::test
