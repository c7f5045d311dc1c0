/*
 * Converts between a window's rectangle and its stored edges, and centres a window on the primary
 * monitor when its stored corner lies beyond the desktop.
 */
#include "ui/window/window_placement.h"

std::optional<PixelRect> RestoredWindowRect(const StoredWindowPosition& stored, bool withSize,
                                            int currentWidth, int currentHeight,
                                            const ScreenLayout& screens) {
    // Both must be 0 to count as not stored; left 0 with top 50 is restored.
    if (stored.left == 0 && stored.top == 0) {
        return std::nullopt;
    }
    // Edges are stored, not sizes: left 100 and right 900 give a width of 800.
    const int width = withSize ? stored.right - stored.left : currentWidth;
    const int height = withSize ? stored.bottom - stored.top : currentHeight;
    int left = stored.left;
    int top = stored.top;
    // Off every monitor: the middle of the primary one instead.
    if (left >= screens.virtualWidth || top >= screens.virtualHeight) {
        // Passing either limit recentres both axes. On a primary monitor 1920 wide starting at 0,
        // a window of 800 gets left 960 - 400 = 560.
        left = screens.primaryLeft + screens.primaryWidth / 2 - width / 2;
        top = screens.primaryTop + screens.primaryHeight / 2 - height / 2;
    }
    return PixelRect{left, top, width, height};
}

StoredWindowPosition StoredFromNormalRect(const PixelRect& normal, bool withSize) {
    StoredWindowPosition stored;
    stored.left = normal.x;
    stored.top = normal.y;
    if (withSize) {
        stored.right = normal.Right();
        stored.bottom = normal.Bottom();
    }
    return stored;
}
