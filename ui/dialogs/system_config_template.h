// Template 611, the system configuration dialog: its control ids and its table.
#pragma once

#include "ui/window/dialog_template.h"

inline constexpr int IDD_SYSTEM_CONFIG = 611;
inline constexpr int IDC_SERVER_ADDRESS = 1008;
inline constexpr int IDC_SPEAKER = 1020;
inline constexpr int IDC_CLIENT_ADDRESS = 1034;
inline constexpr int IDC_SYSTEM_APPLY = 1040;
inline constexpr int IDC_SERVER_PORT = 1044;
inline constexpr int IDC_GPIO_DEVICE1 = 1052;
inline constexpr int IDC_GPIO_DEVICE2 = 1053;
inline constexpr int IDC_GPIO_DEVICE3 = 1054;

extern const DialogTemplate kSystemConfigTemplate;
