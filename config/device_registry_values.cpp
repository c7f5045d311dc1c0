// The typed accessors: one fixed value name, type and default each.

#include <cstdio>
#include <cstring>
#include <vector>

#include "config/device_registry.h"
#include "config/dotted_address.h"
#include "platform/win32/wipe_secret.h"

namespace {

constexpr ULONG kLegacyConnectorCapacity = 100;
constexpr std::uint16_t kDefaultInputLevel = 15;

void ReadTextOrEmpty(CDeviceRegistry& registry, const char* name, std::string* buffer,
                     ULONG* capacity) {
    // Clearing drops what the buffer held before, so a failed read gives the empty default and not
    // the caller's old text.
    if (!registry.ReadString(name, buffer, capacity)) {
        buffer->clear();
    }
}

std::string Numbered(const char* name, std::int32_t n) {
    // The number is appended without padding: "LogicInput" and 3 give "LogicInput3".
    return name + std::to_string(n);
}

const char* OutputDeviceValue(std::int32_t device) {
    return device == CDeviceRegistry::kInterfaceDevice ? "AudioOutputDevice" : "AudioOutputDevice2";
}

// "%d.%d.%d.%d" of the bytes in memory order; 0 is stored as an empty text.
std::string FormatIpv4(std::uint32_t address) {
    // ReadDottedAddress turns an empty text back into 0, so the unset address survives a round
    // trip.
    if (address == 0) {
        return std::string();
    }
    std::uint8_t bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

}  // namespace

// Builds each value name from the prefix and a fixed suffix, so several windows can share one key:
// prefix "Main" reads "MainWindowPositionLeft". A field that cannot be read gives 0 without
// affecting the others.
void CDeviceRegistry::GetWindowPosition(const std::string& prefix, std::int32_t* left,
                                        std::int32_t* top, std::int32_t* right,
                                        std::int32_t* bottom) {
    struct Field {
        const char* suffix;
        std::int32_t* out;
    };
    const Field fields[] = {{"WindowPositionLeft", left},
                            {"WindowPositionTop", top},
                            {"WindowPositionRight", right},
                            {"WindowPositionBottom", bottom}};
    for (const Field& field : fields) {
        // A caller that needs only some of the edges passes null for the rest.
        if (field.out == nullptr) {
            continue;
        }
        *field.out = 0;
        DWORD value;
        if (ReadDword((prefix + field.suffix).c_str(), &value)) {
            *field.out = static_cast<std::int32_t>(value);
        }
    }
}

bool CDeviceRegistry::SetWindowPosition(const std::string& prefix, std::int32_t left,
                                        std::int32_t top, std::int32_t right, std::int32_t bottom) {
    // Negative coordinates are stored as their 32-bit pattern: -8 becomes 0xFFFFFFF8, and the
    // getter's cast turns it back into -8.
    bool written = WriteDword((prefix + "WindowPositionLeft").c_str(), static_cast<DWORD>(left));
    // The write stands before "&& written" so that it runs even after an earlier one failed; the
    // flag only collects the outcome.
    written =
        WriteDword((prefix + "WindowPositionTop").c_str(), static_cast<DWORD>(top)) && written;
    // A zero right or bottom edge is not written, so a value stored earlier stays in place.
    if (right != 0) {
        written = WriteDword((prefix + "WindowPositionRight").c_str(), static_cast<DWORD>(right)) &&
                  written;
    }
    if (bottom != 0) {
        written =
            WriteDword((prefix + "WindowPositionBottom").c_str(), static_cast<DWORD>(bottom)) &&
            written;
    }
    return written;
}

void CDeviceRegistry::GetAudioInputDevice(std::int32_t device, std::string* buffer,
                                          ULONG* capacity) {
    if (device != kInterfaceDevice) {
        return;
    }
    ReadTextOrEmpty(*this, "AudioInputDevice", buffer, capacity);
    TrimTrailingWhitespace(buffer);
}

bool CDeviceRegistry::SetAudioInputDevice(std::int32_t device, const std::string& text) {
    Create();
    return device == kInterfaceDevice && WriteString("AudioInputDevice", text);
}

void CDeviceRegistry::GetAudioInputConnector(std::int32_t device, std::string* buffer,
                                             ULONG* capacity) {
    if (device != kInterfaceDevice) {
        return;
    }
    if (ReadString("AudioInputConnector", buffer, capacity)) {
        return;
    }
    // Older versions kept the connector as AudioInputPin: move it over once.
    *capacity = kLegacyConnectorCapacity;
    if (ReadString("AudioInputPin", buffer, capacity)) {
        // The old value goes only once the new one is safely stored.
        if (SetAudioInputConnector(kInterfaceDevice, *buffer)) {
            m_RegKey.DeleteValue("AudioInputPin");
        }
        return;
    }
    buffer->clear();
}

bool CDeviceRegistry::SetAudioInputConnector(std::int32_t device, const std::string& text) {
    Create();
    return device == kInterfaceDevice && WriteString("AudioInputConnector", text);
}

void CDeviceRegistry::GetAudioOutputDevice(std::int32_t device, std::string* buffer,
                                           ULONG* capacity) {
    ReadTextOrEmpty(*this, OutputDeviceValue(device), buffer, capacity);
    // Trimmed like the input device name, so trailing blanks in the stored text do not reach the
    // caller.
    TrimTrailingWhitespace(buffer);
}

bool CDeviceRegistry::SetAudioOutputDevice(std::int32_t device, const std::string& text) {
    Create();
    return WriteString(OutputDeviceValue(device), text);
}

// The device number is ignored: one connector value serves all output devices, and the setter
// below does the same.
void CDeviceRegistry::GetAudioOutputConnector(std::int32_t /*device*/, std::string* buffer,
                                              ULONG* capacity) {
    ReadTextOrEmpty(*this, "AudioOutputConnector", buffer, capacity);
}

bool CDeviceRegistry::SetAudioOutputConnector(std::int32_t /*device*/, const std::string& text) {
    Create();
    return WriteString("AudioOutputConnector", text);
}

void CDeviceRegistry::GetServerIPAddress(std::string* buffer, ULONG* capacity) {
    // The text is returned as stored, without a check that it is an address; GetServerIpv4 parses
    // the same value.
    ReadTextOrEmpty(*this, "ServerIPAddress", buffer, capacity);
}

bool CDeviceRegistry::SetServerIPAddress(const std::string& text) {
    Create();
    return WriteString("ServerIPAddress", text);
}

void CDeviceRegistry::ReadDottedAddress(const char* name, std::uint32_t* address) {
    std::string text;
    ULONG capacity = kAddressCapacity;
    if (!ReadString(name, &text, &capacity) || text.empty()) {
        *address = 0;
        return;
    }
    *address = nubrix::config::Ipv4FromDottedText(text);
}

void CDeviceRegistry::GetServerIpv4(std::uint32_t* address) {
    ReadDottedAddress("ServerIPAddress", address);
}

bool CDeviceRegistry::SetServerIpv4(std::uint32_t address) {
    // Goes through the text setter, so both forms share one value and the key is created when
    // missing; address 0 is stored as empty text.
    return SetServerIPAddress(FormatIpv4(address));
}

void CDeviceRegistry::GetClientIPAddress(std::string* buffer, ULONG* capacity) {
    ReadTextOrEmpty(*this, "ClientIPAddress", buffer, capacity);
}

bool CDeviceRegistry::SetClientIPAddress(const std::string& text) {
    Create();
    return WriteString("ClientIPAddress", text);
}

void CDeviceRegistry::GetAutomaticLogin(bool* automaticLogin) {
    // Left uninitialised because the && below looks at it only after ReadDword has succeeded and
    // filled it. Any non-zero number counts as true.
    DWORD value;
    *automaticLogin = ReadDword("AutomaticLogin", &value) && value != 0;
}

bool CDeviceRegistry::SetAutomaticLogin(bool automaticLogin) {
    Create();
    return WriteDword("AutomaticLogin", automaticLogin ? 1 : 0);
}

// Reading can also write: when no port can be read, 1000 is returned and stored as well, which may
// create the key.
void CDeviceRegistry::GetDataIpPort(std::uint16_t* port) {
    DWORD value;
    // A stored 0 is returned as it is. Only the low 16 bits are kept, so 65537 would give 1.
    if (ReadDword("DataIpPort", &value)) {
        *port = static_cast<std::uint16_t>(value);
        return;
    }
    *port = kDefaultServerPort;
    // The result is ignored, as the caller already has the default even if storing it fails.
    SetDataIpPort(kDefaultServerPort);
}

bool CDeviceRegistry::SetDataIpPort(std::uint16_t port) {
    Create();
    return WriteDword("DataIpPort", port);
}

void CDeviceRegistry::GetAudioInputLevel(std::int32_t /*device*/, std::uint16_t* level) {
    DWORD value;
    // A stored 0 counts as no level and gives the default 15, just like a missing value. The test
    // looks at the full 32 bits, before the cast to 16.
    if (ReadDword("AudioInputLevel", &value) && value != 0) {
        *level = static_cast<std::uint16_t>(value);
        return;
    }
    *level = kDefaultInputLevel;
}

bool CDeviceRegistry::SetAudioInputLevel(std::int32_t /*device*/, std::uint16_t level) {
    Create();
    return WriteDword("AudioInputLevel", level);
}

// A stored 10 gives -10, and a stored 0xFFFFFFF6 gives 10. A missing value gives 0.
void CDeviceRegistry::GetAudioOutputVolume(std::int32_t* volume) {
    DWORD value;
    // Stored negated; unsigned negation keeps 0x80000000 defined.
    *volume = ReadDword("AudioOutputVolume", &value) ? static_cast<std::int32_t>(0u - value) : 0;
}

void CDeviceRegistry::GetGpioDevice(std::int32_t slot, std::string* buffer, ULONG* capacity) {
    // Slots count from 0 but value names from 1, so slot 0 is "GpioDevice1". The temporary name
    // lives until the call returns, which keeps its c_str() valid.
    ReadTextOrEmpty(*this, Numbered("GpioDevice", slot + 1).c_str(), buffer, capacity);
}

bool CDeviceRegistry::SetGpioDevice(std::int32_t slot, const std::string& text) {
    Create();
    return WriteString(Numbered("GpioDevice", slot + 1).c_str(), text);
}

void CDeviceRegistry::GetLogicProtocol(std::string* buffer, ULONG* capacity) {
    ReadTextOrEmpty(*this, "LogicProtocol", buffer, capacity);
}

bool CDeviceRegistry::SetLogicProtocol(const std::string& text) {
    Create();
    return WriteString("LogicProtocol", text);
}

// The number goes into the name unchanged, without the shift by one that the Gpio slots get.
void CDeviceRegistry::GetLogicInput(std::int32_t n, std::int32_t* selection) {
    DWORD value;
    *selection = ReadDword(Numbered("LogicInput", n).c_str(), &value)
                     ? static_cast<std::int32_t>(value)
                     : kNoLogicSelection;
}

bool CDeviceRegistry::SetLogicInput(std::int32_t n, std::int32_t selection) {
    Create();
    // A selection of -1 is stored as 0xFFFFFFFF and reads back as -1, the same answer as for a
    // missing value.
    return WriteDword(Numbered("LogicInput", n).c_str(), static_cast<DWORD>(selection));
}

// Works like GetLogicInput on its own set of values, with -1 when nothing can be read.
void CDeviceRegistry::GetLogicOutput(std::int32_t n, std::int32_t* selection) {
    DWORD value;
    *selection = ReadDword(Numbered("LogicOutput", n).c_str(), &value)
                     ? static_cast<std::int32_t>(value)
                     : kNoLogicSelection;
}

bool CDeviceRegistry::SetLogicOutput(std::int32_t n, std::int32_t selection) {
    Create();
    return WriteDword(Numbered("LogicOutput", n).c_str(), static_cast<DWORD>(selection));
}

void CDeviceRegistry::GetAudioInputChannel(std::int32_t* channel) {
    // Looked at only after a successful read. A missing channel and a stored 0 both give 0.
    DWORD value;
    *channel = ReadDword("AudioInputChannel", &value) ? static_cast<std::int32_t>(value) : 0;
}

bool CDeviceRegistry::SetAudioInputChannel(std::int32_t channel) {
    Create();
    return WriteDword("AudioInputChannel", static_cast<DWORD>(channel));
}

void CDeviceRegistry::GetAudioOutputChannel(std::int32_t* channel) {
    DWORD value;
    *channel = ReadDword("AudioOutputChannel", &value) ? static_cast<std::int32_t>(value) : 0;
}

bool CDeviceRegistry::SetAudioOutputChannel(std::int32_t channel) {
    Create();
    return WriteDword("AudioOutputChannel", static_cast<DWORD>(channel));
}

void CDeviceRegistry::GetSecondaryServerIpAddress(std::string* buffer, ULONG* capacity) {
    ReadTextOrEmpty(*this, "SecondaryServerIpAddress", buffer, capacity);
}

bool CDeviceRegistry::SetSecondaryServerIpAddress(const std::string& text) {
    return WriteString("SecondaryServerIpAddress", text);
}

void CDeviceRegistry::GetSecondaryServerIpv4(std::uint32_t* address) {
    // Parses the value that GetSecondaryServerIpAddress returns as text, with the same 0 for an
    // empty or unreadable one.
    ReadDottedAddress("SecondaryServerIpAddress", address);
}

bool CDeviceRegistry::SetSecondaryServerIpv4(std::uint32_t address) {
    return SetSecondaryServerIpAddress(FormatIpv4(address));
}

// Shares the default of 1000 with GetDataIpPort but does not store it, so this read leaves the
// registry unchanged.
void CDeviceRegistry::GetSecondaryServerIpPort(std::uint16_t* port) {
    DWORD value;
    *port = ReadDword("SecondaryServerIpPort", &value) ? static_cast<std::uint16_t>(value)
                                                       : kDefaultServerPort;
}

bool CDeviceRegistry::SetSecondaryServerIpPort(std::uint16_t port) {
    return WriteDword("SecondaryServerIpPort", port);
}

bool CDeviceRegistry::GetAudioEncryptionKey(std::uint8_t key[kAudioEncryptionKeyBytes]) {
    std::memset(key, 0, kAudioEncryptionKeyBytes);
    if (!Open()) {
        return false;
    }
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> stored;
    const bool read = m_RegKey.QueryValue("AudioEncryptionKey", &type, &stored) == ERROR_SUCCESS &&
                      type == REG_BINARY && stored.size() == kAudioEncryptionKeyBytes;
    if (read) {
        std::memcpy(key, stored.data(), kAudioEncryptionKeyBytes);
    }
    nubrix::WipeSecret(&stored);
    return read;
}
