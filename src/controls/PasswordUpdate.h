#pragma once

#include <functional>

// The password-update dialog, shown when the service says the master password
// was changed on another device. Installed by the window that implements it;
// until then the update counts as not confirmed.
void SetPasswordUpdateDialog(std::function<bool()> showDialog);
// True when the person confirmed the update.
bool ShowPasswordUpdateDialog();
