// Template 610, the main window: its controls, anchors and timers.
#pragma once

#include <cstddef>

#include "ui/window/dialog_template.h"

class CTemplateDialog;

inline constexpr int IDD_NUBRIX_DIALOG = 610;
inline constexpr int IDC_INTERFACE_LIST = 1048;
inline constexpr int IDC_ADD = 1049;
inline constexpr int IDC_EDIT = 1053;
inline constexpr int IDC_DELETE = 1047;
inline constexpr int IDC_SELECTED_GROUP = 1067;
inline constexpr int IDC_LOGIN_LOGOUT = 1051;
inline constexpr int IDC_MONITOR_INPUT = 1042;
inline constexpr int IDC_MONITOR_OUTPUT = 1043;
inline constexpr int IDC_SIMULATE_GPI = 1059;
inline constexpr int IDC_TOGGLE_GPO = 1058;
inline constexpr int IDC_STATISTICS = 1050;
inline constexpr int IDC_LOGIN_AUTOMATICALLY = 1046;
inline constexpr int IDC_ALL_GROUP = 1044;
inline constexpr int IDC_LOGIN_LOGOUT_ALL = 1052;
inline constexpr int IDC_CONFIGURE = 1045;

// The window menu's About entry; the low four bits of a window-menu command are the
// system's own.
inline constexpr int IDM_ABOUTBOX = 16;

inline constexpr int TIMER_AUTO_LOGIN = 10005;
inline constexpr int TIMER_REFRESH = 10000;
inline constexpr int TIMER_POLL = 10001;
inline constexpr int TIMER_STATISTICS = 10002;

struct TimerPeriod {
    int id;
    unsigned periodMs;
};
// In the order the window starts them.
inline constexpr TimerPeriod kMainWindowTimers[] = {
    {TIMER_AUTO_LOGIN, 5000},
    {TIMER_REFRESH, 250},
    {TIMER_POLL, 100},
    {TIMER_STATISTICS, 1000},
};

extern const DialogTemplate kMainWindowTemplate;

// Every status text the list shows: the window's own, the client's and the login's.
// The Status column is at least as wide as the widest.
extern const char* const kStatusTexts[];
extern const std::size_t kStatusTextCount;

// How each control follows the window's size.
void AddMainWindowAnchors(CTemplateDialog* window);
