#include "ui/window/template_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>
#include <wx/valtext.h>

#include <algorithm>
#include <utility>

#include "ui/window/app_icon.h"
#include "ui/window/size_grip.h"

namespace {

// A type of its own keeps posted commands apart from the command events that buttons and menus
// send.
wxDEFINE_EVENT(EVT_POSTED_COMMAND, wxCommandEvent);

long WindowStyleOf(std::uint32_t style) {
    long wxStyle = 0;
    if (style & kDialogCaption) {
        wxStyle |= wxCAPTION;
    }
    if (style & kDialogSystemMenu) {
        wxStyle |= wxSYSTEM_MENU | wxCLOSE_BOX;
    }
    if (style & kDialogMinimizeBox) {
        wxStyle |= wxMINIMIZE_BOX;
    }
    if (style & kDialogSizeGrip) {
        wxStyle |= wxRESIZE_BORDER;
    }
    return wxStyle;
}

wxRect ToWxRect(const PixelRect& rect) {
    return wxRect(rect.x, rect.y, rect.width, rect.height);
}

}  // namespace

CTemplateDialog::CTemplateDialog(wxWindow* parent, const DialogTemplate& dialogTemplate)
    : m_units(1, 1), m_layout(ClientSize{}) {
    Create(parent, wxID_ANY, wxString::FromUTF8(dialogTemplate.caption), wxDefaultPosition,
           wxDefaultSize, WindowStyleOf(dialogTemplate.style));
    // The dialog font's base units: four horizontal and eight vertical dialog units
    // are one average character.
    const wxPoint base = ConvertDialogToPixels(wxPoint(4, 8));
    m_units = CDialogUnits(base.x, base.y);
    const ClientSize client{m_units.ToPixelsX(dialogTemplate.width),
                            m_units.ToPixelsY(dialogTemplate.height)};
    m_layout = CAnchorLayout(client);
    SetClientSize(client.width, client.height);
    // Never smaller than the template, as a resizable dialog starts.
    SetMinClientSize(wxSize(client.width, client.height));
    SetIcons(AppIconBundle());

    CreateControls(dialogTemplate);
    if (dialogTemplate.style & kDialogSizeGrip) {
        m_pSizeGrip = new CSizeGrip(this);
        m_pSizeGrip->SetSize(client.width - CSizeGrip::Extent(),
                             client.height - CSizeGrip::Extent(), CSizeGrip::Extent(),
                             CSizeGrip::Extent());
    }
    m_normalRect = GetRect();

    Bind(wxEVT_SIZE, &CTemplateDialog::OnSize, this);
    Bind(wxEVT_MOVE, &CTemplateDialog::OnMove, this);
    Bind(wxEVT_TIMER, &CTemplateDialog::OnTimerEvent, this);
    Bind(wxEVT_CHAR_HOOK, &CTemplateDialog::OnCharHook, this);
    Bind(wxEVT_CONTEXT_MENU, &CTemplateDialog::OnContextMenu, this);
    Bind(wxEVT_PAINT, &CTemplateDialog::OnPaint, this);
    Bind(EVT_POSTED_COMMAND, &CTemplateDialog::OnPostedCommand, this);
}

// The timers send their events to this window, so they are stopped before it goes; the map then
// deletes them.
CTemplateDialog::~CTemplateDialog() {
    for (auto& [id, timer] : m_timers) {
        timer->Stop();
    }
}

// With wx's own ids the two buttons get the standard OK and Cancel handling of wxDialog. Other ids
// pass through unchanged, so a handler can be bound to the template id.
int CTemplateDialog::WindowIdOf(int templateId) {
    switch (templateId) {
        case IDOK:
            return wxID_OK;
        case IDCANCEL:
            return wxID_CANCEL;
        case IDC_STATIC:
            return wxID_ANY;
        default:
            return templateId;
    }
}

