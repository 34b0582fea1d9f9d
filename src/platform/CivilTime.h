#pragma once

#include <cstdint>

// Proleptic Gregorian calendar arithmetic without any time zone.

bool IsLeapYear(std::int64_t year);
// 0 for a month outside 1 to 12.
int DaysInMonth(std::int64_t year, int month);
bool IsValidCivilDate(std::int64_t year, int month, int day);

// Days from 1970-01-01 to the given date; the date need not be valid, the
// month and day just count on from the start of the year and month.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);

struct CivilDate {
    std::int64_t year = 1970;
    int month = 1;
    int day = 1;
    int dayOfWeek = 4; // 0 Sunday
};
CivilDate CivilFromDays(std::int64_t daysSince1970);

// Seconds from 1970-01-01 00:00 to the given wall-clock time on the same
// calendar (no zone).
std::int64_t CivilToSeconds(std::int64_t year, int month, int day, int hour, int minute, int second);

// Floor division, so that times before 1970 fall on the right day.
constexpr std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t q = value / divisor;
    return (value % divisor != 0 && ((value < 0) != (divisor < 0))) ? q - 1 : q;
}
