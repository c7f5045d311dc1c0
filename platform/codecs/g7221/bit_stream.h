// A frame as a string of bits, most significant first: bit 0 of the frame is bit 7 of
// byte 0. The writer cuts what passes the frame's end; the reader never reads past it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nubrix::g7221 {

class BitWriter {
public:
    BitWriter(std::uint8_t* frame, int bits) : m_frame(frame), m_bits(bits) {
        for (int i = 0; i < bits / 8; ++i) {
            m_frame[i] = 0;
        }
    }

    // The low count bits of value, at most 32.
    void Put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0 && m_at < m_bits; --i, ++m_at) {
            if ((value >> i) & 1U) {
                m_frame[m_at >> 3] |= static_cast<std::uint8_t>(0x80U >> (m_at & 7));
            }
        }
    }

    // Every bit left becomes 1.
    void Fill() {
        for (; m_at < m_bits; ++m_at) {
            m_frame[m_at >> 3] |= static_cast<std::uint8_t>(0x80U >> (m_at & 7));
        }
    }

private:
    std::uint8_t* m_frame;
    int m_bits;
    int m_at = 0;
};

class BitReader {
public:
    BitReader(const std::uint8_t* frame, int bits) : m_frame(frame), m_bits(bits) {}

    // 0 past the end of the frame.
    int Bit() {
        if (m_at >= m_bits) {
            return 0;
        }
        const int bit = (m_frame[m_at >> 3] >> (7 - (m_at & 7))) & 1;
        ++m_at;
        return bit;
    }

    int Bits(int count) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            value = (value << 1) | Bit();
        }
        return value;
    }

    int Read() const { return m_at; }
    int Left() const { return m_bits - m_at; }

private:
    const std::uint8_t* m_frame;
    int m_bits;
    int m_at = 0;
};

}  // namespace nubrix::g7221
