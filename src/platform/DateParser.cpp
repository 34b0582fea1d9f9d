/*
 * Parses a date text with a cursor that moves from left to right, then converts the result to
 * seconds or to a CDateTimeOffset. ParseDateText picks the date form from the first character,
 * reads an optional time and zone, and accepts the result once the whole text is used up and the
 * fields pass IsValid. The readers check shape more than value, so month 13 gets through them and
 * fails at the end. A failed reader can leave the cursor and the date half changed, and a caller
 * that wants to try something else must restore them.
 */
#include "platform/DateParser.h"

#include <array>
#include <string>

#include "platform/CivilTime.h"
#include "platform/DateTime.h"
#include "platform/DateTimeOffset.h"

namespace {

constexpr std::size_t kMaxDateText = 200;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSpaceOrTab(char c)
{
    return c == ' ' || c == '\t';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

// Full English names, three-letter abbreviations and "Sept".
int MonthFromWord(std::string_view word)
{
    const int full = MonthNameToNumber(word);
    if (full > 0)
        return full;
    // Four letters match neither a full name nor the three-letter test below.
    if (EqualsIgnoreCase(word, "sept"))
        return 9;
    if (word.size() == 3) {
        for (int m = 1; m <= 12; ++m) {
            if (EqualsIgnoreCase(word, MonthNumberToName(m).substr(0, 3)))
                return m;
        }
    }
    return -1;
}

// 29 becomes 2029 and 30 becomes 1930.
int WindowTwoDigitYear(int year)
{
    return year < 30 ? 2000 + year : 1900 + year;
}

// Reads forward over a text it does not own, which must outlive it. Peek gives '\0' past the end,
// which is no digit, letter or blank, so the reading loops stop there without a bounds check.
class CCursor {
public:
    explicit CCursor(std::string_view text) : m_text(text) {}

    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek(std::size_t ahead = 0) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0'; }
    std::size_t Position() const { return m_pos; }
    // Also used to jump forward, as ReadTime does after AM or PM.
    void Restore(std::size_t pos) { m_pos = pos; }

    std::size_t SkipBlanks()
    {
        const std::size_t start = m_pos;
        while (IsSpaceOrTab(Peek()))
            ++m_pos;
        return m_pos - start;
    }

    // Moves on only after a match. The character must not be '\0', because Peek gives that at the
    // end of the text too.
    bool Take(char c)
    {
        if (Peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    bool TakeIgnoreCase(char c)
    {
        if (Lower(Peek()) != Lower(c))
            return false;
        ++m_pos;
        return true;
    }

    // Reads minDigits to maxDigits decimal digits; more digits fail.
    bool Number(std::size_t minDigits, std::size_t maxDigits, int& value, std::size_t* digits = nullptr)
    {
        std::size_t count = 0;
        int result = 0;
        while (IsDigit(Peek())) {
            // Counted before the digit is added, so with limits of up to 9 digits the int cannot
            // overflow. On failure value is left alone, but the digits already read stay consumed.
            if (++count > maxDigits)
                return false;
            result = result * 10 + (Peek() - '0');
            ++m_pos;
        }
        if (count < minDigits)
            return false;
        value = result;
        if (digits != nullptr)
            *digits = count;
        return true;
    }

    std::string_view Word()
    {
        const std::size_t start = m_pos;
        while (IsAlpha(Peek()))
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool ReadYear(CCursor& cursor, int& year)
{
    std::size_t digits = 0;
    // Three digits are refused, since they are neither a full year nor a short one.
    if (!cursor.Number(2, 4, year, &digits) || digits == 3)
        return false;
    if (digits == 2)
        year = WindowTwoDigitYear(year);
    return true;
}

bool ReadMonthWord(CCursor& cursor, int& month)
{
    month = MonthFromWord(cursor.Word());
    if (month < 0)
        return false;
    cursor.Take('.'); // "Jan."
    return true;
}

// A comma, blanks, or both, before the year of a long date.
bool SkipYearSeparator(CCursor& cursor)
{
    const std::size_t blanks = cursor.SkipBlanks();
    const bool comma = cursor.Take(',');
    cursor.SkipBlanks();
    // "5,2014", "5 2014" and "5 , 2014" all pass; with neither a comma nor a blank the date fails.
    return comma || blanks > 0;
}

// January 05, 2014 / Jan 5 2014
bool ReadMonthFirstLongDate(CCursor& cursor, ParsedDate& date)
{
    // The blank is required, so "Jan5 2014" is refused.
    if (!ReadMonthWord(cursor, date.month) || cursor.SkipBlanks() == 0)
        return false;
    if (!cursor.Number(1, 2, date.day) || !SkipYearSeparator(cursor))
        return false;
    return ReadYear(cursor, date.year);
}

// 5 January 2014
bool ReadDayFirstLongDate(CCursor& cursor, ParsedDate& date)
{
    if (!cursor.Number(1, 2, date.day) || cursor.SkipBlanks() == 0)
        return false;
    if (!ReadMonthWord(cursor, date.month) || !SkipYearSeparator(cursor))
        return false;
    return ReadYear(cursor, date.year);
}

// 2014-01-05, 2014/01/05, 01/05/2014, 1/5/14
bool ReadNumericDate(CCursor& cursor, ParsedDate& date, bool& iso)
{
    int first = 0;
    std::size_t firstDigits = 0;
    if (!cursor.Number(1, 4, first, &firstDigits))
        return false;
    // Four digits at the start mean the year comes first. The separator found after them must
    // appear again, so 2014-01/05 fails.
    if (firstDigits == 4) {
        date.year = first;
        const char separator = cursor.Peek();
        if (separator != '-' && separator != '/')
            return false;
        cursor.Take(separator);
        if (!cursor.Number(1, 2, date.month) || !cursor.Take(separator))
            return false;
        // Lets ParseDateText accept a "T" before the time; a date written with slashes needs a
        // blank there.
        iso = separator == '-';
        return cursor.Number(1, 2, date.day);
    }
    if (firstDigits > 2 || !cursor.Take('/'))
        return false;
    // Month first: 01/05/2014 is January 5. 13/05/2014 is read as month 13 and later rejected, not
    // retried with the day first.
    date.month = first;
    if (!cursor.Number(1, 2, date.day) || !cursor.Take('/'))
        return false;
    return ReadYear(cursor, date.year);
}

bool ReadZone(CCursor& cursor, ParsedDate& date)
{
    if (cursor.TakeIgnoreCase('Z')) {
        date.hasOffset = true;
        date.offsetMinutes = 0;
        return true;
    }
    const char sign = cursor.Peek();
    if (sign != '+' && sign != '-')
        return false;
    cursor.Take(sign);
    int hours = 0;
    int minutes = 0;
    std::size_t digits = 0;
    // Hours alone or hours and minutes in one run: "-0530" reads as 530, which splits into 5 and
    // 30 and gives -330 minutes. "+1" is too short.
    if (!cursor.Number(2, 4, hours, &digits) || digits == 3)
        return false;
    if (digits == 4) {
        minutes = hours % 100;
        hours /= 100;
    } else if (cursor.Take(':')) {
        if (!cursor.Number(2, 2, minutes))
            return false;
    }
    if (hours > 14 || minutes > 59)
        return false;
    // The date is changed only from here on, so a failed attempt leaves it without an offset.
    date.hasOffset = true;
    date.offsetMinutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
    return true;
}

bool ReadTime(CCursor& cursor, ParsedDate& date)
{
    if (!cursor.Number(1, 2, date.hour) || !cursor.Take(':') || !cursor.Number(2, 2, date.minute))
        return false;
    if (cursor.Take(':')) {
        if (!cursor.Number(2, 2, date.second))
            return false;
        if (cursor.Take('.')) {
            // The fraction must be 1 to 9 digits long, but its value is dropped because ParsedDate
            // holds whole seconds.
            int ignored = 0;
            if (!cursor.Number(1, 9, ignored))
                return false;
        }
    }
    date.hasTime = true;

    // AM / PM
    const std::size_t beforeMeridiem = cursor.Position();
    cursor.SkipBlanks();
    const char first = Lower(cursor.Peek());
    // The third character must not be a letter, so that the start of a longer word is not taken
    // for AM or PM.
    if ((first == 'a' || first == 'p') && Lower(cursor.Peek(1)) == 'm' && !IsAlpha(cursor.Peek(2))) {
        cursor.Restore(cursor.Position() + 2);
        if (date.hour < 1 || date.hour > 12)
            return false;
        // 12 AM gives 0, 12 PM gives 12 and 10 PM gives 22.
        date.hour = date.hour % 12 + (first == 'p' ? 12 : 0);
    } else {
        cursor.Restore(beforeMeridiem);
    }

    // A zone, if any; what is not a zone is left for the caller to reject.
    const std::size_t beforeZone = cursor.Position();
    cursor.SkipBlanks();
    // ReadZone may have consumed a sign and digits before it failed. Going back to before the
    // blanks leaves that text unread, and ParseDateText then rejects it.
    if (!ReadZone(cursor, date))
        cursor.Restore(beforeZone);
    return true;
}

bool IsValid(const ParsedDate& date)
{
    // Second 60 is refused, so leap seconds do not parse.
    return date.year >= 1 && date.year <= 9999 && IsValidCivilDate(date.year, date.month, date.day) && date.hour >= 0 &&
           date.hour <= 23 && date.minute >= 0 && date.minute <= 59 && date.second >= 0 && date.second <= 59;
}

} // namespace

std::optional<ParsedDate> ParseDateText(std::string_view text)
{
    if (text.size() > kMaxDateText)
        return std::nullopt;
    CCursor cursor(text);
    cursor.SkipBlanks();
    const std::size_t start = cursor.Position();

    ParsedDate date;
    bool iso = false;
    bool ok;
    if (IsAlpha(cursor.Peek())) {
        ok = ReadMonthFirstLongDate(cursor, date);
    } else {
        ok = ReadNumericDate(cursor, date, iso);
        if (!ok) {
            cursor.Restore(start);
            // The numeric attempt may have stored a year or month already, so the day-first
            // attempt starts from an empty date.
            date = ParsedDate();
            ok = ReadDayFirstLongDate(cursor, date);
        }
    }
    if (!ok)
        return std::nullopt;

    // The time follows after blanks, or straight after a "T" in ISO dates.
    const std::size_t afterDate = cursor.Position();
    // A "T" commits to a time: "2014-01-05T" alone fails, while blanks with nothing after them are
    // accepted.
    if (iso && cursor.TakeIgnoreCase('T')) {
        if (!ReadTime(cursor, date))
            return std::nullopt;
    } else if (cursor.SkipBlanks() > 0 && !cursor.AtEnd()) {
        if (!ReadTime(cursor, date))
            return std::nullopt;
    } else {
        cursor.Restore(afterDate);
    }
    cursor.SkipBlanks();
    if (!cursor.AtEnd() || !IsValid(date))
        return std::nullopt;
    return date;
}

std::optional<ParsedDate> ParseDateText(std::wstring_view text)
{
    // Checked before the copy, so an overlong text costs no allocation.
    if (text.size() > kMaxDateText)
        return std::nullopt;
    std::string narrow;
    narrow.reserve(text.size());
    for (const wchar_t c : text) {
        // Only ASCII can be part of a date; anything else fails the parse.
        narrow.push_back(c >= 0 && c < 0x80 ? char(c) : '\x7F');
    }
    return ParseDateText(std::string_view(narrow));
}

std::int64_t ParsedDateCivilSeconds(const ParsedDate& date)
{
    return CivilToSeconds(date.year, date.month, date.day, date.hour, date.minute, date.second);
}

std::int64_t ParsedDateUtcSeconds(const ParsedDate& date)
{
    // A local time of 10:00 at +0100 is 09:00 UTC, so an offset east of Greenwich is subtracted.
    return ParsedDateCivilSeconds(date) - (date.hasOffset ? std::int64_t(date.offsetMinutes) * 60 : 0);
}

CDateTimeOffset ToDateTimeOffset(const ParsedDate& date)
{
    CDateTimeOffset value;
    SYSTEMTIME time;
    // The casts to 16 bits lose nothing for a date from ParseDateText, whose year lies between 1
    // and 9999.
    time.wYear = static_cast<std::uint16_t>(date.year);
    time.wMonth = static_cast<std::uint16_t>(date.month);
    time.wDay = static_cast<std::uint16_t>(date.day);
    time.wHour = static_cast<std::uint16_t>(date.hour);
    time.wMinute = static_cast<std::uint16_t>(date.minute);
    time.wSecond = static_cast<std::uint16_t>(date.second);
    // ParsedDate has no weekday, so it is worked out by turning the date into a day count and
    // back.
    time.wDayOfWeek =
        static_cast<std::uint16_t>(CivilFromDays(DaysFromCivil(date.year, date.month, date.day)).dayOfWeek);
    value.SetTime(time);
    const int magnitude = date.offsetMinutes < 0 ? -date.offsetMinutes : date.offsetMinutes;
    // 330 minutes become 5 * 100 + 30 = 530, and the sign is put back in the next step.
    const int hhmm = magnitude / 60 * 100 + magnitude % 60;
    value.SetOffset(date.offsetMinutes < 0 ? -hhmm : hhmm);
    return value;
}
