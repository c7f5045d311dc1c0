// What the system configuration dialog does, without its widgets: the local address
// to bind, the server's address and port, the speaker device and the three GPIO
// devices, each stored in the profile key as soon as it changes; closing warns about
// missing addresses and sets the GPIO slots up again. Tests drive it without a display.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/device_registry.h"
#include "logic/logic_io.h"
#include "ui/dialogs/combo_model.h"

// A warning the operator confirms with OK; the window layer shows it as a message box.
class IWarningBox {
public:
    virtual ~IWarningBox() = default;
    virtual void Warn(const char* caption, const char* text) = 0;
};

// What the dialog asks of the machine; the program's own unless a test replaces them.
struct SystemConfigServices {
    // This machine's IPv4 addresses, refreshed.
    std::function<std::vector<std::string>()> localAddresses;
    // 0 and the dotted address, or the resolver's error.
    std::function<int(const std::string& host, std::string* address)> resolve;
    // The render endpoints' friendly names, in enumeration order.
    std::function<std::vector<std::string>()> speakers;
};
SystemConfigServices DefaultSystemConfigServices();

// The stored port of a typed text: an unsigned number with automatic base (0x: hex,
// a leading 0: octal), read up to the first character that does not fit, low 16 bits.
std::uint16_t PortFromText(const std::string& text);

class CSystemConfigLogic {
public:
    static constexpr int kPortTextLimit = 5;

    CSystemConfigLogic(CLogicIo& logicIo, IWarningBox& warnings,
                       SystemConfigServices services = DefaultSystemConfigServices());
    CSystemConfigLogic(const CSystemConfigLogic&) = delete;
    CSystemConfigLogic& operator=(const CSystemConfigLogic&) = delete;

    void OnInitDialog();
    void FillNetworkControls();
    void OnKillfocusServerAddress(const std::string& text);
    void OnKillfocusPort(const std::string& text);
    // The operator picked entry index of list id.
    void Select(int id, int index);
    void OnDestroy();

    CComboModel& Combo(int id) { return m_combos.at(id); }
    const CComboModel& Combo(int id) const { return m_combos.at(id); }
    bool IsEnabled(int id) const { return Combo(id).IsEnabled(); }
    const std::string& ServerText() const { return m_serverText; }
    const std::string& PortText() const { return m_portText; }

private:
    void FillSpeakers();

    CDeviceRegistry m_registry;
    CLogicIo& m_logicIo;
    IWarningBox& m_warnings;
    SystemConfigServices m_services;
    std::map<int, CComboModel> m_combos;
    std::string m_serverText;
    std::string m_portText;
};
