/*
 * Builds and takes down the registry profile and the fake devices that the configuration window
 * tests work on. SetUp moves the registry into the temporary folder first, because the ASIO driver
 * key and the GPIO slot are then written there. The device objects are created once their fake
 * runtimes are in place, and TearDown destroys them before those runtimes are reset.
 */
#include "tests/ui/config_dialogs/config_dialog_fixture.h"

#include <filesystem>

#include "config/device_registry.h"
#include "platform/asio/asio_drivers.h"
#include "platform/dialogic/dialogic_runtime.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/store.h"
#include "tests/fakes/dialogic/fake_dialogic.h"

namespace nubrix::test {

void ConfigDialogFixture::SetUp() {
    ASSERT_NE(m_daq.State(), nullptr);
    ASSERT_NE(m_asioLibrary.State(), nullptr);
    std::filesystem::create_directories(m_dir.File("machine"));
    std::filesystem::create_directories(m_dir.File("user"));
    registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
    CDeviceRegistry::InitProfile("");
    ASSERT_TRUE(g_appProfile.Create());

    m_backend = coreaudio::InstallScriptedAudioBackend();

    // Inputs, and the voice channels below, are given in reverse order, so a test that expects
    // them ascending also proves the sorting.
    m_asioLibrary.State()->inputs = {{"In 2"}, {"In 1"}};
    m_asioLibrary.State()->outputs = {{"Out 1"}, {"Out 2"}};
    CRegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\Fake"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetStringValue("Path", NUBRIX_FAKE_ASIO_LIBRARY), ERROR_SUCCESS);
    DeleteAsioDriverList();
    m_asio = std::make_unique<CAsioHost>();
    ASSERT_TRUE(m_asio->CreateDriverList());

    fake_dialogic::Reset();
    ASSERT_TRUE(dialogic::SetRuntimeLibraryFolder(NUBRIX_FAKE_DIALOGIC_DIR));
    fake_dialogic::AddVoiceBoard(fake_dialogic::BoardOfChannels({"dxxxB1C2", "dxxxB1C1"}));
    m_telephone = std::make_unique<CTelephoneInterface>();
    ASSERT_EQ(m_telephone->Initialize(), 0);

    // Slots count from 0 here, so index 1 is the second slot. Configure comes after it, as it sets
    // up the slots from the profile.
    ASSERT_TRUE(g_appProfile.SetGpioDevice(1, kUsb4761));
    m_logicIo = std::make_unique<CLogicIo>();
    m_logicIo->Configure();
}

void ConfigDialogFixture::TearDown() {
    m_logicIo.reset();
    fake_dialogic::EndWaits();
    m_telephone.reset();
    fake_dialogic::Reset();
    dialogic::SetRuntimeLibraryFolder("");
    m_asio.reset();
    DeleteAsioDriverList();
    coreaudio::SetAudioBackend(nullptr);
    g_appProfile.Close();
    registry::ResetStoreLocation();
}

void ConfigDialogFixture::AddEndpoint(const std::string& name, EDataFlow flow) {
    coreaudio::ScriptedEndpoint endpoint;
    // The suffix keeps ids apart when a capture and a render endpoint share a friendly name.
    endpoint.id = name + (flow == eCapture ? "/in" : "/out");
    endpoint.flow = flow;
    endpoint.friendlyName = name;
    m_backend->AddEndpoint(endpoint);
}

CClientDevices ConfigDialogFixture::Devices() {
    // The pointers stay owned by the fixture and are valid until TearDown.
    return CClientDevices{m_logicIo.get(), m_telephone.get(), m_asio.get()};
}

}  // namespace nubrix::test
