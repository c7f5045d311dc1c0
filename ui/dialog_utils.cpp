/*
 * Gives the program's windows a common title and keeps their place in the profile between runs.
 * Restoring reads the stored edges, has RestoredWindowRect check them against the present screens
 * and moves the window only if a rectangle comes back; saving does the reverse. Both must be
 * called with the same prefix and withSize for a window to find its own values again.
 */
#include "ui/dialog_utils.h"

#include <wx/display.h>
#include <wx/toplevel.h>

#include <algorithm>

#include "base/string_table.h"
#include "config/device_registry.h"
#include "platform/win32/text.h"
#include "ui/window/template_dialog.h"
#include "ui/window/window_placement.h"

namespace {

constexpr std::size_t kCaptionUnits = 79;

ScreenLayout CurrentScreens() {
    ScreenLayout screens;
    wxRect all;
    // The virtual size spans the screens together: 1920x1080 with 1280x1024 to its right gives
    // 3200x1080.
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        const wxDisplay display(i);
        const wxRect geometry = display.GetGeometry();
        all = all.IsEmpty() ? geometry : all.Union(geometry);
        if (display.IsPrimary()) {
            screens.primaryLeft = geometry.x;
            screens.primaryTop = geometry.y;
            screens.primaryWidth = geometry.width;
            screens.primaryHeight = geometry.height;
        }
    }
    screens.virtualWidth = all.width;
    screens.virtualHeight = all.height;
    return screens;
}

}  // namespace

std::string ComposeDialogTitle(const std::string& familyName, const std::string& caption,
                               const std::string& profileName) {
    std::string title = familyName + " " + caption;
    if (!profileName.empty()) {
        title += " - " + profileName;
    }
    return title;
}

// Builds on the title the window has now, so call it once per window: a second call would take the
// finished title for the caption and add the family name again.
void SetDialogTitle(wxTopLevelWindow* window) {
    std::string profileName;
    CDeviceRegistry::GetProfileName(&profileName, CDeviceRegistry::kProfileNameCapacity);
    std::string caption;
    // The limit holds for the caption alone; the family and profile names come on top of it.
    nubrix::text::CopyCut(window->GetTitle().utf8_string(), kCaptionUnits, &caption);
    window->SetTitle(wxString::FromUTF8(
        ComposeDialogTitle(LoadStringResource(IDS_FAMILY_NAME), caption, profileName)));
}

void RestoreWindowPosition(CTemplateDialog* window, const char* prefix, bool withSize) {
    StoredWindowPosition stored;
    g_appProfile.GetWindowPosition(prefix, &stored.left, &stored.top, &stored.right,
                                   &stored.bottom);
    const wxSize current = window->GetSize();
    const std::optional<PixelRect> rect =
        RestoredWindowRect(stored, withSize, current.x, current.y, CurrentScreens());
    if (!rect) {
        return;
    }
    window->PlaceWindow(*rect);
}

void SaveWindowPosition(CTemplateDialog* window, const char* prefix, bool withSize) {
    const StoredWindowPosition stored = StoredFromNormalRect(window->GetNormalRect(), withSize);
    g_appProfile.SetWindowPosition(prefix, stored.left, stored.top, stored.right, stored.bottom);
}
