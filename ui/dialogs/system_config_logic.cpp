/*
 * Keeps the dialog's state in combo models and two strings and writes changes through m_registry.
 * OnInitDialog must run first, to fill lists and texts from the profile and the machine. Select
 * and the two OnKillfocus methods then store what the operator does, and OnDestroy checks the
 * stored result. The local addresses, host lookup and speaker names come through m_services, whose
 * defaults are the functions at the top.
 */
#include "ui/dialogs/system_config_logic.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "audio/device/device_enumeration.h"
#include "audio/device/device_kind.h"
#include "base/network_addresses.h"
#include "platform/coreaudio/com.h"
#include "platform/win32/text.h"
#include "ui/dialogs/system_config_template.h"

namespace {

// Texts read from the profile, in UTF-16 units with the terminator.
constexpr ULONG kClientAddressCapacity = 40;
constexpr ULONG kServerAddressCapacity = 100;
constexpr ULONG kClosingCheckCapacity = 102;
constexpr ULONG kGpioNameCapacity = 160;
constexpr ULONG kSpeakerCapacity = 200;
// What the edits hand on, in UTF-16 units.
constexpr std::size_t kServerTextUnits = 49;
constexpr std::size_t kPortTextUnits = 9;
constexpr const char* kErrorCaption = "Nubrix ERROR";
constexpr int kGpioLists[] = {IDC_GPIO_DEVICE1, IDC_GPIO_DEVICE2, IDC_GPIO_DEVICE3};

std::vector<std::string> QueryLocalAddresses() {
    // Refreshes the table that the count and the addresses below are read from.
    QueryNetworkCardIpAddresses();
    std::vector<std::string> addresses;
    for (int i = 0; i < GetLocalIpAddressCount(); ++i) {
        addresses.emplace_back(GetLocalIpAddress(i));
    }
    return addresses;
}

int ResolveWithHostLookup(const std::string& host, std::string* address) {
    char out[kLocalIpAddressChars] = {};
    const int result = ResolveHostAddress(host.c_str(), out, sizeof out);
    if (result == 0) {
        *address = out;
    }
    return result;
}

// A failure is not reported: it leaves the list short or empty, and FillSpeakers still offers
// "(None)".
std::vector<std::string> RenderEndpointNames() {
    std::vector<std::string> names;
    // COM must be initialised on this thread before CoCreateInstance.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::unique_ptr<IMMDeviceEnumerator> enumerator;
    std::unique_ptr<IMMDeviceCollection> collection;
    UINT count = 0;
    if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, &enumerator)) ||
        FAILED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &collection)) ||
        FAILED(collection->GetCount(&count))) {
        return names;
    }
    for (UINT i = 0; i < count; ++i) {
        std::optional<std::string> name = GetDeviceName(*collection, i);
        // The first endpoint without a name ends the list; the names before it are kept.
        if (!name) {
            break;
        }
        names.push_back(*name);
    }
    return names;
}

}  // namespace

SystemConfigServices DefaultSystemConfigServices() {
    return SystemConfigServices{QueryLocalAddresses, ResolveWithHostLookup, RenderEndpointNames};
}

// "70000" gives 4464 (70000 - 65536), "0x50" gives 80, "010" gives 8, and a text that starts with
// no number gives 0.
std::uint16_t PortFromText(const std::string& text) {
    std::string cut;
    nubrix::text::CopyCut(text, kPortTextUnits, &cut);
    return static_cast<std::uint16_t>(std::strtoul(cut.c_str(), nullptr, 0) & 0xFFFF);
}

// logicIo and warnings are kept by reference and must outlive this object.
CSystemConfigLogic::CSystemConfigLogic(CLogicIo& logicIo, IWarningBox& warnings,
                                       SystemConfigServices services)
    : m_registry(CDeviceRegistry::kProfileKeyIndex),
      m_logicIo(logicIo),
      m_warnings(warnings),
      m_services(std::move(services)) {
    m_combos.emplace(IDC_CLIENT_ADDRESS, CComboModel(true));
    m_combos.emplace(IDC_SPEAKER, CComboModel(true));
    for (int id : kGpioLists) {
        m_combos.emplace(id, CComboModel(false));
    }
}

void CSystemConfigLogic::OnInitDialog() {
    for (int slot = 0; slot < CLogicIo::kSlotCount; ++slot) {
        std::string name;
        ULONG capacity = kGpioNameCapacity;
        m_registry.GetGpioDevice(slot, &name, &capacity);
        // The slot indexes kGpioLists, so kSlotCount must not exceed that array's length.
        m_logicIo.FillGpioDeviceCombo(Combo(kGpioLists[slot]), name);
    }
    FillNetworkControls();
    FillSpeakers();
}

