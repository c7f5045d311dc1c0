#include "ui/dialogs/configuration_logic.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "audio/device/asio_host.h"
#include "audio/device/device_combo_box.h"
#include "audio/device/device_enumeration.h"
#include "base/debug_print.h"
#include "logic/logic_io.h"
#include "logic/telephone_interface.h"
#include "platform/asio/asio_drivers.h"
#include "platform/coreaudio/com.h"
#include "platform/win32/text.h"
#include "platform/win32/wipe_secret.h"
#include "ui/dialogs/configuration_template.h"

namespace {

// Texts read from the profile, in UTF-16 units with the terminator.
constexpr ULONG kDeviceTextCapacity = 200;
constexpr ULONG kLogicProtocolCapacity = 160;

// These six lists also carry kStyleSorted in the template, so model and widget agree on sorting.
constexpr int kSortedLists[] = {IDC_INPUT_DEVICE,  IDC_INPUT_CONNECTOR,  IDC_INPUT_CHANNEL,
                                IDC_OUTPUT_DEVICE, IDC_OUTPUT_CONNECTOR, IDC_OUTPUT_CHANNEL};
constexpr int kUnsortedLists[] = {IDC_LOGIC_INPUT1, IDC_LOGIC_INPUT2, IDC_LOGIC_OUTPUT1,
                                  IDC_LOGIC_OUTPUT2, IDC_LOGIC_PROTOCOL};

// The entries the template itself gives a list, one a line of its caption.
void FillFromTemplate(int id, CComboModel& list) {
    for (const DialogControl& control : kConfigurationTemplate.controls) {
        if (control.id != id) {
            continue;
        }
        std::string entries = control.caption;
        std::size_t start = 0;
        // Without a further newline, find gives npos and min turns it into the text's size, so the
        // last entry is taken too. For "Mono\nStereo - Left\nStereo - Right" the entries span 0-4,
        // 5-18 and 19-33; start then becomes 34, past the size of 33, and the loop ends. An empty
        // caption gives no entry.
        while (start < entries.size()) {
            const std::size_t end = std::min(entries.find('\n', start), entries.size());
            list.InsertString(-1, entries.substr(start, end - start));
            start = end + 1;
        }
    }
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Falls back to entry 0 when the text is not listed. It returns 0 for an empty list as well, so a
// caller that uses the index must know there is an entry.
int SelectOrFirst(CComboModel& list, const std::string& text) {
    const int found = list.FindStringExact(text);
    const int index = found != ILogicComboBox::kNotFound ? found : 0;
    list.SetCurSel(index);
    return index;
}

}  // namespace

CConfigurationLogic::CConfigurationLogic(int interfaceIndex, const CClientDevices& devices)
    : m_registry(interfaceIndex), m_devices(devices) {
    // The models must exist before FillFromTemplate below, because Combo looks them up with at(),
    // which throws for a missing id.
    for (int id : kSortedLists) {
        m_combos.emplace(id, CComboModel(true));
    }
    for (int id : kUnsortedLists) {
        m_combos.emplace(id, CComboModel(false));
    }
    FillFromTemplate(IDC_INPUT_CHANNEL, Combo(IDC_INPUT_CHANNEL));
    FillFromTemplate(IDC_OUTPUT_CHANNEL, Combo(IDC_OUTPUT_CHANNEL));
    for (int id : {IDC_INPUT_LEVEL, IDC_INPUT_LEVEL_LABEL}) {
        m_enabled[id] = true;
    }
    // Nothing in this window drives the output level.
    for (int id : {IDC_OUTPUT_LEVEL, IDC_OUTPUT_LEVEL_LABEL}) {
        m_enabled[id] = false;
    }
}

CConfigurationLogic::~CConfigurationLogic() {
    nubrix::WipeSecret(&m_password);
}

CComboModel& CConfigurationLogic::Combo(int id) {
    return m_combos.at(id);
}

const CComboModel& CConfigurationLogic::Combo(int id) const {
    return m_combos.at(id);
}

// A list answers for itself, other controls through m_enabled. An id known to neither counts as
// enabled.
bool CConfigurationLogic::IsEnabled(int id) const {
    if (const auto combo = m_combos.find(id); combo != m_combos.end()) {
        return combo->second.IsEnabled();
    }
    const auto found = m_enabled.find(id);
    return found == m_enabled.end() || found->second;
}

void CConfigurationLogic::Enable(int id, bool enable) {
    if (auto combo = m_combos.find(id); combo != m_combos.end()) {
        combo->second.EnableWindow(enable);
    } else {
        m_enabled[id] = enable;
    }
}

void CConfigurationLogic::OnInitDialog() {
    std::string text;
    ULONG capacity = kLogicProtocolCapacity;
    m_registry.GetLogicProtocol(&text, &capacity);
    CLogicIo& logicIo = *m_devices.logicIo;
    logicIo.FillLogicProtocolCombo(Combo(IDC_LOGIC_PROTOCOL), text);

    std::int32_t selection = kNoLogicSelection;
    m_registry.GetLogicInput(0, &selection);
    logicIo.FillInputCombo(Combo(IDC_LOGIC_INPUT1), selection);
    m_registry.GetLogicInput(1, &selection);
    logicIo.FillInputCombo(Combo(IDC_LOGIC_INPUT2), selection);
    m_registry.GetLogicOutput(0, &selection);
    logicIo.FillOutputCombo(Combo(IDC_LOGIC_OUTPUT1), selection);
    m_registry.GetLogicOutput(1, &selection);
    logicIo.FillOutputCombo(Combo(IDC_LOGIC_OUTPUT2), selection);

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    LoadInputDeviceList();

    ULONG nameCapacity = CDeviceRegistry::kCredentialCapacity;
    ULONG passwordCapacity = CDeviceRegistry::kCredentialCapacity;
    m_registry.GetUserNameAndPassword(&m_loginName, &nameCapacity, &m_password, &passwordCapacity);
}

HRESULT CConfigurationLogic::LoadInputDeviceList() {
    CComboModel& inputs = Combo(IDC_INPUT_DEVICE);
    CComboModel& outputs = Combo(IDC_OUTPUT_DEVICE);
    ReleaseComboMonikers(inputs);
    ReleaseComboMonikers(outputs);

    struct Side {
        EDataFlow flow;
        CComboModel& list;
        const char* prefix;  // of its failure traces
    };
    for (const Side& side : {Side{eCapture, inputs, "CConfigurationDlg::LoadInputDeviceList: "},
                             Side{eRender, outputs, ""}}) {
        std::unique_ptr<IMMDeviceEnumerator> enumerator;
        HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, &enumerator);
        if (FAILED(hr)) {
            DebugPrint("%sCoCreateInstance() failed\n", side.prefix);
            return S_OK;
        }
        std::unique_ptr<IMMDeviceCollection> collection;
        hr = enumerator->EnumAudioEndpoints(side.flow, DEVICE_STATE_ACTIVE, &collection);
        if (FAILED(hr)) {
            DebugPrint("%sEnumAudioEndpoints() failed\n", side.prefix);
            return S_OK;
        }
        UINT count = 0;
        hr = collection->GetCount(&count);
        if (FAILED(hr)) {
            DebugPrint("%sUnable to get device collection length: %x\n", side.prefix,
                       static_cast<unsigned>(hr));
            return S_OK;
        }
        for (UINT i = 0; i < count; ++i) {
            std::optional<std::string> name = GetDeviceName(*collection, i);
            if (!name) {
                // The name's own trace tells why; the lists stay as far as they came.
                return S_OK;
            }
            DebugPrint("    %d:  %s", static_cast<int>(i), name->c_str());
            AddFilterToComboWithMoniker(*name, side.list);
        }
        side.list.InsertString(0, kNoDeviceText);
        if (m_devices.telephone != nullptr && m_devices.telephone->IsAvailable()) {
            side.list.InsertString(-1, kTelephoneDeviceText);
        }
    }
    AddAsioDrivers();
    for (int i = outputs.GetCount() - 1; i >= 0; --i) {
        if (StartsWithIgnoringCase(outputs.GetText(i), "Default")) {
            outputs.DeleteString(i);
        }
    }

