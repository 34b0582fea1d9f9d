/*
 * Keeps the number of failed unlocks in memory and in the preferences. The public methods take the
 * mutex and CountLocked expects it held, since it is not recursive.
 */
#include "utility/FailedAttempts.h"

#include <algorithm>
#include <climits>

#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"

CFailedAttempts& CFailedAttempts::GetInstance()
{
    static CFailedAttempts counter([] { return CAppPrefMgr::GetInstance()->GetPrefs(); });
    return counter;
}

CFailedAttempts::CFailedAttempts(std::function<std::shared_ptr<CINIAppPrefs>()> prefs) : m_prefs(std::move(prefs)) {}

int CFailedAttempts::CountLocked() const
{
    const auto prefs = m_prefs ? m_prefs() : nullptr;
    return std::max(m_session, prefs ? prefs->GetFailedAttempts() : 0);
}

int CFailedAttempts::GetCount() const
{
    std::lock_guard lock(m_mutex);
    return CountLocked();
}

int CFailedAttempts::RecordFailure()
{
    std::lock_guard lock(m_mutex);
    const int count = CountLocked();
    // Counting goes on from the larger number: 2 in the session and 5 in the preferences make 6 in
    // both. At INT_MAX it stays there instead of overflowing.
    m_session = count == INT_MAX ? count : count + 1;
    if (const auto prefs = m_prefs ? m_prefs() : nullptr)
        prefs->SetFailedAttempts(m_session);
    return m_session;
}

void CFailedAttempts::Reset()
{
    std::lock_guard lock(m_mutex);
    m_session = 0;
    if (const auto prefs = m_prefs ? m_prefs() : nullptr)
        prefs->SetFailedAttempts(0);
}
