// The hidraw nodes of the system and what sysfs says about each: the HID ids and
// name from the device's uevent, and the report lengths from its report descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hid/report_descriptor.h"

namespace nubrix::hid {

struct HidrawNode {
    std::string name;        // "hidraw3"
    std::string devicePath;  // the node to open, in the device root
    std::string sysfsPath;   // the node's entry in the class root
};

// Every hidrawN entry of the class root, by ascending N; false when the class root
// cannot be read (no HID support).
bool ListHidrawNodes(std::vector<HidrawNode>* nodes);

struct HidIds {
    std::uint32_t bus = 0;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
};

// HID_ID of the device's uevent; false when it is missing or malformed.
bool ReadHidIds(const HidrawNode& node, HidIds* ids);
// HID_NAME of the device's uevent; false when it is missing.
bool ReadHidName(const HidrawNode& node, std::string* name);
// From the device's report descriptor; false when it cannot be read or parsed.
bool ReadReportLengths(const HidrawNode& node, HidReportLengths* lengths);

}  // namespace nubrix::hid
