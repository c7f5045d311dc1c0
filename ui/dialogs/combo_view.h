// A list model shown in its drop-down control.
#pragma once

#include <wx/choice.h>

#include "ui/dialogs/combo_model.h"

// The entries are set again only when they changed, so an open list keeps its place.
void ShowList(wxChoice* choice, const CComboModel& model);
