/*
 * Gives tests a clock, a time zone, a TZ variable and node addresses under their control. Sleeping
 * on the fake clock returns at once, logs the duration and moves the time forward. The scoped
 * classes save the current setting, install their own and restore the saved one at the end.
 */
#include "support/FakeTime.h"

#include <cstdlib>
#include <ctime>

#include "platform/CivilTime.h"

void CFakeClock::SleepFor(std::chrono::nanoseconds duration)
{
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.push_back(duration);
    }
    Advance(duration);
}

void CFakeClock::Advance(std::chrono::nanoseconds duration)
{
    // Both times move by the same amount, so wall time and steady time stay in step.
    m_now += duration.count();
    m_steady += duration.count();
}

std::vector<std::chrono::nanoseconds> CFakeClock::Sleeps() const
{
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

LocalDateTime CFakeTimeZone::ToLocal(std::int64_t unixSeconds) const
{
    const int offset = m_standard + (m_summer ? 3600 : 0);
    const std::int64_t local = unixSeconds + offset;
    // Rounds down, so times before 1970 work: local -1 gives day -1 and second 86399, which is
    // 23:59:59.
    const std::int64_t days = FloorDiv(local, 86400);
    const std::int64_t secondOfDay = local - days * 86400;
    const CivilDate date = CivilFromDays(days);
    LocalDateTime result;
    result.year = date.year;
    result.month = date.month;
    result.day = date.day;
    result.dayOfWeek = date.dayOfWeek;
    result.hour = int(secondOfDay / 3600);
    // For second 3725 of the day this gives 62 % 60 = 2, making the time 01:02:05.
    result.minute = int(secondOfDay / 60 % 60);
    result.second = int(secondOfDay % 60);
    result.utcOffsetSeconds = offset;
    result.daylightSaving = m_summer;
    return result;
}

ZoneRules CFakeTimeZone::RulesAt(std::int64_t) const
{
    ZoneRules rules;
    rules.standardOffsetSeconds = m_standard;
    rules.hasDaylightSaving = m_hasDaylight;
    // The bias is negative where ToLocal adds 3600 for summer: it has the opposite sign to the
    // offset.
    rules.daylightBiasSeconds = m_hasDaylight ? -3600 : 0;
    return rules;
}

CScopedFakeTime::CScopedFakeTime(std::int64_t nowNanoseconds, std::shared_ptr<ITimeZone> zone)
    : m_clock(std::make_shared<CFakeClock>(nowNanoseconds)), m_oldClock(GetClock()), m_oldSleeper(GetSleeper()),
      m_oldZone(GetTimeZone())
{
    SetClock(m_clock);
    // The same object is clock and sleeper, so code that sleeps sees the time advance.
    SetSleeper(m_clock);
    SetTimeZone(std::move(zone));
}

CScopedFakeTime::~CScopedFakeTime()
{
    SetClock(m_oldClock);
    SetSleeper(m_oldSleeper);
    SetTimeZone(m_oldZone);
}

CScopedTzEnv::CScopedTzEnv(const char* tz)
{
    // Copied before setenv, which may invalidate the returned pointer. If TZ was unset, m_old
    // stays empty and the destructor unsets it again.
    if (const char* old = std::getenv("TZ"))
        m_old = old;
    setenv("TZ", tz, 1);
    tzset();
}

CScopedTzEnv::~CScopedTzEnv()
{
    if (m_old)
        setenv("TZ", m_old->c_str(), 1);
    else
        unsetenv("TZ");
    // The C library caches the zone, so it must reread TZ after the change.
    tzset();
}

CScopedNodeSource::CScopedNodeSource(std::vector<MacAddress> addresses)
    : m_source(std::make_shared<CFakeNodeSource>(std::move(addresses))), m_old(GetNodeSource())
{
    SetNodeSource(m_source);
}

CScopedNodeSource::~CScopedNodeSource()
{
    SetNodeSource(m_old);
}
