/*
 * Keeps one process-wide Blowfish state behind a mutex and gives callers copies of it, never a
 * reference.
 */
#include "items/PasswordKeyHolder.h"

#include "items/Blowfish.h"

CPasswordKeyHolder& CPasswordKeyHolder::GetInstance()
{
    static CPasswordKeyHolder holder;
    return holder;
}

void CPasswordKeyHolder::SetPassword(std::string_view password)
{
    password = password.substr(0, password.find('\0'));
    // Built before the lock is taken, so threads asking for the key do not wait while the cipher
    // is keyed.
    std::unique_ptr<CBlowfish> cipher;
    if (!password.empty())
        cipher = std::make_unique<CBlowfish>(password);
    std::lock_guard lock(m_mutex);
    m_cipher = std::move(cipher);
}

bool CPasswordKeyHolder::HasKey() const
{
    std::lock_guard lock(m_mutex);
    return m_cipher != nullptr;
}

bool CPasswordKeyHolder::CopyStateTo(CBlowfish& target) const
{
    std::lock_guard lock(m_mutex);
    if (!m_cipher)
        return false;
    target = *m_cipher;
    return true;
}
