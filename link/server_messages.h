// The messages an interface client and the intercom server exchange over TCP, one per
// frame. All integers little-endian, offsets from the start of the payload; text in
// fixed fields is UTF-16LE, NUL-terminated when shorter than its field. The parameter is
// 0 in every message this program sends except the keep-alive.
//
// Server-to-client payloads are read with the Read* functions below: each checks the
// payload length first and returns false (nothing read) when the payload is shorter
// than its layout. Text fields are read up to their terminator, the end of the field or
// the end of the payload, whichever comes first, and cut to the field's character limit.
// Client-to-server payloads are built with the Write* functions into a fixed array.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/message_queue.h"
#include "platform/win32/types.h"

enum ServerMessageId : WORD {
    APPLICATION_ID = 0,                            // server to client, 8 bytes
    APPLICATION_COMPATIBILITY_REQUEST = 1,         // client to server, 8 bytes
    APPLICATION_COMPATIBILITY_RESPONSE = 2,        // server to client, 10 bytes or 2
    APPLICATION_INFO_REQUEST = 3,                  // client to server, 4 bytes
    APPLICATION_INFO_RESPONSE = 4,                 // server to client, 11 bytes
    APPLICATION_COMPONENT_INFO_REQUEST = 5,        // client to server, 8 bytes
    APPLICATION_COMPONENT_INFO_RESPONSE = 6,       // server to client, 209 bytes
    APPLICATION_COMPONENT_BLOCK_REQUEST = 7,       // client to server, 8 bytes
    APPLICATION_COMPONENT_BLOCK_RESPONSE = 8,      // server to client, 4 + n bytes
    LOGIN_REQUEST = 1000,                          // client to server, 108 bytes
    LOGIN_RESPONSE = 1001,                         // server to client, 92 bytes
    LOGIN_ACCEPTED = 1002,                         // server to client, not read
    CLIENT_DEBUG_FILTER = 1003,                    // server to client, 4 x parameter bytes
    CLIENT_STATUS = 1004,                          // client to server, 24 bytes
    CLIENT_AUDIO_STATISTICS = 1005,                // server to client, 8 bytes
    LOGIN_REJECTED = 1007,                         // server to client, 1 byte
    RELEASE_REMOTE_SELECTOR_REQUEST = 1009,        // both; from the client 6 bytes
    VOICE_ACTIVITY_NOTIFICATION = 1010,            // client to server, 1 byte
    DIAL_SEQUENCE_REQUEST = 1012,                  // server to client, 2 + text
    TELEPHONE_LINE_STATE_NOTIFICATION = 1013,      // client to server, 4 bytes
    CALLER_ID_NOTIFICATION_ON = 1014,              // client to server, 52 bytes
    CALLER_ID_NOTIFICATION_OFF = 1015,             // client to server, empty
    LOGIC_INPUT_STATE_NOTIFICATION = 1018,         // client to server, 2 bytes
    CLIENT_CONFIGURATION_UPDATE = 1100,            // server to client, client record
    CONFIGURATION_DATA_CLIENT_OPTIONS = 2004,      // server to client, options record
    CONFIGURATION_DATA_SYSTEM = 2005,              // server to client, system record
    CONFIGURATION_DATA_CLIENT = 2006,              // server to client, client record
    CONFIGURATION_DATA_CLIENT_CREDENTIALS = 2009,  // server to client, 86 bytes
    CONTROL_PANEL_CALL_NOTIFICATION_ON = 4000,     // server to client, 2 bytes
    CONTROL_PANEL_CALL_NOTIFICATION_OFF = 4001,    // server to client, 2 bytes
    KEEP_ALIVE = 0xFFFF,                           // both, empty; consumed by the thread
};

// Names this program in every update request.
constexpr DWORD APPLICATION_IDENTIFIER = 0x8071C6EDu;

// The 20-character limit of names, passwords and the caller ID, in UTF-16 units.
constexpr int kServerTextUnits = 20;

// Posts one message with parameter 0 (the queue drops it while disabled).
void QueueServerMessage(CMessageQueue* queue, WORD messageId, const void* payload, DWORD length);

// ---- Server to client -------------------------------------------------------------

// APPLICATION_ID (0): u32 identifier at 0, u32 packed version at 4.
struct ApplicationIdMessage {
    static constexpr int kSize = 8;
    DWORD identifier = 0;
    DWORD version = 0;
};
bool ReadApplicationId(const BYTE* payload, int length, ApplicationIdMessage* out);

