/*
 * Holds ParseDateText to two tables: texts that must give exact fields and texts that must give no
 * result at all. A round trip through CDateTimeOffset then ties the parser to the program's own
 * formatter, and the last test turns parsed dates into seconds since 1970. Wide texts must give
 * the same results as narrow ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/CivilTime.h"
#include "platform/DateParser.h"
#include "platform/DateTimeOffset.h"

namespace {

// One text with the fields it must give. The offset is in real minutes, so "-0330" is -(3 * 60 +
// 30) = -210, whereas CDateTimeOffset keeps the digits as -330. hasTime tells a written midnight
// from a text without a time.
struct Accepted {
    const char* text;
    int year, month, day, hour, minute, second;
    bool hasTime;
    bool hasOffset;
    int offsetMinutes;
};

} // namespace

TEST(DateParser, AcceptsTheFormsInUse)
{
    // Two-digit years turn at 30: "12/31/30" is 1930 and "12/31/29" is 2029. On the 12-hour clock
    // 12 AM is hour 0 and 12 PM stays 12. Fractions of a second are read over and dropped.
    const Accepted cases[] = {
        // Long dates as records keep them, and as typed.
        {"January 05, 2014", 2014, 1, 5, 0, 0, 0, false, false, 0},
        {"January 05,2014", 2014, 1, 5, 0, 0, 0, false, false, 0},
        {"  january 5 , 2014  ", 2014, 1, 5, 0, 0, 0, false, false, 0},
        {"JANUARY 5 2014", 2014, 1, 5, 0, 0, 0, false, false, 0},
        {"Jan 5, 2014", 2014, 1, 5, 0, 0, 0, false, false, 0},
        {"Sept. 30, 2021", 2021, 9, 30, 0, 0, 0, false, false, 0},
        {"5 January 2014", 2014, 1, 5, 0, 0, 0, false, false, 0},
        {"05 Dec, 99", 1999, 12, 5, 0, 0, 0, false, false, 0},
        {"February 29, 2000", 2000, 2, 29, 0, 0, 0, false, false, 0},
        {"January 05, 2014 00:00:00", 2014, 1, 5, 0, 0, 0, true, false, 0},
        {"March 10, 2014 9:05 PM", 2014, 3, 10, 21, 5, 0, true, false, 0},
        // The peers' text with offset and other ISO forms.
        {"2014-01-05 10:00:00 +0100", 2014, 1, 5, 10, 0, 0, true, true, 60},
        {"2014-01-05 10:00:00 -0500", 2014, 1, 5, 10, 0, 0, true, true, -300},
        {"2014-01-05 10:00:00 -0330", 2014, 1, 5, 10, 0, 0, true, true, -210},
        {"2014-01-05 10:00:00 +0000", 2014, 1, 5, 10, 0, 0, true, true, 0},
        {"2014-01-05T10:00:00Z", 2014, 1, 5, 10, 0, 0, true, true, 0},
        {"2014-01-05t10:00:00.123+05:30", 2014, 1, 5, 10, 0, 0, true, true, 330},
        {"2014-01-05 10:00+01", 2014, 1, 5, 10, 0, 0, true, true, 60},
        {"2014-01-05 23:59:59", 2014, 1, 5, 23, 59, 59, true, false, 0},
        {"2014-01-05", 2014, 1, 5, 0, 0, 0, false, false, 0},
        {"2014/1/5", 2014, 1, 5, 0, 0, 0, false, false, 0},
        // Month first with slashes.
        {"01/05/2014", 2014, 1, 5, 0, 0, 0, false, false, 0},
        {"1/5/14", 2014, 1, 5, 0, 0, 0, false, false, 0},
        {"12/31/30", 1930, 12, 31, 0, 0, 0, false, false, 0},
        {"12/31/29", 2029, 12, 31, 0, 0, 0, false, false, 0},
        {"1/5/2014 12:00 AM", 2014, 1, 5, 0, 0, 0, true, false, 0},
        {"1/5/2014 12:30:15 pm", 2014, 1, 5, 12, 30, 15, true, false, 0},
        {"1/5/2014 7:08:09", 2014, 1, 5, 7, 8, 9, true, false, 0},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseDateText(c.text);
        // Has to be an ASSERT, because the lines below dereference the result.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->year, c.year);
        EXPECT_EQ(parsed->month, c.month);
        EXPECT_EQ(parsed->day, c.day);
        EXPECT_EQ(parsed->hour, c.hour);
        EXPECT_EQ(parsed->minute, c.minute);
        EXPECT_EQ(parsed->second, c.second);
        EXPECT_EQ(parsed->hasTime, c.hasTime);
        EXPECT_EQ(parsed->hasOffset, c.hasOffset);
        EXPECT_EQ(parsed->offsetMinutes, c.offsetMinutes);
    }
}

TEST(DateParser, RejectsWhatIsNoDate)
{
    // Days are checked against the month and the leap year: February 29 fails for 2014 but is
    // accepted above for 2000. With AM or PM the hour must be 1 to 12, so both 13:00 PM and 0:30
    // AM fail. One row starts with a full-width zero, which must not count as a digit.
    const char* cases[] = {
        "",
        "   ",
        "January",
        "January 2014",
        "Jan 05",
        "Janu 5, 2014",
        "Foo 5, 2014",
        "January 32, 2014",
        "February 29, 2014",
        "February 30, 2000",
        "April 31, 2014",
        "January 0, 2014",
        "January 5, 0000",
        "January 5, 20145",
        "January 5, 201",
        "January 052014",
        "2014-13-01",
        "2014-00-10",
        "2014-01-05x",
        "2014-01-05 24:00",
        "2014-01-05 10:60",
        "2014-01-05 10:00:60",
        "2014-01-05 10",
        "2014-01-05 10:00 +2500",
        "2014-01-05 10:00 +0160",
        "2014-01-05 10:00 +015",
        "2014-01-05 10:00:00 -0500 x",
        "2014-01-05T",
        "13/05/2014",
        "1/32/2014",
        "1/5/2014 13:00 PM",
        "1/5/2014 0:30 AM",
        "1/5/214",
        "1/5",
        "1-5-2014",
        "20140105",
        "2014-1-5-",
        "January 5, 2014,",
        "+2014-01-05",
        "-1/5/2014",
        "1/5/2014 10:00 XM",
        "０1/05/2014",
        "2014-01-05 10:00:00 +01:0",
    };
    for (const char* text : cases)
        EXPECT_FALSE(ParseDateText(text).has_value()) << text;
    // A run of 300 digits must be refused, not wrapped into some number that looks valid.
    EXPECT_FALSE(ParseDateText(std::string(300, '1')).has_value());
    // The date has eight characters, so length 9 takes in the zero after it. A parser that stopped
    // at the zero would wrongly accept this text.
    EXPECT_FALSE(ParseDateText(std::string_view("1/5/2014\0", 9)).has_value());
}

TEST(DateParser, WideTextsMatchNarrowOnes)
{
    // Two empty results would also compare equal. Both narrow texts are rows of the accepted
    // table, which proves that they do parse.
    EXPECT_EQ(ParseDateText(std::wstring_view(L"January 05, 2014")), ParseDateText("January 05, 2014"));
    EXPECT_EQ(ParseDateText(std::wstring_view(L"2014-01-05 10:00:00 +0100")),
              ParseDateText("2014-01-05 10:00:00 +0100"));
    // Characters outside ASCII must make the text fail. They may not be dropped, cut to a byte or,
    // like the wide blank U+3000 below, trimmed as white space.
    EXPECT_FALSE(ParseDateText(std::wstring_view(L"Janu\u00e4ry 05, 2014")).has_value());
    EXPECT_FALSE(ParseDateText(std::wstring_view(L"2014-01-05\u3000")).has_value());
}

// Whatever the program writes, it reads back as the same date.
TEST(DateParser, ReadsBackEveryTextWeWrite)
{
    // Walks from 1904 to the end of 2099 in steps of 37 days. As 37 shares no factor with 24, 60
    // or 3, the hours, minutes, seconds and three offsets derived from step run through all their
    // values. Step 37 gives 13:37:19 with offset 545.
    const std::int64_t first = DaysFromCivil(1904, 1, 1);
    for (std::int64_t step = 0; first + step < DaysFromCivil(2100, 1, 1); step += 37) {
        const std::int64_t days = first + step;
        const CivilDate date = CivilFromDays(days);
        SYSTEMTIME time;
        time.wYear = std::uint16_t(date.year);
        time.wMonth = std::uint16_t(date.month);
        time.wDay = std::uint16_t(date.day);
        time.wHour = std::uint16_t(step % 24);
        time.wMinute = std::uint16_t(step % 60);
        time.wSecond = std::uint16_t((step * 7) % 60);
        CDateTimeOffset value;
        value.SetTime(time);
        // Offsets are hhmm digits here: -330 is 3 h 30 min behind UTC and 545 is 5 h 45 min ahead.
        value.SetOffset(step % 3 == 0 ? -330 : step % 3 == 1 ? 545 : 0);

        // The long form carries only the date, so the time and offset are left to the ISO check
        // below.
        const auto fromLong = ParseDateText(value.FormatLong());
        ASSERT_TRUE(fromLong.has_value()) << value.FormatLong();
        EXPECT_EQ(fromLong->year, date.year);
        EXPECT_EQ(fromLong->month, date.month);
        EXPECT_EQ(fromLong->day, date.day);

        const auto fromIso = ParseDateText(value.FormatIso());
        ASSERT_TRUE(fromIso.has_value()) << value.FormatIso();
        // The way back must turn minutes into hhmm digits again: "-0330" is parsed as -210 and has
        // to be written as "-0330". Comparing the texts covers date, time and offset at once.
        const CDateTimeOffset back = ToDateTimeOffset(*fromIso);
        EXPECT_EQ(back.FormatIso(), value.FormatIso());
    }
}

TEST(DateParser, SecondsSince1970)
{
    // Expected values from Python's datetime.
    const auto plain = ParseDateText("January 05, 2014 00:00:00");
    ASSERT_TRUE(plain);
    EXPECT_EQ(ParsedDateCivilSeconds(*plain), 1388880000);
    // Without an offset the civil time is taken as UTC, so both counts agree.
    EXPECT_EQ(ParsedDateUtcSeconds(*plain), 1388880000);

    const auto withOffset = ParseDateText("2014-01-05 10:00:00 -0500");
    ASSERT_TRUE(withOffset);
    EXPECT_EQ(ParsedDateCivilSeconds(*withOffset), 1388916000);
    // 10:00 at -0500 is 15:00 UTC, so five hours are added: 1388916000 + 18000 = 1388934000.
    EXPECT_EQ(ParsedDateUtcSeconds(*withOffset), 1388934000);

    const auto early = ParseDateText("12/31/1969 23:59:59");
    ASSERT_TRUE(early);
    // Times before 1970 count downwards, so -1 is an ordinary result and cannot serve as an error
    // mark.
    EXPECT_EQ(ParsedDateCivilSeconds(*early), -1);
}
