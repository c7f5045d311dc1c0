// Where the Debug_Log file goes: the executable's folder, or, when that folder cannot
// take it (an installed program), $XDG_STATE_HOME/nubrix (~/.local/state/nubrix).
#pragma once

#include <string>

// The second place; empty when neither XDG_STATE_HOME nor HOME is set.
std::string DebugLogFallbackFolder();
// Opens the Debug_Log file in the first place that takes it and traces where it went
// when that is not the executable's folder; HRESULT of the last attempt.
int OpenProgramDebugLog(const std::string& exeFolder);
