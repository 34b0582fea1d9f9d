#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

// A local date and time with the zone's offset from Greenwich, read from and
// written to the date texts that records, the cloud service and the phone
// apps exchange. The offset is hours x 100 + minutes, negative west of
// Greenwich (-500 for five hours west), and is always the zone's standard
// offset: peers read it that way.
class CDateTimeOffset {
public:
    // Form codes of the reading constructor.
    static constexpr int kLongDate = 1;       // January 05, 2014
    static constexpr int kDateTimeOffset = 2; // 2014-01-05 10:00:00 +0100
    static constexpr int kMonthDayYear = 4;   // 01/05/2014
    // Reset modes.
    static constexpr int kResetNow = 3;
    static constexpr int kResetNoDate = 5;

    CDateTimeOffset() = default;
    // Reads `text` in the given form. The reading is deliberately literal,
    // as peers expect: each part is read like atoi, parts that are missing
    // read as 0 and nothing is range-checked. Any other form code leaves the
    // value cleared. For reading dates leniently and with checks, see
    // ParseDateText.
    CDateTimeOffset(std::string_view text, int form);

    // kResetNow: the current local time and zone; any other mode clears.
    void Reset(int mode);
    // "%.4d-%.2d-%.2d %.2d:%.2d:%.2d %c%.4d": one sign, then the offset's digits.
    std::string FormatIso() const;
    // "%s %.2d, %.4d" with the English month name.
    std::string FormatLong() const;
    // The current local time to the second, with the day of week, then SetZoneFromCrt.
    void SetNow();
    // Offset, daylight flag and daylight bias of the local zone.
    void SetZoneFromCrt();

    const SYSTEMTIME& GetTime() const { return m_time; }
    void SetTime(const SYSTEMTIME& time) { m_time = time; }
    std::int32_t GetOffset() const { return m_offset; }
    void SetOffset(std::int32_t offset) { m_offset = offset; }
    std::int32_t GetDaylight() const { return m_daylight; }
    std::int32_t GetDaylightBias() const { return m_daylightBias; }

    friend bool operator==(const CDateTimeOffset&, const CDateTimeOffset&) = default;

private:
    SYSTEMTIME m_time{};
    std::int32_t m_offset = 0;
    std::int32_t m_daylight = 0;
    std::int32_t m_daylightBias = 0; // seconds, typically -3600
};
