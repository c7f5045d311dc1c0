// The registry profile: a typed reader and writer bound to one key of the profile,
// either the profile key itself (interface index -1: application-wide values) or one
// interface subkey "000" to "199". Every value has a fixed name, type and default; a
// value that cannot be read gives its default. Nothing here traces.
//
// Text is UTF-8; every capacity counts UTF-16 units, terminator included.
// Short-lived objects are used on one thread each; g_appProfile is shared by the
// user-interface thread and the connection threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/registry/reg_key.h"
#include "platform/win32/types.h"

// A logic input or output selection (slot * 256 + bit) that names none; what the
// profile gives when it holds no selection.
inline constexpr std::int32_t kNoLogicSelection = -1;

class CDeviceRegistry {
public:
    static constexpr std::int32_t kProfileKeyIndex = -1;
    // Room of the login name and of the password: the server takes 20 UTF-16 units of
    // each, and the terminator.
    static constexpr ULONG kCredentialCapacity = 21;
    // Room of the server and client address texts (a dotted address or a host name)
    // that the interface client and the main window read.
    static constexpr ULONG kAddressCapacity = 51;
    // The server's port, primary and secondary, while the profile names none.
    static constexpr std::uint16_t kDefaultServerPort = 1000;
    // Room of the profile name where a window caption shows it.
    static constexpr std::int32_t kProfileNameCapacity = 51;
    // Device numbers of the audio values: an interface's own input and output, and the
    // speaker (the profile key's second output) that every interface's monitor plays on.
    static constexpr std::int32_t kInterfaceDevice = 1;
    static constexpr std::int32_t kSpeakerDevice = 2;
    // The value that holds the login name; an interface subkey without one is unused.
    static constexpr const char* kUserNameValue = "UserName";

    explicit CDeviceRegistry(std::int32_t interfaceIndex);
    ~CDeviceRegistry();
    CDeviceRegistry(const CDeviceRegistry&) = delete;
    CDeviceRegistry& operator=(const CDeviceRegistry&) = delete;

    // Chooses the root and the profile (empty name: "Default") and creates the base
    // key only. Called once at start-up, before any other registry use.
    static void InitProfile(const std::string& profileName);
    // The name given at start-up (empty when none was), cut to capacity.
    static void GetProfileName(std::string* buffer, std::int32_t capacity);

    bool Open();
    bool Create();
    bool Close();

    bool ReadDword(const char* name, DWORD* out);
    bool WriteDword(const char* name, DWORD value);
    // *capacity is read only.
    bool ReadString(const char* name, std::string* buffer, ULONG* capacity);
    bool WriteString(const char* name, const std::string& text);

    // True when the interface subkey holds a login name; a subkey without one is
    // deleted.
    bool Exists();
    bool Delete();

    // Getters write the value, or its default, to their outputs. Setters return
    // whether the write succeeded.
    void GetWindowPosition(const std::string& prefix, std::int32_t* left, std::int32_t* top,
                           std::int32_t* right, std::int32_t* bottom);
    bool SetWindowPosition(const std::string& prefix, std::int32_t left, std::int32_t top,
                           std::int32_t right, std::int32_t bottom);

    void GetUserNameAndPassword(std::string* name, ULONG* nameCapacity, std::string* password,
                                ULONG* passwordCapacity);
    bool SetUserNameAndPassword(const std::string& name, const std::string& password);

    void GetAudioInputDevice(std::int32_t device, std::string* buffer, ULONG* capacity);
    bool SetAudioInputDevice(std::int32_t device, const std::string& text);
    // May set *capacity to 100 (the legacy value is read with that room).
    void GetAudioInputConnector(std::int32_t device, std::string* buffer, ULONG* capacity);
    bool SetAudioInputConnector(std::int32_t device, const std::string& text);
    void GetAudioOutputDevice(std::int32_t device, std::string* buffer, ULONG* capacity);
    bool SetAudioOutputDevice(std::int32_t device, const std::string& text);
    void GetAudioOutputConnector(std::int32_t device, std::string* buffer, ULONG* capacity);
    bool SetAudioOutputConnector(std::int32_t device, const std::string& text);

    void GetServerIPAddress(std::string* buffer, ULONG* capacity);
    bool SetServerIPAddress(const std::string& text);
    // Network byte order; 0 for an empty or unreadable value, 0xFFFFFFFF for a text
    // that is not a dotted address.
    void GetServerIpv4(std::uint32_t* address);
    bool SetServerIpv4(std::uint32_t address);
    void GetClientIPAddress(std::string* buffer, ULONG* capacity);
    bool SetClientIPAddress(const std::string& text);

    void GetAutomaticLogin(bool* automaticLogin);
    bool SetAutomaticLogin(bool automaticLogin);
    void GetDataIpPort(std::uint16_t* port);
    bool SetDataIpPort(std::uint16_t port);
    void GetAudioInputLevel(std::int32_t device, std::uint16_t* level);
    bool SetAudioInputLevel(std::int32_t device, std::uint16_t level);
    void GetAudioOutputVolume(std::int32_t* volume);

    void GetGpioDevice(std::int32_t slot, std::string* buffer, ULONG* capacity);
    bool SetGpioDevice(std::int32_t slot, const std::string& text);
    void GetLogicProtocol(std::string* buffer, ULONG* capacity);
    bool SetLogicProtocol(const std::string& text);
    void GetLogicInput(std::int32_t n, std::int32_t* selection);
    bool SetLogicInput(std::int32_t n, std::int32_t selection);
    void GetLogicOutput(std::int32_t n, std::int32_t* selection);
    bool SetLogicOutput(std::int32_t n, std::int32_t selection);
    void GetAudioInputChannel(std::int32_t* channel);
    bool SetAudioInputChannel(std::int32_t channel);
    void GetAudioOutputChannel(std::int32_t* channel);
    bool SetAudioOutputChannel(std::int32_t channel);

    void GetSecondaryServerIpAddress(std::string* buffer, ULONG* capacity);
    bool SetSecondaryServerIpAddress(const std::string& text);
    void GetSecondaryServerIpv4(std::uint32_t* address);
    bool SetSecondaryServerIpv4(std::uint32_t address);
    void GetSecondaryServerIpPort(std::uint16_t* port);
    bool SetSecondaryServerIpPort(std::uint16_t port);

    // The key of the audio payload encryption, shared with the server: the REG_BINARY
    // value AudioEncryptionKey of exactly 32 bytes. Anything else gives 32 zero bytes
    // and false.
    static constexpr std::size_t kAudioEncryptionKeyBytes = 32;
    bool GetAudioEncryptionKey(std::uint8_t key[kAudioEncryptionKeyBytes]);

private:
    std::string KeyPath() const;
    bool OpenKey(bool create);
    bool ReadPassword(std::string* password, ULONG capacity);
    void ReadDottedAddress(const char* name, std::uint32_t* address);

    static HKEY s_m_hRootKey;
    static std::string s_m_szProfilePath;
    static std::string s_m_szProfileName;

    // Written by the thread that opens, read by every thread that uses the object.
    std::atomic<bool> m_bOpen{false};
    std::int32_t m_nInterfaceIndex;
    CRegKey m_RegKey;
    // Two threads may reach the first open of g_appProfile at once.
    std::mutex m_openLock;
};

// Removes trailing C-locale white space (blank, \t, \n, \v, \f, \r) in place.
int TrimTrailingWhitespace(std::string* text);

// Bound to the profile key for the whole run.
extern CDeviceRegistry g_appProfile;
