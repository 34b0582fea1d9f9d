#pragma once

#include "app/StartupServices.h"

// The start-up's dialogs: the four set-up steps, the unlock sheet and the
// two-factor dialog, each without an owner.
class CSecurityStartupDialogs final : public IStartupDialogs {
public:
    EmailStepResult EnterEmail() override;
    bool SetPassword(bool hasPreviousGeneration, bool withoutCloud) override;
    void SetAccountType(bool withoutCloud) override;
    bool SetupComplete() override;
    bool Unlock() override;
    bool TwoFactor() override;
};
