/*
 * Turns raw message payloads into plain structs and builds outgoing payloads as fixed arrays. The
 * readers check the length before they load anything, then pick the fields at fixed offsets
 * through the little-endian loaders instead of laying a struct over the bytes. The writers start
 * from a zeroed array, so whatever they do not store goes out as 0. Wide text passes through one
 * shared helper per direction, which converts between UTF-8 and UTF-16LE and applies the character
 * limit. Nothing is kept between calls.
 */
#include "link/server_messages.h"

#include <algorithm>
#include <cstring>

#include "base/little_endian.h"
#include "platform/win32/text.h"

namespace {

// A high surrogate opens a UTF-16 pair and a low one closes it. The two ranges do not overlap, so
// a single unit tells which half it is.
bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Encodes utf8 into a fixed UTF-16LE field, cut to maxUnits at a character boundary; the
// rest of the field stays 0, so a shorter text is terminated.
void StoreUtf16Field(BYTE* field, std::size_t fieldBytes, std::string_view utf8, int maxUnits) {
    // The limit counts UTF-16 units but the text is UTF-8, so the cut cannot be a byte count: 20
    // letters of two bytes each are 40 bytes here, yet only 20 units, and stay whole.
    const std::string_view cut =
        utf8.substr(0, nubrix::text::PrefixBytesForUnits(utf8, static_cast<std::size_t>(maxUnits)));
    nubrix::text::EncodeUtf16Le(cut, reinterpret_cast<char*>(field), fieldBytes);
}

}  // namespace

void QueueServerMessage(CMessageQueue* queue, WORD messageId, const void* payload, DWORD length) {
    queue->Push(MessageIdAndParameter(messageId, 0), payload, length);
}

std::string ReadUtf16Field(const BYTE* payload, int length, int offset, int fieldBytes,
                           int maxUnits) {
    std::u16string units;
    // The nearer end wins, and an offset behind the payload simply keeps the loop from running. An
    // odd last byte is ignored: with 7 payload bytes and a field from 2, units are read at 2 and
    // 4, and byte 6 is left over.
    const int end = std::min(length, offset + fieldBytes);
    for (int position = offset; position + 2 <= end; position += 2) {
        const auto unit = static_cast<char16_t>(LoadLe16(payload + position));
        if (unit == 0) {
            break;
        }
        units.push_back(unit);
    }
    // Repairs the text before conversion, once all units are there, because judging a high
    // surrogate needs the unit after it. A valid pair is stepped over as a whole, so its low half
    // is not mistaken for a lone one: D83D DE00 DE00 keeps the pair and replaces only the third
    // unit.
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (IsHighSurrogate(units[i]) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            ++i;
        } else if (IsHighSurrogate(units[i]) || IsLowSurrogate(units[i])) {
            units[i] = u'\uFFFD';
        }
    }
    std::string utf8;
    nubrix::text::FromUtf16(units, &utf8);
    // The limit can be smaller than the field. A 42-byte field without terminator yields 21 units,
    // and a limit of 20 drops the last; if units 20 and 21 form a pair, both go and 19 remain.
    utf8.resize(nubrix::text::PrefixBytesForUnits(utf8, static_cast<std::size_t>(maxUnits)));
    return utf8;
}

bool ReadApplicationId(const BYTE* payload, int length, ApplicationIdMessage* out) {
    // Only a payload that is too short is refused; extra bytes behind the layout are ignored. On
    // failure the result keeps its earlier contents.
    if (length < ApplicationIdMessage::kSize) {
        return false;
    }
    out->identifier = LoadLe32(payload);
    out->version = LoadLe32(payload + 4);
    return true;
}

// Resets the result first, so the short form and a refused payload both leave the two flags at 0
// even when the caller reuses the struct. Lengths 3 to 9 are neither form and fail.
bool ReadCompatibilityResponse(const BYTE* payload, int length, CompatibilityResponseMessage* out) {
    *out = CompatibilityResponseMessage{};
    if (length == CompatibilityResponseMessage::kShortSize) {
        out->shortForm = true;
        return true;
    }
    if (length < CompatibilityResponseMessage::kSize) {
        return false;
    }
    out->identifier = LoadLe32(payload);
    out->version = LoadLe32(payload + 4);
    out->compatible = payload[8];
    out->updateAvailable = payload[9];
    return true;
}

