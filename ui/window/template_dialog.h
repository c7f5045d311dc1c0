// A wxWidgets dialog built from a template table: controls at their dialog-unit
// rectangles converted with the dialog's font, anchors re-applied on every resize, a
// size grip, timers by id, and entries of the window menu offered where this desktop
// has no window menu (the context menu, and a key of their own).
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/window/anchor_layout.h"
#include "ui/window/dialog_template.h"
#include "ui/window/dialog_units.h"

class CSizeGrip;

class CTemplateDialog : public wxDialog {
public:
    CTemplateDialog(wxWindow* parent, const DialogTemplate& dialogTemplate);
    ~CTemplateDialog() override;

    // wx's own ids stand for the dialog's OK and Cancel buttons.
    static int WindowIdOf(int templateId);
    // The control of a template id; null for an id the template does not have.
    wxWindow* GetControl(int templateId) const;
    const CDialogUnits& DialogUnits() const { return m_units; }

    void AddAnchor(int templateId, Anchor topLeft, Anchor bottomRight);
    void AddAnchor(int templateId, Anchor anchor) { AddAnchor(templateId, anchor, anchor); }
    CSizeGrip* GetSizeGrip() const { return m_pSizeGrip; }

    // A timer that calls OnTimer(id) on this thread every period; setting an id again
    // restarts it with the new period. False when the timer could not start.
    bool SetTimer(int id, unsigned periodMs);
    // False when no timer had the id.
    bool KillTimer(int id);
    bool IsTimerRunning(int id) const;

    // An entry of the window menu: shown in the window's context menu and, with a key,
    // run by that key too; it reaches OnSysCommand(command).
    void AddSystemMenuEntry(int command, const std::string& text, int key = 0);

    // Safe from any thread: OnCommand(command, parameter) runs later on the
    // user-interface thread, in the order posted.
    void PostCommand(int command, int parameter);

    // The last rectangle the window had while neither minimised nor maximised.
    PixelRect GetNormalRect() const;
    // Puts the window at rect (its frame, on the screen). Before the window first
    // shows, a window manager may still place it where it likes; the window then
    // moves back to rect once it is on the screen.
    void PlaceWindow(const PixelRect& rect);

    // OnInitDialog runs once, before the window first shows.
    bool Show(bool show = true) override;
    int ShowModal() override;

protected:
    // True unless the dialog set the focus itself.
    virtual bool OnInitDialog() { return true; }
    virtual void OnTimer(int /*id*/) {}
    virtual void OnSysCommand(int /*command*/) {}
    virtual void OnCommand(int /*command*/, int /*parameter*/) {}

private:
    void CreateControls(const DialogTemplate& dialogTemplate);
    void RunInitDialog();
    void OnSize(wxSizeEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnTimerEvent(wxTimerEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnPostedCommand(wxCommandEvent& event);
    void ArrangeControls();
    void RememberNormalRect();

    struct SystemMenuEntry {
        int command;
        std::string text;
        int key;
    };

    CDialogUnits m_units;
    CAnchorLayout m_layout;
    std::map<int, wxWindow*> m_controls;  // owned by the dialog as its children
    std::map<int, PixelRect> m_templateRects;
    std::map<int, std::unique_ptr<wxTimer>> m_timers;
    std::vector<SystemMenuEntry> m_systemMenu;
    CSizeGrip* m_pSizeGrip = nullptr;
    wxRect m_normalRect;
    // Where PlaceWindow put the window before it was first on the screen.
    std::optional<wxRect> m_pendingPlacement;
    bool m_bInitialised = false;
    bool m_bPainted = false;
};
