/*
 * Keeps the server's configuration records as raw bytes and decodes a field only when it is asked
 * for. The Set methods pass a payload to Store, which copies it byte by byte; the Get methods pair
 * a fixed offset with a reader of the field's width, so nothing decoded is cached and a later
 * record shows up on the next call. Per-client access goes through an id check first, in both
 * directions. Values are handed on as received, with no range check or unit conversion, and a
 * getter called before its record has arrived yields zero.
 */
#include "config/configuration_data.h"

// The single instance is held in static storage because of its size: 400 + 1000 * 50 + 1000 * 550
// = 600,400 record bytes, too much to put on a thread's stack casually.
CConfigurationData g_configurationData;

namespace {

// N is deduced from the record passed in, so the size limit follows the array's type. A payload
// shorter than the record replaces only its beginning: 10 bytes stored over a full client record
// change offsets 0 to 9, and the jitter buffer size at 20 keeps its earlier value.
template <std::size_t N>
void Store(std::array<std::atomic<std::uint8_t>, N>& record, const void* data, unsigned size) {
    // Tested before the first byte is written, so an oversized payload never leaves a partial
    // copy. A size equal to N is accepted, and size 0 changes nothing.
    if (size > N) {
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (unsigned i = 0; i < size; ++i) {
        // Relaxed stores give no order between bytes, so even one field can be read half updated:
        // while 0x00FF becomes 0x0100, a reader may get 0x0000 or 0x01FF.
        record[i].store(bytes[i], std::memory_order_relaxed);
    }
}

// The offset is not checked: it must be below N, and the wider readers need offset + 1 or offset +
// 3 below N as well. The constants below meet this.
template <std::size_t N>
std::uint8_t Byte(const std::array<std::atomic<std::uint8_t>, N>& record, std::size_t offset) {
    return record[offset].load(std::memory_order_relaxed);
}

// Built from single bytes, so the result depends on neither the host's byte order nor alignment.
// Bytes 0x80 0x3E give 0x3E80, which is 16000.
template <std::size_t N>
std::uint16_t U16(const std::array<std::atomic<std::uint8_t>, N>& record, std::size_t offset) {
    return static_cast<std::uint16_t>(Byte(record, offset) | (Byte(record, offset + 1) << 8));
}

template <std::size_t N>
std::uint32_t U32(const std::array<std::atomic<std::uint8_t>, N>& record, std::size_t offset) {
    // Each byte is widened to unsigned before shifting; otherwise it would promote to int, and a
    // last byte of 0x80 or more would be shifted into the sign bit. Bytes 01 02 03 04 give
    // 0x04030201.
    return static_cast<std::uint32_t>(Byte(record, offset)) |
           (static_cast<std::uint32_t>(Byte(record, offset + 1)) << 8) |
           (static_cast<std::uint32_t>(Byte(record, offset + 2)) << 16) |
           (static_cast<std::uint32_t>(Byte(record, offset + 3)) << 24);
}

// Accepts 0 to 999. The id is signed, so the lower bound matters: a negative id would turn into a
// huge array index.
bool IsClientId(std::int16_t clientId) {
    return clientId >= 0 && clientId < CConfigurationData::kClientCount;
}

// System record
constexpr std::size_t kServerAudioPort = 0;
// These constants give only the position; the width is chosen by the getter. The field at 12 ends
// where the one at 14 starts, so a reader of the wrong width would mix neighbouring fields.
constexpr std::size_t kServerDataPort = 12;
constexpr std::size_t kServerAddress = 14;
constexpr std::size_t kSecondaryServerDataPort = 18;
constexpr std::size_t kSecondaryServerAddress = 20;
constexpr std::size_t kSecondaryServerAudioPort = 25;
constexpr std::size_t kAlternateServerAddress = 84;
constexpr std::size_t kAlternateSecondaryServerAddress = 88;

// Client record
constexpr std::size_t kAudioCodec = 0;
constexpr std::size_t kSpeakerDimReductionStep = 1;
constexpr std::size_t kSampleRate = 2;
constexpr std::size_t kSilenceSuppressionTime = 6;
constexpr std::size_t kPacketResequencerDepth = 8;
constexpr std::size_t kFramesPerPacket = 13;
constexpr std::size_t kAutomaticGainControl = 14;
constexpr std::size_t kAutomaticGainControlLevel = 16;
constexpr std::size_t kEncodingComplexity = 18;
constexpr std::size_t kVariableBitRate = 19;
constexpr std::size_t kJitterBufferSize = 20;
constexpr std::size_t kEchoCancellation = 24;
constexpr std::size_t kEchoCancellationTail = 26;
constexpr std::size_t kEncodingQuality = 28;
constexpr std::size_t kAudioGraphParameter = 30;
constexpr std::size_t kFlags = 34;
constexpr std::uint8_t kAdaptiveJitterBufferFlag = 0x02;
constexpr std::size_t kEncryption = 35;

// Client options
constexpr std::size_t kAutoAnswerRings = 5;
constexpr std::size_t kVoiceActivityDetectionTime = 22;

}  // namespace

void CConfigurationData::SetSystemRecord(const void* data, unsigned size) {
    Store(SystemRecord, data, size);
}

void CConfigurationData::SetClientRecord(std::int16_t clientId, const void* data, unsigned size) {
    if (IsClientId(clientId)) {
        Store(ClientRecord[clientId], data, size);
    }
}

void CConfigurationData::SetClientOptions(std::int16_t clientId, const void* data, unsigned size) {
    if (IsClientId(clientId)) {
        Store(ClientOptions[clientId], data, size);
    }
}

// An id out of range gives 0, which a caller can't tell from a stored zero.
std::uint8_t CConfigurationData::ClientByte(std::int16_t clientId, std::size_t offset) const {
    return IsClientId(clientId) ? Byte(ClientRecord[clientId], offset) : 0;
}

std::uint16_t CConfigurationData::ClientU16(std::int16_t clientId, std::size_t offset) const {
    return IsClientId(clientId) ? U16(ClientRecord[clientId], offset) : 0;
}

std::uint8_t CConfigurationData::OptionsByte(std::int16_t clientId, std::size_t offset) const {
    return IsClientId(clientId) ? Byte(ClientOptions[clientId], offset) : 0;
}

std::uint16_t CConfigurationData::OptionsU16(std::int16_t clientId, std::size_t offset) const {
    return IsClientId(clientId) ? U16(ClientOptions[clientId], offset) : 0;
}

void CConfigurationData::GetServerAudioPort(std::uint16_t* port) const {
    *port = U16(SystemRecord, kServerAudioPort);
}

void CConfigurationData::GetServerDataPort(std::uint16_t* port) const {
    *port = U16(SystemRecord, kServerDataPort);
}

void CConfigurationData::GetServerAddress(std::uint32_t* address) const {
    *address = U32(SystemRecord, kServerAddress);
}

void CConfigurationData::GetSecondaryServerDataPort(std::uint16_t* port) const {
    *port = U16(SystemRecord, kSecondaryServerDataPort);
}

void CConfigurationData::GetSecondaryServerAddress(std::uint32_t* address) const {
    *address = U32(SystemRecord, kSecondaryServerAddress);
}

void CConfigurationData::GetSecondaryServerAudioPort(std::uint16_t* port) const {
    *port = U16(SystemRecord, kSecondaryServerAudioPort);
}

void CConfigurationData::GetAlternateServerAddress(std::uint32_t* address) const {
    *address = U32(SystemRecord, kAlternateServerAddress);
}

void CConfigurationData::GetAlternateSecondaryServerAddress(std::uint32_t* address) const {
    *address = U32(SystemRecord, kAlternateSecondaryServerAddress);
}

void CConfigurationData::GetClientAudioCodec(std::int16_t clientId, std::uint8_t* codec) const {
    *codec = ClientByte(clientId, kAudioCodec);
}

void CConfigurationData::GetClientSpeakerDimReductionStep(std::int16_t clientId,
                                                          std::uint8_t* step) const {
    *step = ClientByte(clientId, kSpeakerDimReductionStep);
}

void CConfigurationData::GetClientSampleRate(std::int16_t clientId, std::uint16_t* rate) const {
    *rate = ClientU16(clientId, kSampleRate);
}

void CConfigurationData::GetClientSilenceSuppressionTime(std::int16_t clientId,
                                                         std::uint16_t* ms) const {
    *ms = ClientU16(clientId, kSilenceSuppressionTime);
}

void CConfigurationData::GetClientPacketResequencerDepth(std::int16_t clientId,
                                                         std::uint8_t* depth) const {
    *depth = ClientByte(clientId, kPacketResequencerDepth);
}

void CConfigurationData::GetClientFramesPerPacket(std::int16_t clientId,
                                                  std::uint8_t* frames) const {
    *frames = ClientByte(clientId, kFramesPerPacket);
}

// Returns the stored byte itself, not reduced to 0 or 1.
std::uint8_t CConfigurationData::GetClientAutomaticGainControl(std::int16_t clientId) const {
    return ClientByte(clientId, kAutomaticGainControl);
}

void CConfigurationData::GetClientAutomaticGainControlLevel(std::int16_t clientId,
                                                            std::uint16_t* level) const {
    *level = ClientU16(clientId, kAutomaticGainControlLevel);
}

void CConfigurationData::GetClientEncodingComplexity(std::int16_t clientId,
                                                     std::uint8_t* complexity) const {
    *complexity = ClientByte(clientId, kEncodingComplexity);
}

std::uint8_t CConfigurationData::GetClientVariableBitRate(std::int16_t clientId) const {
    return ClientByte(clientId, kVariableBitRate);
}

std::uint16_t CConfigurationData::GetClientJitterBufferSize(std::int16_t clientId) const {
    return ClientU16(clientId, kJitterBufferSize);
}

void CConfigurationData::GetClientEchoCancellation(std::int16_t clientId, std::uint8_t* on) const {
    *on = ClientByte(clientId, kEchoCancellation);
}

void CConfigurationData::GetClientEchoCancellationTail(std::int16_t clientId,
                                                       std::uint16_t* ms) const {
    *ms = ClientU16(clientId, kEchoCancellationTail);
}

void CConfigurationData::GetClientEncodingQuality(std::int16_t clientId,
                                                  std::uint8_t* quality) const {
    *quality = ClientByte(clientId, kEncodingQuality);
}

void CConfigurationData::GetClientAudioGraphParameter(std::int16_t clientId,
                                                      std::uint16_t* parameter) const {
    *parameter = ClientU16(clientId, kAudioGraphParameter);
}

// Only bit 1 counts: flags 0x06 give true, 0x05 false. An id out of range reads flags of 0 and so
// gives false.
bool CConfigurationData::GetClientAdaptiveJitterBuffer(std::int16_t clientId) const {
    return (ClientByte(clientId, kFlags) & kAdaptiveJitterBufferFlag) != 0;
}

void CConfigurationData::GetClientEncryption(std::int16_t clientId, std::uint8_t* mode) const {
    *mode = ClientByte(clientId, kEncryption);
}

// Comes from the options record, so it stays 0 until SetClientOptions has run for this id, even if
// the client record is already there.
void CConfigurationData::GetClientAutoAnswerRings(std::int16_t clientId,
                                                  std::uint8_t* rings) const {
    *rings = OptionsByte(clientId, kAutoAnswerRings);
}

void CConfigurationData::GetClientVoiceActivityDetectionTime(std::int16_t clientId,
                                                             std::uint16_t* ms) const {
    *ms = OptionsU16(clientId, kVoiceActivityDetectionTime);
}

bool CConfigurationData::LookupClientId(std::uint16_t /*labelId*/,
                                        std::uint16_t* /*clientId*/) const {
    return false;
}
