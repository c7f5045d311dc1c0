// Report lengths from a HID report descriptor, counted as the HID capabilities count
// them: the longest report of a kind in bytes, plus the leading report-number byte
// that every transfer carries (0 for a device without numbered reports).
#pragma once

#include <cstddef>
#include <cstdint>

namespace nubrix::hid {

struct HidReportLengths {
    std::uint16_t input = 0;   // 0: the device has no input report
    std::uint16_t output = 0;  // 0: the device has no output report
};

// False, with both lengths 0, for a descriptor that ends inside an item or pops more
// global states than it pushed.
bool ParseReportLengths(const std::uint8_t* descriptor, std::size_t size,
                        HidReportLengths* lengths);

}  // namespace nubrix::hid