// Children are created in table order, which in wx is also their order for the Tab key. Each one
// goes through the common steps after the switch once its kind has been built.
void CTemplateDialog::CreateControls(const DialogTemplate& dialogTemplate) {
    bool haveDefault = false;
    for (const DialogControl& control : dialogTemplate.controls) {
        const PixelRect rect = m_units.ToPixels(control.rect);
        const wxPoint position(rect.x, rect.y);
        const wxSize size(rect.width, rect.height);
        const wxString caption = wxString::FromUTF8(control.caption);
        const int id = WindowIdOf(control.id);
        wxWindow* window = nullptr;
        switch (control.kind) {
            case ControlKind::kPushButton: {
                auto* button = new wxButton(this, id, caption, position, size);
                // Like the dialog manager, the first default-styled button takes Enter.
                if ((control.style & kStyleDefaultButton) && !haveDefault) {
                    button->SetDefault();
                    haveDefault = true;
                }
                window = button;
                break;
            }
            case ControlKind::kCheckBox: {
                auto* checkBox = new wxCheckBox(this, id, caption, position, size);
                // This toolkit draws a larger box than the template was made for, and
                // refuses a check box narrower than its box and caption.
                const wxSize best = checkBox->GetBestSize();
                if (best.x > rect.width || best.y > rect.height) {
                    // Each axis takes the larger value: a best size of 120 by 22 in a 100 by 24
                    // rectangle gives 120 by 24.
                    checkBox->SetSize(std::max(best.x, rect.width), std::max(best.y, rect.height));
                }
                window = checkBox;
                break;
            }
            case ControlKind::kStatic: {
                // Without this flag a later change of the label would resize the control away from
                // its template rectangle.
                long style = wxST_NO_AUTORESIZE;
                if (control.style & kStyleSunken) {
                    style |= wxBORDER_SUNKEN;
                }
                if (control.style & kStyleCentre) {
                    style |= wxALIGN_CENTRE_HORIZONTAL;
                }
                auto* text = new wxStaticText(this, id, caption, position, size, style);
                text->Wrap(rect.width);
                window = text;
                break;
            }
            case ControlKind::kEdit: {
                long style = 0;
                if (control.style & kStylePassword) {
                    style |= wxTE_PASSWORD;
                }
                if (control.style & kStyleReadOnly) {
                    style |= wxTE_READONLY;
                }
                auto* edit = (control.style & kStyleNumber)
                                 ? new wxTextCtrl(this, id, caption, position, size, style,
                                                  wxTextValidator(wxFILTER_DIGITS))
                                 : new wxTextCtrl(this, id, caption, position, size, style);
                // This toolkit's entries need more height than the template gives.
                const int height = std::max(edit->GetBestSize().y, rect.height);
                edit->SetSize(rect.width, height);
                // Half of the extra height goes above, which keeps the edit centred on its
                // template row: at y 100, a height of 30 instead of 20 moves it to 95.
                edit->Move(rect.x, rect.y - (height - rect.height) / 2);
                window = edit;
                break;
            }
            case ControlKind::kDropDownList: {
                // The template's height is that of the open list; closed, the control
                // takes its own height.
                wxArrayString entries;
                if (!caption.empty()) {
                    // Newline is a whitespace delimiter, for which wx drops empty tokens, so a
                    // blank line in the caption adds no entry.
                    entries = wxStringTokenize(caption, "\n");
                }
                auto* choice = new wxChoice(this, id, position, wxSize(rect.width, -1), entries);
                window = choice;
                break;
            }
            case ControlKind::kSlider:
                // The template has no field for a range, so the slider, like the progress bar
                // below, starts with a range of 100.
                window = new wxSlider(this, id, 0, 0, 100, position, size, wxSL_HORIZONTAL);
                break;
            case ControlKind::kIcon:
                // An icon control takes the icon's own size, whatever the template says.
                window = new wxStaticBitmap(this, id, LoadAppIcon(true), position);
                break;
            case ControlKind::kGroupBox:
                window = new wxStaticBox(this, id, caption, position, size);
                break;
            case ControlKind::kListView: {
                long style = wxLC_REPORT;
                if (control.style & kStyleSingleSelection) {
                    style |= wxLC_SINGLE_SEL;
                }
                style |= (control.style & kStyleBorder) ? wxBORDER_THEME : wxBORDER_NONE;
                window = new wxListCtrl(this, id, position, size, style);
                break;
            }
            case ControlKind::kProgressBar:
                window = new wxGauge(this, id, 100, position, size, wxGA_HORIZONTAL);
                break;
        }
        // A new control kind needs a case above that sets window, because it is used from here on
        // without a null check.
        if (control.style & kStyleDisabled) {
            window->Disable();
        }
        if (control.style & kStyleHidden) {
            window->Hide();
        }
        // Static controls share the id -1 and would overwrite one another in the maps, so they can
        // be neither looked up nor anchored.
        if (control.id != IDC_STATIC) {
            m_controls[control.id] = window;
            // Anchors keep the rectangle the control took, which the toolkit may have
            // widened.
            const wxRect taken = window->GetRect();
            m_templateRects[control.id] = PixelRect{taken.x, taken.y, taken.width, taken.height};
        }
    }
}

