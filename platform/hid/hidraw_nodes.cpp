/*
 * Lists hidraw entries from the class root and reads the properties of each from the files under
 * its sysfs path. ListHidrawNodes builds the HidrawNode records that the Read functions take.
 * Those functions open a file afresh on each call and keep nothing between calls, so a device that
 * has gone away shows up as a false return.
 */
#include "platform/hid/hidraw_nodes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/hid/hidraw_roots.h"

namespace nubrix::hid {
namespace {

constexpr std::string_view kNodePrefix = "hidraw";
// Far above any uevent or report descriptor (the kernel caps descriptors at 4096).
constexpr std::size_t kMaxSysfsFileBytes = 64 * 1024;

// The number of a "hidrawN" entry; false for any other name.
bool NodeNumber(std::string_view name, unsigned long* number) {
    // Demands one to nine digits after the prefix, so the number is at most 999,999,999 and fits
    // even a 32-bit unsigned long.
    if (name.size() <= kNodePrefix.size() || name.size() > kNodePrefix.size() + 9 ||
        name.substr(0, kNodePrefix.size()) != kNodePrefix) {
        return false;
    }
    *number = 0;
    for (char c : name.substr(kNodePrefix.size())) {
        if (c < '0' || c > '9') {
            return false;
        }
        *number = *number * 10 + static_cast<unsigned long>(c - '0');
    }
    return true;
}

// Reads until end of file instead of asking for the size, since the size sysfs reports is not the
// length of the contents.
bool ReadSysfsFile(const std::string& path, std::string* contents) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    contents->clear();
    char buffer[4096];
    bool ok = true;
    // The limit is tested before each read, so the result can pass it by less than one buffer.
    // Reaching it ends the loop without an error.
    while (contents->size() < kMaxSysfsFileBytes) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        contents->append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return ok;
}

// The value of "key=value" in a uevent; false when no line has the key.
bool UeventValue(const HidrawNode& node, std::string_view key, std::string* value) {
    std::string uevent;
    if (!ReadSysfsFile(node.sysfsPath + "/device/uevent", &uevent)) {
        return false;
    }
    std::string_view rest = uevent;
    while (!rest.empty()) {
        // A last line without a newline makes find return npos, which min turns into the remaining
        // length. For "A=1\nB=2" end is 3 both times; the first step removes 4 characters and the
        // second the last 3.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // The size test guarantees that there is a character after the key. Requiring '=' there
        // keeps "HID_ID" from matching a longer key that begins the same way.
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            line[key.size()] == '=') {
            value->assign(line.substr(key.size() + 1));
            return true;
        }
    }
    return false;
}

// One field of HID_ID: 1 to 8 hex digits.
bool ParseHexField(std::string_view text, std::uint32_t* value) {
    // Eight hex digits fill exactly 32 bits, so the shifts below lose nothing.
    if (text.empty() || text.size() > 8) {
        return false;
    }
    *value = 0;
    for (char c : text) {
        std::uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        *value = (*value << 4) | digit;
    }
    return true;
}

}  // namespace

bool ListHidrawNodes(std::vector<HidrawNode>* nodes) {
    nodes->clear();
    const std::string classRoot = HidrawClassRoot();
    DIR* folder = opendir(classRoot.c_str());
    if (folder == nullptr) {
        return false;
    }
    std::vector<std::pair<unsigned long, std::string>> found;
    while (const dirent* entry = readdir(folder)) {
        unsigned long number;
        // This also drops "." and ".." and any other entry that is not a node.
        if (NodeNumber(entry->d_name, &number)) {
            found.emplace_back(number, entry->d_name);
        }
    }
    closedir(folder);
    // Pairs sort by number first, so hidraw2 comes before hidraw10, which plain text order would
    // reverse.
    std::sort(found.begin(), found.end());
    const std::string deviceRoot = HidrawDeviceRoot();
    for (const auto& [number, name] : found) {
        nodes->push_back({name, deviceRoot + "/" + name, classRoot + "/" + name});
    }
    return true;
}

bool ReadHidIds(const HidrawNode& node, HidIds* ids) {
    std::string text;
    if (!UeventValue(node, "HID_ID", &text)) {
        return false;
    }
    // bus:vendor:product, each in hex.
    const std::size_t first = text.find(':');
    // For "0003:00001234:0000ABCD" first is 4 and second is 13, giving bus 3, vendor 0x1234 and
    // product 0xABCD. A third colon would fall into the product field and fail as a non-hex
    // character.
    const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    const std::string_view view = text;
    // ParseHexField can leave a half-built number behind, so the caller's ids are replaced only
    // after all three fields have parsed.
    HidIds parsed;
    if (!ParseHexField(view.substr(0, first), &parsed.bus) ||
        !ParseHexField(view.substr(first + 1, second - first - 1), &parsed.vendor) ||
        !ParseHexField(view.substr(second + 1), &parsed.product)) {
        return false;
    }
    *ids = parsed;
    return true;
}

bool ReadHidName(const HidrawNode& node, std::string* name) {
    return UeventValue(node, "HID_NAME", name);
}

bool ReadReportLengths(const HidrawNode& node, HidReportLengths* lengths) {
    *lengths = HidReportLengths{};
    // The string serves as a byte buffer here: the descriptor is binary and may hold zero bytes,
    // so its length comes from size().
    std::string descriptor;
    if (!ReadSysfsFile(node.sysfsPath + "/device/report_descriptor", &descriptor)) {
        return false;
    }
    return ParseReportLengths(reinterpret_cast<const std::uint8_t*>(descriptor.data()),
                              descriptor.size(), lengths);
}

}  // namespace nubrix::hid
