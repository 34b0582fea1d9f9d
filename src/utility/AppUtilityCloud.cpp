/*
 * Turns the stored backup-list reply into the caller's parallel lists, and converts the UTC
 * moments of the cloud service's world to local wall-clock time. The two methods share no state:
 * the first reads the preferences, the second the time zone.
 */
#include "platform/CivilTime.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "utility/CloudBackupList.h"

bool CAppUtility::ParseCloudBackupList(std::vector<std::string>& fileIds, std::vector<std::string>& times,
                                       std::vector<std::string>& recordCounts, std::string& lockedFileId) const
{
    // The reply is JSON, read as UTF-8: in the ANSI code page any character
    // beyond ASCII would make the whole reply unreadable.
    const std::string reply = ::WideToUtf8(CAppPrefMgr::GetInstance()->GetPrefs()->GetBackupListCache());
    CloudBackupList list;
    const bool read = ParseCloudBackupListText(reply, list);
    // The lists are handed over even when parsing failed, so nothing from an earlier call stays in
    // the caller's variables.
    fileIds = std::move(list.fileIds);
    times = std::move(list.times);
    recordCounts = std::move(list.recordCounts);
    lockedFileId = std::move(list.lockedFileId);
    return read;
}

OleDate CAppUtility::UtcToLocalTime(const OleDate& utc) const
{
    SYSTEMTIME time;
    if (!OleDateToSystemTime(utc, time))
        return OleDate::Invalid();
    const std::int64_t seconds =
        CivilToSeconds(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
    const LocalDateTime local = GetTimeZone()->ToLocal(seconds);
    // The shift can cross a year: 31 December 9999, 23:30 UTC, is already in year 10000 one hour
    // to the east. Such a result is refused before the casts below.
    if (local.year < 100 || local.year > 9999)
        return OleDate::Invalid();
    SYSTEMTIME localTime;
    localTime.wYear = static_cast<std::uint16_t>(local.year);
    localTime.wMonth = static_cast<std::uint16_t>(local.month);
    localTime.wDay = static_cast<std::uint16_t>(local.day);
    localTime.wHour = static_cast<std::uint16_t>(local.hour);
    localTime.wMinute = static_cast<std::uint16_t>(local.minute);
    localTime.wSecond = static_cast<std::uint16_t>(local.second);
    return OleDateFromSystemTime(localTime);
}
