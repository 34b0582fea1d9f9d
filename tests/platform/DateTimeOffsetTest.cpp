/*
 * Pins down how CDateTimeOffset reads and writes its text forms and takes the current time, along
 * with the month name and seconds-since-1904 helpers. Offsets are kept as hhmm digits, not
 * minutes: -330 means 3 h 30 min behind UTC. Unreadable text is not refused but leaves odd fields,
 * and the tables fix exactly which. Tests that need the current time replace the clock through
 * CScopedFakeTime, so their results do not depend on when they run.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/DateTimeOffset.h"
#include "support/FakeTime.h"

namespace {

// Narrows each value to 16 bits without a check, so that tests can also build impossible dates
// such as month 13. The day of the week is not set.
SYSTEMTIME MakeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    SYSTEMTIME t;
    t.wYear = std::uint16_t(year);
    t.wMonth = std::uint16_t(month);
    t.wDay = std::uint16_t(day);
    t.wHour = std::uint16_t(hour);
    t.wMinute = std::uint16_t(minute);
    t.wSecond = std::uint16_t(second);
    t.wMilliseconds = std::uint16_t(ms);
    return t;
}

} // namespace

// One text, the form number it is read with, the fields expected and both texts written back. Form
// 1 is the long date, 2 the ISO text with offset and 4 month/day/year; form 3 reads nothing and
// leaves all fields zero. The fields are ints so that 65535, which is -1 in an unsigned 16-bit
// month, can be written plainly.
struct ReadCase {
    const char* text;
    int form;
    int year, month, day, hour, minute, second, offset;
    const char* iso;
    const char* longDate;
};

TEST(DateTimeOffset, ReadsAndWritesThePeerForms)
{
    const ReadCase cases[] = {
        {"2014-01-05 10:00:00 -0500", 2, 2014, 1, 5, 10, 0, 0, -500, "2014-01-05 10:00:00 -0500", "January 05, 2014"},
        {"2014-01-05 10:00:00 +0100", 2, 2014, 1, 5, 10, 0, 0, 100, "2014-01-05 10:00:00 +0100", "January 05, 2014"},
        {"2014-01-05 10:00:00 +0000", 2, 2014, 1, 5, 10, 0, 0, 0, "2014-01-05 10:00:00 +0000", "January 05, 2014"},
        {"1999-12-31 23:59:58 +0530", 2, 1999, 12, 31, 23, 59, 58, 530, "1999-12-31 23:59:58 +0530",
         "December 31, 1999"},
        {"January 05, 2014", 1, 2014, 1, 5, 0, 0, 0, 0, "2014-01-05 00:00:00 +0000", "January 05, 2014"},
        {"JANUARY 05, 2014", 1, 2014, 1, 5, 0, 0, 0, 0, "2014-01-05 00:00:00 +0000", "January 05, 2014"},
        {"december 31,1999", 1, 1999, 12, 31, 0, 0, 0, 0, "1999-12-31 00:00:00 +0000", "December 31, 1999"},
        {"September 7, 2021", 1, 2021, 9, 7, 0, 0, 0, 0, "2021-09-07 00:00:00 +0000", "September 07, 2021"},
        // No abbreviations: the month becomes 65535 and has no name.
        {"Jan 05, 2014", 1, 2014, 65535, 5, 0, 0, 0, 0, "2014-65535-05 00:00:00 +0000", " 05, 2014"},
        {"01/05/2014", 4, 2014, 1, 5, 0, 0, 0, 0, "2014-01-05 00:00:00 +0000", "January 05, 2014"},
        // A missing separator empties its part and restarts the search, so
        // the offset reads the whole text again.
        {"2014-01-05", 2, 2014, 1, 0, 0, 0, 0, 2014, "2014-01-00 00:00:00 +2014", "January 00, 2014"},
        {"", 1, 0, 65535, 0, 0, 0, 0, 0, "0000-65535-00 00:00:00 +0000", " 00, 0000"},
        {"2014-01-05 10:00:00 -0500", 3, 0, 0, 0, 0, 0, 0, 0, "0000-00-00 00:00:00 +0000", " 00, 0000"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        const CDateTimeOffset value(c.text, c.form);
        const SYSTEMTIME& t = value.GetTime();
        EXPECT_EQ(t.wYear, c.year);
        EXPECT_EQ(t.wMonth, c.month);
        EXPECT_EQ(t.wDay, c.day);
        EXPECT_EQ(t.wHour, c.hour);
        EXPECT_EQ(t.wMinute, c.minute);
        EXPECT_EQ(t.wSecond, c.second);
        // The weekday is not worked out from the text: 31 December 1999 was a Friday, yet 0 is
        // expected for that row too.
        EXPECT_EQ(t.wDayOfWeek, 0);
        EXPECT_EQ(t.wMilliseconds, 0);
        EXPECT_EQ(value.GetOffset(), c.offset);
        EXPECT_EQ(value.GetDaylight(), 0);
        EXPECT_EQ(value.GetDaylightBias(), 0);
        EXPECT_EQ(value.FormatIso(), c.iso);
        EXPECT_EQ(value.FormatLong(), c.longDate);
    }
}

TEST(DateTimeOffset, OffsetIsWrittenWithOneSign)
{
    // The sign stands apart from the digits, which are padded to four: -330 gives "-0330". Five
    // digits are written in full, not cut.
    const std::pair<int, const char*> cases[] = {
        {-330, "-0330"}, {-500, "-0500"}, {100, "+0100"}, {0, "+0000"}, {1245, "+1245"}, {-12345, "-12345"},
    };
    for (const auto& [offset, suffix] : cases) {
        CDateTimeOffset value("2014-01-05 10:00:00 +0000", CDateTimeOffset::kDateTimeOffset);
        // Replaces the +0000 that was read; the date and time in front must stay as they were.
        value.SetOffset(offset);
        EXPECT_EQ(value.FormatIso(), std::string("2014-01-05 10:00:00 ") + suffix);
    }
}

TEST(DateTimeOffset, HostileTextsReadWithoutHarm)
{
    const std::string longDigits(10000, '9');
    // None of these has to give a sensible date; reading and formatting just have to come through.
    // The numbers overflow any integer type, other rows hold separators alone, and the explicit
    // length 4 keeps the embedded zero in the last one.
    const std::string texts[] = {
        "99999999999999999999999-99999999999999999-9 9:9:9 +99999999999999999999",
        "-----",
        "::: ",
        ",,,,",
        "//",
        "January",
        "\t\n 2014-01-05",
        longDigits,
        std::string("1\0 2", 4),
    };
    for (const std::string& text : texts) {
        // Each text goes through all three reading forms, including those whose separators it
        // lacks.
        for (const int form : {1, 2, 4}) {
            const CDateTimeOffset value(text, form);
            EXPECT_FALSE(value.FormatIso().empty());
            (void)value.FormatLong();
        }
    }
    // atoi-like reading: blanks and a sign, digits up to the first other character.
    const CDateTimeOffset slashes(" -3x/ +7/2014junk", CDateTimeOffset::kMonthDayYear);
    // The sign is accepted although a month cannot be negative; -3 stored in 16 unsigned bits is
    // 65533.
    EXPECT_EQ(slashes.GetTime().wMonth, std::uint16_t(-3));
    EXPECT_EQ(slashes.GetTime().wDay, 7);
    EXPECT_EQ(slashes.GetTime().wYear, 2014);
    const CDateTimeOffset peer(" 12x-1-5 8:9:10 -0042abc", CDateTimeOffset::kDateTimeOffset);
    // The year stops at the "x" and is padded to 0012. The leading zeros of -0042 do not make it
    // octal: it is read as -42 and written with four digits again.
    EXPECT_EQ(peer.FormatIso(), "0012-01-05 08:09:10 -0042");
}

TEST(DateTimeOffset, ResetClearsOrTakesNow)
{
    // The clock stands at 2024-07-01 12:00:00 UTC, and the zone's standard time is 18000 seconds,
    // or five hours, behind UTC, with summer time in force.
    CScopedFakeTime time(1719835200LL * 1'000'000'000, std::make_shared<CFakeTimeZone>(-18000, true, true));
    CDateTimeOffset value("2014-01-05 10:00:00 -0500", CDateTimeOffset::kDateTimeOffset);
    value.Reset(CDateTimeOffset::kResetNoDate);
    // Equality with a fresh value shows that nothing of the earlier date or offset is left.
    EXPECT_EQ(value, CDateTimeOffset());
    value.Reset(CDateTimeOffset::kResetNow);
    // The wall clock is 12 - 5 + 1 = 8, but the written offset stays at the standard -0500 and
    // leaves out the summer hour.
    EXPECT_EQ(value.FormatIso(), "2024-07-01 08:00:00 -0500");
    EXPECT_EQ(value.GetTime().wDayOfWeek, 1); // Monday
    EXPECT_EQ(value.GetDaylight(), 1);
    EXPECT_EQ(value.GetDaylightBias(), -3600);
}

TEST(MonthNames, NumbersAndNames)
{
    const char* names[] = {"January", "February", "March",     "April",   "May",      "June",
                           "July",    "August",   "September", "October", "November", "December"};
    for (int m = 1; m <= 12; ++m) {
        EXPECT_EQ(MonthNumberToName(m), names[m - 1]);
        EXPECT_EQ(MonthNameToNumber(names[m - 1]), m);
    }
    // Case is ignored, but the name must be whole and without blanks around it; anything else
    // gives -1.
    EXPECT_EQ(MonthNameToNumber("mAY"), 5);
    for (const char* other : {"", "Jan", "Sept", "Januar", "Januaryy", " January", "Mai"})
        EXPECT_EQ(MonthNameToNumber(other), -1) << other;
    // Numbers outside 1 to 12 have an empty name, which is why month 65535 is written as " 05,
    // 2014" in the reading test.
    EXPECT_EQ(MonthNumberToName(0), "");
    EXPECT_EQ(MonthNumberToName(13), "");
    EXPECT_EQ(MonthNumberToName(65535), "");
}

TEST(MacSeconds, CountsFrom1904WithoutZone)
{
    struct Case {
        SYSTEMTIME time;
        std::int64_t seconds;
    };
    // Expected values from Python: (datetime(...) - datetime(1904, 1, 1)).total_seconds()
    const Case cases[] = {
        {MakeTime(1904, 1, 1), 0},
        {MakeTime(1904, 1, 1, 0, 0, 0, 999), 0},
        {MakeTime(1903, 12, 31, 23, 59, 59), -1},
        {MakeTime(1903, 12, 31, 23, 59, 59, 500), 0}, // cut toward zero
        {MakeTime(1970, 1, 1), 2082844800},
        {MakeTime(2000, 2, 29, 23, 59, 59), 3034713599},
        {MakeTime(2014, 1, 5, 10, 0, 0), 3471760800},
        {MakeTime(2040, 2, 6, 6, 28, 15), 4294967295}, // the last that fits 32 unsigned bits
        {MakeTime(2040, 2, 6, 6, 28, 16), 4294967296},
        {MakeTime(2014, 2, 29), 0},  // no such day
        {MakeTime(2014, 13, 1), 0},  // no such month
        {MakeTime(1600, 12, 31), 0}, // before the FILETIME epoch
        {MakeTime(2014, 1, 5, 24), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time.wYear << "-" << c.time.wMonth << "-" << c.time.wDay);
        EXPECT_EQ(SystemTimeToMacSeconds(c.time), c.seconds);
        FILETIME fileTime;
        // Impossible dates and those before 1601 have no FILETIME, so the second route is compared
        // only where the conversion succeeds.
        if (SystemTimeToFileTime(c.time, fileTime)) {
            EXPECT_EQ(FileTimeToMacSeconds(fileTime), c.seconds);
        }
    }
    // 1970-01-01 is 116444736000000000 ticks after 1601-01-01.
    EXPECT_EQ(FileTimeToMacSeconds(FileTimeFromUint64(116444736000000000ULL)), 2082844800);
    // Tick 0 is 1601-01-01, a valid time here: 11644473600 seconds lie between 1601 and 1970, and
    // 2082844800 - 11644473600 = -9561628800.
    EXPECT_EQ(FileTimeToMacSeconds(FileTimeFromUint64(0)), -9561628800LL);
}

// An instant in a named zone and what SetNow must make of it. daylight tells whether the zone has
// summer time at all, not whether it is in force, so New York has 1 in January too. bias is the
// summer shift in seconds with its sign reversed, and only half an hour for Lord Howe.
struct ZoneCase {
    const char* tz;
    std::int64_t utcSeconds;
    const char* iso;
    int dayOfWeek;
    int daylight;
    int bias;
};

// The offset written for peers is the zone's standard offset, summer or
// winter; the wall clock itself follows summer time.
TEST(DateTimeOffset, NowUnderRealZones)
{
    constexpr std::int64_t kSummer = 1719835200; // 2024-07-01 12:00:00 UTC, a Monday
    constexpr std::int64_t kWinter = 1705320000; // 2024-01-15 12:00:00 UTC, a Monday
    // In January Lord Howe has summer time: 12:00 + 10:30 + 0:30 = 23:00 on the clock, with +1030
    // written.
    const ZoneCase cases[] = {
        {"UTC", kSummer, "2024-07-01 12:00:00 +0000", 1, 0, 0},
        {"UTC", kWinter, "2024-01-15 12:00:00 +0000", 1, 0, 0},
        {"America/New_York", kSummer, "2024-07-01 08:00:00 -0500", 1, 1, -3600},
        {"America/New_York", kWinter, "2024-01-15 07:00:00 -0500", 1, 1, -3600},
        {"America/St_Johns", kSummer, "2024-07-01 09:30:00 -0330", 1, 1, -3600},
        {"America/St_Johns", kWinter, "2024-01-15 08:30:00 -0330", 1, 1, -3600},
        {"Asia/Kolkata", kSummer, "2024-07-01 17:30:00 +0530", 1, 0, 0},
        {"Australia/Lord_Howe", kWinter, "2024-01-15 23:00:00 +1030", 1, 1, -1800},
    };
    // Only the clock is fake here; the zone rules are the system's own. The start value 0 is
    // replaced in each round.
    CScopedFakeTime time(0, MakeSystemTimeZone());
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tz << " at " << c.utcSeconds);
        // The zone has to be in place before SetNow works out the local time.
        CScopedTzEnv tz(c.tz);
        time.Clock().SetNowSeconds(c.utcSeconds);
        CDateTimeOffset now;
        now.SetNow();
        EXPECT_EQ(now.FormatIso(), c.iso);
        EXPECT_EQ(now.GetTime().wDayOfWeek, c.dayOfWeek);
        EXPECT_EQ(now.GetTime().wMilliseconds, 0);
        EXPECT_EQ(now.GetDaylight(), c.daylight);
        EXPECT_EQ(now.GetDaylightBias(), c.bias);
    }
}

TEST(DateTimeOffset, ZoneOffsetArithmetic)
{
    // Seconds become hours * 100 + minutes, with the sign kept: -12600 is 3 h 30 min behind, so
    // -330, and 20700 is 5 h 45 min, so 545. Less than an hour leaves the minutes alone, as -1800
    // gives -30.
    const std::pair<int, int> cases[] = {
        {0, 0}, {-18000, -500}, {-12600, -330}, {19800, 530}, {20700, 545}, {-1800, -30}, {50400, 1400},
    };
    for (const auto& [standardSeconds, offset] : cases) {
        CScopedFakeTime time(1'700'000'000'000'000'000, std::make_shared<CFakeTimeZone>(standardSeconds));
        CDateTimeOffset value;
        value.SetZoneFromCrt();
        EXPECT_EQ(value.GetOffset(), offset) << standardSeconds;
    }
}
