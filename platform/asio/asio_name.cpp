#include "platform/asio/asio_name.h"

#include <cstring>

namespace nubrix::asio {

void CopyAsioName(std::string_view text, char* dst, std::size_t size) {
    if (size == 0) {
        return;
    }
    std::size_t length = text.size() < size ? text.size() : size - 1;
    if (length < text.size()) {
        // Back up over continuation bytes to the start of the character that was cut.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(dst, text.data(), length);
    dst[length] = '\0';
}

}  // namespace nubrix::asio
