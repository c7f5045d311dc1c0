/*
 * Builds and takes apart the TCP frames, with every number in little-endian order whatever the
 * host's own. Both directions share one layout: a 16-byte header, the payload and a 4-byte stop
 * marker, which is where the 20 in the size field comes from. BuildFrame and the payload builder
 * make well-formed input, BuildRawFrame can break it on purpose, and FrameParser::Next checks the
 * markers and size before it hands a frame out.
 */
#include "tests/server/wire.h"

#include "platform/win32/text.h"

namespace nubrix::test {

namespace {

// Low byte first: 0x1234 becomes 34 12.
void Append16(std::string* out, std::uint16_t value) {
    out->push_back(static_cast<char>(value & 0xFF));
    out->push_back(static_cast<char>(value >> 8));
}

void Append32(std::string* out, std::uint32_t value) {
    Append16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    Append16(out, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

std::string BuildRawFrame(std::uint32_t startMarker, std::int32_t sizeField, std::uint16_t id,
                          std::uint16_t parameter, std::string_view payload,
                          std::uint32_t stopMarker) {
    std::string out;
    Append32(&out, startMarker);
    // Written without a check against the payload; -1 goes out as FF FF FF FF.
    Append32(&out, static_cast<std::uint32_t>(sizeField));
    Append32(&out, 0);
    Append16(&out, id);
    Append16(&out, parameter);
    out.append(payload);
    Append32(&out, stopMarker);
    return out;
}

std::string BuildFrame(std::uint16_t id, std::uint16_t parameter, std::string_view payload) {
    // A 5-byte payload gives 25; an empty one gives 20, the least that Next accepts.
    return BuildRawFrame(kStartMarker, static_cast<std::int32_t>(payload.size() + 20), id,
                         parameter, payload, kStopMarker);
}

PayloadBuilder& PayloadBuilder::U8(std::uint8_t value) {
    m_bytes.push_back(static_cast<char>(value));
    return *this;
}

PayloadBuilder& PayloadBuilder::U16(std::uint16_t value) {
    Append16(&m_bytes, value);
    return *this;
}

PayloadBuilder& PayloadBuilder::U32(std::uint32_t value) {
    Append32(&m_bytes, value);
    return *this;
}

PayloadBuilder& PayloadBuilder::I64(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    Append32(&m_bytes, static_cast<std::uint32_t>(bits));
    Append32(&m_bytes, static_cast<std::uint32_t>(bits >> 32));
    return *this;
}

PayloadBuilder& PayloadBuilder::Bytes(std::string_view bytes) {
    m_bytes.append(bytes);
    return *this;
}

PayloadBuilder& PayloadBuilder::Zeros(std::size_t count) {
    m_bytes.append(count, '\0');
    return *this;
}

PayloadBuilder& PayloadBuilder::Utf16Field(std::string_view utf8, std::size_t fieldBytes) {
    std::string encoded;
    // Encoded apart from m_bytes so that this text's own length can be fitted to the field. "AB"
    // in 8 bytes gives 41 00 42 00 and four zeros; in 2 bytes only 41 00 is left.
    nubrix::text::AppendUtf16Le(utf8, &encoded);
    if (encoded.size() > fieldBytes) {
        encoded.resize(fieldBytes);
    }
    encoded.resize(fieldBytes, '\0');
    m_bytes.append(encoded);
    return *this;
}

PayloadBuilder& PayloadBuilder::Utf16Terminated(std::string_view utf8) {
    nubrix::text::AppendUtf16Le(utf8, &m_bytes);
    Append16(&m_bytes, 0);
    return *this;
}

std::uint16_t Le16At(std::string_view bytes, std::size_t offset) {
    // The casts to unsigned keep a byte such as 0xFF from being sign-extended over the other half.
    // at() throws when the offset is out of range.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes.at(offset)) |
                                      (static_cast<std::uint8_t>(bytes.at(offset + 1)) << 8));
}

std::uint32_t Le32At(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(Le16At(bytes, offset)) |
           (static_cast<std::uint32_t>(Le16At(bytes, offset + 2)) << 16);
}

std::string Utf16At(std::string_view bytes, std::size_t offset, std::size_t fieldBytes) {
    std::u16string units;
    // An odd last byte is ignored: a field of 5 bytes gives at most two units.
    for (std::size_t position = offset; position + 2 <= offset + fieldBytes; position += 2) {
        const char16_t unit = Le16At(bytes, position);
        if (unit == 0) {
            break;
        }
        units.push_back(unit);
    }
    std::string utf8;
    nubrix::text::FromUtf16(units, &utf8);
    return utf8;
}

// False means either that more bytes are needed or that the framing is broken; Failed tells which.
bool FrameParser::Next(Frame* frame) {
    if (Failed() || m_pending.size() < 16) {
        return false;
    }
    if (Le32At(m_pending, 0) != kStartMarker) {
        m_error = "bad start marker";
        return false;
    }
    const std::uint32_t size = Le32At(m_pending, 4);
    // Checked before waiting for the rest, so a wild size fails at once instead of stalling. It
    // also keeps the subtractions below from wrapping, and a negative size reads as a huge one.
    if (size < 20 || size > 100000) {
        m_error = "bad frame size " + std::to_string(size);
        return false;
    }
    if (m_pending.size() < size) {
        return false;
    }
    if (Le32At(m_pending, size - 4) != kStopMarker) {
        m_error = "bad stop marker";
        return false;
    }
    frame->id = Le16At(m_pending, 12);
    frame->parameter = Le16At(m_pending, 14);
    // With size 25 the payload is bytes 16 to 20 and the stop marker starts at 21.
    frame->payload = m_pending.substr(16, size - 20);
    m_pending.erase(0, size);
    return true;
}

}  // namespace nubrix::test
