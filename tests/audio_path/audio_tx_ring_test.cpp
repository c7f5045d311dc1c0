// The transmit filter in ring mode: audio comes from its own ring (the telephone
// channel or an ASIO input fills it), and the input name picks that mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_tx_filter.h"
#include "audio/codec/audio_codec_base.h"
#include "base/ip_socket.h"
#include "platform/asio/asio_drivers.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/store.h"
#include "platform/win32/time.h"
#include "tests/audio_path/tx_test_support.h"
#include "tests/fakes/scripted_audio/scripted_backend.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/temp_dir.h"

namespace nubrix::test {
namespace {

constexpr int kRate = 16000;
// 20 ms of audio: 16000 / 50 = 320 samples, or 640 bytes of 16-bit PCM, which is one codec frame.
constexpr int kFrameSamples = kRate / 50;

// Runs a filter against a local UDP peer, with a scripted audio backend, a temporary registry
// store and a driven clock. A test starts the filter, writes frames into its ring and reads the
// datagrams that arrive at m_server.
class TxFilterRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No endpoint is added to this backend, so an input name that matches no ring mode ends in
        // "Device Not Found".
        m_backend = coreaudio::InstallScriptedAudioBackend();
        // With the store in a fresh directory, only drivers a test registers are listed; the
        // expected count of 2 depends on that.
        registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        DeleteAsioDriverList();
        // The tick count moves only when a test advances it, so a keep-alive comes due on request
        // and not through a slow run.
        win32::DriveTickCount(5000);
        ASSERT_EQ(m_socket.OpenUdp("127.0.0.2", 0, "127.0.0.1", m_server.Port()), 0);
    }
    void TearDown() override {
        // The filter goes first, since its thread still uses the clock, the backend and the socket
        // until it ends.
        m_filter.reset();
        win32::ReleaseTickCount();
        DeleteAsioDriverList();
        registry::ResetStoreLocation();
        coreaudio::SetAudioBackend(nullptr);
    }

    static void RegisterDriver(const std::string& name) {
        CRegKey key;
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\" + name), ERROR_SUCCESS);
        ASSERT_EQ(key.SetStringValue("Path", "/nonexistent/" + name + ".so"), ERROR_SUCCESS);
    }

    // Reset an earlier filter before calling this again: the assignment builds the new one before
    // it destroys the old.
    void StartFilter(const char* input) {
        m_filter = std::make_unique<CAudioTxFilter>();
        m_filter->SetNativeAudioFormat(0, 1, 2, kRate);
        m_filter->SetInputDeviceName(input);
        m_filter->SetSocket(&m_socket);
        m_filter->SetEncodedAudioFormat(1, 2, kRate);
        m_filter->SetSilenceSuppressionTime(0);
        m_filter->SetVadTime(0);
        // Two frames go into each datagram, so writes in even numbers leave no frame waiting for a
        // partner.
        m_filter->SetFramesPerPacket(2, 2);
        CAudioCodecChannel* codec = nullptr;
        m_filter->SetAudioCodec(AUDIO_CODEC_PCM_20MS, &codec);
        m_filter->SetClientId(9);
    }

    // Frames of a ramp, so every frame differs; written once the ring takes input.
    bool WriteFrames(int frames) {
        CRingBuffer* ring = nullptr;
        m_filter->GetRingBuffer(&ring);
        std::vector<short> frame(kFrameSamples);
        for (int i = 0; i < frames; ++i) {
            for (int k = 0; k < kFrameSamples; ++k) {
                // m_sample runs on across frames and calls: the first frame holds 1 to 320, the
                // second 321 to 640.
                frame[static_cast<size_t>(k)] = static_cast<short>(++m_sample);
            }
            const int before = ring->GetCount();
            if (!PollUntil([&] {
                    ring->Write(frame.data(), kFrameSamples * 2);
                    // The write is repeated until the count moves. A starved ring also ends the
                    // polling, so a call after Stop need not wait for a count that no longer
                    // changes.
                    return ring->GetCount() != before || ring->IsStarved();
                })) {
                return false;
            }
        }
        return true;
    }

