// The output volume set on the user-interface thread while the receive thread opens its
// endpoint and computes the fraction itself: whichever comes first, the fraction of
// the level stays for the session.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include "base/debug_print.h"
#include "base/trace_queue.h"
#include "tests/audio_path/rx_test_support.h"

namespace nubrix::test::rx {
namespace {

std::atomic<pid_t> g_volumeThread{0};
std::atomic<pid_t> g_receiveThread{0};
std::atomic<bool> g_receiveAtOpen{false};

// Off the processor: for the receive thread past its device choice, waiting for the
// device lock.
bool IsBlocked(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() &&
           (line[end + 2] == 'S' || line[end + 2] == 'D');
}

// Holds the volume call inside its device lock until the receive thread waits for that
// lock, so that the thread opens the endpoint the moment the call lets go of it.
int MeetAtTheDeviceLock(const char* line) {
    // The receive thread's lines reach the callback through the trace writer.
    const pid_t self = trace::TracingThreadId();
    if (std::strstr(line, "CAudioRxFilter::Thread: bAsioDriver:") != nullptr) {
        g_receiveThread = self;
        g_receiveAtOpen = true;
    } else if (self == g_volumeThread &&
               std::strstr(line, "CAudioRxFilter::SetAudioOutputDeviceVolume: level:") != nullptr) {
        WaitBriefly([] { return g_receiveAtOpen && IsBlocked(g_receiveThread); },
                    std::chrono::seconds(2));
    }
    return 0;
}

TEST(ReceiveFilterVolumeRace, VolumeSetWhileTheEndpointOpensKeepsItsFraction) {
    // Both threads on one processor: the receive thread, woken as the lock is released,
    // then runs before the volume call has returned, as on a loaded machine.
    cpu_set_t original;
    ASSERT_EQ(0, pthread_getaffinity_np(pthread_self(), sizeof original, &original));
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(0, pthread_setaffinity_np(pthread_self(), sizeof one, &one));
    g_volumeThread = gettid();
    SetDebugLogCallback(&MeetAtTheDeviceLock);

    constexpr int kRuns = 200;
    int lost = 0;
    for (int run = 0; run < kRuns; ++run) {
        g_receiveAtOpen = false;
        // Level 0 of the range (5000, 0) is the full stream volume.
        RxHarness harness;
        if (harness.Filter().GetOutputVolume() != 1.0f) {
            ++lost;
        }
    }

    SetDebugLogCallback(nullptr);
    pthread_setaffinity_np(pthread_self(), sizeof original, &original);
    EXPECT_EQ(0, lost) << "of " << kRuns << " runs left the stream at another volume";
}

}  // namespace
}  // namespace nubrix::test::rx
