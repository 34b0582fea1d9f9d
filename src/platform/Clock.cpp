/*
 * Gives the process its time through three slots, for clock, sleeper and time zone, each filled
 * with the system implementation on first use. The free functions fetch the current instance at
 * every call, so a replacement counts from the next call on. NowLocal chains two of them: the
 * clock's seconds go through the zone's ToLocal. The system zone holds one mutex around its C
 * library calls, because tzset changes state that the whole process shares.
 */
#include "platform/Clock.h"

#include <ctime>
#include <mutex>
#include <thread>

#include "platform/CivilTime.h"
#include "platform/SharedSlot.h"

namespace {

class CSystemClock final : public IClock {
public:
    std::int64_t NowNanoseconds() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    // Counts from a different start than NowNanoseconds, so the two must not be mixed; subtract
    // two steady readings to get an interval.
    std::int64_t SteadyNanoseconds() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

class CSystemSleeper final : public ISleeper {
public:
    void SleepFor(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

// tzset and the zone it loads are process-wide in the C library.
std::mutex& ZoneMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct ZoneSample {
    bool valid = false;
    long gmtoff = 0;
    bool dst = false;
};

// The caller must hold ZoneMutex and have called tzset. A moment the C library cannot convert
// comes back with valid false, and its other fields then mean nothing.
ZoneSample SampleLocked(std::int64_t unixSeconds)
{
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr)
        return {};
    return {true, tm.tm_gmtoff, tm.tm_isdst > 0};
}

class CSystemTimeZone final : public ITimeZone {
public:
    LocalDateTime ToLocal(std::int64_t unixSeconds) const override
    {
        LocalDateTime local;
        std::tm tm{};
        const std::time_t t = static_cast<std::time_t>(unixSeconds);
        bool ok;
        {
            // One lock spans both calls, so the zone loaded by tzset is still the one in use when
            // the moment is converted. The result lands in a local tm and can be read after the
            // lock is released.
            std::lock_guard lock(ZoneMutex());
            // localtime_r is not required to look at TZ again, so without this call a changed zone
            // could go unnoticed.
            tzset();
            ok = localtime_r(&t, &tm) != nullptr;
        }
        if (!ok) {
            // Outside what the C library can represent: show UTC.
            const CivilDate date = CivilFromDays(FloorDiv(unixSeconds, 86400));
            // Second -1 belongs to day -1 and gives -1 + 86400 = 86399, which is 23:59:59. The UTC
            // offset keeps its default of 0.
            const std::int64_t secondOfDay = unixSeconds - FloorDiv(unixSeconds, 86400) * 86400;
            local.year = date.year;
            local.month = date.month;
            local.day = date.day;
            local.dayOfWeek = date.dayOfWeek;
            local.hour = int(secondOfDay / 3600);
            local.minute = int(secondOfDay / 60 % 60);
            local.second = int(secondOfDay % 60);
            return local;
        }
        local.year = std::int64_t(tm.tm_year) + 1900;
        local.month = tm.tm_mon + 1;
        local.day = tm.tm_mday;
        local.dayOfWeek = tm.tm_wday;
        local.hour = tm.tm_hour;
        local.minute = tm.tm_min;
        local.second = tm.tm_sec;
        local.utcOffsetSeconds = int(tm.tm_gmtoff);
        local.daylightSaving = tm.tm_isdst > 0;
        return local;
    }

