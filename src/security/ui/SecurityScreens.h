#pragma once

// The unlock sheet's pages ("unlock-text", "unlock-pattern"), its attempts
// label and lock-out wait ("unlock-attempts", "unlock-wait"), reset mode
// ("unlock-reset"), the two-factor dialog ("two-factor") and the
// update-password dialog ("update-password") and both pages of the
// change-password sheet ("change-password-text", "change-password-pattern"),
// and the set-up steps ("setup-email", "setup-password",
// "setup-account-type", "setup-complete").
void RegisterSecurityScreens();