void CSystemConfigLogic::FillNetworkControls() {
    CComboModel& addresses = Combo(IDC_CLIENT_ADDRESS);
    const std::vector<std::string> local = m_services.localAddresses();
    if (!local.empty()) {
        addresses.ResetContent();
        for (const std::string& address : local) {
            addresses.AddString(address);
        }
        std::string stored;
        ULONG capacity = kClientAddressCapacity;
        m_registry.GetClientIPAddress(&stored, &capacity);
        int index = addresses.FindStringExact(stored);
        // A stored address this machine does not have is replaced by the first one, in the profile
        // too, so merely opening the dialog can change the setting.
        if (index == ILogicComboBox::kNotFound) {
            index = 0;
            m_registry.SetClientIPAddress(addresses.GetText(0));
        }
        addresses.SetCurSel(index);
    } else {
        // With no address to offer, the stored one stays as it is.
        addresses.EnableWindow(false);
    }
    ULONG capacity = kServerAddressCapacity;
    m_serverText.clear();
    m_registry.GetServerIPAddress(&m_serverText, &capacity);
    std::uint16_t port = 0;
    m_registry.GetDataIpPort(&port);
    m_portText = std::to_string(port);
}

// The speaker is the second output device, which the audio start plays the
// interfaces' monitor on. "(None)" leads the list so that a speaker can be dropped again.
void CSystemConfigLogic::FillSpeakers() {
    CComboModel& speakers = Combo(IDC_SPEAKER);
    speakers.ResetContent();
    for (std::string name : m_services.speakers()) {
        // Trimmed before listing, so the text Select stores is the same one FindStringExact looks
        // for later.
        TrimTrailingWhitespace(&name);
        if (!name.empty()) {
            speakers.AddString(name);
        }
    }
    speakers.InsertString(0, kNoDeviceText);
    std::string stored;
    ULONG capacity = kSpeakerCapacity;
    m_registry.GetAudioOutputDevice(CDeviceRegistry::kSpeakerDevice, &stored, &capacity);
    // An empty or missing name selects entry 0. Unlike the client address, a speaker that is not
    // found stays in the profile until the operator picks an entry.
    const int found = stored.empty() ? 0 : speakers.FindStringExact(stored);
    speakers.SetCurSel(found != ILogicComboBox::kNotFound ? found : 0);
}

// The text is stored before it is resolved, so a name that fails brings a warning but is kept. The
// resolved address is dropped; only the result counts.
void CSystemConfigLogic::OnKillfocusServerAddress(const std::string& text) {
    nubrix::text::CopyCut(text, kServerTextUnits, &m_serverText);
    m_registry.SetServerIPAddress(m_serverText);
    std::string resolved;
    if (m_services.resolve(m_serverText, &resolved) != 0) {
        m_warnings.Warn("Control Panel ERROR", "Host Name could not be resolved!");
    }
}

void CSystemConfigLogic::OnKillfocusPort(const std::string& text) {
    // Kept as typed, because the dialog compares the field with it: after "0x50" it is still
    // "0x50", while the profile gets 80.
    m_portText = text;
    m_registry.SetDataIpPort(PortFromText(text));
}

void CSystemConfigLogic::Select(int id, int index) {
    CComboModel& list = Combo(id);
    list.SetCurSel(index);
    const std::string text = list.GetSelectedText();
    switch (id) {
        case IDC_CLIENT_ADDRESS:
            m_registry.SetClientIPAddress(text);
            break;
        case IDC_SPEAKER:
            // Entry 0 is "(None)" and is stored as an empty name, which FillSpeakers turns back
            // into entry 0.
            m_registry.SetAudioOutputDevice(CDeviceRegistry::kSpeakerDevice,
                                            index == 0 ? std::string() : text);
            break;
        case IDC_GPIO_DEVICE1:
        case IDC_GPIO_DEVICE2:
        case IDC_GPIO_DEVICE3:
            // Needs the three ids to be consecutive and in slot order, so that IDC_GPIO_DEVICE3
            // gives slot 2.
            m_registry.SetGpioDevice(id - IDC_GPIO_DEVICE1, text);
            break;
        default:
            break;
    }
}

// Checks what is stored, not the fields, so the edits must have been taken over before. At most
// one warning appears, the server's first, and Configure runs in either case.
void CSystemConfigLogic::OnDestroy() {
    std::string client;
    std::string server;
    ULONG capacity = kClosingCheckCapacity;
    m_registry.GetClientIPAddress(&client, &capacity);
    // Set again because the read before got its address and may have changed it.
    capacity = kClosingCheckCapacity;
    m_registry.GetServerIPAddress(&server, &capacity);
    if (server.empty()) {
        m_warnings.Warn(kErrorCaption, "Quorvane IP address not assigned!");
    } else if (client.empty()) {
        m_warnings.Warn(kErrorCaption, "Nubrix IP address invalid!");
    }
    m_logicIo.Configure();
}
