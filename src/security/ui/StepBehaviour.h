#pragma once

#include <functional>

class wxDialog;

// What the set-up steps and the two-factor dialog share: Enter confirms; a
// closable step is cancelled by Esc and its close box, the others ignore
// both; the shared dialog placement is restored when the dialog shows.
void InstallStepBehaviour(wxDialog& dialog, bool closable, std::function<void()> confirm, std::function<void()> cancel);
