/*
 * Builds the dashboard's wording from plain values: the result text and percentage of a health
 * row, and the block that lists the backups. Each backup line takes its date from
 * FormatBackupDate, which falls back to the given text whenever it cannot produce a date.
 */
#include "records/DashboardTexts.h"

#include <ctime>
#include <cwchar>

#include "platform/Clock.h"
#include "platform/DateParser.h"
#include "platform/TextConversion.h"
#include "utility/CloudBackupList.h"

std::wstring HealthRowText(std::int64_t count, std::int64_t webLogins)
{
    return std::to_wstring(count) + L" out of " + std::to_wstring(webLogins) + L" Web Logins";
}

int HealthPercent(std::int64_t count, std::int64_t webLogins)
{
    // In whole numbers: a floating-point quotient shows 29 of 100 as 28.
    if (webLogins <= 0 || count <= 0)
        return 0;
    // Multiplied before dividing, since 1 / 3 would already be 0: 1 of 3 gives 100 / 3 = 33, and 2
    // of 3 gives 66.
    return static_cast<int>(count * 100 / webLogins);
}

std::wstring FormatBackupDate(std::string_view timestamp)
{
    const std::wstring asGiven = AnsiToWide(timestamp);
    const auto parsed = ParseDateText(timestamp);
    if (!parsed)
        return asGiven;
    // The moment (an offset in the text applied, else UTC) on the local clock.
    const LocalDateTime local = GetTimeZone()->ToLocal(ParsedDateUtcSeconds(*parsed));
    if (local.year < 100 || local.year > 9999)
        return asGiven;
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0, so July 2014 is stored as 114 and 6.
    fields.tm_year = static_cast<int>(local.year - 1900);
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hour;
    fields.tm_min = local.minute;
    fields.tm_sec = local.second;
    wchar_t text[128];
    const std::size_t length = std::wcsftime(text, std::size(text), L"%B %d, %Y", &fields);
    // wcsftime returns 0 when the result does not fit, and the buffer's contents are then
    // unspecified, so it must not be read.
    return length == 0 ? asGiven : std::wstring(text, length);
}

BackupBlockText MakeBackupBlockText(const CloudBackupList& list)
{
    if (list.fileIds.empty())
        return {L"No Backups", L"Backups will be taken automatically by the server on weekly basis."};
    BackupBlockText block;
    block.heading = L"Last " + std::to_wstring(list.fileIds.size()) + L" Backups";
    // The lists run in parallel and `fileIds` sets the number of lines; where a time or record
    // count is missing, an empty text takes its place.
    for (std::size_t i = 0; i < list.fileIds.size(); ++i) {
        block.lines += FormatBackupDate(i < list.times.size() ? list.times[i] : std::string());
        block.lines +=
            L"  :  " + AnsiToWide(i < list.recordCounts.size() ? list.recordCounts[i] : std::string()) + L" records";
        // Without the first test, a list with no locked backup would mark an entry whose own id is
        // empty.
        if (!list.lockedFileId.empty() && list.fileIds[i] == list.lockedFileId)
            block.lines += L" - Master";
        block.lines += L"\n";
    }
    return block;
}
