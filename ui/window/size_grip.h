// The size grip of a resizable dialog: the ridged square in the bottom-right corner
// that resizes the window when dragged.
#pragma once

#include <wx/window.h>

class CSizeGrip : public wxWindow {
public:
    explicit CSizeGrip(wxWindow* parent);
    static int Extent();  // width and height in pixels

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void EndDrag();

    bool m_bDragging = false;
    wxPoint m_dragStart;  // screen coordinates
    wxSize m_startSize;
};
