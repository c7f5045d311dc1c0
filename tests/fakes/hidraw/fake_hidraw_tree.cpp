/*
 * Lays out a class folder and a dev folder in a temporary directory and points the HID layer at
 * them for as long as the object lives. Adding a device writes its class entry first and then, if
 * a node is wanted, makes a FIFO and keeps a descriptor to it in a map under the device number.
 * Reading, filling and draining all go through that map, while unplugging touches just the path.
 */
#include "tests/fakes/hidraw/fake_hidraw_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/hid/hidraw_roots.h"

namespace nubrix::test {

std::string SimpleReportDescriptor(int inputBytes, int outputBytes) {
    // Sizes are given as a count of 8-bit fields, and the report size item stays in force for both
    // the input and the output item. SimpleReportDescriptor(4, 4) yields 8 + 4 + 4 + 1 = 17 bytes.
    // The count is a single byte, so it can express at most 255.
    std::string d = {
        '\x05', '\x0C',  // usage page (consumer)
        '\x09', '\x01',  // usage
        '\xA1', '\x01',  // collection (application)
        '\x75', '\x08',  // report size 8
    };
    if (inputBytes > 0) {
        d += {'\x95', static_cast<char>(inputBytes), '\x81', '\x02'};  // count, input
    }
    if (outputBytes > 0) {
        d += {'\x95', static_cast<char>(outputBytes), '\x91', '\x02'};  // count, output
    }
    d += '\xC0';  // end collection
    return d;
}

CFakeHidrawTree::CFakeHidrawTree() {
    std::filesystem::create_directories(m_dir.File("class"));
    std::filesystem::create_directories(m_dir.File("dev"));
    nubrix::hid::SetHidrawRoots(m_dir.File("class"), m_dir.File("dev"));
}

CFakeHidrawTree::~CFakeHidrawTree() {
    nubrix::hid::ResetHidrawRoots();
    for (const auto& [number, fd] : m_fifos) {
        close(fd);
    }
}

std::string CFakeHidrawTree::NodePath(int number) const {
    return m_dir.File("dev/hidraw" + std::to_string(number));
}

// The ids are padded to eight hex digits: vendor 0x0D8C and product 0x000C give
// HID_ID=0003:00000D8C:0000000C, where 0003 is the USB bus type.
void CFakeHidrawTree::Add(const FakeHidDevice& device) {
    char id[64];
    std::snprintf(id, sizeof(id), "HID_ID=0003:%08X:%08X\n", device.vendor, device.product);
    std::string uevent = "DRIVER=hid-generic\n" + std::string(id);
    if (device.name) {
        uevent += "HID_NAME=" + *device.name + "\n";
    }
    uevent += "HID_PHYS=usb-0000:00:14.0-1/input3\nMODALIAS=hid:b0003\n";
    AddEntry(device.number, uevent, device.descriptor, device.deviceNode);
}

void CFakeHidrawTree::AddRawUevent(int number, const std::string& uevent) {
    AddEntry(number, uevent, SimpleReportDescriptor(4, 4), true);
}

void CFakeHidrawTree::AddEntry(int number, const std::string& uevent,
                               const std::optional<std::string>& descriptor, bool deviceNode) {
    const std::string entry = m_dir.File("class/hidraw" + std::to_string(number) + "/device");
    std::filesystem::create_directories(entry);
    WriteFileBytes(entry + "/uevent", uevent);
    if (descriptor) {
        WriteFileBytes(entry + "/report_descriptor", *descriptor);
    }
    if (!deviceNode) {
        return;
    }
    const std::string node = NodePath(number);
    // Fails when the path already exists, so adding a number whose node is still there throws.
    if (mkfifo(node.c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo failed");
    }
    // Read and write, so that the pipe lives between the program's opens.
    const int fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open the fake node");
    }
    // The map owns the descriptor from here on, and the destructor closes it.
    m_fifos[number] = fd;
}

// Removes the name alone. Later opens fail, but the pipe lives on through descriptors already
// open, so TakeWritten still works for this number.
void CFakeHidrawTree::Unplug(int number) {
    unlink(NodePath(number).c_str());
}

std::string CFakeHidrawTree::TakeWritten(int number) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        // The descriptor is non-blocking, so an empty pipe gives -1 at once and ends the loop. End
        // of file cannot occur, as the tree itself holds a write end. A number without a node
        // makes at() throw.
        const ssize_t n = read(m_fifos.at(number), buffer, sizeof(buffer));
        if (n <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

void CFakeHidrawTree::Fill(int number) {
    const char block[4096] = {};
    const int fd = m_fifos.at(number);
    // Whole blocks go in until the pipe refuses one; the single bytes after that use up whatever
    // room is left, so not even a one-byte write fits. The zeros count as written data until they
    // are drained.
    while (write(fd, block, sizeof(block)) > 0) {
    }
    while (write(fd, block, 1) > 0) {
    }
}

void CFakeHidrawTree::Drain(int number) {
    TakeWritten(number);
}

}  // namespace nubrix::test
