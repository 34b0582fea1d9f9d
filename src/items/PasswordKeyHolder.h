#pragma once

#include <memory>
#include <mutex>
#include <string_view>

class CBlowfish;

// A process-wide cipher keyed on demand with a password a caller sets: the
// phone sync with the master password, the conversion of the previous
// generation with that database's password.
class CPasswordKeyHolder {
public:
    static CPasswordKeyHolder& GetInstance();

    // Discards the held state; a non-empty text (up to its first zero byte)
    // keys a new one.
    void SetPassword(std::string_view password);
    [[nodiscard]] bool HasKey() const;
    // False, leaving the target untouched, when no key is held.
    [[nodiscard]] bool CopyStateTo(CBlowfish& target) const;

private:
    CPasswordKeyHolder() = default;
    mutable std::mutex m_mutex;
    std::unique_ptr<CBlowfish> m_cipher;
};

inline CPasswordKeyHolder& GetPasswordKeyHolder()
{
    return CPasswordKeyHolder::GetInstance();
}
