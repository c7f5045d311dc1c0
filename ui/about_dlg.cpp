/*
 * Lays out the About box as a constant template and fills in its texts when the dialog opens. The
 * template holds positions and starting texts; OnInitDialog then replaces the title and five of
 * the labels with string resources and the formatted version. The version line is a free function,
 * so it can be had without opening the box.
 */
#include "ui/about_dlg.h"

#include <wx/stattext.h>

#include <cstdio>

#include "base/string_table.h"
#include "base/version_info.h"

namespace {

// The version text's room, terminator included.
constexpr DWORD kVersionTextBytes = 60;

// The controls with an empty text, apart from the icon, get theirs in OnInitDialog, which finds
// them by id. The IDC_STATIC entries share one id and keep the text given here.
constexpr DialogControl kAboutControls[] = {
    {IDC_ABOUT_ICON, ControlKind::kIcon, "", 0, {11, 12, 21, 20}},
    {IDC_ABOUT_VERSION, ControlKind::kStatic, "Tessaly Nubrix", 0, {42, 10, 180, 8}},
    {IDC_ABOUT_RIGHTS, ControlKind::kStatic, "Copyright", 0, {42, 25, 223, 8}},
    {IDOK, ControlKind::kPushButton, "OK", kStyleDefaultButton | kStyleTabStop, {246, 7, 50, 14}},
    {IDC_STATIC, ControlKind::kGroupBox, "Support", 0, {39, 43, 257, 36}},
    {IDC_STATIC, ControlKind::kStatic, "Website:", 0, {49, 56, 34, 8}},
    {IDC_ABOUT_WEBSITE, ControlKind::kStatic, "", 0, {91, 56, 115, 8}},
    {IDC_STATIC, ControlKind::kStatic, "E-mail:", 0, {49, 67, 27, 8}},
    {IDC_ABOUT_EMAIL, ControlKind::kStatic, "", 0, {91, 67, 115, 8}},
    {IDC_ABOUT_WARNING, ControlKind::kStatic, "", 0, {42, 88, 244, 38}},
};

// An id that is missing or belongs to another kind of control is passed over silently. The label
// is set before Wrap because Wrap breaks the text that the control holds at that moment.
void SetText(CTemplateDialog* dialog, int id, const std::string& text) {
    if (auto* control = dynamic_cast<wxStaticText*>(dialog->GetControl(id))) {
        control->SetLabel(wxString::FromUTF8(text));
        control->Wrap(control->GetSize().x);
    }
}

// The format must take exactly one string argument. A result longer than 511 bytes is cut, and it
// stays terminated.
std::string FormatWith(const char* format, const char* argument) {
    char text[512];
    std::snprintf(text, sizeof text, format, argument);
    return text;
}

}  // namespace

const DialogTemplate kAboutTemplate{
    IDD_ABOUTBOX, "About %s Nubrix", 304, 138, kDialogCaption | kDialogSystemMenu, kAboutControls};

std::string AboutVersionLine() {
    // Zeroed first, so the text is empty and terminated even if nothing is written to it.
    char version[kVersionTextBytes] = {};
    g_appVersion.Format(version, sizeof version);
    return std::string(LoadStringResource(IDS_PRODUCT_NAME)) + " " + version;
}

CAboutDlg::CAboutDlg(wxWindow* parent) : CTemplateDialog(parent, kAboutTemplate) {}

bool CAboutDlg::OnInitDialog() {
    // The caption is taken from the template, not from the window, because its %s still has to be
    // replaced by the family name.
    SetTitle(wxString::FromUTF8(
        FormatWith(kAboutTemplate.caption, LoadStringResource(IDS_FAMILY_NAME))));
    SetText(this, IDC_ABOUT_VERSION, AboutVersionLine());
    SetText(this, IDC_ABOUT_WARNING, LoadStringResource(IDS_LEGAL_WARNING));
    // The notice is itself a format, with a place for the maker's name.
    SetText(this, IDC_ABOUT_RIGHTS,
            FormatWith(LoadStringResource(IDS_RIGHTS_NOTICE), LoadStringResource(IDS_MAKER_NAME)));
    SetText(this, IDC_ABOUT_WEBSITE, LoadStringResource(IDS_MAKER_WEB_ADDRESS));
    SetText(this, IDC_ABOUT_EMAIL, LoadStringResource(IDS_SUPPORT_EMAIL));
    return true;
}
