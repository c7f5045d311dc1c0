// The configuration records the server sends after a login, kept in memory for the
// whole run: one system record shared by all interfaces, and a client record and an
// options record per client id. Nothing here is written to disk or checked on the way in.
//
// Record layouts (packed, little-endian; addresses are IPv4 with the first octet in
// the first byte, so the u32 read little-endian has the first octet as its low byte):
//
//   SystemRecord (400 bytes)
//     0 u16 server audio port          12 u16 server data port
//    14 u32 server address             18 u16 secondary server data port
//    20 u32 secondary server address   25 u16 secondary server audio port (odd offset)
//    84 u32 alternate server address   88 u32 alternate secondary server address
//
//   ClientRecord (50 bytes)
//     0 u8  audio codec id              1 u8  speaker dim reduction step
//     2 u16 sample rate, Hz             6 u16 silence suppression time, ms
//     8 u8  packet resequencer depth   13 u8  frames per packet
//    14 u8  automatic gain control     16 u16 automatic gain control level
//    18 u8  encoding complexity        19 u8  variable bit rate
//    20 u16 jitter buffer size, ms     24 u8  echo cancellation
//    26 u16 echo canceller tail, ms    28 u8  encoding quality
//    30 u16 audio graph parameter      34 u8  flags (bit 1: adaptive jitter buffer)
//    35 u8  encryption mode (0 off, 1 AES-128, else AES-256)
//
//   ClientOptions (550 bytes)
//     5 u8  rings before auto-answer   22 u16 voice activity detection time, ms
//
// Bytes not listed are stored and never read.
//
// Threads: records are written on connection threads and read on the user-interface
// thread with no lock. Each byte is a relaxed atomic so that this is not a data race;
// a reader that meets a record being overwritten may still see old and new fields mixed.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class CConfigurationData {
public:
    static constexpr unsigned kSystemRecordSize = 400;
    static constexpr unsigned kClientRecordSize = 50;
    static constexpr unsigned kClientOptionsSize = 550;
    // Client ids the server can assign; others are dropped on store and read as zeros.
    static constexpr int kClientCount = 1000;

    // Each copies size bytes over the start of its record; a payload longer than the
    // record is ignored and the record stays as it was.
    void SetSystemRecord(const void* data, unsigned size);
    void SetClientRecord(std::int16_t clientId, const void* data, unsigned size);
    void SetClientOptions(std::int16_t clientId, const void* data, unsigned size);

    void GetServerAudioPort(std::uint16_t* port) const;
    void GetServerDataPort(std::uint16_t* port) const;
    void GetServerAddress(std::uint32_t* address) const;
    void GetSecondaryServerDataPort(std::uint16_t* port) const;
    void GetSecondaryServerAddress(std::uint32_t* address) const;
    void GetSecondaryServerAudioPort(std::uint16_t* port) const;
    void GetAlternateServerAddress(std::uint32_t* address) const;
    void GetAlternateSecondaryServerAddress(std::uint32_t* address) const;

    void GetClientAudioCodec(std::int16_t clientId, std::uint8_t* codec) const;
    void GetClientSpeakerDimReductionStep(std::int16_t clientId, std::uint8_t* step) const;
    void GetClientSampleRate(std::int16_t clientId, std::uint16_t* rate) const;
    void GetClientSilenceSuppressionTime(std::int16_t clientId, std::uint16_t* ms) const;
    void GetClientPacketResequencerDepth(std::int16_t clientId, std::uint8_t* depth) const;
    void GetClientFramesPerPacket(std::int16_t clientId, std::uint8_t* frames) const;
    std::uint8_t GetClientAutomaticGainControl(std::int16_t clientId) const;
    void GetClientAutomaticGainControlLevel(std::int16_t clientId, std::uint16_t* level) const;
    void GetClientEncodingComplexity(std::int16_t clientId, std::uint8_t* complexity) const;
    std::uint8_t GetClientVariableBitRate(std::int16_t clientId) const;
    std::uint16_t GetClientJitterBufferSize(std::int16_t clientId) const;
    void GetClientEchoCancellation(std::int16_t clientId, std::uint8_t* on) const;
    void GetClientEchoCancellationTail(std::int16_t clientId, std::uint16_t* ms) const;
    void GetClientEncodingQuality(std::int16_t clientId, std::uint8_t* quality) const;
    void GetClientAudioGraphParameter(std::int16_t clientId, std::uint16_t* parameter) const;
    bool GetClientAdaptiveJitterBuffer(std::int16_t clientId) const;
    void GetClientEncryption(std::int16_t clientId, std::uint8_t* mode) const;

    void GetClientAutoAnswerRings(std::int16_t clientId, std::uint8_t* rings) const;
    void GetClientVoiceActivityDetectionTime(std::int16_t clientId, std::uint16_t* ms) const;

    // No label entries are ever added: always false, *clientId untouched.
    bool LookupClientId(std::uint16_t labelId, std::uint16_t* clientId) const;

private:
    template <std::size_t N>
    using Record = std::array<std::atomic<std::uint8_t>, N>;

    std::uint8_t ClientByte(std::int16_t clientId, std::size_t offset) const;
    std::uint16_t ClientU16(std::int16_t clientId, std::size_t offset) const;
    std::uint8_t OptionsByte(std::int16_t clientId, std::size_t offset) const;
    std::uint16_t OptionsU16(std::int16_t clientId, std::size_t offset) const;

    Record<kSystemRecordSize> SystemRecord{};
    std::array<Record<kClientRecordSize>, kClientCount> ClientRecord{};
    std::array<Record<kClientOptionsSize>, kClientCount> ClientOptions{};
};

extern CConfigurationData g_configurationData;
