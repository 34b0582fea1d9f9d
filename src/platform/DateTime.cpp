/*
 * Converts between calendar times, 100-nanosecond tick counts and seconds since 1904, and between
 * English month names and numbers. A SYSTEMTIME is range-checked and turned into ticks since 1601
 * first, and the 1904 seconds are then derived from those ticks, so both kinds of input share one
 * calculation. The only state is the tick count of 1904, worked out on first use.
 */
#include "platform/DateTime.h"

#include <array>

#include "platform/CivilTime.h"

namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};

constexpr std::int64_t kTicksPerSecond = 10'000'000;

// 100-ns ticks from 1601-01-01 to the given date's midnight.
std::int64_t TicksAtMidnight(std::int64_t year, int month, int day)
{
    // For 1601-01-02 the difference is one day, which gives 864,000,000,000 ticks.
    const std::int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(1601, 1, 1);
    return days * 86400 * kTicksPerSecond;
}

std::int64_t TicksAt1904()
{
    static const std::int64_t ticks = TicksAtMidnight(1904, 1, 1);
    return ticks;
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

std::uint64_t FileTimeToUint64(const FILETIME& time)
{
    return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FileTimeFromUint64(std::uint64_t value)
{
    return FILETIME{std::uint32_t(value & 0xFFFFFFFFu), std::uint32_t(value >> 32)};
}

bool SystemTimeToFileTime(const SYSTEMTIME& time, FILETIME& out)
{
    // Checking before any arithmetic leaves `out` untouched on failure. The year limit also keeps
    // the sum within a signed 64-bit count: the end of 30827 is about 9.2231e18 ticks, and the
    // type ends near 9.2234e18.
    if (time.wYear < 1601 || time.wYear > 30827 || !IsValidCivilDate(time.wYear, time.wMonth, time.wDay) ||
        time.wHour > 23 || time.wMinute > 59 || time.wSecond > 59 || time.wMilliseconds > 999)
        return false;
    const std::int64_t ticks = TicksAtMidnight(time.wYear, time.wMonth, time.wDay) +
                               (std::int64_t(time.wHour) * 3600 + time.wMinute * 60 + time.wSecond) * kTicksPerSecond +
                               std::int64_t(time.wMilliseconds) * 10'000;
    out = FileTimeFromUint64(std::uint64_t(ticks));
    return true;
}

std::int64_t SystemTimeToMacSeconds(const SYSTEMTIME& time)
{
    FILETIME fileTime;
    if (!SystemTimeToFileTime(time, fileTime))
        return 0;
    return FileTimeToMacSeconds(fileTime);
}

std::int64_t FileTimeToMacSeconds(const FILETIME& time)
{
    // Signed difference, divided with truncation toward zero.
    const auto difference = static_cast<std::int64_t>(FileTimeToUint64(time) - std::uint64_t(TicksAt1904()));
    // The unsigned subtraction wraps for times before 1904, and the cast turns the result into a
    // negative count. A time 15,000,000 ticks before 1904 gives -1, not -2.
    return difference / kTicksPerSecond;
}

int MonthNameToNumber(std::string_view name)
{
    for (std::size_t i = 0; i < kMonthNames.size(); ++i) {
        const std::string_view month = kMonthNames[i];
        // Equal lengths keep name[k] in range below, and they rule out abbreviations such as
        // "Jan".
        if (month.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < month.size() && same; ++k)
            same = LowerAscii(month[k]) == LowerAscii(name[k]);
        if (same)
            return int(i) + 1;
    }
    return -1;
}

std::string_view MonthNumberToName(int number)
{
    if (number < 1 || number > 12)
        return {};
    return kMonthNames[std::size_t(number - 1)];
}
