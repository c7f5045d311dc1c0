// Shared set-up of the telephone tests: the fake Dialogic runtime, a telephone interface
// loaded from it, bounded waits for what the runtime's threads do, and one open channel
// with its two rings as the interface client sets them up.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/ring_buffer.h"
#include "logic/telephone_interface.h"
#include "platform/dialogic/dialogic_runtime.h"
#include "tests/fakes/dialogic/fake_dialogic.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/wait_until.h"

namespace telephone_test {

// Far beyond what any event needs; a test that reaches it has failed.
constexpr auto kWaitLimit = std::chrono::seconds(10);

inline bool WaitUntil(const std::function<bool()>& done) {
    return nubrix::test::WaitUntil(done, kWaitLimit);
}

inline fake_dialogic::BoardScript Board(int board, int channels) {
    fake_dialogic::BoardScript script;
    for (int c = 1; c <= channels; ++c) {
        char name[32];
        std::snprintf(name, sizeof(name), "dxxxB%dC%d", board, c);
        fake_dialogic::ChannelScript channel;
        channel.name = name;
        script.channels.push_back(channel);
    }
    return script;
}

inline fake_dialogic::BoardScript BoardOf(const fake_dialogic::ChannelScript& channel) {
    fake_dialogic::BoardScript script;
    script.channels.push_back(channel);
    return script;
}

class TelephoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_dialogic::Reset();
        ASSERT_TRUE(nubrix::dialogic::SetRuntimeLibraryFolder(NUBRIX_FAKE_DIALOGIC_DIR));
    }

    void TearDown() override {
        // The event thread ends only when its wait fails.
        fake_dialogic::EndWaits();
        m_interface.reset();
        fake_dialogic::Reset();
        nubrix::dialogic::SetRuntimeLibraryFolder("");
    }

    int Start(const std::vector<fake_dialogic::BoardScript>& boards) {
        for (const auto& board : boards) {
            fake_dialogic::AddVoiceBoard(board);
        }
        m_interface = std::make_unique<CTelephoneInterface>();
        return m_interface->Initialize();
    }

    std::vector<std::string> ChannelNames() const {
        std::vector<std::string> names;
        std::string name;
        while (m_interface->GetChannelName(static_cast<int>(names.size()), &name)) {
            names.push_back(name);
        }
        return names;
    }

    nubrix::test::DebugOutputCapture m_trace;
    std::unique_ptr<CTelephoneInterface> m_interface;
};

// One open channel "dxxxB1C1", its rings handed over as the client does, and the phone
// states polled as the client's poll reads them.
class TelephoneChannelTest : public TelephoneTest {
protected:
    void SetUp() override {
        TelephoneTest::SetUp();
        m_script.name = "dxxxB1C1";
        m_script.callerId = "5551234";
    }

    // Lists the channel, sets it up and opens it; false when any step fails.
    bool OpenChannel(BYTE rings = 2, bool autoAnswer = false) {
        if (Start({BoardOf(m_script)}) != 0) {
            return false;
        }
        m_channel = m_interface->FindChannel("dxxxB1C1");
        if (m_channel == nullptr) {
            return false;
        }
        m_channel->SetRingCount(rings);
        m_channel->SetAutoAnswer(autoAnswer);
        if (m_channel->Open() != 0) {
            return false;
        }
        m_channel->SetStreamFromBoardBuffer(&m_fromBoard);
        m_channel->SetStreamToBoardBuffer(&m_toBoard);
        // The client closes the ring toward the board at the end of its audio start.
        m_toBoard.DisableInput();
        m_handle = fake_dialogic::HandleOf("dxxxB1C1");
        return m_handle > 0;
    }

    // Polls until the phone state is `state`, keeping every change seen.
    bool WaitForState(int state) {
        return WaitUntil([&] {
            int was = 0;
            int is = 0;
            if (m_channel->GetStateChange(&was, &is)) {
                m_changes.emplace_back(was, is);
                m_state = is;
            }
            return m_state == state;
        });
    }

    fake_dialogic::DeviceRecord Device() const {
        return fake_dialogic::Device(m_handle).value_or(fake_dialogic::DeviceRecord{});
    }

    bool WaitForStreams(bool playing, bool streaming) {
        return WaitUntil([&] {
            const auto device = Device();
            return device.playing == playing && device.streaming == streaming;
        });
    }

    bool WaitForTrace(const std::string& fragment) {
        return WaitUntil([&] { return m_trace.Contains(fragment); });
    }

    using Changes = std::vector<std::pair<int, int>>;

    fake_dialogic::ChannelScript m_script;
    CRingBuffer m_toBoard{50000, "Receive"};
    CRingBuffer m_fromBoard{65536, "Transmit"};
    CTelephoneChannel* m_channel = nullptr;
    int m_handle = -1;
    int m_state = kPhoneStateIdle;
    Changes m_changes;
};

}  // namespace telephone_test
