// Anchors of resizable windows: each corner of a control is tied to a point of the
// window's client area given in percent of its width and height (0,0 the top-left
// corner, 100,100 the bottom-right one). The corner keeps its distance to that point
// when the window changes size, so a control tied to the top-left and bottom-right
// corners grows with the window, and one tied to a single point moves and keeps its size.
#pragma once

#include <vector>

#include "ui/window/dialog_units.h"

struct Anchor {
    int xPercent;
    int yPercent;
    bool operator==(const Anchor&) const = default;
};

inline constexpr Anchor kAnchorTopLeft{0, 0};
inline constexpr Anchor kAnchorTopRight{100, 0};
inline constexpr Anchor kAnchorMiddleRight{100, 50};
inline constexpr Anchor kAnchorBottomLeft{0, 100};
inline constexpr Anchor kAnchorBottomRight{100, 100};

struct ClientSize {
    int width = 0;
    int height = 0;
};

class CAnchorLayout {
public:
    // The client size in which the controls' first rectangles were laid out.
    explicit CAnchorLayout(ClientSize initial) : m_initial(initial) {}

    // The control keeps its first rectangle's distances to both anchor points.
    void Add(int id, const PixelRect& rect, Anchor topLeft, Anchor bottomRight);
    // Moves with one anchor point and keeps its size.
    void Add(int id, const PixelRect& rect, Anchor anchor) { Add(id, rect, anchor, anchor); }
    bool Remove(int id);

    struct Placement {
        int id;
        PixelRect rect;
    };
    // Every anchored control's rectangle for the client size, in the order added.
    std::vector<Placement> Arrange(ClientSize client) const;

private:
    struct Entry {
        int id;
        Anchor topLeft;
        Anchor bottomRight;
        int left, top, right, bottom;  // offsets from the anchor points
    };
    static int Point(int extent, int percent) { return extent * percent / 100; }

    ClientSize m_initial;
    std::vector<Entry> m_entries;
};
