/*
 * Wraps the input and output controls of the DAQ runtime in two move-only owners built alike.
 * Create takes a table of entry points from the loader and makes the control, SelectDevice binds
 * it to a device, and the port transfers follow. Each object calls through its own table, so a
 * control is disposed of by the library that made it.
 */
#include "platform/daq/daq_controls.h"

#include <utility>

namespace nubrix::daq {

CDiControl::CDiControl(CDiControl&& other) noexcept
    : m_entries(other.m_entries), m_control(std::exchange(other.m_control, nullptr)) {}

CDiControl& CDiControl::operator=(CDiControl&& other) noexcept {
    // Without this test a self-move would dispose of the very control it is meant to keep.
    if (this != &other) {
        Dispose();
        m_entries = other.m_entries;
        m_control = std::exchange(other.m_control, nullptr);
    }
    return *this;
}

bool CDiControl::Create() {
    // The old control goes first, so a failed Create leaves the object empty, not holding its
    // former control.
    Dispose();
    BiodaqEntryPoints entries{};
    // All four calls are checked before a control is made, because one made without diDispose
    // could never be released.
    if (!LoadBiodaqRuntime(&entries) || entries.diCreate == nullptr ||
        entries.diSelectDevice == nullptr || entries.diReadPort == nullptr ||
        entries.diDispose == nullptr) {
        return false;
    }
    m_control = entries.diCreate();
    m_entries = entries;
    return m_control != nullptr;
}

void CDiControl::Dispose() {
    if (m_control != nullptr) {
        // The member is nulled as the control is handed over, so a second Dispose, or the
        // destructor after it, does nothing.
        m_entries.diDispose(std::exchange(m_control, nullptr));
    }
}

// Before a successful Create the pointer called here is null, so test the object first.
AdxErrorCode CDiControl::SelectDevice(const AdxDeviceInformation& device) {
    return m_entries.diSelectDevice(m_control, &device);
}

AdxErrorCode CDiControl::ReadPort(std::int32_t startPort, std::int32_t portCount,
                                  std::uint8_t* data) {
    return m_entries.diReadPort(m_control, startPort, portCount, data);
}

CDoControl::CDoControl(CDoControl&& other) noexcept
    : m_entries(other.m_entries), m_control(std::exchange(other.m_control, nullptr)) {}

CDoControl& CDoControl::operator=(CDoControl&& other) noexcept {
    if (this != &other) {
        Dispose();
        m_entries = other.m_entries;
        m_control = std::exchange(other.m_control, nullptr);
    }
    return *this;
}

bool CDoControl::Create() {
    Dispose();
    BiodaqEntryPoints entries{};
    if (!LoadBiodaqRuntime(&entries) || entries.doCreate == nullptr ||
        entries.doSelectDevice == nullptr || entries.doWritePort == nullptr ||
        entries.doDispose == nullptr) {
        return false;
    }
    m_control = entries.doCreate();
    m_entries = entries;
    return m_control != nullptr;
}

void CDoControl::Dispose() {
    if (m_control != nullptr) {
        m_entries.doDispose(std::exchange(m_control, nullptr));
    }
}

AdxErrorCode CDoControl::SelectDevice(const AdxDeviceInformation& device) {
    return m_entries.doSelectDevice(m_control, &device);
}

AdxErrorCode CDoControl::WritePort(std::int32_t startPort, std::int32_t portCount,
                                   const std::uint8_t* data) {
    // The runtime's code is returned unchanged; test it with AdxFailed, since a non-zero value
    // such as 0xA0000000 is only a warning.
    return m_entries.doWritePort(m_control, startPort, portCount, data);
}

}  // namespace nubrix::daq
