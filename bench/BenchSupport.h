#pragma once

#include <cstdlib>
#include <memory>

#include "items/CipherKeyStore.h"

// Gives the key store a master password without a vault, for benchmarks.
inline void InstallBenchPassword(const char* password = "benchmark master password")
{
    class CSource final : public IMasterPasswordSource {
    public:
        explicit CSource(const char* text) { m_password.SetText(text); }
        SystemBytes GetMasterPasswordBytes() const override { return m_password; }

    private:
        SystemBytes m_password;
    };
    CCipherKeyStore::GetInstance().SetPasswordSource(std::make_shared<CSource>(password));
}

// A set-up step that failed would measure something else: stop at once.
inline void Require(bool done)
{
    if (!done)
        std::abort();
}