    std::string stored;
    ULONG capacity = kDeviceTextCapacity;
    m_registry.GetAudioInputDevice(CDeviceRegistry::kInterfaceDevice, &stored, &capacity);
    OnInputDeviceChanged(inputs.GetText(SelectOrFirst(inputs, stored)));

    std::int32_t channel = 0;
    m_registry.GetAudioInputChannel(&channel);
    Combo(IDC_INPUT_CHANNEL).SetCurSel(channel);

    stored.clear();
    capacity = kDeviceTextCapacity;
    m_registry.GetAudioOutputDevice(CDeviceRegistry::kInterfaceDevice, &stored, &capacity);
    StripDirectSoundPrefix(&stored);
    SelectOrFirst(outputs, stored);
    OnSelchangeOutputDevice();

    CComboModel& outputChannel = Combo(IDC_OUTPUT_CHANNEL);
    outputChannel.SetCurSel(0);
    channel = 0;
    m_registry.GetAudioOutputChannel(&channel);
    outputChannel.SetCurSel(channel);
    return S_OK;
}

void CConfigurationLogic::AddAsioDrivers() {
    const CAsioDrivers* drivers = GetAsioDriverList();
    if (drivers == nullptr) {
        return;
    }
    for (const std::string& driver : GetAsioDriverNames(*drivers)) {
        const std::string entry = AsioDeviceNameOf(driver);
        Combo(IDC_INPUT_DEVICE).InsertString(-1, entry);
        Combo(IDC_OUTPUT_DEVICE).InsertString(-1, entry);
    }
}

