// What the program's windows share: the title with the family and profile names, and
// the place and size kept in the profile between runs.
#pragma once

#include <string>

class CTemplateDialog;
class wxTopLevelWindow;

// "<family> <caption>", and " - <profile>" behind it when a profile was named.
std::string ComposeDialogTitle(const std::string& familyName, const std::string& caption,
                               const std::string& profileName);
void SetDialogTitle(wxTopLevelWindow* window);

// The values "<prefix>WindowPositionLeft" ... "Bottom" of the profile key; with withSize
// the size is kept along with the place.
void RestoreWindowPosition(CTemplateDialog* window, const char* prefix, bool withSize);
void SaveWindowPosition(CTemplateDialog* window, const char* prefix, bool withSize);
