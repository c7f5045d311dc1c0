// The devices both configuration windows list, without a display: a private registry
// profile, scripted audio endpoints, the fake ASIO driver "Fake" with two inputs and
// two outputs, the fake Dialogic runtime with one board of two channels, and a logic
// I/O on the fake DAQ runtime with the USB-4761 module in GPIO slot 2.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/device/asio_host.h"
#include "link/client.h"
#include "logic/logic_io.h"
#include "logic/telephone_interface.h"
#include "tests/audio/asio_fixture.h"
#include "tests/fakes/hidraw/fake_hidraw_tree.h"
#include "tests/fakes/scripted_audio/scripted_backend.h"
#include "tests/logic/fake_daq_library.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/temp_dir.h"

namespace nubrix::test {

inline constexpr const char* kUsb4761 = "USB-4761,BID#0";

class ConfigDialogFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void AddEndpoint(const std::string& name, EDataFlow flow);
    CClientDevices Devices();

    TempDir m_dir;
    CFakeDaqLibrary m_daq;
    CFakeHidrawTree m_hidraw;
    CFakeAsioLibrary m_asioLibrary;
    std::shared_ptr<coreaudio::ScriptedAudioBackend> m_backend;
    std::unique_ptr<CLogicIo> m_logicIo;
    std::unique_ptr<CTelephoneInterface> m_telephone;
    std::unique_ptr<CAsioHost> m_asio;
    DebugOutputCapture m_trace;
};

}  // namespace nubrix::test
