// The telephone channels' yes/no questions as message boxes over the program's windows.
#pragma once

#include "logic/telephone_interface.h"

class CMessageBoxOperatorPrompt : public ITelephoneOperatorPrompt {
public:
    // Shown on the user-interface thread; a caller on another thread waits for the answer.
    bool AskYesNo(const char* caption, const char* text) override;
};
