#pragma once

#include <string>

// Texts of the account panel, the about box and the activation dialog.

// key42: 1 "Cloud Sync", 2 "WiFi Sync", 3 "No Sync", else "Not Set".
std::wstring SyncMethodText(int syncMethod);

// The about box's notice; it ends with the current year, never before 2016.
std::wstring CopyrightNotice();

// "OK, I have activated": asks the service again. True while the e-mail is
// still not verified (the dialog shows itself again); otherwise the caller
// starts a cloud sync and the dialog ends, whatever else the check said.
bool StillAwaitingActivation();
