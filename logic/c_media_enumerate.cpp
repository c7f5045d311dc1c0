// Finding the C-Media devices: every hidraw node with C-Media's ids that opens.
#include <string>
#include <string_view>
#include <vector>

#include "logic/c_media.h"
#include "platform/hid/hidraw_nodes.h"
#include "platform/win32/text.h"

namespace {

// Trailing white space goes, but never the first character.
void TrimProductString(std::string* text) {
    // The size test also protects back() from an empty string. "Audio \n" becomes "Audio", and two
    // spaces become one.
    while (text->size() > 1 &&
           std::string_view(" \t\n\v\f\r").find(text->back()) != std::string_view::npos) {
        text->pop_back();
    }
}

// The product string for the first device listed; the later ones carry their number.
std::string DisplayName(const std::string& product, std::int32_t count) {
    // The number is the device's position in the whole table, whatever its product: count 1 turns
    // "Audio" into "Audio (2)".
    std::string name = product;
    if (count > 0) {
        name += " (" + std::to_string(count + 1) + ")";
    }
    std::string cut;
    // The cut follows the suffix, so the limit holds for the complete name.
    nubrix::text::CopyCut(name, CCMedia::kNameUnits, &cut);
    return cut;
}

}  // namespace

void CCMedia::EnumerateDevices() {
    // The count is reset before the nodes are listed, so a failed listing leaves an empty table.
    g_cmediaDevices.count = 0;
    std::vector<nubrix::hid::HidrawNode> nodes;
    if (!nubrix::hid::ListHidrawNodes(&nodes)) {
        return;
    }
    for (const nubrix::hid::HidrawNode& node : nodes) {
        // Tested before the entry is taken, because index kMaxDevices would lie past the end of
        // the array.
        if (g_cmediaDevices.count == CMediaDeviceTable::kMaxDevices) {
            break;
        }
        nubrix::hid::HidIds ids;
        if (!nubrix::hid::ReadHidIds(node, &ids) || !IsCMediaHidId(ids.vendor, ids.product)) {
            continue;
        }
        // Opened only to prove that the node can be opened; no report is sent, and the device is
        // closed at the end of the pass.
        nubrix::hid::CHidDevice device;
        if (FAILED(OpenDevice(node.devicePath, &device))) {
            continue;
        }
        CMediaDevice& entry = g_cmediaDevices.devices[g_cmediaDevices.count];
        nubrix::hid::HidReportLengths lengths;
        nubrix::hid::ReadReportLengths(node, &lengths);  // 0 and 0 when unreadable
        entry.inputReportLength = lengths.input;
        entry.outputReportLength = lengths.output;

        std::string name;
        std::string product;
        // An unreadable name does not reject the device: product stays empty and the entry is
        // still added.
        if (nubrix::hid::ReadHidName(node, &name)) {
            nubrix::text::CopyCut(name, kNameUnits, &product);
        }
        TrimProductString(&product);
        entry.displayName = DisplayName(product, g_cmediaDevices.count);
        entry.devicePath = node.devicePath;
        // Counted only once the entry is filled; until then DisplayName above sees the number of
        // earlier devices.
        ++g_cmediaDevices.count;
        CloseDevice(device);
    }
}
