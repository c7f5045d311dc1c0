// What the interface configuration window does, without its widgets: it lists the
// audio devices (capture and render endpoints, the ASIO drivers, the telephone
// interface), their connectors and the logic selections, and stores every choice in
// the interface's profile subkey at once. Tests drive it without a display; the window
// shows its lists and states and hands it the operator's choices.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "audio/device/device_kind.h"
#include "config/device_registry.h"
#include "link/client.h"
#include "platform/win32/types.h"
#include "ui/dialogs/combo_model.h"

class CConfigurationLogic {
public:
    // The room of the login name and the password, in UTF-16 units.
    static constexpr std::size_t kCredentialUnits = CDeviceRegistry::kCredentialCapacity - 1;

    CConfigurationLogic(int interfaceIndex, const CClientDevices& devices);
    ~CConfigurationLogic();
    CConfigurationLogic(const CConfigurationLogic&) = delete;
    CConfigurationLogic& operator=(const CConfigurationLogic&) = delete;

    // Fills every list from the devices and the profile and selects the stored values.
    void OnInitDialog();
    HRESULT LoadInputDeviceList();
    void OnInputDeviceChanged(const std::string& text);

    // The operator picked entry index of list id: the list selects it and its handler
    // runs.
    void Select(int id, int index);
    void OnSelchangeInputDevice();
    void OnSelchangeInputConnector();
    void OnSelchangeInputChannel();
    void OnSelchangeOutputDevice();
    void OnSelchangeOutputConnector();
    void OnSelchangeOutputChannel();
    void OnSelchangeLogicInput(int n);
    void OnSelchangeLogicOutput(int n);
    void OnSelchangeLogicProtocol();
    // Either edit changed: both are stored together.
    void OnChangeLogin(const std::string& name, const std::string& password);
    // The input slider moved (scroll code: 5 thumb track, 8 end scroll).
    void OnHScroll(int code, int inputLevelPosition);
    // The window goes away: the input level is stored.
    void OnDestroy();

    CComboModel& Combo(int id);
    const CComboModel& Combo(int id) const;
    bool IsEnabled(int id) const;
    int InputLevel() const { return m_nInputLevel; }
    const std::string& InputLevelText() const { return m_inputLevelText; }
    const std::string& LoginName() const { return m_loginName; }
    const std::string& Password() const { return m_password; }

    static constexpr int kScrollThumbTrack = 5;
    static constexpr int kScrollEndScroll = 8;

private:
    void ShowInputLevel(int level);
    void Enable(int id, bool enable);
    void AddAsioDrivers();
    void AddAsioConnectors(const std::string& driver, bool inputs, CComboModel& list);
    void SelectStoredInputConnector();
    void SelectStoredOutputConnector();
    AudioDeviceKind InputKind() const;

    CDeviceRegistry m_registry;
    CClientDevices m_devices;
    std::map<int, CComboModel> m_combos;
    std::map<int, bool> m_enabled;  // controls that are not lists
    int m_nInputLevel = 0;
    std::string m_inputLevelText;
    std::string m_loginName;
    std::string m_password;
};
