/*
 * Recognises our own clipboard text by comparing SHA-256 digests kept in one shared guard.
 */
#include "app/ClipboardGuard.h"

#include "items/Sha256.h"

CClipboardGuard& CClipboardGuard::Get()
{
    static CClipboardGuard guard;
    return guard;
}

CClipboardGuard::Digest CClipboardGuard::DigestOf(std::wstring_view text)
{
    // A digest, so that the copied secret is not kept a second time.
    CSha256 sha;
    sha.Update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size() * sizeof(wchar_t));
    return sha.Final();
}

void CClipboardGuard::Register(std::wstring_view text)
{
    // Hashed before locking, so the mutex is held only for the assignment.
    const Digest digest = DigestOf(text);
    std::lock_guard lock(m_mutex);
    m_digest = digest;
}

void CClipboardGuard::Forget()
{
    std::lock_guard lock(m_mutex);
    m_digest.reset();
}

bool CClipboardGuard::HoldsOurText(std::wstring_view current) const
{
    const Digest digest = DigestOf(current);
    std::lock_guard lock(m_mutex);
    // An empty optional never equals a digest, so with nothing registered even an empty text gives
    // false.
    return m_digest == digest;
}
