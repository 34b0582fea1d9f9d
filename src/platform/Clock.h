#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

// Time sources of the whole process: the wall clock, a steady clock for
// intervals, the local time zone and a sleeper. Each is one process-wide
// instance that tests replace with a fake, so anything that depends on the
// time (identifiers, date texts, password age, unlock delays) is exact and
// fast under test.

class IClock {
public:
    virtual ~IClock() = default;
    // Wall-clock time in nanoseconds since 1970-01-01 00:00 UTC.
    virtual std::int64_t NowNanoseconds() const = 0;
    // Steady time in nanoseconds from an arbitrary start; never goes back.
    virtual std::int64_t SteadyNanoseconds() const = 0;
};

class ISleeper {
public:
    virtual ~ISleeper() = default;
    virtual void SleepFor(std::chrono::nanoseconds duration) = 0;
};

// A moment as the local wall clock shows it.
struct LocalDateTime {
    std::int64_t year = 1970;
    int month = 1; // 1 to 12
    int day = 1;
    int dayOfWeek = 4; // 0 Sunday
    int hour = 0;
    int minute = 0;
    int second = 0;
    int utcOffsetSeconds = 0; // east of Greenwich, daylight saving included
    bool daylightSaving = false;
};

// The zone's rules around a moment.
struct ZoneRules {
    int standardOffsetSeconds = 0; // east of Greenwich, without daylight saving
    bool hasDaylightSaving = false;
    // Standard minus summer-time offset, as the Windows runtime reports its
    // daylight bias: -3600 for a one-hour shift, 0 without daylight saving.
    int daylightBiasSeconds = 0;
};

class ITimeZone {
public:
    virtual ~ITimeZone() = default;
    virtual LocalDateTime ToLocal(std::int64_t unixSeconds) const = 0;
    virtual ZoneRules RulesAt(std::int64_t unixSeconds) const = 0;
};

// The process-wide instances. Setting nullptr puts the system one back.
std::shared_ptr<IClock> GetClock();
void SetClock(std::shared_ptr<IClock> clock);
std::shared_ptr<ISleeper> GetSleeper();
void SetSleeper(std::shared_ptr<ISleeper> sleeper);
std::shared_ptr<ITimeZone> GetTimeZone();
void SetTimeZone(std::shared_ptr<ITimeZone> zone);

std::shared_ptr<IClock> MakeSystemClock();
std::shared_ptr<ISleeper> MakeSystemSleeper();
// The C library's zone (TZ or /etc/localtime), refreshed at every call.
std::shared_ptr<ITimeZone> MakeSystemTimeZone();

// Shorthands over the process-wide instances.
std::int64_t NowNanoseconds();
std::int64_t NowSeconds(); // whole seconds since 1970, rounded down
LocalDateTime NowLocal();
void SleepFor(std::chrono::nanoseconds duration);
