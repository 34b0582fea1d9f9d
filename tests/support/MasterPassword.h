#pragma once

#include <memory>
#include <string_view>

#include "items/CipherKeyStore.h"

// Gives the key store a master password for one test, without a database, and
// puts the previous password source back afterwards.
class CScopedMasterPassword {
public:
    explicit CScopedMasterPassword(std::string_view password = "master password");
    ~CScopedMasterPassword();
    CScopedMasterPassword(const CScopedMasterPassword&) = delete;
    CScopedMasterPassword& operator=(const CScopedMasterPassword&) = delete;

    void Set(std::string_view password);
    void Clear();

private:
    class CSource;
    std::shared_ptr<CSource> m_source;
    std::shared_ptr<const IMasterPasswordSource> m_previous;
};
