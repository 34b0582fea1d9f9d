/*
 * Decides whether the clipboard may be cleared, without touching the clipboard itself. Register
 * stores a digest and raises a counter. HoldsOurText compares against the digest, while a timer
 * set by ClearLater compares the counter, so the two checks are independent of each other.
 */
#include "controls/ClipboardGuard.h"

#include "items/Sha256.h"
#include "platform/UIServices.h"
#include "prefs/AppPrefMgr.h"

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
    const Digest digest = DigestOf(text);
    std::lock_guard lock(m_mutex);
    m_digest = digest;
    ++m_registered;
}

// The counter keeps its value, so a clear already scheduled by ClearLater still runs.
void CClipboardGuard::Forget()
{
    std::lock_guard lock(m_mutex);
    m_digest.reset();
}

bool CClipboardGuard::HoldsOurText(std::wstring_view current) const
{
    const Digest digest = DigestOf(current);
    std::lock_guard lock(m_mutex);
    // With no digest stored this is false, as an empty optional never equals a value.
    return m_digest == digest;
}

void CClipboardGuard::ClearLater(std::function<void()> clear)
{
    const int seconds = CAppPrefMgr::GetInstance()->GetPrefs()->GetClipboardClearSeconds();
    if (seconds <= 0 || !clear)
        return;
    std::uint64_t registered = 0;
    {
        std::lock_guard lock(m_mutex);
        registered = m_registered;
    }
    GetUIServices()->CallAfter(std::chrono::seconds(seconds), [this, registered, clear = std::move(clear)] {
        {
            std::lock_guard lock(m_mutex);
            if (registered != m_registered)
                return;
        }
        // Called with the lock released: the mutex is not recursive, and `clear` may itself call
        // HoldsOurText or Forget.
        clear();
    });
}
