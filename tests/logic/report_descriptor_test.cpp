#include "platform/hid/report_descriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/hidraw/fake_hidraw_tree.h"

namespace {

using nubrix::hid::HidReportLengths;
using nubrix::hid::ParseReportLengths;

struct Case {
    const char* name;
    std::vector<std::uint8_t> descriptor;
    bool parsed;
    std::uint16_t input;
    std::uint16_t output;
};

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Lengths count the report-number byte, as the device's transfers carry it.
TEST(ReportDescriptorTest, LongestReportOfEachKind) {
    const Case cases[] = {
        {"four bytes each way", Bytes(nubrix::test::SimpleReportDescriptor(4, 4)), true, 5, 5},
        {"output only", Bytes(nubrix::test::SimpleReportDescriptor(0, 7)), true, 0, 8},
        {"nothing", {}, true, 0, 0},
        // Size 1, count 3 input (data), count 5 constant padding: 8 bits; output
        // size 4 count 3 = 12 bits, rounded up to 2 bytes.
        {"bit fields",
         {0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x95, 0x05, 0x81, 0x01, 0x75, 0x04, 0x95, 0x03, 0x91,
          0x02},
         true,
         2,
         3},
        // Report 1: 2 output bytes; report 2: 6 output bytes; the longest counts.
        {"numbered reports",
         {0x85, 0x01, 0x75, 0x08, 0x95, 0x02, 0x91, 0x02, 0x85, 0x02, 0x95, 0x06, 0x91, 0x02},
         true,
         0,
         7},
        // Push keeps count 2; the 9-byte report in between does not leak out of it.
        {"push and pop",
         {0x75, 0x08, 0x95, 0x02, 0xA4, 0x95, 0x09, 0x81, 0x02, 0xB4, 0x91, 0x02},
         true,
         10,
         3},
        {"long item skipped",
         {0xFE, 0x02, 0x10, 0x91, 0x02, 0x75, 0x08, 0x95, 0x01, 0x91, 0x02},
         true,
         0,
         2},
        {"four-byte data",
         {0x77, 0x10, 0x00, 0x00, 0x00, 0x97, 0x02, 0x00, 0x00, 0x00, 0x81, 0x02},
         true,
         5,
         0},
        {"feature reports ignored", {0x75, 0x08, 0x95, 0x40, 0xB1, 0x02}, true, 0, 0},
        {"ends inside an item", {0x75, 0x08, 0x96, 0x01}, false, 0, 0},
        {"long item cut", {0xFE, 0x05, 0x10, 0x00}, false, 0, 0},
        {"pop without push", {0x75, 0x08, 0x95, 0x01, 0x91, 0x02, 0xB4}, false, 0, 0},
    };
    for (const Case& c : cases) {
        HidReportLengths lengths{99, 99};
        EXPECT_EQ(ParseReportLengths(c.descriptor.data(), c.descriptor.size(), &lengths), c.parsed)
            << c.name;
        EXPECT_EQ(lengths.input, c.input) << c.name;
        EXPECT_EQ(lengths.output, c.output) << c.name;
    }
}

}  // namespace
