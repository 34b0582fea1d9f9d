#pragma once

#include "app/StartupServices.h"
#include "app/ui/StubStartupDialogs.h"

// The start-up's dialogs: the unlock sheet and the two-factor dialog, and
// for now the plain set-up prompts.
class CSecurityStartupDialogs final : public IStartupDialogs {
public:
    bool EnterEmail() override { return m_setup.EnterEmail(); }
    bool SetPassword(bool hasPreviousGeneration) override { return m_setup.SetPassword(hasPreviousGeneration); }
    void SetAccountType() override { m_setup.SetAccountType(); }
    bool SetupComplete() override { return m_setup.SetupComplete(); }
    bool Unlock() override;
    bool TwoFactor() override;

private:
    CStubStartupDialogs m_setup;
};
