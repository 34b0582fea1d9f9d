#pragma once

#include <cstdint>
#include <string_view>

// Date and time records in the layout the stored data and peers assume:
// a broken-down wall-clock time and a count of 100-nanosecond intervals
// since 1601-01-01 00:00.
struct SYSTEMTIME {
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;     // 1 to 12
    std::uint16_t wDayOfWeek = 0; // 0 Sunday
    std::uint16_t wDay = 0;
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;

    friend bool operator==(const SYSTEMTIME&, const SYSTEMTIME&) = default;
};

struct FILETIME {
    std::uint32_t dwLowDateTime = 0;
    std::uint32_t dwHighDateTime = 0;
};

std::uint64_t FileTimeToUint64(const FILETIME& time);
FILETIME FileTimeFromUint64(std::uint64_t value);

// False for fields outside their ranges (year 1601 to 30827, a day that the
// month has, hour 0-23 and so on); the day of week is not checked.
[[nodiscard]] bool SystemTimeToFileTime(const SYSTEMTIME& time, FILETIME& out);

// Whole seconds from 1904-01-01 00:00 to the given time of the same clock,
// cut toward zero; no zone conversion. A SYSTEMTIME that is no valid date
// gives 0. Callers that keep 32 bits keep the low 32 bits.
std::int64_t SystemTimeToMacSeconds(const SYSTEMTIME& time);
std::int64_t FileTimeToMacSeconds(const FILETIME& time);

// English month names: 1 "January" to 12 "December". The name is compared
// without regard to ASCII case; abbreviations do not match.
int MonthNameToNumber(std::string_view name);   // -1 when none of the twelve
std::string_view MonthNumberToName(int number); // empty outside 1 to 12
