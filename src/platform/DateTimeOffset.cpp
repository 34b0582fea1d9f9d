/*
 * Reads dates from three text forms into a SYSTEMTIME plus a zone offset, writes them back as
 * text, and fills them from the local clock. The constructor takes a text apart from left to right
 * with one CPartReader, so its calls must follow the order of the parts in the text. Each part
 * then goes through ReadNumber or the month name lookup and is narrowed to 16 bits without a range
 * check. SetNow copies the clock's fields and finishes with SetZoneFromCrt, which encodes the
 * standard offset as hours and minutes in one decimal number.
 */
#include "platform/DateTimeOffset.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/Clock.h"

namespace {

// Reads like the C library's atoi: blanks, a sign, digits up to the first
// other character; nothing readable gives 0. Saturates instead of
// overflowing, then keeps the low 32 bits as a cast to int would.
std::int32_t ReadNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Below this limit, value * 10 + 9 still fits in 64 bits. Once the value reaches it, further
    // digits are passed over without being added.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 10 - 10;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < kLimit)
            value = value * 10 + (text[i] - '0');
    }
    if (negative)
        value = -value;
    // "4294967297" is one more than 2 to the power 32 and so reads as 1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Cuts a text into parts at separators. A separator that does not occur
// gives an empty part and sends the next search back to the start of the
// text; the last part is the rest of the text.
class CPartReader {
public:
    explicit CPartReader(std::string_view text) : m_text(text) {}

    std::string_view Next(char separator)
    {
        // With "01/05/2014", the first search for '/' gives "01" and moves the start to 3, just
        // behind the separator.
        const std::size_t pos = m_text.find(separator, m_start);
        if (pos == std::string_view::npos) {
            // Because of this reset, a short text can fill a later field from its beginning.
            // "2014-01" read as kDateTimeOffset finds no second '-', so Rest returns the whole
            // text and the offset becomes 2014.
            m_start = 0;
            return {};
        }
        const std::string_view part = m_text.substr(m_start, pos - m_start);
        m_start = pos + 1;
        return part;
    }

    std::string_view Rest() const { return m_text.substr(m_start); }

private:
    std::string_view m_text;
    std::size_t m_start = 0;
};

// Keeps the low 16 bits. An unknown month name arrives as -1 and is stored as 65535, for which
// MonthNumberToName later gives an empty name.
std::uint16_t AsField(std::int32_t value)
{
    return static_cast<std::uint16_t>(value);
}

} // namespace

CDateTimeOffset::CDateTimeOffset(std::string_view text, int form)
{
    CPartReader reader(text);
    switch (form) {
    case kLongDate:
        m_time.wMonth = AsField(MonthNameToNumber(reader.Next(' ')));
        m_time.wDay = AsField(ReadNumber(reader.Next(',')));
        // The rest still begins with the blank after the comma, which ReadNumber skips.
        m_time.wYear = AsField(ReadNumber(reader.Rest()));
        break;
    case kDateTimeOffset:
        m_time.wYear = AsField(ReadNumber(reader.Next('-')));
        m_time.wMonth = AsField(ReadNumber(reader.Next('-')));
        m_time.wDay = AsField(ReadNumber(reader.Next(' ')));
        m_time.wHour = AsField(ReadNumber(reader.Next(':')));
        m_time.wMinute = AsField(ReadNumber(reader.Next(':')));
        m_time.wSecond = AsField(ReadNumber(reader.Next(' ')));
        // The offset is read as a plain decimal number with its sign: "+0100" gives 100 and
        // "-0500" gives -500.
        m_offset = ReadNumber(reader.Rest());
        break;
    case kMonthDayYear:
        m_time.wMonth = AsField(ReadNumber(reader.Next('/')));
        m_time.wDay = AsField(ReadNumber(reader.Next('/')));
        m_time.wYear = AsField(ReadNumber(reader.Rest()));
        break;
    default:
        break;
    }
}

void CDateTimeOffset::Reset(int mode)
{
    if (mode == kResetNow)
        SetNow();
    else
        *this = CDateTimeOffset();
}

std::string CDateTimeOffset::FormatIso() const
{
    // Widened before negation, since the lowest 32-bit value has no positive counterpart in 32
    // bits. The sign is printed on its own, so -500 comes out as "-0500".
    const std::int64_t magnitude = m_offset < 0 ? -std::int64_t(m_offset) : std::int64_t(m_offset);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d %c%.4lld", m_time.wYear, m_time.wMonth,
                  m_time.wDay, m_time.wHour, m_time.wMinute, m_time.wSecond, m_offset < 0 ? '-' : '+',
                  static_cast<long long>(magnitude));
    return buffer;
}

std::string CDateTimeOffset::FormatLong() const
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " %.2d, %.4d", m_time.wDay, m_time.wYear);
    return std::string(MonthNumberToName(m_time.wMonth)) + buffer;
}

void CDateTimeOffset::SetNow()
{
    const LocalDateTime local = NowLocal();
    m_time.wYear = static_cast<std::uint16_t>(local.year);
    m_time.wMonth = static_cast<std::uint16_t>(local.month);
    m_time.wDayOfWeek = static_cast<std::uint16_t>(local.dayOfWeek);
    m_time.wDay = static_cast<std::uint16_t>(local.day);
    m_time.wHour = static_cast<std::uint16_t>(local.hour);
    m_time.wMinute = static_cast<std::uint16_t>(local.minute);
    m_time.wSecond = static_cast<std::uint16_t>(local.second);
    // Equality compares milliseconds too, so a value left by an earlier SetTime must not remain.
    m_time.wMilliseconds = 0;
    SetZoneFromCrt();
}

void CDateTimeOffset::SetZoneFromCrt()
{
    const ZoneRules rules = GetTimeZone()->RulesAt(NowSeconds());
    // Seconds to add to local standard time to get Greenwich time.
    const std::int64_t z = -std::int64_t(rules.standardOffsetSeconds);
    // The sign is left out of both parts and applied once at the end, so hours and minutes cannot
    // pull in opposite directions. Three and a half hours west is z = 12600, which gives 3 and 30,
    // then 330, then -330.
    const std::int64_t hours = static_cast<std::int64_t>(std::trunc(double(z) / 3600.0));
    const std::int64_t minutes = (std::llabs(z) % 3600) / 60;
    std::int64_t offset = std::llabs(hours) * 100 + minutes;
    if (z > 0)
        offset = -offset;
    m_offset = static_cast<std::int32_t>(offset);
    m_daylight = rules.hasDaylightSaving ? 1 : 0;
    m_daylightBias = rules.daylightBiasSeconds;
}
