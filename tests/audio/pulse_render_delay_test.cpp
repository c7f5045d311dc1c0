// How late a render stream plays, start after start, on a null sink as a user loads
// it. An idle null sink renders two seconds of silence ahead and sleeps, so a stream
// that starts then is not read for up to two seconds; the endpoint keeps consuming
// meanwhile, so that stall must not stay on as delay.
//
// The test feeds the stream as the receive thread does (a 20 ms frame as each one is
// due, whatever the padding leaves room for, started after the first), switches from a
// quiet to a loud tone once the quiet one is heard on the sink's monitor, and times the
// loud tone from its write to its arrival on the monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/coreaudio/audio_backend.h"
#include "platform/coreaudio/audio_client.h"
#include "tests/audio/pulse_monitor.h"
#include "tests/audio/pulse_stream_helpers.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFrame{20};
constexpr float kQuiet = 0.05f;
constexpr float kLoud = 0.5f;
// The sink stalls for up to 2 s; a start not heard in three times that has failed.
constexpr milliseconds kHeardLimit{6000};
// Once the quiet tone is heard, the stream runs on this long before the tone changes,
// so the change is timed with the stall over.
constexpr milliseconds kSettle{100};
// A change heard later than this is counted as not heard at all.
constexpr milliseconds kChangeLimit{3000};
// Two frames, the server's small buffer and the sink's own period fit several times
// over, with room for a loaded machine; the backlog of all but the shortest stalls
// (here from 0.1 to 2 s) does not.
constexpr milliseconds kDelayLimit{300};
// What most starts must keep to: a lasting backlog of a few frames shows here.
constexpr milliseconds kMedianLimit{100};
constexpr int kFreshStarts = 20;
constexpr int kRestarts = 10;

struct StartResult {
    bool opened = false;
    std::optional<milliseconds> heard;  // from Start until the quiet tone is heard
    std::optional<milliseconds> delay;  // of the loud tone, from write to monitor
    int insufficient = 0;               // writes the padding left no room for
};

// Writes frames of a tone of one level, as the receive thread does: a frame the
// buffer has no room for is dropped.
class ToneWriter {
public:
    ToneWriter(IAudioClient& client, IAudioRenderClient& render, UINT32 channels,
               UINT32 bufferFrames, UINT32 frameFrames)
        : m_client(client),
          m_render(render),
          m_channels(channels),
          m_bufferFrames(bufferFrames),
          m_frameFrames(frameFrames) {}

    bool Write(float level) {
        UINT32 padding = 0;
        if (FAILED(m_client.GetCurrentPadding(&padding))) {
            return false;
        }
        if (m_bufferFrames < padding || m_bufferFrames - padding < m_frameFrames) {
            ++m_insufficient;
            return true;
        }
        BYTE* data = nullptr;
        if (FAILED(m_render.GetBuffer(m_frameFrames, &data))) {
            return false;
        }
        auto* samples = reinterpret_cast<float*>(data);
        for (UINT32 frame = 0; frame < m_frameFrames; ++frame) {
            // Alternating in sign, so the monitor's peak is the level.
            const float v = (m_written + frame) % 2 == 0 ? level : -level;
            std::fill_n(samples + std::size_t{frame} * m_channels, m_channels, v);
        }
        m_written += m_frameFrames;
        return SUCCEEDED(m_render.ReleaseBuffer(m_frameFrames, 0));
    }

    int Insufficient() const { return m_insufficient; }

private:
    IAudioClient& m_client;
    IAudioRenderClient& m_render;
    UINT32 m_channels;
    UINT32 m_bufferFrames;
    UINT32 m_frameFrames;
    std::uint64_t m_written = 0;
    int m_insufficient = 0;
};

milliseconds Ms(Clock::duration d) {
    return std::chrono::duration_cast<milliseconds>(d);
}

class PulseRenderDelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        coreaudio::SetAudioBackend(nullptr);
        ASSERT_TRUE(m_daemon.IsRunning()) << m_daemon.Log();
        // As a user loads it: no latency or timing options.
        ASSERT_GE(m_daemon.AddNullSink("speakers", "Test Speakers"), 0) << m_daemon.Log();
        SharedStream probe;
        ASSERT_TRUE(OpenEndpointStream(eRender, "Test Speakers", &probe));
        m_rate = probe.format.Format.nSamplesPerSec;
        m_channels = probe.format.Format.nChannels;
        m_monitor = std::make_unique<MonitorRecorder>("speakers", m_rate, m_channels);
        ASSERT_TRUE(m_monitor->IsRecording()) << m_daemon.Log();
    }

    // One start: open, feed, Start after the first frame, time the tone change, close.
    StartResult RunStart() {
        StartResult result;
        SharedStream stream;
        std::unique_ptr<IAudioRenderClient> render;
        if (!OpenEndpointStream(eRender, "Test Speakers", &stream) ||
            FAILED(stream.client->GetService(&render))) {
            return result;
        }
        ToneWriter writer(*stream.client, *render, m_channels, stream.bufferFrames,
                          static_cast<UINT32>(m_rate * kFrame.count() / 1000));
        const Clock::time_point started = Clock::now();
        if (!writer.Write(kQuiet) || FAILED(stream.client->Start())) {
            return result;
        }
        result.opened = true;
        Clock::time_point next = started + kFrame;
        std::optional<Clock::time_point> changeAt;
        std::optional<Clock::time_point> changed;
        const auto quiet = [](float peak) { return peak > kQuiet / 2 && peak < kLoud / 2; };
        const auto loud = [](float peak) { return peak >= kLoud / 2; };
        for (;;) {
            std::this_thread::sleep_until(next);
            const Clock::time_point now = Clock::now();
            if (!result.heard) {
                if (const auto heardAt = m_monitor->WaitFor(quiet, started, now)) {
                    result.heard = Ms(*heardAt - started);
                    changeAt = *heardAt + kSettle;
                } else if (now - started > kHeardLimit) {
                    break;
                }
            } else if (changed) {
                if (const auto heardAt = m_monitor->WaitFor(loud, *changed, now)) {
                    result.delay = Ms(*heardAt - *changed);
                    break;
                }
                if (now - *changed > kChangeLimit) {
                    break;
                }
            }
            // Every frame due by now, as a late network delivers them: at once.
            bool ok = true;
            while (ok && next <= Clock::now()) {
                const bool isLoud = changeAt && next >= *changeAt;
                if (isLoud && !changed) {
                    changed = Clock::now();
                }
                ok = writer.Write(isLoud ? kLoud : kQuiet);
                next += kFrame;
            }
            if (!ok) {
                break;
            }
        }
        result.insufficient = writer.Insufficient();
        stream.client->Stop();
        return result;
    }

    PulseDaemon m_daemon;
    UINT32 m_rate = 0;
    UINT32 m_channels = 0;
    std::unique_ptr<MonitorRecorder> m_monitor;
};

std::string Describe(const StartResult& r) {
    std::ostringstream out;
    out << "heard after "
        << (r.heard ? std::to_string(r.heard->count()) + " ms" : std::string("never")) << ", delay "
        << (r.delay ? std::to_string(r.delay->count()) + " ms" : std::string("lost")) << ", full "
        << r.insufficient << " times";
    return out.str();
}

TEST_F(PulseRenderDelayTest, EveryStartPlaysWithinAFewFramesOfTheWrite) {
    std::vector<milliseconds> freshDelays;
    std::vector<StartResult> results;
    // Fresh starts find the sink anywhere in its block of silence; restarts follow at
    // once, when the sink has just begun a new block.
    for (int i = 0; i < kFreshStarts + kRestarts; ++i) {
        if (i < kFreshStarts) {
            std::this_thread::sleep_for(milliseconds(i * 1900 / kFreshStarts));
        }
        const StartResult r = RunStart();
        std::cout << (i < kFreshStarts ? "start " : "restart ") << i << ": " << Describe(r)
                  << std::endl;
        if (i < kFreshStarts) {
            freshDelays.push_back(r.delay.value_or(kChangeLimit));
        }
        results.push_back(r);
    }
    std::sort(freshDelays.begin(), freshDelays.end());
    std::cout << "delay of the " << kFreshStarts << " starts: median "
              << freshDelays[freshDelays.size() / 2].count() << " ms, worst "
              << freshDelays.back().count() << " ms" << std::endl;

    for (std::size_t i = 0; i < results.size(); ++i) {
        const StartResult& r = results[i];
        SCOPED_TRACE("start " + std::to_string(i) + ": " + Describe(r));
        ASSERT_TRUE(r.opened);
        ASSERT_TRUE(r.heard);
        ASSERT_TRUE(r.delay);
        EXPECT_LE(*r.delay, kDelayLimit);
        EXPECT_EQ(r.insufficient, 0);
    }
}

}  // namespace
}  // namespace nubrix::test