void CConfigurationLogic::AddAsioConnectors(const std::string& driver, bool inputs,
                                            CComboModel& list) {
    CAsioHost& asio = *m_devices.asio;
    if (inputs) {
        DebugPrint("Asio.LoadDriver: %s ...", driver.c_str());
    }
    asio.LoadDriver(driver.c_str());
    const char* names[std::max(CAsioHost::kMaxInputs, CAsioHost::kMaxOutputs)] = {};
    int count = inputs ? CAsioHost::kMaxInputs : CAsioHost::kMaxOutputs;
    if (inputs) {
        DebugPrint("Asio.GetDriverInputNames ....");
        asio.GetDriverInputNames(names, &count);
        DebugPrint("# of Device Inputs: %d.", count);
    } else {
        asio.GetDriverOutputNames(names, &count);
    }
    for (int i = 0; i < count; ++i) {
        DebugPrint(inputs ? "Input Name %d:  %s" : "Output Name %d:  %s", i, names[i]);
        list.AddString(names[i]);
    }
    if (inputs) {
        DebugPrint("Asio.UnloadDriver: %s ...", driver.c_str());
    }
    asio.UnloadDriver();
    if (inputs) {
        DebugPrint("... Unload Driver complete.");
    }
}

void CConfigurationLogic::OnInputDeviceChanged(const std::string& text) {
    m_registry.SetAudioInputDevice(CDeviceRegistry::kInterfaceDevice, text);
    CComboModel& connectors = Combo(IDC_INPUT_CONNECTOR);
    connectors.ResetContent();
    switch (AudioDeviceKindOf(text)) {
        case AudioDeviceKind::kNone:
            Enable(IDC_INPUT_CONNECTOR, false);
            Enable(IDC_INPUT_CHANNEL, false);
            m_registry.SetAudioInputConnector(CDeviceRegistry::kInterfaceDevice, "");
            return;
        case AudioDeviceKind::kTelephone:
            Enable(IDC_INPUT_LEVEL, false);
            Enable(IDC_INPUT_LEVEL_LABEL, false);
            Enable(IDC_INPUT_CHANNEL, false);
            if (m_devices.telephone != nullptr && m_devices.telephone->IsAvailable()) {
                std::string name;
                for (int i = 0; m_devices.telephone->GetChannelName(i, &name); ++i) {
                    connectors.AddString(name);
                }
            }
            break;
        case AudioDeviceKind::kAsio:
            Enable(IDC_INPUT_LEVEL, false);
            Enable(IDC_INPUT_LEVEL_LABEL, false);
            Enable(IDC_INPUT_CHANNEL, false);
            AddAsioConnectors(AsioDriverNameOf(text), true, connectors);
            break;
        case AudioDeviceKind::kEndpoint: {
            Enable(IDC_INPUT_LEVEL, true);
            Enable(IDC_INPUT_LEVEL_LABEL, true);
            Enable(IDC_INPUT_CHANNEL, true);
            std::uint16_t level = 0;
            m_registry.GetAudioInputLevel(CDeviceRegistry::kInterfaceDevice, &level);
            m_nInputLevel = level;
            ShowInputLevel(level);
            break;
        }
    }
    SelectStoredInputConnector();
}