    // The standard offset is that of the nearest moment without daylight
    // saving; the zone has daylight-saving rules when a moment within half
    // a year either side is in summer time.
    ZoneRules RulesAt(std::int64_t unixSeconds) const override
    {
        // Six steps of 30 days look 180 days ahead and back, far enough to meet the other half of
        // a yearly summer-time cycle.
        constexpr std::int64_t kStep = 30LL * 86400;
        std::lock_guard lock(ZoneMutex());
        tzset();
        ZoneSample standard;
        ZoneSample summer;
        const ZoneSample now = SampleLocked(unixSeconds);
        if (now.valid && !now.dst)
            standard = now;
        if (now.valid && now.dst)
            summer = now;
        // Goes outwards from the moment, and the first sample of each kind is kept, so the nearest
        // one wins. At equal distance the later moment is tried first.
        for (int k = 1; k <= 6; ++k) {
            for (const std::int64_t t : {unixSeconds + k * kStep, unixSeconds - k * kStep}) {
                const ZoneSample s = SampleLocked(t);
                if (!s.valid)
                    continue;
                if (!s.dst && !standard.valid)
                    standard = s;
                if (s.dst && !summer.valid)
                    summer = s;
            }
        }
        ZoneRules rules;
        // When no sample lies outside summer time, the standard offset is taken as one hour less
        // than the summer one. With no valid sample at all the rules stay at UTC.
        if (standard.valid)
            rules.standardOffsetSeconds = int(standard.gmtoff);
        else if (summer.valid)
            rules.standardOffsetSeconds = int(summer.gmtoff) - 3600;
        rules.hasDaylightSaving = summer.valid;
        // A standard offset of 3600 and a summer offset of 7200 give a bias of -3600.
        if (summer.valid)
            rules.daylightBiasSeconds = rules.standardOffsetSeconds - int(summer.gmtoff);
        return rules;
    }
};

// Each type T has its own static slot, built once on the first call, so initialisation order
// between source files does not matter. makeDefault is used on that first call and ignored
// afterwards.
template <typename T> CSharedSlot<T>& SlotFor(std::shared_ptr<T> (*makeDefault)())
{
    static CSharedSlot<T> slot(makeDefault());
    return slot;
}

CSharedSlot<IClock>& ClockSlot()
{
    return SlotFor<IClock>(&MakeSystemClock);
}

CSharedSlot<ISleeper>& SleeperSlot()
{
    return SlotFor<ISleeper>(&MakeSystemSleeper);
}

CSharedSlot<ITimeZone>& ZoneSlot()
{
    return SlotFor<ITimeZone>(&MakeSystemTimeZone);
}

} // namespace

std::shared_ptr<IClock> MakeSystemClock()
{
    return std::make_shared<CSystemClock>();
}

std::shared_ptr<ISleeper> MakeSystemSleeper()
{
    return std::make_shared<CSystemSleeper>();
}

std::shared_ptr<ITimeZone> MakeSystemTimeZone()
{
    return std::make_shared<CSystemTimeZone>();
}

std::shared_ptr<IClock> GetClock()
{
    return ClockSlot().Get();
}

void SetClock(std::shared_ptr<IClock> clock)
{
    // Null is swapped for a new system clock here, which lets NowNanoseconds use the result of
    // GetClock without a check. The sleeper and zone setters do the same.
    ClockSlot().Set(clock ? std::move(clock) : MakeSystemClock());
}

std::shared_ptr<ISleeper> GetSleeper()
{
    return SleeperSlot().Get();
}

void SetSleeper(std::shared_ptr<ISleeper> sleeper)
{
    SleeperSlot().Set(sleeper ? std::move(sleeper) : MakeSystemSleeper());
}

std::shared_ptr<ITimeZone> GetTimeZone()
{
    return ZoneSlot().Get();
}

void SetTimeZone(std::shared_ptr<ITimeZone> zone)
{
    ZoneSlot().Set(zone ? std::move(zone) : MakeSystemTimeZone());
}

std::int64_t NowNanoseconds()
{
    return GetClock()->NowNanoseconds();
}

std::int64_t NowSeconds()
{
    // Plain division would round -1 ns up to second 0; rounding down gives -1, the second it lies
    // in.
    return FloorDiv(NowNanoseconds(), 1'000'000'000);
}

LocalDateTime NowLocal()
{
    return GetTimeZone()->ToLocal(NowSeconds());
}

void SleepFor(std::chrono::nanoseconds duration)
{
    GetSleeper()->SleepFor(duration);
}
