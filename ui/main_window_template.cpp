#include "ui/main_window_template.h"

#include <iterator>

#include "link/client_status.h"
#include "ui/main_window_logic.h"
#include "ui/window/template_dialog.h"

namespace {

// Single selection matches the logic, which keeps one selected row; the selection stays visible
// while a button has the focus.
constexpr std::uint32_t kListStyle = kStyleReportView | kStyleSingleSelection |
                                     kStyleShowSelectionAlways | kStyleBorder | kStyleTabStop;

// Rectangles are left, top, width and height: the list ends at 7 + 82 = 89, just above the group
// box at 90. The disabled controls match the defaults of MainWindowButtons; Configure has no flag
// there and starts enabled.
constexpr DialogControl kMainWindowControls[] = {
    {IDC_INTERFACE_LIST, ControlKind::kListView, "", kListStyle, {5, 7, 515, 82}},
    {IDC_ADD, ControlKind::kPushButton, "Add", kStyleTabStop, {528, 21, 30, 14}},
    {IDC_EDIT,
     ControlKind::kPushButton,
     "Edit",
     kStyleDefaultButton | kStyleDisabled,
     {528, 39, 30, 14}},
    {IDC_DELETE, ControlKind::kPushButton, "Delete", kStyleDisabled, {528, 57, 30, 14}},
    {IDC_SELECTED_GROUP, ControlKind::kGroupBox, "Selected Device(s)", 0, {5, 90, 515, 49}},
    {IDC_LOGIN_LOGOUT,
     ControlKind::kPushButton,
     "LOGIN / LOGOUT",
     kStyleDefaultButton | kStyleDisabled,
     {19, 100, 77, 25}},
    {IDC_MONITOR_INPUT,
     ControlKind::kPushButton,
     "Monitor Input",
     kStyleDisabled,
     {128, 105, 55, 14}},
    {IDC_MONITOR_OUTPUT,
     ControlKind::kPushButton,
     "Monitor Output",
     kStyleDisabled,
     {189, 105, 55, 14}},
    {IDC_SIMULATE_GPI,
     ControlKind::kPushButton,
     "Simulate GPI(s)",
     kStyleDisabled,
     {276, 105, 57, 14}},
    {IDC_TOGGLE_GPO, ControlKind::kPushButton, "Toggle GPO(s)", kStyleDisabled, {340, 105, 58, 14}},
    {IDC_STATISTICS, ControlKind::kPushButton, "Statistics...", kStyleDisabled, {444, 105, 55, 14}},
    {IDC_LOGIN_AUTOMATICALLY,
     ControlKind::kCheckBox,
     "Login Automatically",
     kStyleDisabled,
     {22, 127, 77, 10}},
    {IDC_ALL_GROUP, ControlKind::kGroupBox, "All Devices", 0, {5, 141, 515, 32}},
    {IDC_LOGIN_LOGOUT_ALL,
     ControlKind::kPushButton,
     "LOGIN / LOGOUT",
     kStyleDefaultButton,
     {19, 152, 77, 17}},
    {IDC_CONFIGURE, ControlKind::kPushButton, "Configure...", kStyleTabStop, {524, 154, 51, 14}},
};

// With equal corners a control moves and keeps its size; with different ones it stretches, as the
// group boxes do in width and the list in both directions.
struct AnchorEntry {
    int id;
    Anchor topLeft;
    Anchor bottomRight;
};

constexpr AnchorEntry kMainWindowAnchors[] = {
    {IDC_INTERFACE_LIST, kAnchorTopLeft, kAnchorBottomRight},
    {IDC_ALL_GROUP, kAnchorBottomLeft, kAnchorBottomRight},
    {IDC_SELECTED_GROUP, kAnchorBottomLeft, kAnchorBottomRight},
    {IDC_CONFIGURE, kAnchorBottomRight, kAnchorBottomRight},
    {IDC_LOGIN_LOGOUT_ALL, kAnchorBottomLeft, kAnchorBottomLeft},
    {IDC_LOGIN_LOGOUT, kAnchorBottomLeft, kAnchorBottomLeft},
    {IDC_MONITOR_OUTPUT, kAnchorBottomLeft, kAnchorBottomLeft},
    {IDC_MONITOR_INPUT, kAnchorBottomLeft, kAnchorBottomLeft},
    {IDC_LOGIN_AUTOMATICALLY, kAnchorBottomLeft, kAnchorBottomLeft},
    {IDC_SIMULATE_GPI, kAnchorBottomLeft, kAnchorBottomLeft},
    {IDC_TOGGLE_GPO, kAnchorBottomLeft, kAnchorBottomLeft},
    {IDC_STATISTICS, kAnchorBottomLeft, kAnchorBottomLeft},
    {IDC_ADD, kAnchorMiddleRight, kAnchorMiddleRight},
    {IDC_EDIT, kAnchorMiddleRight, kAnchorMiddleRight},
    {IDC_DELETE, kAnchorMiddleRight, kAnchorMiddleRight},
};

}  // namespace

const DialogTemplate kMainWindowTemplate{
    IDD_NUBRIX_DIALOG,
    "Nubrix",
    580,
    178,
    kDialogCaption | kDialogSystemMenu | kDialogMinimizeBox | kDialogSizeGrip,
    kMainWindowControls};

const char* const kStatusTexts[] = {
    kStatusReady,           kStatusPending,
    kStatusDisconnected,    kStatusAttempting,
    kStatusConnected,       kStatusAudioStartFailed,
    kStatusIncompatible,    kStatusLocalAddressInvalid,
    kStatusHostNotResolved, kStatusUnableToConnect,
    kStatusLoginInvalid,    kStatusAlreadyLoggedOn,
    kStatusLoginDisabled,   kStatusControlPanelOnly,
    kStatusLoginRejected,   kStatusReturnPathFailed,
};
const std::size_t kStatusTextCount = std::size(kStatusTexts);

// Both windows on this template call this before RestoreWindowPosition, so the anchors are
// registered by the time the saved placement is applied.
void AddMainWindowAnchors(CTemplateDialog* window) {
    for (const AnchorEntry& entry : kMainWindowAnchors) {
        window->AddAnchor(entry.id, entry.topLeft, entry.bottomRight);
    }
}
