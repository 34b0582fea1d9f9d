#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/NetworkAdapters.h"

// A clock that stands still until a test moves it; sleeping moves it.
class CFakeClock : public IClock, public ISleeper {
public:
    explicit CFakeClock(std::int64_t nowNanoseconds = 1'700'000'000'000'000'000) : m_now(nowNanoseconds) {}

    std::int64_t NowNanoseconds() const override { return m_now.load(); }
    std::int64_t SteadyNanoseconds() const override { return m_steady.load(); }
    void SleepFor(std::chrono::nanoseconds duration) override;

    void SetNow(std::int64_t nanoseconds) { m_now = nanoseconds; }
    void SetNowSeconds(std::int64_t seconds) { m_now = seconds * 1'000'000'000; }
    void Advance(std::chrono::nanoseconds duration);
    std::vector<std::chrono::nanoseconds> Sleeps() const;

private:
    std::atomic<std::int64_t> m_now;
    std::atomic<std::int64_t> m_steady{1'000'000'000};
    mutable std::mutex m_mutex;
    std::vector<std::chrono::nanoseconds> m_sleeps;
};

// A zone at a fixed standard offset; with summer time on, the wall clock
// runs an hour ahead of it.
class CFakeTimeZone : public ITimeZone {
public:
    explicit CFakeTimeZone(int standardOffsetSeconds, bool hasDaylightSaving = false, bool summerNow = false)
        : m_standard(standardOffsetSeconds), m_hasDaylight(hasDaylightSaving), m_summer(summerNow)
    {
    }
    LocalDateTime ToLocal(std::int64_t unixSeconds) const override;
    ZoneRules RulesAt(std::int64_t unixSeconds) const override;

private:
    int m_standard;
    bool m_hasDaylight;
    bool m_summer;
};

// Installs a fake clock (also the sleeper) and a fake zone for one test and
// puts the previous ones back afterwards.
class CScopedFakeTime {
public:
    explicit CScopedFakeTime(std::int64_t nowNanoseconds = 1'700'000'000'000'000'000,
                             std::shared_ptr<ITimeZone> zone = std::make_shared<CFakeTimeZone>(0));
    ~CScopedFakeTime();
    CScopedFakeTime(const CScopedFakeTime&) = delete;
    CScopedFakeTime& operator=(const CScopedFakeTime&) = delete;

    CFakeClock& Clock() { return *m_clock; }

private:
    std::shared_ptr<CFakeClock> m_clock;
    std::shared_ptr<IClock> m_oldClock;
    std::shared_ptr<ISleeper> m_oldSleeper;
    std::shared_ptr<ITimeZone> m_oldZone;
};

// Sets TZ for one test (with tzset) and restores the old value afterwards.
class CScopedTzEnv {
public:
    explicit CScopedTzEnv(const char* tz);
    ~CScopedTzEnv();
    CScopedTzEnv(const CScopedTzEnv&) = delete;
    CScopedTzEnv& operator=(const CScopedTzEnv&) = delete;

private:
    std::optional<std::string> m_old;
};

class CFakeNodeSource : public INodeSource {
public:
    explicit CFakeNodeSource(std::vector<MacAddress> addresses) : m_addresses(std::move(addresses)) {}
    std::vector<MacAddress> AdapterAddresses() const override
    {
        ++calls;
        return m_addresses;
    }
    mutable std::atomic<int> calls{0};

private:
    std::vector<MacAddress> m_addresses;
};

class CScopedNodeSource {
public:
    explicit CScopedNodeSource(std::vector<MacAddress> addresses);
    ~CScopedNodeSource();
    CScopedNodeSource(const CScopedNodeSource&) = delete;
    CScopedNodeSource& operator=(const CScopedNodeSource&) = delete;

    CFakeNodeSource& Source() { return *m_source; }

private:
    std::shared_ptr<CFakeNodeSource> m_source;
    std::shared_ptr<INodeSource> m_old;
};
