/*
 * Describes the configuration window as constant data: its controls with their captions, styles
 * and rectangles, and the frame around them. CTemplateDialog is constructed from this template,
 * while CConfigurationLogic reads the captions of the two channel lists from it as their entries.
 * The window title is completed at run time by CConfigurationDlg::OnInitDialog.
 */
#include "ui/dialogs/configuration_template.h"

namespace {

constexpr std::uint32_t kList = kStyleTabStop;
// Used for the device, connector and channel lists. Sorting does not disturb the channel formats,
// whose alphabetical order is also that of their stored numbers; a new format has to keep both
// orders equal.
constexpr std::uint32_t kSortedList = kStyleTabStop | kStyleSorted;

// The channel formats, in the order of their stored numbers.
constexpr const char* kChannelFormats = "Mono\nStereo - Left\nStereo - Right";

// A rectangle is x, y, width, height. List rows are 16 units apart, so a list's height of 60
// includes its dropped part, and a list's label starts two units lower than the list, as 60 beside
// 58. IDC_STATIC is shared by controls that are not looked up; a control the code addresses needs
// its own id. The output level starts disabled, as in the logic's constructor, and the hidden
// protocol list is still filled and shown through its model.
constexpr DialogControl kControls[] = {
    {IDC_STATIC, ControlKind::kGroupBox, "Login Information", 0, {7, 6, 327, 41}},
    {IDC_STATIC, ControlKind::kStatic, "Login Name", 0, {14, 17, 100, 8}},
    {IDC_LOGIN_NAME,
     ControlKind::kEdit,
     "",
     kStyleBorder | kStyleAutoHScroll | kStyleTabStop,
     {124, 15, 123, 12}},
    {IDC_STATIC, ControlKind::kStatic, "Login Password", 0, {14, 33, 100, 8}},
    {IDC_LOGIN_PASSWORD,
     ControlKind::kEdit,
     "",
     kStyleBorder | kStyleAutoHScroll | kStylePassword | kStyleTabStop,
     {124, 31, 123, 13}},
    {IDC_STATIC, ControlKind::kGroupBox, "Analog to Digital Audio Device", 0, {7, 50, 327, 132}},
    {IDC_STATIC, ControlKind::kStatic, "Select Input Device", 0, {14, 60, 100, 8}},
    {IDC_INPUT_DEVICE, ControlKind::kDropDownList, "", kSortedList, {124, 58, 203, 60}},
    {IDC_STATIC, ControlKind::kStatic, "Select Input Connector", 0, {14, 76, 100, 8}},
    {IDC_INPUT_CONNECTOR, ControlKind::kDropDownList, "", kSortedList, {124, 74, 203, 60}},
    {IDC_STATIC, ControlKind::kStatic, "Select Input Channel", 0, {14, 92, 100, 8}},
    {IDC_INPUT_CHANNEL,
     ControlKind::kDropDownList,
     kChannelFormats,
     kSortedList,
     {124, 90, 203, 60}},
    {IDC_INPUT_LEVEL_LABEL, ControlKind::kStatic, "Set Input Level", 0, {14, 108, 100, 8}},
    {IDC_INPUT_LEVEL, ControlKind::kSlider, "", kStyleTabStop, {120, 104, 135, 15}},
    {IDC_INPUT_LEVEL_TEXT, ControlKind::kStatic, "", kStyleSunken, {267, 106, 24, 11}},
    {IDC_STATIC, ControlKind::kStatic, "Select Output Device", 0, {14, 122, 100, 8}},
    {IDC_OUTPUT_DEVICE, ControlKind::kDropDownList, "", kSortedList, {124, 120, 203, 60}},
    {IDC_STATIC, ControlKind::kStatic, "Select Output Connector", 0, {14, 138, 100, 8}},
    {IDC_OUTPUT_CONNECTOR, ControlKind::kDropDownList, "", kSortedList, {124, 136, 203, 60}},
    {IDC_STATIC, ControlKind::kStatic, "Select Output Channel", 0, {14, 154, 100, 8}},
    {IDC_OUTPUT_CHANNEL,
     ControlKind::kDropDownList,
     kChannelFormats,
     kSortedList,
     {124, 152, 203, 60}},
    {IDC_OUTPUT_LEVEL_LABEL,
     ControlKind::kStatic,
     "Set Output Level",
     kStyleDisabled,
     {14, 170, 100, 8}},
    {IDC_OUTPUT_LEVEL, ControlKind::kSlider, "", kStyleDisabled, {120, 166, 135, 15}},
    {IDC_OUTPUT_LEVEL_TEXT, ControlKind::kStatic, "", kStyleSunken, {267, 168, 24, 11}},
    {IDC_STATIC, ControlKind::kGroupBox, "Logic Input/Output", 0, {7, 183, 327, 74}},
    {IDC_STATIC, ControlKind::kStatic, "Select Logic Input #1", 0, {14, 194, 100, 8}},
    {IDC_LOGIC_INPUT1, ControlKind::kDropDownList, "", kList, {124, 192, 203, 60}},
    {IDC_STATIC, ControlKind::kStatic, "Select Logic Input #2", 0, {14, 210, 100, 8}},
    {IDC_LOGIC_INPUT2, ControlKind::kDropDownList, "", kList, {124, 208, 203, 60}},
    {IDC_STATIC, ControlKind::kStatic, "Select Logic Output #1", 0, {14, 226, 100, 8}},
    {IDC_LOGIC_OUTPUT1, ControlKind::kDropDownList, "", kList, {124, 224, 203, 60}},
    {IDC_STATIC, ControlKind::kStatic, "Select Logic Output #2", 0, {14, 242, 100, 8}},
    {IDC_LOGIC_OUTPUT2, ControlKind::kDropDownList, "", kList, {124, 240, 203, 60}},
    {IDC_LOGIC_PROTOCOL_LABEL,
     ControlKind::kStatic,
     "Select Logic Protocol",
     kStyleHidden,
     {14, 258, 100, 8}},
    {IDC_LOGIC_PROTOCOL, ControlKind::kDropDownList, "", kList | kStyleHidden, {124, 256, 203, 60}},
    {IDC_APPLY, ControlKind::kPushButton, "Apply", kStyleTabStop, {146, 265, 50, 14}},
};

}  // namespace

// The %s takes the family name. The width of 341 leaves 7 units on either side of the 327-wide
// group boxes, and the height of 286 leaves 7 below the Apply button, which ends at 279.
const DialogTemplate kConfigurationTemplate{
    IDD_CONFIGURATION, "%s Device Configuration", 341, 286, kDialogCaption | kDialogSystemMenu,
    kControls};
