#pragma once

#include "app/StartupServices.h"

// Plain prompts in place of the set-up wizard's steps until it is built.
// Each says which window will take its place; the decisions are
// StartupDialogModel's.
class CStubStartupDialogs final {
public:
    bool EnterEmail();
    bool SetPassword(bool hasPreviousGeneration);
    void SetAccountType();
    bool SetupComplete();
};

// The caption of the prompts; tests find them by it.
inline constexpr wchar_t kSetupCaption[] = L"Tarnwick Vault Set-up";
