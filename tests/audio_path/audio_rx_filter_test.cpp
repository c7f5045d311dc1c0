// The receive filter's own operations: volume, device choice, rate stabilisation on
// the driven clock, and playing through a real PulseAudio server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/asio/asio_drivers.h"
#include "platform/coreaudio/com.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/store.h"
#include "platform/win32/time.h"
#include "tests/audio_path/rx_test_support.h"
#include "tests/support/temp_dir.h"

namespace nubrix::test::rx {
namespace {

// Exercises the receive filter from single volume calls up to sound played by a server. The volume
// and device tests use a bare filter and, where they need endpoints, get them from the scripted
// backend through an enumerator and a collection. The rate and PulseAudio tests send datagrams
// through an RxHarness, flush it, and then check the ring or the played samples. Backend, tick
// count and registry location are set outside the filter, so a test that replaces one puts it back
// at its end.
TEST(ReceiveFilterVolume, LevelIsLimitedToTheRange) {
    CAudioRxFilter filter;
    // The lower limit is passed as a positive magnitude: 5000, 0 means -5000 to 0, so -7000 is
    // raised to -5000 and 300 is lowered to 0.
    filter.SetVolumeRange(5000, 0);
    filter.SetAudioOutputVolume(-7000);
    EXPECT_EQ(-5000, filter.GetOutputLevel());
    filter.SetAudioOutputVolume(300);
    EXPECT_EQ(0, filter.GetOutputLevel());
    // An empty range turns limiting off, and both levels then pass unchanged.
    filter.SetVolumeRange(0, 0);
    filter.SetAudioOutputVolume(-7000);
    EXPECT_EQ(-7000, filter.GetOutputLevel());
    filter.SetAudioOutputVolume(300);
    EXPECT_EQ(300, filter.GetOutputLevel());
}

// The first two fields go to SetVolumeRange, with min as a positive magnitude; level lies on the
// same scale. minDb is the endpoint's own lower limit, and fraction is the expected stream volume.
struct FractionCase {
    int min;
    int max;
    int level;
    float minDb;
    float fraction;
};

class OutputFractionTest : public ::testing::TestWithParam<FractionCase> {};

// The expected fraction is the level's place within the range: for 5000, 0 and level -1000 it is
// (5000 - 1000) / 5000 = 0.8. The endpoint's minDb varies between rows without changing the
// result.
TEST_P(OutputFractionTest, SelectsTheStreamFraction) {
    const FractionCase& c = GetParam();
    auto backend = coreaudio::InstallScriptedAudioBackend();
    coreaudio::ScriptedEndpoint endpoint;
    endpoint.id = "speakers";
    endpoint.friendlyName = "Speakers";
    endpoint.minDb = c.minDb;
    backend->AddEndpoint(endpoint);
    std::unique_ptr<IMMDeviceEnumerator> enumerator;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MMDeviceEnumerator, &enumerator));
    std::unique_ptr<IMMDeviceCollection> collection;
    ASSERT_EQ(S_OK, enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &collection));
    std::unique_ptr<IMMDevice> device;
    ASSERT_EQ(S_OK, collection->Item(0, &device));

    CAudioRxFilter filter;
    filter.SetVolumeRange(c.min, c.max);
    // A value outside 0 to 1, so a fraction that was never written cannot pass as a result.
    float fraction = -1.0f;
    EXPECT_EQ(S_OK, filter.SetAudioOutputDeviceVolume(device.get(), c.level, &fraction));
    EXPECT_NEAR(c.fraction, fraction, 1e-6f);
    // A null device is answered with 0, not treated as an error.
    EXPECT_EQ(0, filter.SetAudioOutputDeviceVolume(nullptr, c.level, &fraction));
    coreaudio::SetAudioBackend(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Levels, OutputFractionTest,
                         ::testing::Values(FractionCase{5000, 0, 0, -65.25f, 1.0f},
                                           FractionCase{5000, 0, -2500, -65.25f, 0.5f},
                                           FractionCase{5000, 0, -5000, -65.25f, 0.0f},
                                           FractionCase{5000, 0, 0, -96.0f, 1.0f},
                                           FractionCase{5000, 0, -1000, -100.0f, 0.8f},
                                           // No proper range: full stream volume.
                                           FractionCase{0, 0, -2500, -65.25f, 1.0f}));

// Sets up three render endpoints whose order gives their index: "Speakers (HD Audio)" 0, "Headset"
// 1, "Speakers (USB)" 2. Tests that check an index rely on this order.
class SelectDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_backend = coreaudio::InstallScriptedAudioBackend();
        for (const char* name : {"Speakers (HD Audio)", "Headset", "Speakers (USB)"}) {
            coreaudio::ScriptedEndpoint endpoint;
            endpoint.id = name;
            endpoint.friendlyName = name;
            m_backend->AddEndpoint(endpoint);
        }
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MMDeviceEnumerator, &m_enumerator));
        ASSERT_EQ(S_OK,
                  m_enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &m_collection));
    }
    void TearDown() override { coreaudio::SetAudioBackend(nullptr); }

    std::shared_ptr<coreaudio::ScriptedAudioBackend> m_backend;
    std::unique_ptr<IMMDeviceEnumerator> m_enumerator;
    std::unique_ptr<IMMDeviceCollection> m_collection;
    CAudioRxFilter m_filter;
};

