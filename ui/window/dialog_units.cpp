#include "ui/window/dialog_units.h"

#include <algorithm>
#include <cstdint>

namespace {

// value * numerator / denominator, rounded half away from zero.
int MulDivRounded(int value, int numerator, int denominator) {
    const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
    const std::int64_t half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : -((-product + half) / denominator));
}

}  // namespace

CDialogUnits::CDialogUnits(int baseUnitX, int baseUnitY)
    : m_baseUnitX(std::max(baseUnitX, 1)), m_baseUnitY(std::max(baseUnitY, 1)) {}

int CDialogUnits::ToPixelsX(int dialogUnits) const {
    return MulDivRounded(dialogUnits, m_baseUnitX, 4);
}

int CDialogUnits::ToPixelsY(int dialogUnits) const {
    return MulDivRounded(dialogUnits, m_baseUnitY, 8);
}

int CDialogUnits::ScaleWindowsPixelsX(int pixels) const {
    return MulDivRounded(pixels, m_baseUnitX, kWindowsBaseUnitX);
}

PixelRect CDialogUnits::ToPixels(const DialogRect& rect) const {
    // Edges are converted, not sizes, so that controls that touch in dialog units still
    // touch in pixels.
    const int left = ToPixelsX(rect.x);
    const int top = ToPixelsY(rect.y);
    return PixelRect{left, top, ToPixelsX(rect.x + rect.width) - left,
                     ToPixelsY(rect.y + rect.height) - top};
}
