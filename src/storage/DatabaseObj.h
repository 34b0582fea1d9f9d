#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

#include "items/UserBytes.h"
#include "platform/SecureMemory.h"

// The open vault: its file, its master password and (with loading and saving)
// its lists of categories, record types and records.
//
// Ownership: the database object owns every category, type and record it
// holds; lists hand out non-owning pointers into it.
class CDatabaseObj {
public:
    explicit CDatabaseObj(std::filesystem::path path);
    virtual ~CDatabaseObj() = default;
    CDatabaseObj(const CDatabaseObj&) = delete;
    CDatabaseObj& operator=(const CDatabaseObj&) = delete;

    const std::filesystem::path& GetPath() const { return m_path; }

    // The 8-bit master password (ANSI code page of the typed text). Item texts
    // written before a change stay under the old key.
    void SetMasterPassword(std::string_view password);
    CSecretText GetPasswordText() const;
    // The password as its system-key ciphertext, for comparing without
    // deciphering; holds nothing while no password is set.
    SystemBytes GetPasswordBytes() const;

private:
    std::filesystem::path m_path;
    mutable std::mutex m_passwordMutex;
    SystemBytes m_password;
};
