// The About box: the product and its version, the rights notice, the maker's support
// addresses and the legal warning.
#pragma once

#include "ui/window/dialog_template.h"
#include "ui/window/template_dialog.h"

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDC_ABOUT_ICON = 1061;
inline constexpr int IDC_ABOUT_VERSION = 1036;
inline constexpr int IDC_ABOUT_RIGHTS = 1047;
inline constexpr int IDC_ABOUT_WEBSITE = 1049;
inline constexpr int IDC_ABOUT_EMAIL = 1060;
inline constexpr int IDC_ABOUT_WARNING = 1037;

extern const DialogTemplate kAboutTemplate;

class CAboutDlg : public CTemplateDialog {
public:
    explicit CAboutDlg(wxWindow* parent = nullptr);

protected:
    bool OnInitDialog() override;
};

// The version line: "<product> <version>", e.g. "Tessaly Nubrix 1.0.0-1 (Linux)".
std::string AboutVersionLine();
