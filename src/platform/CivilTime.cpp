/*
 * Converts between calendar dates and day counts, using integer arithmetic throughout. Both
 * directions work on years that start in March, grouped into 400-year eras of 146097 days, and use
 * FloorDiv so that dates before 1970 round the same way as later ones.
 */
#include "platform/CivilTime.h"

bool IsLeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(std::int64_t year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidCivilDate(std::int64_t year, int month, int day)
{
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

std::int64_t DaysFromCivil(std::int64_t year, int month, int day)
{
    // Normalise the month into 1..12 first, so odd inputs still count on.
    std::int64_t y = year + FloorDiv(month - 1, 12);
    // Month 14 becomes month 2 of the next year, and month 0 becomes month 12 of the year before.
    const std::int64_t m = month - 1 - FloorDiv(month - 1, 12) * 12 + 1;
    // Count years from March so that the leap day ends the year.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = FloorDiv(y, 400);
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t monthFromMarch = m > 2 ? m - 3 : m + 9;
    // Days before the month in a March-based year: March 0, April 155 / 5 = 31, May 308 / 5 = 61.
    const std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 days separate 0000-03-01 from 1970-01-01. The day is added unchecked, so day 0 is the
    // last day of the previous month.
    return era * 146097 + dayOfEra - 719468 + (day - 1);
}

CivilDate CivilFromDays(std::int64_t daysSince1970)
{
    const std::int64_t z = daysSince1970 + 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t dayOfEra = z - era * 146097;
    // Takes the leap days out before dividing by 365. The era's last day, 146096, gives 145999 /
    // 365 = 399, not 400.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    CivilDate date;
    date.day = int(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    date.month = int(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    date.year = yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0);
    // 1970-01-01 was a Thursday.
    date.dayOfWeek = int(daysSince1970 - FloorDiv(daysSince1970 + 4, 7) * 7 + 4);
    return date;
}

std::int64_t CivilToSeconds(std::int64_t year, int month, int day, int hour, int minute, int second)
{
    return DaysFromCivil(year, month, day) * 86400 + std::int64_t(hour) * 3600 + std::int64_t(minute) * 60 + second;
}
