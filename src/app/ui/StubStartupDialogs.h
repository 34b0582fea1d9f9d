#pragma once

#include "app/StartupServices.h"

// Plain prompts in place of the set-up wizard, the unlock sheet and the
// two-factor dialog until those are built. Each says which window will take
// its place; the decisions are StartupDialogModel's.
class CStubStartupDialogs final : public IStartupDialogs {
public:
    bool EnterEmail() override;
    bool SetPassword(bool hasPreviousGeneration) override;
    void SetAccountType() override;
    bool SetupComplete() override;
    bool Unlock() override;
    bool TwoFactor() override;
};

// Captions of the prompts; tests find them by these.
inline constexpr wchar_t kSetupCaption[] = L"Tarnwick Vault Set-up";
inline constexpr wchar_t kUnlockCaption[] = L"Unlock Tarnwick Vault";
