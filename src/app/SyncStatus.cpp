/*
 * Words the time of the last sync and keeps the text and busy state of a status strip. A new model
 * starts idle; callers then switch it between busy and idle, and each switch to idle reads the
 * preferences and session state afresh. Clicks are static and do not consult the busy flag.
 */
#include "app/SyncStatus.h"

#include <cwchar>

#include "session/SessionState.h"
#include "platform/Clock.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"

namespace {

constexpr const wchar_t* kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                      L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};

} // namespace

std::wstring LastSyncText(std::int64_t unixSeconds)
{
    if (unixSeconds == 0)
        return L"Not Sync'd Yet";
    const LocalDateTime local = GetTimeZone()->ToLocal(unixSeconds);
    // Hours 0 and 12 both show as 12; 13 shows as 01 PM.
    const int hour12 = local.hour % 12 == 0 ? 12 : local.hour % 12;
    wchar_t text[64];
    // Month 1 gives (1 + 11) % 12 = 0, Jan; a month of 0 still lands inside the table.
    std::swprintf(text, std::size(text), L"%ls %02d, %lld at %02d:%02d %ls", kMonths[(local.month + 11) % 12],
                  local.day, static_cast<long long>(local.year), hour12, local.minute, local.hour < 12 ? L"AM" : L"PM");
    return text;
}

CSyncStripModel::CSyncStripModel()
{
    ShowLastSyncTime();
}

void CSyncStripModel::ShowSyncInProgress()
{
    m_busy = true;
    m_text = kSynchronizingText;
}

void CSyncStripModel::ShowLastSyncTime()
{
    m_busy = false;
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    m_text = LastSyncText(prefs->GetPasswordTime(true));
    if (prefs->GetSyncMethod() == 1 && CSessionState::GetInstance().lastSyncFailed != 0)
        m_text = kSyncFailedText + m_text;
}

bool CSyncStripModel::TakesClicks()
{
    return CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncMethod() == 1;
}

bool CSyncStripModel::OnClick(const std::function<void()>& syncNow)
{
    if (!TakesClicks())
        return false;
    // Set before the callback, so the sync it starts can already see the flag.
    CSessionState::GetInstance().refreshCloudViews = 1;
    if (syncNow)
        syncNow();
    return true;
}
