// The UDP audio socket's datagrams, both directions. Used on the transmit and receive
// threads for every frame: no allocation, no lock, no I/O.
//
// Four kinds travel on one connected socket and are told apart by their length alone:
//
//   length 0, 3..7   nothing; ignored
//   length 1         keep-alive: one byte 0x00, sent after 1000 ms without any datagram
//   length 2         audio stop: the sender's client id (u16); also the return-path test.
//                    The receiver takes any 2-byte datagram as an audio stop, unread.
//   length >= 8      audio datagram, at most 1,948 bytes:
//
//   audio datagram                           sub-frame (one or more, back to back)
//   off size field                           off size field
//    0   2   client id (u16)                  0   2   length (u16) = payload + 4
//    2   2   CRC (u16), 0 = unchecked         2   2   packet ID (u16)
//    4   4   reserved (u32), 0                4   n   payload: one codec frame, encoded
//    8   ..  sub-frames                                and encrypted; may be empty
//
// All fields little-endian. The CRC is CRC-16/ARC from 0 over the whole datagram with
// the CRC field counted as 0; a computed 0 simply travels unchecked. Packet IDs count
// up by one per sub-frame sent, from 1 at the start of a transmit stream, modulo 65,536.
// A sub-frame whose length is below 4 or reaches past the datagram's end ends the
// reading; the sub-frames before it stand.
#pragma once

#include "platform/win32/types.h"

constexpr int kAudioDatagramMaxBytes = 1948;  // the receiver's buffer; longer ones are lost
constexpr int kAudioDatagramHeaderBytes = 8;
constexpr int kAudioSubFrameHeadBytes = 4;
constexpr int kAudioStopBytes = 2;
constexpr int kKeepAliveBytes = 1;

enum class AudioDatagramKind {
    kIgnored,    // 0 or 3..7 bytes
    kKeepAlive,  // 1 byte
    kAudioStop,  // 2 bytes
    kAudio,      // 8 bytes or more
};

AudioDatagramKind ClassifyAudioDatagram(int length);

// Writes the 2-byte audio stop into out; returns its length.
int WriteAudioStop(BYTE* out, WORD clientId);
// Writes the 1-byte keep-alive into out; returns its length.
int WriteKeepAlive(BYTE* out);

// Builds one audio datagram in a caller's buffer (the transmit thread's fixed array).
// The codec writes each payload straight into NextPayload(); CommitSubFrame then puts
// the sub-frame's head in front of it.
class CAudioDatagramWriter {
public:
    CAudioDatagramWriter(BYTE* buffer, int capacity);

    // Header with CRC 0 and reserved 0; length 8, no sub-frame.
    void Begin(WORD clientId);
    BYTE* NextPayload() { return m_pBuffer + m_nLength + kAudioSubFrameHeadBytes; }
    // Payload bytes that still fit (0 when not even a sub-frame head fits).
    int PayloadRoom() const;
    // False, and nothing changes, when the payload does not fit.
    bool CommitSubFrame(int payloadBytes, WORD packetId);
    // Computes and stores the CRC; returns the datagram's length.
    int Finish();

    int Length() const { return m_nLength; }
    int SubFrameCount() const { return m_nSubFrames; }

private:
    BYTE* m_pBuffer;
    int m_nCapacity;
    int m_nLength = 0;
    int m_nSubFrames = 0;
};

// CRC of an audio datagram of length >= 8 as received. The data is not changed.
struct AudioCrcCheck {
    bool valid;        // field 0 (unchecked) or equal to the computed value
    WORD receivedCrc;  // the field
    WORD computedCrc;  // over the datagram with the field as 0; 0 when unchecked
};
AudioCrcCheck CheckAudioDatagramCrc(const BYTE* data, int length);

WORD AudioDatagramClientId(const BYTE* data);  // length >= 2

struct AudioSubFrame {
    WORD packetId;
    const BYTE* payload;  // points into the datagram
    int payloadBytes;     // may be 0
};

// Walks the sub-frames of a received audio datagram from offset 8. Checks nothing but
// the lengths; run CheckAudioDatagramCrc first.
class CAudioSubFrameReader {
public:
    CAudioSubFrameReader(const BYTE* data, int length);
    // False at the end or at the first malformed sub-frame.
    bool Next(AudioSubFrame& subFrame);

private:
    const BYTE* m_pData;
    int m_nLength;
    int m_nOffset;
};