TEST_F(SelectDeviceTest, FindsAnEndpointByItsExactName) {
    // No endpoint has index 99, so the 2 expected below must come from the search.
    UINT index = 99;
    BYTE isAsio = 0;
    EXPECT_TRUE(m_filter.SelectDevice(m_collection.get(), "Speakers (USB)", &index, &isAsio));
    EXPECT_EQ(2u, index);
    EXPECT_EQ(0, isAsio);
    EXPECT_FALSE(m_filter.SelectDevice(m_collection.get(), "headset", &index, &isAsio));
    EXPECT_EQ(0, isAsio);
}

// The broken endpoint is at index 3 and "After" at 4. The search reads names in order and gives up
// at 3, so "After" is not found although it is active, while "Headset" at 1 is matched before the
// failure is met.
TEST_F(SelectDeviceTest, UnreadableNameEndsTheSearch) {
    coreaudio::ScriptedEndpoint broken;
    broken.id = "broken";
    broken.friendlyNameResult = E_FAIL;
    m_backend->AddEndpoint(broken);
    coreaudio::ScriptedEndpoint after;
    after.id = "after";
    after.friendlyName = "After";
    m_backend->AddEndpoint(after);
    // The fixture's collection was taken before the two endpoints were added, so the test
    // enumerates again.
    std::unique_ptr<IMMDeviceCollection> collection;
    ASSERT_EQ(S_OK, m_enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &collection));
    UINT index = 0;
    BYTE isAsio = 0;
    EXPECT_FALSE(m_filter.SelectDevice(collection.get(), "After", &index, &isAsio));
    EXPECT_TRUE(m_filter.SelectDevice(collection.get(), "Headset", &index, &isAsio));
    EXPECT_EQ(1u, index);
}

// Nobody reads the telephone interface's ring, so it stays too full: from the sixth
// check in a row (1000 ms after set-up, then every 200 ms) each check drops a
// sub-frame, until a check finds the ring within jitter + one frame.
TEST(ReceiveFilterRate, DropsSubFramesWhileTheRingStaysTooFull) {
    constexpr DWORD kStart = 2000000;
    // The clock is driven before the harness exists, because the filter times its first check from
    // its set-up.
    win32::DriveTickCount(kStart);
    {
        // The inner block destroys the harness before the tick count is released, so the filter
        // runs on the driven clock for its whole life.
        RxConfig config;
        config.outputName = "Dialogic Telephone Interface";
        config.nativeBytesPerSample = 1;
        config.nativeRate = 8000;
        config.encodedRate = 8000;
        RxHarness harness(config);
        CRingBuffer* ring = nullptr;
        harness.Filter().GetRingBuffer(&ring);
        // 20 ms at 8000 Hz and one byte per sample: 8000 / 50 = 160 bytes.
        constexpr int kFrameBytes = 160;
        BYTE sink[CAudioRxFilter::kRingBytes];
        auto drain = [&] {
            // Read takes the length by pointer, so it is set to the full buffer size again for
            // each call.
            int length = sizeof sink;
            ring->Read(sink, &length);
        };
        // Datagram k is sent at 20 * k ms after the start, so k = 50 falls on the first check at
        // 1000 ms. The flush lets the filter finish it before the clock moves on, which ties every
        // check to a known datagram.
        auto send = [&](int k) {
            win32::DriveTickCount(kStart + static_cast<DWORD>(20 * k));
            harness.Send(
                AudioDatagram({{static_cast<WORD>(k), PcmPayload(std::vector<short>(160))}}));
            ASSERT_TRUE(harness.Flush()) << k;
        };
        // Checks at 50, 60, ..., 120: drops at the sixth (100), 110 and 120.
        for (int k = 1; k <= 120; ++k) {
            send(k);
        }
        // Three drops of one frame each leave 117 * 160 = 18720 bytes.
        EXPECT_EQ((120 - 3) * kFrameBytes, ring->GetCount());
        // Read as the telephone channel would: the checks at 130 and 140 find the ring
        // within the limit and start the count again.
        for (int k = 121; k <= 140; ++k) {
            // Draining before each send leaves no more than the newest frame in the ring when a
            // check runs.
            drain();
            send(k);
        }
        // Empties the ring, so that the count below covers datagrams 141 to 200 alone: 60 frames
        // less the one dropped at 200, or 9440 bytes.
        drain();
        // Six checks again (150 .. 200) before the next drop.
        for (int k = 141; k <= 200; ++k) {
            send(k);
        }
        EXPECT_EQ((60 - 1) * kFrameBytes, ring->GetCount());
        // Sub-frames dropped to shorten the ring count neither against the received datagrams nor
        // as lost ones.
        EXPECT_EQ(200u, harness.Received());
        EXPECT_EQ(0u, harness.Lost());
    }
    win32::ReleaseTickCount();
}

