// The runtime's digital-input and digital-output controls, each owned by one object
// that disposes of it. A control exists only when the runtime offers every call of
// its kind, so an object that holds one can always use and dispose of it.
#pragma once

#include <cstdint>

#include "platform/daq/biodaq_runtime.h"

namespace nubrix::daq {

class CDiControl {
public:
    constexpr CDiControl() = default;
    ~CDiControl() { Dispose(); }
    CDiControl(CDiControl&& other) noexcept;
    CDiControl& operator=(CDiControl&& other) noexcept;
    CDiControl(const CDiControl&) = delete;
    CDiControl& operator=(const CDiControl&) = delete;

    // Loads the runtime when needed; false, holding nothing, when it or one of its
    // digital-input calls is missing or it makes no control.
    bool Create();
    void Dispose();
    explicit operator bool() const { return m_control != nullptr; }

    // Only while a control is held.
    AdxErrorCode SelectDevice(const AdxDeviceInformation& device);
    AdxErrorCode ReadPort(std::int32_t startPort, std::int32_t portCount, std::uint8_t* data);

private:
    // A copy: a test may point the loader at another library while this control lives.
    BiodaqEntryPoints m_entries{};
    AdxInstantDiCtrl* m_control = nullptr;
};

class CDoControl {
public:
    constexpr CDoControl() = default;
    ~CDoControl() { Dispose(); }
    CDoControl(CDoControl&& other) noexcept;
    CDoControl& operator=(CDoControl&& other) noexcept;
    CDoControl(const CDoControl&) = delete;
    CDoControl& operator=(const CDoControl&) = delete;

    bool Create();
    void Dispose();
    explicit operator bool() const { return m_control != nullptr; }

    AdxErrorCode SelectDevice(const AdxDeviceInformation& device);
    AdxErrorCode WritePort(std::int32_t startPort, std::int32_t portCount,
                           const std::uint8_t* data);

private:
    // A copy: a test may point the loader at another library while this control lives.
    BiodaqEntryPoints m_entries{};
    AdxInstantDoCtrl* m_control = nullptr;
};

}  // namespace nubrix::daq
