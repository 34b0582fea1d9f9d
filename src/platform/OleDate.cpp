/*
 * Converts between SYSTEMTIME and a day count from 1899-12-30 whose fraction is the time of day.
 * The fraction counts away from zero on negative days too, so -1.25 is 1899-12-29 06:00. Both
 * directions accept the same range of days.
 */
#include "platform/OleDate.h"

#include <cmath>
#include <cstdint>

#include "platform/CivilTime.h"

namespace {

constexpr std::int64_t kFirstDay = -657434; // 100-01-01
constexpr std::int64_t kLastDay = 2958465;  // 9999-12-31
constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t EpochDay()
{
    return DaysFromCivil(1899, 12, 30);
}

} // namespace

bool OleDateToSystemTime(const OleDate& date, SYSTEMTIME& time)
{
    // The lower limit is a whole day below kFirstDay because -657434.75 still belongs to that day.
    if (!date.valid || !std::isfinite(date.value) || date.value <= double(kFirstDay - 1) ||
        date.value >= double(kLastDay + 1))
        return false;
    std::int64_t day = static_cast<std::int64_t>(std::trunc(date.value));
    std::int64_t seconds = std::llround(std::fabs(date.value - double(day)) * double(kSecondsPerDay));
    // Rounding to whole seconds can fill the day: 2.999999 gives 86400 seconds and becomes day 3
    // at 00:00.
    if (seconds >= kSecondsPerDay) {
        ++day;
        seconds -= kSecondsPerDay;
    }
    // Checked again, since the carry may have gone past the last day.
    if (day < kFirstDay || day > kLastDay)
        return false;
    const CivilDate civil = CivilFromDays(EpochDay() + day);
    time = SYSTEMTIME{};
    time.wYear = static_cast<std::uint16_t>(civil.year);
    time.wMonth = static_cast<std::uint16_t>(civil.month);
    time.wDayOfWeek = static_cast<std::uint16_t>(civil.dayOfWeek);
    time.wDay = static_cast<std::uint16_t>(civil.day);
    time.wHour = static_cast<std::uint16_t>(seconds / 3600);
    time.wMinute = static_cast<std::uint16_t>(seconds / 60 % 60);
    time.wSecond = static_cast<std::uint16_t>(seconds % 60);
    return true;
}

OleDate OleDateFromSystemTime(const SYSTEMTIME& time)
{
    if (!IsValidCivilDate(time.wYear, time.wMonth, time.wDay) || time.wHour > 23 || time.wMinute > 59 ||
        time.wSecond > 59 || time.wMilliseconds > 999)
        return OleDate::Invalid();
    const std::int64_t day = DaysFromCivil(time.wYear, time.wMonth, time.wDay) - EpochDay();
    if (day < kFirstDay || day > kLastDay)
        return OleDate::Invalid();
    const double fraction =
        (double(time.wHour) * 3600 + double(time.wMinute) * 60 + double(time.wSecond) + time.wMilliseconds / 1000.0) /
        double(kSecondsPerDay);
    // Before day 0 the fraction is subtracted: day -1 at 06:00 is -1 - 0.25 = -1.25.
    return OleDate{day >= 0 ? double(day) + fraction : double(day) - fraction, true};
}
