#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

class CDateTimeOffset;

// A date, with a time and a zone offset when the text gives them.
struct ParsedDate {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool hasTime = false;
    bool hasOffset = false;
    int offsetMinutes = 0; // east of Greenwich

    friend bool operator==(const ParsedDate&, const ParsedDate&) = default;
};

// The one place where a date typed by a person, kept in a record or read
// from an import or a peer is parsed. Accepts, with surrounding blanks:
//   long dates      January 05, 2014 / January 5,2014 / Jan 5 2014 / 5 January 2014
//   numeric dates   2014-01-05 / 2014/01/05 / 01/05/2014 / 1/5/14 (month first)
//   each optionally followed by a time: 10:00, 10:00:00, 10:00:00.250,
//   10:00 PM, after a blank or (ISO) a "T", and then a zone: Z, +0100, -05:00, +01.
// Month names are English, in any case, in full or as three letters.
// Two-digit years fall in 1930 to 2029. Every field is range-checked (the
// day must exist in its month); anything else, trailing text included,
// gives no value.
std::optional<ParsedDate> ParseDateText(std::string_view text);
std::optional<ParsedDate> ParseDateText(std::wstring_view text);

// Seconds from 1970-01-01 00:00 to the parsed wall-clock time, counted on
// the calendar without a zone (the offset, if any, is not applied).
std::int64_t ParsedDateCivilSeconds(const ParsedDate& date);
// Seconds since 1970 UTC: the offset is applied when the text named one,
// otherwise the time is taken as UTC.
std::int64_t ParsedDateUtcSeconds(const ParsedDate& date);

// The same moment as the value the peers' date texts carry (offset as
// hours x 100 + minutes).
CDateTimeOffset ToDateTimeOffset(const ParsedDate& date);