// APPLICATION_COMPATIBILITY_RESPONSE (2): u32 identifier at 0, u32 packed version at 4,
// byte compatible at 8, byte update available at 9. A payload of exactly 2 bytes is the
// short form: shortForm set, both flags 0, identifier and version 0.
struct CompatibilityResponseMessage {
    static constexpr int kSize = 10;
    static constexpr int kShortSize = 2;
    bool shortForm = false;
    DWORD identifier = 0;
    DWORD version = 0;
    BYTE compatible = 0;       // non-zero: yes
    BYTE updateAvailable = 0;  // 1: yes
};
bool ReadCompatibilityResponse(const BYTE* payload, int length, CompatibilityResponseMessage* out);

// APPLICATION_INFO_RESPONSE (4): u32 packed version at 0, u32 total size at 4, u16
// component count at 8, byte ask the user at 10.
struct InfoResponseMessage {
    static constexpr int kSize = 11;
    DWORD version = 0;
    DWORD totalSize = 0;
    WORD componentCount = 0;
    BYTE askUser = 0;  // 0: download without asking
};
bool ReadInfoResponse(const BYTE* payload, int length, InfoResponseMessage* out);

// APPLICATION_COMPONENT_INFO_RESPONSE (6): u16 unused at 0, file name UTF-16 in the 202
// bytes from 2, u32 file size at 204, byte launch mode at 208.
struct ComponentInfoResponseMessage {
    static constexpr int kSize = 209;
    static constexpr int kFileNameOffset = 2;
    static constexpr int kFileNameBytes = 202;
    std::string fileName;  // UTF-8
    DWORD fileSize = 0;
    BYTE launchMode = 0;  // 0 an ordinary file; 2 installer with the command line; else
                          // installer without parameters
};
bool ReadComponentInfoResponse(const BYTE* payload, int length, ComponentInfoResponseMessage* out);

// APPLICATION_COMPONENT_BLOCK_RESPONSE (8): u16 block number at 0, u16 data length n at
// 2, n bytes at 4. False also when n exceeds the bytes that came with the message.
struct BlockResponseMessage {
    static constexpr int kHeaderSize = 4;
    WORD blockNumber = 0;
    WORD dataLength = 0;
    const BYTE* data = nullptr;  // points into the payload
};
bool ReadBlockResponse(const BYTE* payload, int length, BlockResponseMessage* out);

// LOGIN_RESPONSE (1001): u32 packed server version at 0, i16 client id at 4, 2 unused
// bytes, talk name wchar_t[21] at 8, listen name wchar_t[21] at 50 (may be empty).
struct LoginResponseMessage {
    static constexpr int kSize = 92;
    DWORD serverVersion = 0;
    std::int16_t clientId = -1;
    std::string talkName;    // at most 20 UTF-16 units
    std::string listenName;  // at most 20 UTF-16 units
};
bool ReadLoginResponse(const BYTE* payload, int length, LoginResponseMessage* out);

// CLIENT_DEBUG_FILTER (1003): the parameter, signed, counts the u32 filter words of the
// payload. The count is cut to the words that came with the message (a negative count
// stays: it leaves no filter entry) and to the filter's 256 entries.
struct DebugFilterMessage {
    static constexpr int kMaxWords = 256;
    std::int16_t count = 0;  // as announced
    int wordCount =
        0;  // as usable: min(count, whole words in payload, 256), or count when negative
    std::array<std::uint32_t, kMaxWords> words{};
};
void ReadDebugFilter(WORD parameter, const BYTE* payload, int length, DebugFilterMessage* out);

// CLIENT_AUDIO_STATISTICS (1005): u32 packets received at 0, u32 packets lost at 4.
struct AudioStatisticsMessage {
    static constexpr int kSize = 8;
    DWORD packetsReceived = 0;
    DWORD packetsLost = 0;
};
bool ReadAudioStatistics(const BYTE* payload, int length, AudioStatisticsMessage* out);

// LOGIN_REJECTED (1007): byte reason at 0.
bool ReadLoginRejected(const BYTE* payload, int length, BYTE* reason);

// DIAL_SEQUENCE_REQUEST (1012): 2 unused bytes, then the digits as UTF-16, NUL-terminated,
// up to the end of the payload.
struct DialSequenceMessage {
    static constexpr int kDigitsOffset = 2;
    std::string digits;  // UTF-8
};
bool ReadDialSequence(const BYTE* payload, int length, DialSequenceMessage* out);

