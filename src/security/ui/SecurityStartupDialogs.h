#pragma once

#include "app/StartupServices.h"

// The start-up's dialogs: the four set-up steps, the unlock sheet and the
// two-factor dialog, each without an owner.
class CSecurityStartupDialogs final : public IStartupDialogs {
public:
    bool EnterEmail() override;
    bool SetPassword(bool hasPreviousGeneration) override;
    void SetAccountType() override;
    bool SetupComplete() override;
    bool Unlock() override;
    bool TwoFactor() override;
};