wxWindow* CTemplateDialog::GetControl(int templateId) const {
    const auto found = m_controls.find(templateId);
    return found != m_controls.end() ? found->second : nullptr;
}

void CTemplateDialog::AddAnchor(int templateId, Anchor topLeft, Anchor bottomRight) {
    const auto found = m_templateRects.find(templateId);
    if (found == m_templateRects.end()) {
        return;
    }
    // The rectangle is the one from creation, not the current one, so an anchor added after a
    // resize still gets the right offsets. An id without a recorded rectangle was ignored above.
    m_layout.Add(templateId, found->second, topLeft, bottomRight);
    // The control moves at once to its place for the current client size, without waiting for a
    // size event.
    ArrangeControls();
}

void CTemplateDialog::ArrangeControls() {
    const wxSize client = GetClientSize();
    for (const CAnchorLayout::Placement& placement :
         m_layout.Arrange(ClientSize{client.x, client.y})) {
        if (wxWindow* window = GetControl(placement.id)) {
            window->SetSize(ToWxRect(placement.rect));
        }
    }
    if (m_pSizeGrip != nullptr) {
        // Only the position changes: in a client area 400 wide, a grip of 16 pixels goes to x 384.
        m_pSizeGrip->Move(client.x - CSizeGrip::Extent(), client.y - CSizeGrip::Extent());
    }
    // Group boxes and controls that overlap them repaint as one.
    Refresh();
}

void CTemplateDialog::OnSize(wxSizeEvent& event) {
    ArrangeControls();
    RememberNormalRect();
    // Skip lets wx do its own work for the event as well.
    event.Skip();
}

void CTemplateDialog::OnMove(wxMoveEvent& event) {
    RememberNormalRect();
    event.Skip();
}

void CTemplateDialog::RememberNormalRect() {
    // A maximised or minimised window leaves the last normal rectangle as it was, so GetNormalRect
    // still tells where the window would return to.
    if (!IsMaximized() && !IsIconized()) {
        m_normalRect = GetRect();
    }
}

void CTemplateDialog::PlaceWindow(const PixelRect& rect) {
    const wxRect wanted = ToWxRect(rect);
    SetSize(wanted);
    if (!m_bPainted) {
        m_pendingPlacement = wanted;
    }
}

// The first paint comes once the window is on the screen, after the window manager has
// placed it. A manager that took a new window's place as unset (openbox puts it in the
// top-left corner) is overruled here.
void CTemplateDialog::OnPaint(wxPaintEvent& event) {
    event.Skip();
    if (m_bPainted) {
        return;
    }
    m_bPainted = true;
    if (!m_pendingPlacement) {
        return;
    }
    const wxRect wanted = *std::exchange(m_pendingPlacement, std::nullopt);
    if (GetRect() == wanted) {
        return;
    }
    CallAfter([this, wanted] { SetSize(wanted); });
}

PixelRect CTemplateDialog::GetNormalRect() const {
    return PixelRect{m_normalRect.x, m_normalRect.y, m_normalRect.width, m_normalRect.height};
}

