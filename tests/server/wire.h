// Frame and payload building for the test server, written apart from the program's own
// framing so that tests compare the program against an independent reading of the wire.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nubrix::test {

constexpr std::uint32_t kStartMarker = 0xFF00AA55u;
constexpr std::uint32_t kStopMarker = 0x55AA00FFu;
constexpr std::uint16_t kKeepAliveId = 0xFFFF;

struct Frame {
    std::uint16_t id = 0;
    std::uint16_t parameter = 0;
    std::string payload;
};

// One whole frame: markers, size = payload + 20, reserved 0, id, parameter, payload.
std::string BuildFrame(std::uint16_t id, std::uint16_t parameter, std::string_view payload);
// A frame with any size field and markers, for malformed input.
std::string BuildRawFrame(std::uint32_t startMarker, std::int32_t sizeField, std::uint16_t id,
                          std::uint16_t parameter, std::string_view payload,
                          std::uint32_t stopMarker);

// Little-endian payload bytes, field by field.
class PayloadBuilder {
public:
    PayloadBuilder& U8(std::uint8_t value);
    PayloadBuilder& U16(std::uint16_t value);
    PayloadBuilder& I16(std::int16_t value) { return U16(static_cast<std::uint16_t>(value)); }
    PayloadBuilder& U32(std::uint32_t value);
    PayloadBuilder& I64(std::int64_t value);
    PayloadBuilder& Bytes(std::string_view bytes);
    PayloadBuilder& Zeros(std::size_t count);
    // UTF-8 text as UTF-16LE in a field of fieldBytes, zero-filled behind it; the text is
    // cut at the field's end (no terminator then).
    PayloadBuilder& Utf16Field(std::string_view utf8, std::size_t fieldBytes);
    // UTF-8 text as UTF-16LE followed by a 0 unit.
    PayloadBuilder& Utf16Terminated(std::string_view utf8);
    const std::string& Get() const { return m_bytes; }
    std::size_t Size() const { return m_bytes.size(); }

private:
    std::string m_bytes;
};

std::uint16_t Le16At(std::string_view bytes, std::size_t offset);
std::uint32_t Le32At(std::string_view bytes, std::size_t offset);
// UTF-16LE units from offset up to a 0 unit or fieldBytes, as UTF-8.
std::string Utf16At(std::string_view bytes, std::size_t offset, std::size_t fieldBytes);

// Reassembles frames from a byte stream the way the server would. Feed bytes; whole
// frames come out of Next. A framing error sets Failed (with the reason) for good.
class FrameParser {
public:
    void Feed(std::string_view bytes) { m_pending.append(bytes); }
    bool Next(Frame* frame);
    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }

private:
    std::string m_pending;
    std::string m_error;
};

}  // namespace nubrix::test
