/*
 * Stores a control's rectangle as four edge offsets from its anchor points and rebuilds it from
 * them for a given client size. Arrange starts from these fixed offsets instead of its last
 * result, so rounding does not build up over many resizes.
 */
#include "ui/window/anchor_layout.h"

#include <algorithm>

void CAnchorLayout::Add(int id, const PixelRect& rect, Anchor topLeft, Anchor bottomRight) {
    // Adding an id again replaces its entry and moves it to the end of the order.
    Remove(id);
    // In an initial width of 400, a right edge at 390 tied to 100 percent is kept as -10; at width
    // 500 Arrange returns it to 490.
    m_entries.push_back(Entry{id, topLeft, bottomRight,
                              rect.x - Point(m_initial.width, topLeft.xPercent),
                              rect.y - Point(m_initial.height, topLeft.yPercent),
                              rect.Right() - Point(m_initial.width, bottomRight.xPercent),
                              rect.Bottom() - Point(m_initial.height, bottomRight.yPercent)});
}

bool CAnchorLayout::Remove(int id) {
    const auto end = std::remove_if(m_entries.begin(), m_entries.end(),
                                    [id](const Entry& entry) { return entry.id == id; });
    const bool found = end != m_entries.end();
    m_entries.erase(end, m_entries.end());
    return found;
}

std::vector<CAnchorLayout::Placement> CAnchorLayout::Arrange(ClientSize client) const {
    std::vector<Placement> placements;
    placements.reserve(m_entries.size());
    for (const Entry& entry : m_entries) {
        const int left = Point(client.width, entry.topLeft.xPercent) + entry.left;
        const int top = Point(client.height, entry.topLeft.yPercent) + entry.top;
        const int right = Point(client.width, entry.bottomRight.xPercent) + entry.right;
        const int bottom = Point(client.height, entry.bottomRight.yPercent) + entry.bottom;
        // A window made smaller than its first size squeezes a control to nothing,
        // never to a negative size.
        placements.push_back(Placement{
            entry.id, PixelRect{left, top, std::max(right - left, 0), std::max(bottom - top, 0)}});
    }
    return placements;
}
