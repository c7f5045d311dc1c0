// A hidraw tree in a temporary folder, with the HID layer pointed at it while the
// tree lives: class entries with a uevent and a report descriptor, and for each
// device node a FIFO that the tree keeps open, so the test reads every report the
// program writes and can fill the pipe to make the next write wait.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace nubrix::test {

// A descriptor with one input report of inputBytes and one output report of
// outputBytes (no report of a kind whose size is 0), without report numbers.
std::string SimpleReportDescriptor(int inputBytes, int outputBytes);

struct FakeHidDevice {
    int number = 0;  // hidrawN
    std::uint32_t vendor = 0x0D8C;
    std::uint32_t product = 0x000C;
    std::optional<std::string> name = "USB Audio Device";  // HID_NAME; none when empty
    std::optional<std::string> descriptor = SimpleReportDescriptor(4, 4);
    bool deviceNode = true;  // false: the class entry without a node to open
};

class CFakeHidrawTree {
public:
    CFakeHidrawTree();
    ~CFakeHidrawTree();
    CFakeHidrawTree(const CFakeHidrawTree&) = delete;
    CFakeHidrawTree& operator=(const CFakeHidrawTree&) = delete;

    void Add(const FakeHidDevice& device);
    // A class entry with this uevent text as it stands, and a node.
    void AddRawUevent(int number, const std::string& uevent);
    // Removes the node, as when the device is unplugged.
    void Unplug(int number);

    // Everything written to the node since the last call.
    std::string TakeWritten(int number);
    // Fills the node's pipe so that the next write cannot start; Drain empties it.
    void Fill(int number);
    void Drain(int number);

    std::string NodePath(int number) const;

private:
    void AddEntry(int number, const std::string& uevent,
                  const std::optional<std::string>& descriptor, bool deviceNode);

    TempDir m_dir;
    std::map<int, int> m_fifos;  // number -> the tree's descriptor
};

}  // namespace nubrix::test
