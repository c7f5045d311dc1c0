/*
 * Packs encoded audio frames into one UDP datagram, and checks and unpacks such datagrams on
 * arrival. A sender calls Begin, then for each frame lets the codec write at NextPayload and calls
 * CommitSubFrame, and calls Finish last because the CRC covers everything committed. A receiver
 * sorts a datagram by length, checks its CRC and calls Next until it returns false. Writer and
 * reader work in the caller's buffer, which must outlive them and the payload pointers they give
 * out.
 */
#include "audio/audio_datagram.h"

#include "base/crc16.h"
#include "base/little_endian.h"

namespace {

constexpr int kClientIdOffset = 0;
constexpr int kCrcOffset = 2;
constexpr int kReservedOffset = 4;
constexpr int kSubFrameLengthOffset = 0;
constexpr int kSubFramePacketIdOffset = 2;
constexpr int kFirstSubFrameOffset = kAudioDatagramHeaderBytes;

// The CRC with its own field counted as two zero bytes, without touching the data.
WORD DatagramCrc(const BYTE* data, int length) {
    static constexpr BYTE kZeroField[2] = {0, 0};
    WORD crc = Crc16(0, data, kCrcOffset);
    crc = Crc16(crc, kZeroField, sizeof(kZeroField));
    const int afterField = kCrcOffset + 2;
    // Needs a length of at least 4, or the count would go negative and turn into a huge DWORD;
    // CheckAudioDatagramCrc returns early below 8.
    return Crc16(crc, data + afterField, static_cast<DWORD>(length - afterField));
}

}  // namespace

AudioDatagramKind ClassifyAudioDatagram(int length) {
    if (length == kKeepAliveBytes)
        return AudioDatagramKind::kKeepAlive;
    if (length == kAudioStopBytes)
        return AudioDatagramKind::kAudioStop;
    if (length >= kAudioDatagramHeaderBytes)
        return AudioDatagramKind::kAudio;
    return AudioDatagramKind::kIgnored;
}

int WriteAudioStop(BYTE* out, WORD clientId) {
    StoreLe16(out + kClientIdOffset, clientId);
    return kAudioStopBytes;
}

int WriteKeepAlive(BYTE* out) {
    out[0] = 0x00;
    return kKeepAliveBytes;
}

CAudioDatagramWriter::CAudioDatagramWriter(BYTE* buffer, int capacity)
    : m_pBuffer(buffer), m_nCapacity(capacity) {}

void CAudioDatagramWriter::Begin(WORD clientId) {
    StoreLe16(m_pBuffer + kClientIdOffset, clientId);
    StoreLe16(m_pBuffer + kCrcOffset, 0);
    StoreLe32(m_pBuffer + kReservedOffset, 0);
    // Starting over at 8 lets one writer build datagram after datagram in the same buffer.
    m_nLength = kAudioDatagramHeaderBytes;
    m_nSubFrames = 0;
}

int CAudioDatagramWriter::PayloadRoom() const {
    const int room = m_nCapacity - m_nLength - kAudioSubFrameHeadBytes;
    return room > 0 ? room : 0;
}

bool CAudioDatagramWriter::CommitSubFrame(int payloadBytes, WORD packetId) {
    // The head needs its own test: PayloadRoom gives 0 both when exactly a head fits and when none
    // does, so an empty payload would otherwise pass with, say, 2 bytes left.
    if (payloadBytes < 0 || m_nCapacity - m_nLength < kAudioSubFrameHeadBytes ||
        payloadBytes > PayloadRoom()) {
        return false;
    }
    BYTE* subFrame = m_pBuffer + m_nLength;
    const int subFrameBytes = payloadBytes + kAudioSubFrameHeadBytes;
    StoreLe16(subFrame + kSubFrameLengthOffset, static_cast<WORD>(subFrameBytes));
    StoreLe16(subFrame + kSubFramePacketIdOffset, packetId);
    m_nLength += subFrameBytes;
    ++m_nSubFrames;
    return true;
}

int CAudioDatagramWriter::Finish() {
    // Zeroing the field again makes the sum match what DatagramCrc computes, even if Finish has
    // already run on this datagram.
    StoreLe16(m_pBuffer + kCrcOffset, 0);
    const WORD crc = Crc16(0, m_pBuffer, static_cast<DWORD>(m_nLength));
    StoreLe16(m_pBuffer + kCrcOffset, crc);
    return m_nLength;
}

AudioCrcCheck CheckAudioDatagramCrc(const BYTE* data, int length) {
    AudioCrcCheck check{true, 0, 0};
    if (length < kAudioDatagramHeaderBytes)
        return check;
    check.receivedCrc = LoadLe16(data + kCrcOffset);
    if (check.receivedCrc == 0)
        return check;
    check.computedCrc = DatagramCrc(data, length);
    check.valid = check.computedCrc == check.receivedCrc;
    return check;
}

WORD AudioDatagramClientId(const BYTE* data) {
    return LoadLe16(data + kClientIdOffset);
}

CAudioSubFrameReader::CAudioSubFrameReader(const BYTE* data, int length)
    : m_pData(data), m_nLength(length), m_nOffset(kFirstSubFrameOffset) {}

bool CAudioSubFrameReader::Next(AudioSubFrame& subFrame) {
    if (m_nLength - m_nOffset < kAudioSubFrameHeadBytes)
        return false;
    const BYTE* head = m_pData + m_nOffset;
    const int subFrameBytes = LoadLe16(head + kSubFrameLengthOffset);
    // A length of 0 would never advance the offset. In a 20-byte datagram, a first length of 12
    // gives 8 payload bytes and moves the offset from 8 to 20; a first length of 13 is refused.
    if (subFrameBytes < kAudioSubFrameHeadBytes || subFrameBytes > m_nLength - m_nOffset) {
        m_nOffset = m_nLength;  // the rest of the datagram is not trusted
        return false;
    }
    subFrame.packetId = LoadLe16(head + kSubFramePacketIdOffset);
    subFrame.payload = head + kAudioSubFrameHeadBytes;
    subFrame.payloadBytes = subFrameBytes - kAudioSubFrameHeadBytes;
    m_nOffset += subFrameBytes;
    return true;
}
