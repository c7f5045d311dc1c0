// Arbitrary bytes through the frame reader the way the connection thread receives them:
// in chunks, into a buffer that keeps an incomplete frame's bytes between receives.
// The first input byte picks the chunk size and the second a small buffer size, so
// frames near and above the buffer limit are reached as well as the real 100,000 bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/frame_reader.h"
#include "platform/win32/debug_output.h"

namespace {

class CheckingSink : public IFrameSink {
public:
    CheckingSink(const BYTE* buffer, int bufferSize) : m_buffer(buffer), m_bufferSize(bufferSize) {}

    void OnValidHeader() override {}
    void OnKeepAlive(WORD) override {}
    void OnFrame(WORD, WORD, const BYTE* payload, int payloadLength) override {
        // The payload and its stop marker lie inside the buffer.
        if (payloadLength < 0 || payload < m_buffer + 16 ||
            payload + payloadLength + 4 > m_buffer + m_bufferSize) {
            std::abort();
        }
        volatile BYTE sum = 0;
        for (int i = 0; i < payloadLength; ++i) {
            sum = static_cast<BYTE>(sum + payload[i]);  // touch every byte for ASan
        }
    }

private:
    const BYTE* m_buffer;
    int m_bufferSize;
};

void DiscardDebugOutput(const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nubrix::win32::SetDebugOutputSink(&DiscardDebugOutput, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t chunk = 1 + data[0];
    const int bufferSize = data[1] < 128 ? 100000 : 16 + data[1];
    data += 2;
    size -= 2;
    // Exactly bufferSize bytes on the heap, so a read behind the buffer is caught.
    std::vector<BYTE> buffer(static_cast<std::size_t>(bufferSize));
    CheckingSink sink(buffer.data(), bufferSize);
    int buffered = 0;
    while (size > 0) {
        std::size_t room = static_cast<std::size_t>(bufferSize - buffered);
        if (room == 0) {
            std::abort();  // the reader must never leave the buffer full
        }
        const std::size_t take = std::min({chunk, room, size});
        std::memcpy(buffer.data() + buffered, data, take);
        data += take;
        size -= take;
        buffered =
            ReadFrames(buffer.data(), buffered + static_cast<int>(take), bufferSize, "fuzz", sink);
        if (buffered < 0 || buffered > bufferSize) {
            std::abort();
        }
    }
    return 0;
}
