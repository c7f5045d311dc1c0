// A dialog described as a table, the way a resource template describes it: every
// control with its id, kind, caption, style and rectangle in dialog units.
#pragma once

#include <cstdint>
#include <span>

// Control ids of the templates. 1 and 2 are the dialog's OK and Cancel buttons; -1 is a
// control nothing refers to (a label, a group box).
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_STATIC = -1;

enum class ControlKind {
    kPushButton,
    kCheckBox,  // an automatic check box
    kStatic,    // left-aligned text, wrapped at the control's width
    kIcon,      // the program's icon at the large icon size
    kGroupBox,
    kListView,
    kEdit,          // a one-line edit
    kDropDownList,  // a combo box the user picks from; its caption lists the template's
                    // entries, one a line
    kSlider,        // horizontal, without tick marks
    kProgressBar,   // horizontal, from 0 to its range
};

// Control styles (bits).
inline constexpr std::uint32_t kStyleDefaultButton = 0x0001;
inline constexpr std::uint32_t kStyleDisabled = 0x0002;
inline constexpr std::uint32_t kStyleTabStop = 0x0004;
inline constexpr std::uint32_t kStyleBorder = 0x0008;
inline constexpr std::uint32_t kStyleReportView = 0x0010;
inline constexpr std::uint32_t kStyleSingleSelection = 0x0020;
inline constexpr std::uint32_t kStyleShowSelectionAlways = 0x0040;
inline constexpr std::uint32_t kStyleAutoHScroll = 0x0080;
inline constexpr std::uint32_t kStylePassword = 0x0100;  // shows bullets
inline constexpr std::uint32_t kStyleNumber = 0x0200;    // digits only
// The window's logic keeps the entries in order; the flag tells that it sorts them.
inline constexpr std::uint32_t kStyleSorted = 0x0400;
inline constexpr std::uint32_t kStyleHidden = 0x0800;
inline constexpr std::uint32_t kStyleSunken = 0x1000;    // a static with a sunken edge
inline constexpr std::uint32_t kStyleCentre = 0x2000;    // centred static text
inline constexpr std::uint32_t kStyleReadOnly = 0x4000;  // an edit that shows, not takes

// Dialog styles (bits).
inline constexpr std::uint32_t kDialogCaption = 0x0001;
inline constexpr std::uint32_t kDialogSystemMenu = 0x0002;
inline constexpr std::uint32_t kDialogMinimizeBox = 0x0004;
// Resizable by the user, with a size grip in the bottom-right corner.
inline constexpr std::uint32_t kDialogSizeGrip = 0x0008;

struct DialogRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const DialogRect&) const = default;
};

struct DialogControl {
    int id;
    ControlKind kind;
    const char* caption;
    std::uint32_t style;
    DialogRect rect;  // dialog units
};

struct DialogTemplate {
    int id;
    const char* caption;
    int width;  // client area, dialog units
    int height;
    std::uint32_t style;
    std::span<const DialogControl> controls;
};
