/*
 * Draws a small ridged square and resizes the top-level window while the square is dragged. A
 * button press records the pointer and the window size and captures the mouse; motion derives a
 * new size from those two records; the release or a lost capture ends the drag. The dragging flag
 * links the handlers, so motion outside a drag is passed on untouched.
 */
#include "ui/window/size_grip.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <algorithm>

CSizeGrip::CSizeGrip(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(Extent(), Extent()), wxBORDER_NONE) {
    SetCursor(wxCursor(wxCURSOR_SIZENWSE));
    Bind(wxEVT_PAINT, &CSizeGrip::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CSizeGrip::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CSizeGrip::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CSizeGrip::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CSizeGrip::OnCaptureLost, this);
}

int CSizeGrip::Extent() {
    const int scrollBar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X);
    return std::max(scrollBar, 16);
}

void CSizeGrip::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    // Three ridges across the corner, each a shadow line beside a highlight line.
    const wxPen shadow(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    const wxPen highlight(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
    const int right = size.x - 1;
    const int bottom = size.y - 1;
    // The ridges start 3, 7 and 11 pixels from the right. DrawLine leaves out its end point, so
    // the lines run to right + 1 to reach the edge.
    for (int offset = 3; offset <= 11; offset += 4) {
        dc.SetPen(highlight);
        dc.DrawLine(right - offset - 1, bottom, right + 1, bottom - offset - 2);
        dc.SetPen(shadow);
        dc.DrawLine(right - offset, bottom, right + 1, bottom - offset - 1);
        dc.DrawLine(right - offset + 1, bottom, right + 1, bottom - offset);
    }
}

void CSizeGrip::OnLeftDown(wxMouseEvent& event) {
    wxWindow* top = wxGetTopLevelParent(this);
    if (top == nullptr) {
        return;
    }
    m_bDragging = true;
    m_dragStart = ClientToScreen(event.GetPosition());
    m_startSize = top->GetSize();
    // With the capture, motion and the release still arrive here when the pointer leaves the small
    // grip.
    CaptureMouse();
}

void CSizeGrip::OnMotion(wxMouseEvent& event) {
    if (!m_bDragging) {
        event.Skip();
        return;
    }
    wxWindow* top = wxGetTopLevelParent(this);
    // The pointer on the screen, not the event's position: the grip moves with every
    // resize, so a motion queued before the last one would add its distance twice.
    const wxPoint now = wxGetMousePosition();
    // The change is measured from the start of the drag, not from the last motion: a 600 pixel
    // wide window whose pointer went from 1000 to 1040 becomes 640.
    wxSize size = m_startSize + wxSize(now.x - m_dragStart.x, now.y - m_dragStart.y);
    const wxSize minimum = top->GetMinSize();
    size.x = std::max(size.x, minimum.x);
    size.y = std::max(size.y, minimum.y);
    top->SetSize(size);
}

void CSizeGrip::OnLeftUp(wxMouseEvent&) {
    EndDrag();
}

void CSizeGrip::OnCaptureLost(wxMouseCaptureLostEvent&) {
    // The capture is already gone here, so only the flag is cleared.
    m_bDragging = false;
}

void CSizeGrip::EndDrag() {
    if (m_bDragging) {
        m_bDragging = false;
        // wx does not allow ReleaseMouse from a window without the capture, hence the check.
        if (HasCapture()) {
            ReleaseMouse();
        }
    }
}