// CONFIGURATION_DATA_CLIENT_CREDENTIALS (2009): 2 unused bytes, login name wchar_t[21] at
// 2, password wchar_t[21] at 44.
struct CredentialsMessage {
    static constexpr int kSize = 86;
    std::string loginName;  // at most 20 UTF-16 units
    std::string password;   // at most 20 UTF-16 units
};
bool ReadCredentials(const BYTE* payload, int length, CredentialsMessage* out);

// CONTROL_PANEL_CALL_NOTIFICATION_ON / _OFF (4000, 4001): i16 control panel id at 0.
bool ReadControlPanelCall(const BYTE* payload, int length, std::int16_t* panelId);

// The configuration records (1100, 2004, 2005, 2006) are passed on whole; their stores
// check the length.

// A UTF-16LE text field at offset: read up to the first 0 unit, fieldBytes or the end of
// the payload, and cut to maxUnits units at a character boundary. A lone surrogate
// becomes U+FFFD. Empty when the field starts behind the payload.
std::string ReadUtf16Field(const BYTE* payload, int length, int offset, int fieldBytes,
                           int maxUnits);

// ---- Client to server -------------------------------------------------------------

// APPLICATION_COMPATIBILITY_REQUEST (1): identifier at 0, own packed version at 4.
std::array<BYTE, 8> WriteCompatibilityRequest(DWORD packedVersion);
// APPLICATION_INFO_REQUEST (3): identifier at 0.
std::array<BYTE, 4> WriteInfoRequest(DWORD applicationId);
// APPLICATION_COMPONENT_INFO_REQUEST (5): identifier at 0, u16 component at 4, 2 reserved.
std::array<BYTE, 8> WriteComponentInfoRequest(DWORD applicationId, WORD component);
// APPLICATION_COMPONENT_BLOCK_REQUEST (7): identifier at 0, u16 component at 4, u16 block
// at 6.
std::array<BYTE, 8> WriteBlockRequest(DWORD applicationId, WORD component, WORD block);

// LOGIN_REQUEST (1000): byte 50 at 0, 3 reserved, login name at 4 and password at 44
// (UTF-16, 20 units each; a 20-unit text fills its field without terminator), signed
// 64-bit seconds since 1970 UTC at 84, 16 reserved.
std::array<BYTE, 108> WriteLoginRequest(std::string_view loginName, std::string_view password,
                                        std::int64_t unixSeconds);

// CLIENT_STATUS (1004), 24 bytes.
struct ClientStatus {
    DWORD packetsReceived = 0;
    DWORD packetsLost = 0;
    DWORD bytesReceived = 0;  // before decoding
    DWORD bytesSent = 0;      // after encoding
    BYTE systemCpuPercent = 0;
    BYTE processCpuPercent = 0;
    WORD peakJitterMs = 0;
    WORD jitterBufferMs = 0;
};
std::array<BYTE, 24> WriteClientStatus(const ClientStatus& status);

// RELEASE_REMOTE_SELECTOR_REQUEST (1009): i16 -1 at 0, i16 client id at 2, byte 1 at 4,
// 1 reserved.
std::array<BYTE, 6> WriteReleaseRemoteSelectorRequest(std::int16_t clientId);
// VOICE_ACTIVITY_NOTIFICATION (1010): 1 when voice is detected.
std::array<BYTE, 1> WriteVoiceActivity(bool voice);
// TELEPHONE_LINE_STATE_NOTIFICATION (1013): i16 client id at 0, byte code at 2, 1 reserved.
enum TelephoneLineCode : BYTE {
    kLineRingingStarted = 0,
    kLineRingingEnded = 1,
    kLineActive = 2,
    kLineReleased = 3,
};
std::array<BYTE, 4> WriteTelephoneLineState(std::int16_t clientId, TelephoneLineCode code);
// CALLER_ID_NOTIFICATION_ON (1014): 8-bit text of at most 20 characters, NUL-terminated,
// in bytes 0-21 (byte 21 always 0), 30 reserved.
std::array<BYTE, 52> WriteCallerIdOn(std::string_view callerId);
// LOGIC_INPUT_STATE_NOTIFICATION (1018): byte per logic input, 1 configured and active.
std::array<BYTE, 2> WriteLogicInputState(bool firstActive, bool secondActive);
