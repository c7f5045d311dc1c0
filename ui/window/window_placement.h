// Where a window reopens: the rules for a stored place and size, kept apart from the
// screens and the window so that they can be checked with any screen layout.
#pragma once

#include <optional>

#include "ui/window/dialog_units.h"

struct StoredWindowPosition {
    int left = 0;  // 0 where nothing was stored
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct ScreenLayout {
    int virtualWidth = 0;  // the bounding rectangle of all monitors
    int virtualHeight = 0;
    int primaryLeft = 0;  // where the primary monitor starts in the desktop
    int primaryTop = 0;
    int primaryWidth = 0;
    int primaryHeight = 0;
};

// The window's new rectangle, or nothing when it keeps the place the system gives it.
// Without withSize the size in the result is the window's current one.
std::optional<PixelRect> RestoredWindowRect(const StoredWindowPosition& stored, bool withSize,
                                            int currentWidth, int currentHeight,
                                            const ScreenLayout& screens);

// What is stored for a window whose normal (neither minimised nor maximised) rectangle
// is given; right and bottom stay 0 without withSize.
StoredWindowPosition StoredFromNormalRect(const PixelRect& normal, bool withSize);