void CConfigurationLogic::SelectStoredInputConnector() {
    CComboModel& connectors = Combo(IDC_INPUT_CONNECTOR);
    std::string stored;
    ULONG capacity = kDeviceTextCapacity;
    m_registry.GetAudioInputConnector(CDeviceRegistry::kInterfaceDevice, &stored, &capacity);
    SelectOrFirst(connectors, stored);
    connectors.EnableWindow(connectors.GetCount() > 0);
    OnSelchangeInputConnector();
}

void CConfigurationLogic::Select(int id, int index) {
    // The handlers take no index and read the model instead, so the selection has to be in place
    // before the switch.
    Combo(id).SetCurSel(index);
    switch (id) {
        case IDC_INPUT_DEVICE:
            OnSelchangeInputDevice();
            break;
        case IDC_INPUT_CONNECTOR:
            OnSelchangeInputConnector();
            break;
        case IDC_INPUT_CHANNEL:
            OnSelchangeInputChannel();
            break;
        case IDC_OUTPUT_DEVICE:
            OnSelchangeOutputDevice();
            break;
        case IDC_OUTPUT_CONNECTOR:
            OnSelchangeOutputConnector();
            break;
        case IDC_OUTPUT_CHANNEL:
            OnSelchangeOutputChannel();
            break;
        case IDC_LOGIC_INPUT1:
        case IDC_LOGIC_INPUT2:
            // The difference gives 0 or 1, the number used in the registry; it relies on the two
            // ids being consecutive. The output pair below works the same way.
            OnSelchangeLogicInput(id - IDC_LOGIC_INPUT1);
            break;
        case IDC_LOGIC_OUTPUT1:
        case IDC_LOGIC_OUTPUT2:
            OnSelchangeLogicOutput(id - IDC_LOGIC_OUTPUT1);
            break;
        case IDC_LOGIC_PROTOCOL:
            OnSelchangeLogicProtocol();
            break;
        default:
            break;
    }
}

AudioDeviceKind CConfigurationLogic::InputKind() const {
    return AudioDeviceKindOf(Combo(IDC_INPUT_DEVICE).GetSelectedText());
}

// Makes the output follow the input. An ASIO driver or the telephone interface is listed under the
// same text on both sides, so it is selected for both. A microphone with no namesake among the
// outputs leads to the first entry, "(None)", and the operator then picks an output.
void CConfigurationLogic::OnSelchangeInputDevice() {
    const std::string text = Combo(IDC_INPUT_DEVICE).GetSelectedText();
    OnInputDeviceChanged(text);
    SelectOrFirst(Combo(IDC_OUTPUT_DEVICE), text);
    OnSelchangeOutputDevice();
}

void CConfigurationLogic::OnSelchangeInputConnector() {
    m_registry.SetAudioInputConnector(CDeviceRegistry::kInterfaceDevice,
                                      Combo(IDC_INPUT_CONNECTOR).GetSelectedText());
}

void CConfigurationLogic::OnSelchangeInputChannel() {
    m_registry.SetAudioInputChannel(Combo(IDC_INPUT_CHANNEL).GetCurSel());
}

void CConfigurationLogic::OnSelchangeOutputDevice() {
    const std::string text = Combo(IDC_OUTPUT_DEVICE).GetSelectedText();
    m_registry.SetAudioOutputDevice(CDeviceRegistry::kInterfaceDevice, text);
    CComboModel& connectors = Combo(IDC_OUTPUT_CONNECTOR);
    connectors.ResetContent();
    switch (AudioDeviceKindOf(text)) {
        case AudioDeviceKind::kNone:
            Enable(IDC_OUTPUT_DEVICE, InputKind() != AudioDeviceKind::kNone);
            Enable(IDC_OUTPUT_LEVEL, false);
            Enable(IDC_OUTPUT_LEVEL_LABEL, false);
            Enable(IDC_OUTPUT_CHANNEL, false);
            m_registry.SetAudioOutputConnector(CDeviceRegistry::kInterfaceDevice, "");
            break;
        case AudioDeviceKind::kTelephone:
            // The output follows the input.
            Enable(IDC_OUTPUT_DEVICE, false);
            Enable(IDC_OUTPUT_LEVEL, false);
            Enable(IDC_OUTPUT_LEVEL_LABEL, false);
            Enable(IDC_OUTPUT_CHANNEL, false);
            break;
        case AudioDeviceKind::kAsio:
            Enable(IDC_OUTPUT_DEVICE, false);
            Enable(IDC_OUTPUT_LEVEL, false);
            Enable(IDC_OUTPUT_LEVEL_LABEL, false);
            Enable(IDC_OUTPUT_CHANNEL, false);
            AddAsioConnectors(AsioDriverNameOf(text), false, connectors);
            SelectStoredOutputConnector();
            break;
        case AudioDeviceKind::kEndpoint:
            Enable(IDC_OUTPUT_DEVICE, true);
            Enable(IDC_OUTPUT_CHANNEL, true);
            Enable(IDC_OUTPUT_LEVEL, false);
            Enable(IDC_OUTPUT_LEVEL_LABEL, false);
            break;
    }
    connectors.EnableWindow(connectors.GetCount() > 0);
}