bool ReadInfoResponse(const BYTE* payload, int length, InfoResponseMessage* out) {
    if (length < InfoResponseMessage::kSize) {
        return false;
    }
    out->version = LoadLe32(payload);
    out->totalSize = LoadLe32(payload + 4);
    out->componentCount = LoadLe16(payload + 8);
    out->askUser = payload[10];
    return true;
}

bool ReadComponentInfoResponse(const BYTE* payload, int length, ComponentInfoResponseMessage* out) {
    if (length < ComponentInfoResponseMessage::kSize) {
        return false;
    }
    // 202 bytes hold 101 units, so this limit equals the field and shortens nothing further.
    constexpr int kFileNameUnits = ComponentInfoResponseMessage::kFileNameBytes / 2;
    out->fileName = ReadUtf16Field(payload, length, ComponentInfoResponseMessage::kFileNameOffset,
                                   ComponentInfoResponseMessage::kFileNameBytes, kFileNameUnits);
    out->fileSize = LoadLe32(payload + 204);
    out->launchMode = payload[208];
    return true;
}

bool ReadBlockResponse(const BYTE* payload, int length, BlockResponseMessage* out) {
    if (length < BlockResponseMessage::kHeaderSize) {
        return false;
    }
    const WORD dataLength = LoadLe16(payload + 2);
    // The check above keeps the subtraction from going negative. A 10-byte payload may announce up
    // to 6 data bytes, while 7 is refused; a block of 0 bytes is accepted.
    if (dataLength > length - BlockResponseMessage::kHeaderSize) {
        return false;
    }
    out->blockNumber = LoadLe16(payload);
    out->dataLength = dataLength;
    // Not a copy: the data must be used while the payload buffer is still alive.
    out->data = payload + BlockResponseMessage::kHeaderSize;
    return true;
}

bool ReadLoginResponse(const BYTE* payload, int length, LoginResponseMessage* out) {
    if (length < LoginResponseMessage::kSize) {
        return false;
    }
    out->serverVersion = LoadLe32(payload);
    out->clientId = static_cast<std::int16_t>(LoadLe16(payload + 4));
    // Each name field has room for 21 units, one more than the limit. The two fields end at 50 and
    // 92, the latter being the size checked above.
    out->talkName = ReadUtf16Field(payload, length, 8, 42, kServerTextUnits);
    out->listenName = ReadUtf16Field(payload, length, 50, 42, kServerTextUnits);
    return true;
}

void ReadDebugFilter(WORD parameter, const BYTE* payload, int length, DebugFilterMessage* out) {
    out->count = static_cast<std::int16_t>(parameter);
    if (out->count <= 0) {
        out->wordCount = out->count;
        return;
    }
    const int available = length > 0 ? length / 4 : 0;
    // Announcing 300 words in a 1000-byte payload gives min(300, 250, 256) = 250. Entries from
    // wordCount on are not written and keep what the struct held before.
    out->wordCount =
        std::min({static_cast<int>(out->count), available, DebugFilterMessage::kMaxWords});
    for (int i = 0; i < out->wordCount; ++i) {
        out->words[static_cast<std::size_t>(i)] = LoadLe32(payload + 4 * i);
    }
}

bool ReadAudioStatistics(const BYTE* payload, int length, AudioStatisticsMessage* out) {
    if (length < AudioStatisticsMessage::kSize) {
        return false;
    }
    out->packetsReceived = LoadLe32(payload);
    out->packetsLost = LoadLe32(payload + 4);
    return true;
}

bool ReadLoginRejected(const BYTE* payload, int length, BYTE* reason) {
    if (length < 1) {
        return false;
    }
    *reason = payload[0];
    return true;
}

bool ReadDialSequence(const BYTE* payload, int length, DialSequenceMessage* out) {
    if (length < DialSequenceMessage::kDigitsOffset) {
        return false;
    }
    // The text has no fixed length, so all that follows the first two bytes is the field, and its
    // limit in units cuts nothing. A payload of exactly 2 bytes succeeds with empty digits.
    const int textBytes = length - DialSequenceMessage::kDigitsOffset;
    out->digits = ReadUtf16Field(payload, length, DialSequenceMessage::kDigitsOffset, textBytes,
                                 textBytes / 2);
    return true;
}

bool ReadCredentials(const BYTE* payload, int length, CredentialsMessage* out) {
    if (length < CredentialsMessage::kSize) {
        return false;
    }
    out->loginName = ReadUtf16Field(payload, length, 2, 42, kServerTextUnits);
    out->password = ReadUtf16Field(payload, length, 44, 42, kServerTextUnits);
    return true;
}

