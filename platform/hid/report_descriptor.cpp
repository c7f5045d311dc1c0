/*
 * Walks the descriptor item by item, adding up the bits of each input and output report, then
 * turns the largest total of each kind into bytes. Global items change the current state, and each
 * input or output item adds size times count to the report number in force.
 */
#include "platform/hid/report_descriptor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace nubrix::hid {
namespace {

// Must be tested before the prefix is split, since its bits would also pass for a short item with
// two data bytes.
constexpr std::uint8_t kLongItemPrefix = 0xFE;

enum ItemType : std::uint8_t { kMainItem = 0, kGlobalItem = 1 };
// Main item tags.
constexpr std::uint8_t kInputTag = 8;
constexpr std::uint8_t kOutputTag = 9;
// Global item tags.
constexpr std::uint8_t kReportSizeTag = 7;
constexpr std::uint8_t kReportIdTag = 8;
constexpr std::uint8_t kReportCountTag = 9;
constexpr std::uint8_t kPushTag = 10;
constexpr std::uint8_t kPopTag = 11;

// The values in force for the next main item. They persist until changed, and push and pop save
// and restore all three together.
struct GlobalState {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

// Data is little-endian: bytes 0x34 0x12 give 0x1234. An item without data gives 0.
std::uint32_t ItemData(const std::uint8_t* data, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    }
    return value;
}

// Bits of each report, by report number.
using ReportBits = std::array<std::uint64_t, 256>;

std::uint16_t LongestReportBytes(const ReportBits& bits) {
    const std::uint64_t longest = *std::max_element(bits.begin(), bits.end());
    // Without this, a kind with no reports would come out as 1, from the report-number byte alone.
    if (longest == 0) {
        return 0;
    }
    // Rounds up to whole bytes and adds the report-number byte: 12 bits give 1 + 1 + 1 = 3, and
    // 512 bits give 65.
    const std::uint64_t bytes = longest / 8 + (longest % 8 != 0 ? 1 : 0) + 1;
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(bytes, 0xFFFF));
}

}  // namespace

bool ParseReportLengths(const std::uint8_t* descriptor, std::size_t size,
                        HidReportLengths* lengths) {
    *lengths = HidReportLengths{};
    ReportBits inputBits{};
    ReportBits outputBits{};
    GlobalState global;
    std::vector<GlobalState> pushed;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t prefix = descriptor[at];
        if (prefix == kLongItemPrefix) {
            // A long item has a three-byte header whose second byte is the data length. The first
            // test makes sure that byte exists before the second reads it.
            if (size - at < 3 || size - at - 3 < descriptor[at + 1]) {
                return false;
            }
            at += 3 + descriptor[at + 1];
            continue;
        }
        static constexpr std::size_t kDataSizes[4] = {0, 1, 2, 4};
        // The two low bits are a code, not a count: 3 means four bytes. Prefix 0x75 splits into
        // one data byte, type 1 and tag 7, a report size.
        const std::size_t dataSize = kDataSizes[prefix & 0x03];
        if (size - at - 1 < dataSize) {
            return false;
        }
        const std::uint32_t value = ItemData(descriptor + at + 1, dataSize);
        const std::uint8_t type = (prefix >> 2) & 0x03;
        const std::uint8_t tag = prefix >> 4;
        at += 1 + dataSize;

        if (type == kMainItem && (tag == kInputTag || tag == kOutputTag)) {
            ReportBits& bits = tag == kInputTag ? inputBits : outputBits;
            // Widened first, since the product of two 32-bit values may need 64 bits.
            const std::uint64_t add =
                static_cast<std::uint64_t>(global.reportSize) * global.reportCount;
            std::uint64_t& total = bits[global.reportId];
            // The sum stops at the maximum instead of wrapping round to a small length.
            total = add > UINT64_MAX - total ? UINT64_MAX : total + add;
        } else if (type == kGlobalItem) {
            switch (tag) {
                case kReportSizeTag:
                    global.reportSize = value;
                    break;
                case kReportIdTag:
                    // Keeping only the low byte ensures that the value is a valid index into the
                    // 256 totals.
                    global.reportId = static_cast<std::uint8_t>(value);
                    break;
                case kReportCountTag:
                    global.reportCount = value;
                    break;
                case kPushTag:
                    pushed.push_back(global);
                    break;
                case kPopTag:
                    if (pushed.empty()) {
                        return false;
                    }
                    global = pushed.back();
                    pushed.pop_back();
                    break;
                default:
                    break;
            }
        }
    }
    // Written only after the whole walk, so the early returns leave both lengths 0.
    lengths->input = LongestReportBytes(inputBits);
    lengths->output = LongestReportBytes(outputBits);
    return true;
}

}  // namespace nubrix::hid
