/*
 * A constant table lays out the system configuration dialog as captions, input controls and an
 * Apply button, and the template at the end binds that table to the dialog's id, title, size and
 * frame style.
 */
#include "ui/dialogs/system_config_template.h"

namespace {

// Each label starts two units below the top of its input, as in 20 against 18 and 98 against 96,
// so that the text lines up with the box. The drop-down heights of 48 and 60 reach past the rows
// beneath, as a Win32 template counts the opened list in that height.
constexpr DialogControl kControls[] = {
    {IDC_STATIC, ControlKind::kGroupBox, "Network Settings", 0, {7, 7, 307, 46}},
    {IDC_STATIC, ControlKind::kStatic, "Nubrix IP Address", 0, {14, 20, 110, 8}},
    {IDC_CLIENT_ADDRESS,
     ControlKind::kDropDownList,
     "",
     kStyleSorted | kStyleTabStop,
     {133, 18, 112, 48}},
    {IDC_STATIC, ControlKind::kStatic, "Quorvane IP Address", 0, {14, 36, 110, 8}},
    {IDC_SERVER_ADDRESS,
     ControlKind::kEdit,
     "",
     kStyleBorder | kStyleAutoHScroll | kStyleTabStop,
     {133, 34, 112, 13}},
    {IDC_STATIC, ControlKind::kStatic, ":", kStyleCentre, {245, 36, 8, 8}},
    {IDC_SERVER_PORT,
     ControlKind::kEdit,
     "",
     kStyleBorder | kStyleNumber | kStyleTabStop,
     {253, 34, 36, 13}},
    {IDC_STATIC, ControlKind::kGroupBox, "Monitor Device", 0, {7, 55, 307, 28}},
    {IDC_STATIC, ControlKind::kStatic, "Select Speaker", 0, {14, 66, 110, 8}},
    {IDC_SPEAKER, ControlKind::kDropDownList, "", kStyleSorted | kStyleTabStop, {133, 64, 174, 60}},
    {IDC_STATIC, ControlKind::kGroupBox, "Logic Input/Output", 0, {7, 86, 307, 58}},
    {IDC_STATIC, ControlKind::kStatic, "Select GPIO Device #1", 0, {14, 98, 110, 8}},
    {IDC_GPIO_DEVICE1, ControlKind::kDropDownList, "", kStyleTabStop, {133, 96, 174, 60}},
    {IDC_STATIC, ControlKind::kStatic, "Select GPIO Device #2", 0, {14, 113, 110, 8}},
    {IDC_GPIO_DEVICE2, ControlKind::kDropDownList, "", kStyleTabStop, {133, 111, 174, 60}},
    {IDC_STATIC, ControlKind::kStatic, "Select GPIO Device #3", 0, {14, 129, 110, 8}},
    {IDC_GPIO_DEVICE3, ControlKind::kDropDownList, "", kStyleTabStop, {133, 127, 174, 60}},
    {IDC_SYSTEM_APPLY, ControlKind::kPushButton, "Apply", kStyleTabStop, {129, 148, 50, 14}},
};

}  // namespace

// The %s in the title is a placeholder, so the text has to go through formatting before it is
// shown.
const DialogTemplate kSystemConfigTemplate{
    IDD_SYSTEM_CONFIG, "%s Nubrix Configuration", 321, 167, kDialogCaption | kDialogSystemMenu,
    kControls};