void CConfigurationLogic::SelectStoredOutputConnector() {
    CComboModel& connectors = Combo(IDC_OUTPUT_CONNECTOR);
    DebugPrint("Calling DeviceRegistry.GetAudioOutputConnector() ....");
    std::string stored;
    ULONG capacity = kDeviceTextCapacity;
    m_registry.GetAudioOutputConnector(CDeviceRegistry::kInterfaceDevice, &stored, &capacity);
    DebugPrint("... DeviceRegistry.GetAudioOutputConnector() returned:  %s", stored.c_str());
    const int found = connectors.FindStringExact(stored);
    DebugPrint("... m_OutputConnectorList.FindStringExact() returned:  %d", found);
    connectors.SetCurSel(found != ILogicComboBox::kNotFound ? found : 0);
    OnSelchangeOutputConnector();
}

void CConfigurationLogic::OnSelchangeOutputConnector() {
    m_registry.SetAudioOutputConnector(CDeviceRegistry::kInterfaceDevice,
                                       Combo(IDC_OUTPUT_CONNECTOR).GetSelectedText());
}

void CConfigurationLogic::OnSelchangeOutputChannel() {
    // The index itself is stored: "Stereo - Left" is 1. Reordering the channel formats would
    // change the meaning of stored values.
    m_registry.SetAudioOutputChannel(Combo(IDC_OUTPUT_CHANNEL).GetCurSel());
}

void CConfigurationLogic::OnSelchangeLogicInput(int n) {
    const CComboModel& list = Combo(IDC_LOGIC_INPUT1 + n);
    // Stores the item data attached to the entry, not its position, so the stored value does not
    // depend on the order of the list.
    m_registry.SetLogicInput(n, static_cast<std::int32_t>(list.GetItemData(list.GetCurSel())));
}

void CConfigurationLogic::OnSelchangeLogicOutput(int n) {
    const CComboModel& list = Combo(IDC_LOGIC_OUTPUT1 + n);
    m_registry.SetLogicOutput(n, static_cast<std::int32_t>(list.GetItemData(list.GetCurSel())));
}

void CConfigurationLogic::OnSelchangeLogicProtocol() {
    m_registry.SetLogicProtocol(Combo(IDC_LOGIC_PROTOCOL).GetSelectedText());
}

void CConfigurationLogic::OnChangeLogin(const std::string& name, const std::string& password) {
    nubrix::text::CopyCut(name, kCredentialUnits, &m_loginName);
    nubrix::WipeSecret(&m_password);
    nubrix::text::CopyCut(password, kCredentialUnits, &m_password);
    m_registry.SetUserNameAndPassword(m_loginName, m_password);
}

void CConfigurationLogic::OnHScroll(int code, int inputLevelPosition) {
    // The level is recorded for any scroll code, while the text changes for the two codes tested
    // below. Nothing is stored until OnDestroy.
    m_nInputLevel = inputLevelPosition;
    if (code == kScrollThumbTrack || code == kScrollEndScroll) {
        ShowInputLevel(inputLevelPosition);
    }
}

void CConfigurationLogic::ShowInputLevel(int level) {
    char text[16];
    // A level of 75 gives "75%". The longest int takes 11 characters, so with the percent sign and
    // the terminator 13 of the 16 bytes are enough.
    std::snprintf(text, sizeof text, "%d%c", level, '%');
    m_inputLevelText = text;
}

void CConfigurationLogic::OnDestroy() {
    m_registry.SetAudioInputLevel(CDeviceRegistry::kInterfaceDevice,
                                  static_cast<std::uint16_t>(m_nInputLevel));
}
