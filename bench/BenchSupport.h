#pragma once

#include <cstdlib>
#include <memory>

#include "items/CipherKeyStore.h"

// Gives the key store a master password without a vault, for benchmarks.
// One password for all: the benchmarks of one program run interleaved, and
// records made under one password must not be read under another.
inline constexpr char kBenchPassword[] = "benchmark master password";
inline void InstallBenchPassword(const char* password = kBenchPassword)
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

// A password source for one benchmark's run, the one before it put back at
// its end: benchmarks of one program run interleaved, and each reads its
// vaults with its own password.
class CScopedPasswordSource {
public:
    explicit CScopedPasswordSource(std::shared_ptr<const IMasterPasswordSource> source)
        : m_previous(CCipherKeyStore::GetInstance().GetPasswordSource())
    {
        CCipherKeyStore::GetInstance().SetPasswordSource(std::move(source));
    }
    ~CScopedPasswordSource() { CCipherKeyStore::GetInstance().SetPasswordSource(std::move(m_previous)); }
    CScopedPasswordSource(const CScopedPasswordSource&) = delete;
    CScopedPasswordSource& operator=(const CScopedPasswordSource&) = delete;

private:
    std::shared_ptr<const IMasterPasswordSource> m_previous;
};

// A set-up step that failed would measure something else: stop at once.
inline void Require(bool done)
{
    if (!done)
        std::abort();
}
