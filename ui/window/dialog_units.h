// Dialog units to pixels. A horizontal unit is a quarter of the font's average character
// width, a vertical unit an eighth of its height; results are rounded to the nearest
// pixel, as the resource compiler's dialogs are.
#pragma once

#include "ui/window/dialog_template.h"

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
    bool operator==(const PixelRect&) const = default;
};

// The average character width of the Windows dialog font (MS Shell Dlg, 8 points at
// 96 dpi), which widths given in pixels were made for.
inline constexpr int kWindowsBaseUnitX = 6;

class CDialogUnits {
public:
    // The font's average character width and height in pixels; both at least 1.
    CDialogUnits(int baseUnitX, int baseUnitY);

    int ToPixelsX(int dialogUnits) const;
    int ToPixelsY(int dialogUnits) const;
    PixelRect ToPixels(const DialogRect& rect) const;
    // A width a Windows template gives in pixels, at the Windows dialog font, in pixels
    // at this font.
    int ScaleWindowsPixelsX(int pixels) const;

    int BaseUnitX() const { return m_baseUnitX; }
    int BaseUnitY() const { return m_baseUnitY; }

private:
    int m_baseUnitX;
    int m_baseUnitY;
};
