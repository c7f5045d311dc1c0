// Every decoded frame fits the room that the receive filter gives the codec, at every
// device rate and for 8-bit and 16-bit devices alike. Datagrams go through the filter's
// own per-datagram pass, without its thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "audio/audio_rx_filter.h"
#include "audio/codec/audio_codec_base.h"
#include "tests/audio_path/rx_test_support.h"

namespace nubrix::test::rx {
namespace {

constexpr int kCodecRate = 8000;

// codec id (PCM of 20, 5 or 10 ms), device rate, device bytes per sample
using RoomCase = std::tuple<int, int, int>;

class DecodeRoomTest : public ::testing::TestWithParam<RoomCase> {};

TEST_P(DecodeRoomTest, EveryFrameFitsTheRoom) {
    const auto [codec, deviceRate, bytesPerSample] = GetParam();
    CAudioRxFilter::CDatagramFeed feed;
    CAudioRxFilter& filter = feed.Filter();
    filter.SetNativeAudioFormat(0, 1, bytesPerSample, deviceRate);
    filter.SetEncodedAudioFormat(1, 2, kCodecRate);
    filter.SetAudioCodec(codec);
    filter.Run();
    feed.SetUp(deviceRate, bytesPerSample);
    const int frameMs = codec == AUDIO_CODEC_PCM_20MS ? 20 : codec == AUDIO_CODEC_PCM_5MS ? 5 : 10;
    const int samples = kCodecRate * frameMs / 1000;
    DWORD before = 0;
    DWORD decoded = 0;
    DWORD after = 0;
    // Enough frames for a rate whose frames differ in length to show its longer one.
    for (WORD id = 1; id <= 8; ++id) {
        const DWORD written = after;
        const std::string datagram =
            AudioDatagram({{id, PcmPayload(ToneFrame(id, samples, kCodecRate))}});
        std::memcpy(feed.ReceiveBuffer(), datagram.data(), datagram.size());
        feed.Take(static_cast<int>(datagram.size()));
        filter.GetStatistics(&before, &decoded, &after);
        EXPECT_LE(static_cast<int>(after - written), feed.DecodeRoom()) << "frame " << id;
    }
    EXPECT_GT(after, 0u);
}

std::string RoomCaseName(const ::testing::TestParamInfo<RoomCase>& info) {
    return "Codec" + std::to_string(std::get<0>(info.param)) + "At" +
           std::to_string(std::get<1>(info.param)) + "Hz" +
           std::to_string(8 * std::get<2>(info.param)) + "Bit";
}

// 8-bit frames of an odd sample count (441 at 22050 Hz and 20 ms) among them: their
// room is counted in 16-bit units, two samples each.
INSTANTIATE_TEST_SUITE_P(
    Rates, DecodeRoomTest,
    ::testing::Combine(::testing::Values(AUDIO_CODEC_PCM_20MS, AUDIO_CODEC_PCM_5MS,
                                         AUDIO_CODEC_PCM_10MS),
                       ::testing::Values(8000, 11025, 16000, 22050, 32000, 44100, 48000),
                       ::testing::Values(1, 2)),
    RoomCaseName);

}  // namespace
}  // namespace nubrix::test::rx
