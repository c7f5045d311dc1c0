// Icon 611, the program's icon, in its two sizes (the large icon size and 16 x 16): every
// dialog shows it in its title bar and in its icon controls.
#pragma once

#include <wx/bitmap.h>
#include <wx/iconbndl.h>

inline constexpr int IDR_MAINFRAME = 611;

// The 32 x 32 or the 16 x 16 picture; an invalid bitmap only when the built-in picture
// cannot be read.
wxBitmap LoadAppIcon(bool large);
// Both sizes, for a window's title bar and task list.
wxIconBundle AppIconBundle();