// Removes silence but keeps the order. It must be applied to both sides of a comparison, since the
// tone may itself hold samples of exactly zero.
std::vector<float> NonZero(const std::vector<float>& samples) {
    std::vector<float> out;
    for (float s : samples) {
        if (s != 0.0f) {
            out.push_back(s);
        }
    }
    return out;
}

// The same path on a real PulseAudio server: the pipe sink plays the tone exactly.
TEST(ReceiveFilterPulse, PlaysTheToneOnAPipeSink) {
    coreaudio::SetAudioBackend(nullptr);
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.IsRunning()) << daemon.Log();
    std::string fifo;
    // The sink runs at the tone's own rate, so no resampling alters the samples and they can be
    // compared for equality.
    ASSERT_GE(daemon.AddPipeSink("rx_speakers", "Rx Speakers", kToneRate, 2, &fifo), 0)
        << daemon.Log();
    // The reader is open before the first datagram is sent, so it is in place when the tone
    // begins.
    FifoReader speakers(fifo);
    ASSERT_TRUE(speakers.IsOpen());

    RxConfig config;
    config.outputName = "Rx Speakers";
    RxHarness harness(config, false);
    ASSERT_EQ(kToneRate, harness.Filter().GetDeviceRate());
    std::vector<float> expected;
    for (WORD id = 1; id <= 12; ++id) {
        harness.Send(ToneDatagram({id}));
        for (short s : ToneFrame(id)) {
            // A 16-bit sample divided by 32768 fits a float exactly (16384 gives 0.5). It is added
            // twice, once for each of the sink's two channels.
            const float v = static_cast<float>(s / 32768.0);
            expected.push_back(v);
            expected.push_back(v);
        }
    }
    ASSERT_TRUE(harness.Flush());
    EXPECT_EQ(12u, harness.Received());
    expected = NonZero(expected);
    // The flush covers the datagrams, not the playing, so the samples need a wait of their own.
    // The comparison that follows also catches wrong or surplus samples.
    EXPECT_TRUE(speakers.WaitFor(
        [&](const std::vector<float>& played) { return NonZero(played).size() >= expected.size(); },
        kRxWaitLimit));
    EXPECT_EQ(expected, NonZero(speakers.Samples()));
}

}  // namespace
}  // namespace nubrix::test::rx

namespace nubrix::test::rx {
namespace {

// Not an endpoint: the ASIO drivers the registry lists, as the configuration dialog
// shows them ("Name (ASIO)" unless the name holds ASIO), only the first ten.
class SelectAsioDeviceTest : public SelectDeviceTest {
protected:
    // The store is moved into the temporary directory before any key is written, so the
    // HKEY_LOCAL_MACHINE entries go to the test's own files. The driver list is deleted after the
    // move, so none made from the former store is used.
    void SetUp() override {
        SelectDeviceTest::SetUp();
        registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        DeleteAsioDriverList();
        // In name order "Card ASIO" is first, "Lynx" second and Z01 to Z09 take places 3 to 11,
        // which makes Z08 the tenth and Z09 the eleventh.
        std::vector<std::string> names = {"Card ASIO", "Lynx"};
        for (int i = 1; i <= 9; ++i) {
            names.push_back("Z0" + std::to_string(i));
        }
        for (const std::string& name : names) {
            CRegKey key;
            ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\" + name));
            // The path names no existing file: matching a driver needs only its registry entry.
            ASSERT_EQ(ERROR_SUCCESS, key.SetStringValue("Path", "/nonexistent/" + name + ".so"));
        }
    }
    // Undoes the set-up in reverse order; the directory itself outlives this, as a member of the
    // fixture.
    void TearDown() override {
        DeleteAsioDriverList();
        registry::ResetStoreLocation();
        SelectDeviceTest::TearDown();
    }

    TempDir m_dir;
};

TEST_F(SelectAsioDeviceTest, MatchesTheFirstTenDriversAsListed) {
    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"Lynx (ASIO)", true},       {"Card ASIO", true},   {"Z08 (ASIO)", true}, {"Lynx", false},
        {"Card ASIO (ASIO)", false}, {"Z09 (ASIO)", false},  // the eleventh driver
    };
    for (const Case& c : cases) {
        UINT index = 0;
        BYTE isAsio = 0;
        EXPECT_EQ(c.found, m_filter.SelectDevice(m_collection.get(), c.name, &index, &isAsio))
            << c.name;
        EXPECT_EQ(c.found ? 1 : 0, isAsio) << c.name;
        // None of the endpoints 0 to 2 matches, so the index stands at 3 whether or not a driver
        // is found. When isAsio is set, the index must not be used to pick an endpoint.
        EXPECT_EQ(3u, index) << c.name;  // left at the endpoint count
    }
}

}  // namespace
}  // namespace nubrix::test::rx