bool CTemplateDialog::SetTimer(int id, unsigned periodMs) {
    // The lookup creates an empty slot for a new id, which is filled below; a known id keeps its
    // timer object.
    std::unique_ptr<wxTimer>& timer = m_timers[id];
    if (!timer) {
        // The id is also the wx timer id, and this is how OnTimerEvent gets it back from the
        // event.
        timer = std::make_unique<wxTimer>(this, id);
    }
    // Start on a running timer stops it first, and by default the timer repeats until stopped.
    return timer->Start(static_cast<int>(periodMs));
}

bool CTemplateDialog::KillTimer(int id) {
    const auto found = m_timers.find(id);
    if (found == m_timers.end()) {
        return false;
    }
    found->second->Stop();
    // Erasing deletes the timer, so a later SetTimer with this id makes a new one.
    m_timers.erase(found);
    return true;
}

bool CTemplateDialog::IsTimerRunning(int id) const {
    const auto found = m_timers.find(id);
    return found != m_timers.end() && found->second->IsRunning();
}

void CTemplateDialog::OnTimerEvent(wxTimerEvent& event) {
    OnTimer(event.GetId());
}

void CTemplateDialog::AddSystemMenuEntry(int command, const std::string& text, int key) {
    m_systemMenu.push_back(SystemMenuEntry{command, text, key});
}

// The hook sees a key before the focused control does. A plain key that matches an entry is used
// up here, and the first match wins; anything else, including a key with a modifier, is skipped on
// to the controls. Entries with key 0 are reached through the menu only.
void CTemplateDialog::OnCharHook(wxKeyEvent& event) {
    if (event.GetModifiers() == wxMOD_NONE) {
        for (const SystemMenuEntry& entry : m_systemMenu) {
            if (entry.key != 0 && entry.key == event.GetKeyCode()) {
                OnSysCommand(entry.command);
                return;
            }
        }
    }
    event.Skip();
}

void CTemplateDialog::OnContextMenu(wxContextMenuEvent& event) {
    if (m_systemMenu.empty()) {
        event.Skip();
        return;
    }
    wxMenu menu;
    for (const SystemMenuEntry& entry : m_systemMenu) {
        menu.Append(entry.command, wxString::FromUTF8(entry.text));
    }
    // From the keyboard the event has no position: the menu opens at the pointer.
    const wxPoint at = event.GetPosition() == wxDefaultPosition
                           ? wxDefaultPosition
                           : ScreenToClient(event.GetPosition());
    // The call blocks until the menu closes and returns the chosen id instead of sending a menu
    // event, or wxID_NONE when nothing was chosen. The position must be in client coordinates,
    // while the event gives screen ones.
    const int chosen = GetPopupMenuSelectionFromUser(menu, at);
    if (chosen != wxID_NONE) {
        OnSysCommand(chosen);
    }
}

void CTemplateDialog::PostCommand(int command, int parameter) {
    // The command travels as the event's id and the parameter as its integer; OnPostedCommand
    // unpacks them in the same way.
    auto* event = new wxCommandEvent(EVT_POSTED_COMMAND, command);
    event->SetInt(parameter);
    // wxQueueEvent takes ownership of the event, so it has to be on the heap and must not be
    // deleted or used afterwards.
    wxQueueEvent(this, event);
}

void CTemplateDialog::OnPostedCommand(wxCommandEvent& event) {
    OnCommand(event.GetId(), event.GetInt());
}

void CTemplateDialog::RunInitDialog() {
    if (!m_bInitialised) {
        // The flag is set before the call, so showing the window from within OnInitDialog does not
        // run it again.
        m_bInitialised = true;
        OnInitDialog();
    }
}

bool CTemplateDialog::Show(bool show) {
    // Hiding a window that was never shown leaves the initialisation for later.
    if (show) {
        RunInitDialog();
    }
    return wxDialog::Show(show);
}

int CTemplateDialog::ShowModal() {
    // This has to happen before the modal loop starts, since the call below returns only when the
    // dialog ends. If wx shows the window through Show, the flag prevents a second run.
    RunInitDialog();
    return wxDialog::ShowModal();
}