bool ReadControlPanelCall(const BYTE* payload, int length, std::int16_t* panelId) {
    if (length < 2) {
        return false;
    }
    *panelId = static_cast<std::int16_t>(LoadLe16(payload));
    return true;
}

std::array<BYTE, 8> WriteCompatibilityRequest(DWORD packedVersion) {
    std::array<BYTE, 8> out{};
    StoreLe32(out.data(), APPLICATION_IDENTIFIER);
    StoreLe32(out.data() + 4, packedVersion);
    return out;
}

std::array<BYTE, 4> WriteInfoRequest(DWORD applicationId) {
    std::array<BYTE, 4> out{};
    StoreLe32(out.data(), applicationId);
    return out;
}

std::array<BYTE, 8> WriteComponentInfoRequest(DWORD applicationId, WORD component) {
    std::array<BYTE, 8> out{};
    StoreLe32(out.data(), applicationId);
    StoreLe16(out.data() + 4, component);
    return out;
}

std::array<BYTE, 8> WriteBlockRequest(DWORD applicationId, WORD component, WORD block) {
    std::array<BYTE, 8> out{};
    StoreLe32(out.data(), applicationId);
    StoreLe16(out.data() + 4, component);
    StoreLe16(out.data() + 6, block);
    return out;
}

std::array<BYTE, 108> WriteLoginRequest(std::string_view loginName, std::string_view password,
                                        std::int64_t unixSeconds) {
    std::array<BYTE, 108> out{};
    out[0] = 50;
    StoreUtf16Field(out.data() + 4, 40, loginName, kServerTextUnits);
    StoreUtf16Field(out.data() + 44, 40, password, kServerTextUnits);
    // Unsigned, so that the shift below fills with zeros; the bit pattern of a negative time is
    // kept. 4294967301 seconds is stored as low word 5 and high word 1.
    const auto seconds = static_cast<std::uint64_t>(unixSeconds);
    StoreLe32(out.data() + 84, static_cast<std::uint32_t>(seconds));
    StoreLe32(out.data() + 88, static_cast<std::uint32_t>(seconds >> 32));
    return out;
}

std::array<BYTE, 24> WriteClientStatus(const ClientStatus& status) {
    std::array<BYTE, 24> out{};
    StoreLe32(out.data(), status.packetsReceived);
    StoreLe32(out.data() + 4, status.packetsLost);
    StoreLe32(out.data() + 8, status.bytesReceived);
    StoreLe32(out.data() + 12, status.bytesSent);
    out[16] = status.systemCpuPercent;
    out[17] = status.processCpuPercent;
    StoreLe16(out.data() + 18, status.peakJitterMs);
    StoreLe16(out.data() + 20, status.jitterBufferMs);
    out[22] = 0xFF;
    out[23] = 0;
    return out;
}

std::array<BYTE, 6> WriteReleaseRemoteSelectorRequest(std::int16_t clientId) {
    std::array<BYTE, 6> out{};
    // The 16-bit pattern of -1.
    StoreLe16(out.data(), 0xFFFF);
    StoreLe16(out.data() + 2, static_cast<std::uint16_t>(clientId));
    out[4] = 1;
    return out;
}

std::array<BYTE, 1> WriteVoiceActivity(bool voice) {
    return {static_cast<BYTE>(voice ? 1 : 0)};
}

std::array<BYTE, 4> WriteTelephoneLineState(std::int16_t clientId, TelephoneLineCode code) {
    std::array<BYTE, 4> out{};
    StoreLe16(out.data(), static_cast<std::uint16_t>(clientId));
    out[2] = code;
    return out;
}

std::array<BYTE, 52> WriteCallerIdOn(std::string_view callerId) {
    std::array<BYTE, 52> out{};
    // The text is copied byte for byte without conversion, so here the limit counts bytes. A
    // 25-byte caller ID sends its first 20, and the zeroed array behind them supplies the
    // terminator.
    const std::size_t kept = std::min<std::size_t>(callerId.size(), kServerTextUnits);
    std::memcpy(out.data(), callerId.data(), kept);
    return out;
}

std::array<BYTE, 2> WriteLogicInputState(bool firstActive, bool secondActive) {
    return {static_cast<BYTE>(firstActive ? 1 : 0), static_cast<BYTE>(secondActive ? 1 : 0)};
}
