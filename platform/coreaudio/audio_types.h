// Core Audio data types, flags and result codes, as the audio engine uses them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/types.h"

using UINT = std::uint32_t;
using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;
// Durations in units of 100 ns.
using REFERENCE_TIME = std::int64_t;

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using CLSID = GUID;

// The equality is constexpr and works field by field, so it never reads padding and can be used in
// constant expressions. PROPERTYKEY's equality builds on it.
constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}

// Direction of an endpoint or stream. A stream is compared against eRender or eCapture; eAll
// stands for either one in a request.
enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };

// The states are single bits, so a mask can ask for several at once: 0x1 | 0x2 | 0x4 | 0x8 gives
// the 0xF of DEVICE_STATEMASK_ALL.
constexpr DWORD DEVICE_STATE_ACTIVE = 0x1;
constexpr DWORD DEVICE_STATE_DISABLED = 0x2;
constexpr DWORD DEVICE_STATE_NOTPRESENT = 0x4;
constexpr DWORD DEVICE_STATE_UNPLUGGED = 0x8;
constexpr DWORD DEVICE_STATEMASK_ALL = 0xF;

constexpr DWORD STGM_READ = 0x0;

enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };

// Packet flags, also single bits: a silent packet that follows a dropped one carries 0x1 | 0x2 =
// 0x3.
constexpr DWORD AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY = 0x1;
constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 0x2;
constexpr DWORD AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR = 0x4;

// Failure codes have the top bit set, so the cast makes them negative and FAILED() catches them.
constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = static_cast<HRESULT>(0x88890001u);
constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = static_cast<HRESULT>(0x88890002u);
constexpr HRESULT AUDCLNT_E_WRONG_ENDPOINT_TYPE = static_cast<HRESULT>(0x88890003u);
constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88890004u);
constexpr HRESULT AUDCLNT_E_NOT_STOPPED = static_cast<HRESULT>(0x88890005u);
constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = static_cast<HRESULT>(0x88890006u);
constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = static_cast<HRESULT>(0x88890007u);
constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0x88890008u);
constexpr HRESULT AUDCLNT_E_INVALID_SIZE = static_cast<HRESULT>(0x88890009u);
constexpr HRESULT AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED = static_cast<HRESULT>(0x8889000Eu);
constexpr HRESULT AUDCLNT_E_SERVICE_NOT_RUNNING = static_cast<HRESULT>(0x88890010u);
constexpr HRESULT AUDCLNT_E_BUFFER_SIZE_ERROR = static_cast<HRESULT>(0x88890016u);
// The top bit is clear here: this is a success code. SUCCEEDED() is true for it although no packet
// was handed out, so a reader has to compare for it by value.
constexpr HRESULT AUDCLNT_S_BUFFER_EMPTY = static_cast<HRESULT>(0x08890001u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

constexpr std::uint16_t WAVE_FORMAT_IEEE_FLOAT = 0x0003;
// This tag moves the real sample type into SubFormat; code that looks at wFormatTag alone cannot
// tell float from integer samples.
constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// The size fields depend on each other: nBlockAlign is the bytes of one frame across its channels,
// and nAvgBytesPerSec is nSamplesPerSec times nBlockAlign.
struct WAVEFORMATEX {
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    std::uint16_t cbSize;  // bytes of the extension after this header: 22 when extensible
};

// The extension's 22 bytes, as counted in cbSize, are 2 for Samples, 4 for the channel mask and 16
// for the GUID.
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        std::uint16_t wValidBitsPerSample;
        std::uint16_t wSamplesPerBlock;
        std::uint16_t wReserved;
    } Samples;
    std::uint32_t dwChannelMask;
    GUID SubFormat;
};

// {00000003-0000-0010-8000-00aa00389b71}
constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// The shared-mode mix format: 32-bit float samples at the device's rate and channels.
WAVEFORMATEXTENSIBLE MakeFloatMixFormat(std::uint16_t channels, std::uint32_t rate);
// True for a format of 32-bit float samples (plain or extensible).
bool IsFloatFormat(const WAVEFORMATEXTENSIBLE& format);

// A property value: only the kinds the endpoint properties use.
using VARTYPE = std::uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_LPWSTR = 31;

// The string means something only while vt is VT_LPWSTR. It owns its characters, so assigning a
// fresh PROPVARIANT releases them and no separate free is needed.
struct PROPVARIANT {
    VARTYPE vt = VT_EMPTY;
    std::string pwszVal;  // VT_LPWSTR, UTF-8 here
};
void PropVariantInit(PROPVARIANT* value);
HRESULT PropVariantClear(PROPVARIANT* value);

struct PROPERTYKEY {
    GUID fmtid;
    DWORD pid;
};
// Both parts must match, since pid only numbers a property within its fmtid group.
constexpr bool operator==(const PROPERTYKEY& a, const PROPERTYKEY& b) {
    return a.fmtid == b.fmtid && a.pid == b.pid;
}

// {a45c254e-df1c-4efd-8020-67d146a850e0}, 14
constexpr PROPERTYKEY PKEY_Device_FriendlyName = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