    TempDir m_dir;
    DebugOutputCapture m_trace;
    std::shared_ptr<coreaudio::ScriptedAudioBackend> m_backend;
    UdpPeer m_server{"127.0.0.1"};
    CIpSocket m_socket;
    // Declared after m_socket, so it is destroyed before the socket it points to.
    std::unique_ptr<CAudioTxFilter> m_filter;
    int m_sample = 0;
};

TEST_F(TxFilterRingTest, TelephoneRingStreamsUntilStopThenOnlyKeepAlives) {
    StartFilter("Dialogic Telephone Interface");
    ASSERT_TRUE(WriteFrames(4));
    std::vector<WORD> ids;
    std::vector<short> samples;
    for (int i = 0; i < 2; ++i) {
        ReceivedDatagram datagram;
        ASSERT_TRUE(ReceiveDatagram(m_server, &datagram, 5000));
        ASSERT_EQ(datagram.subFrames.size(), 2u);
        for (const auto& subFrame : datagram.subFrames) {
            ids.push_back(subFrame.packetId);
            samples.insert(samples.end(), subFrame.samples.begin(), subFrame.samples.end());
        }
    }
    EXPECT_EQ(ids, (std::vector<WORD>{1, 2, 3, 4}));
    ASSERT_EQ(samples.size(), 4u * kFrameSamples);
    // The ramp shows a lost, repeated or swapped frame: index 320, the first sample of the second
    // frame, must be 321.
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], static_cast<short>(i + 1));

    m_filter->Stop();
    ReceivedDatagram datagram;
    ASSERT_TRUE(ReceiveDatagram(m_server, &datagram, 5000));
    EXPECT_EQ(datagram.kind, AudioDatagramKind::kAudioStop);
    // The ring has ended: what comes now is never sent, but the keep-alives go on.
    WriteFrames(2);
    // The clock stands still here, so no keep-alive can be mistaken for late audio; the 1000 ms
    // step below makes one due.
    EXPECT_FALSE(ReceiveDatagram(m_server, &datagram, 150));
    win32::AdvanceTickCount(1000);
    ASSERT_TRUE(ReceiveDatagram(m_server, &datagram, 5000));
    EXPECT_EQ(datagram.kind, AudioDatagramKind::kKeepAlive);
}

TEST_F(TxFilterRingTest, AsioDriverNamesMatchWithOrWithoutTheSuffix) {
    // A driver whose name lacks "ASIO" is matched with the suffix added; one that already contains
    // it is matched as it stands. The other spelling of each is looked up as an ordinary device
    // and not found.
    const struct {
        const char* input;
        bool ringMode;
    } cases[] = {
        {"Studio Card (ASIO)", true},
        {"Studio Card", false},
        {"My ASIO Device", true},
        {"My ASIO Device (ASIO)", false},
    };
    RegisterDriver("Studio Card");
    RegisterDriver("My ASIO Device");
    for (const auto& c : cases) {
        // Without this, lines traced by an earlier case could satisfy the checks of this one.
        m_trace.Clear();
        StartFilter(c.input);
        if (c.ringMode) {
            ASSERT_TRUE(WriteFrames(2)) << c.input;
            ReceivedDatagram datagram;
            EXPECT_TRUE(ReceiveDatagram(m_server, &datagram, 5000)) << c.input;
            EXPECT_EQ(datagram.kind, AudioDatagramKind::kAudio) << c.input;
        } else {
            EXPECT_TRUE(PollUntil([&] {
                return m_trace.Contains("CAudioTxFilter::Thread: Device Not Found: Name: '" +
                                        std::string(c.input) + "'");
            })) << c.input;
        }
        // Checked without polling, which relies on the count being traced before the audio or the
        // message awaited above.
        EXPECT_TRUE(m_trace.Contains("CAudioTxFilter::Thread: asioGetNumDev: count: 2")) << c.input;
        m_filter.reset();
        // The final audio stop of a streaming thread; nothing from one that never streamed.
        ReceivedDatagram datagram;
        // Drained until 100 ms pass without a datagram, so that a leftover audio stop is not read
        // as the next case's first datagram.
        while (ReceiveDatagram(m_server, &datagram, 100)) {
            EXPECT_TRUE(c.ringMode) << c.input;
        }
    }
}

}  // namespace
}  // namespace nubrix::test
