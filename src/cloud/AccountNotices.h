#pragma once

#include <functional>

// How the account endpoints tell the main window that the account's sync
// method changed: it refreshes its account panel and restores its backup
// buttons. The main window installs the handlers while it exists; they run
// on the window thread through the dispatcher.
struct AccountNoticeHandlers {
    std::function<void()> accountPanelChanged;
    std::function<void()> syncMethodChanged;
};

void SetAccountNoticeHandlers(AccountNoticeHandlers handlers);
// Posts both notices; nothing when no window listens.
void PostSyncMethodChanged();
