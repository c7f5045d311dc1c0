// Template 133, the interface configuration window: its control ids and its table.
#pragma once

#include "ui/window/dialog_template.h"

// Control ids for one dialog, plus the table that lays it out. An id has meaning only inside its
// own dialog: IDC_LOGIN_NAME and the statistics window's IDC_STATS_RECEIVE_LOSS_SECOND are both
// 1038, so a control must be looked up through the dialog that owns it.
inline constexpr int IDD_CONFIGURATION = 133;
inline constexpr int IDC_OUTPUT_DEVICE = 1019;
inline constexpr int IDC_INPUT_DEVICE = 1021;
inline constexpr int IDC_INPUT_CONNECTOR = 1022;
inline constexpr int IDC_INPUT_CHANNEL = 1023;
inline constexpr int IDC_OUTPUT_CHANNEL = 1024;
inline constexpr int IDC_LOGIN_NAME = 1038;
inline constexpr int IDC_LOGIN_PASSWORD = 1039;
inline constexpr int IDC_APPLY = 1040;
inline constexpr int IDC_LOGIC_INPUT1 = 1055;
inline constexpr int IDC_LOGIC_INPUT2 = 1056;
inline constexpr int IDC_LOGIC_OUTPUT1 = 1057;
inline constexpr int IDC_LOGIC_OUTPUT2 = 1058;
inline constexpr int IDC_LOGIC_PROTOCOL = 1059;
inline constexpr int IDC_OUTPUT_CONNECTOR = 1060;
inline constexpr int IDC_INPUT_LEVEL = 1061;
inline constexpr int IDC_INPUT_LEVEL_TEXT = 1062;
inline constexpr int IDC_OUTPUT_LEVEL = 1063;
inline constexpr int IDC_OUTPUT_LEVEL_TEXT = 1064;
inline constexpr int IDC_INPUT_LEVEL_LABEL = 1065;
inline constexpr int IDC_OUTPUT_LEVEL_LABEL = 1066;
// The protocol list's label, which is hidden with it.
inline constexpr int IDC_LOGIC_PROTOCOL_LABEL = 1067;

// Declared extern, so the including sources share a single table object instead of each getting
// its own copy.
extern const DialogTemplate kConfigurationTemplate;
