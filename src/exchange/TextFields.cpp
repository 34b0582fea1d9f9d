/*
 * Scans and builds the lines and fields of the text exports. The readers keep no state: each takes
 * a position and returns the one after what it consumed, and a zero byte ends the text for them.
 * ReadCsvField does the main work, and the flag, character and number readers convert what it
 * returns. QuoteCsvField is its counterpart on the writing side, as HexEncodeBytes is for
 * HexDecodeBytes, so a change to one of a pair needs the matching change in the other.
 */
#include "exchange/TextFields.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace {

constexpr char kLineBreakMark = '\v';

bool AtEnd(std::string_view text, std::size_t pos)
{
    return pos >= text.size() || text[pos] == '\0';
}

bool IsLineEndChar(char c)
{
    return c == '\r' || c == '\n';
}

// White space of the C locale, without the vertical tab: it carries a line
// break of the field that follows, which must survive.
bool IsFieldSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\n';
}

bool IsSpace(char c)
{
    return IsFieldSpace(c) || c == '\v';
}

// Lower-case letters give -1 like any other character, which matches HexEncodeBytes writing upper
// case only.
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Gives a zero past the end, so callers can look one or two characters ahead without a bounds
// check of their own.
char CharAt(std::string_view text, std::size_t pos)
{
    return AtEnd(text, pos) ? '\0' : text[pos];
}

} // namespace

bool AtLineEnd(std::string_view text, std::size_t pos)
{
    return AtEnd(text, pos) || IsLineEndChar(text[pos]);
}

// Loops until a line has at least one character, so blank lines are passed over. An empty result
// means the text ran out.
std::size_t ReadNextLine(std::string_view text, std::size_t pos, std::string& line, std::size_t maxLength)
{
    line.clear();
    while (!AtEnd(text, pos)) {
        while (!AtLineEnd(text, pos)) {
            if (line.size() < maxLength)
                line.push_back(text[pos]);
            ++pos;
        }
        if (!AtEnd(text, pos)) {
            // Takes a second line-end character together with the first, and CR CR LF as one line
            // end of three. Passing over an extra blank line does no harm, as blank lines are
            // skipped anyway.
            const char next = CharAt(text, pos + 1);
            if (next == '\r')
                pos += CharAt(text, pos + 2) == '\n' ? 3 : 2;
            else if (next == '\n')
                pos += 2;
            else
                pos += 1;
        }
        if (!line.empty())
            break;
    }
    return pos;
}

// Reads one field and its comma. For the text "a,""b""",c the opening quote makes the comma
// ordinary, each doubled quote gives one, the last quote closes the field and the comma ends it.
// The field is a,"b" and the position returned is that of c.
std::size_t ReadCsvField(std::string_view text, std::size_t pos, std::string& field, bool* unclosed)
{
    field.clear();
    // Line ends are skipped here as well, so a caller that must stay on its line has to test
    // AtLineEnd first.
    while (!AtEnd(text, pos) && IsFieldSpace(text[pos]))
        ++pos;
    bool quoted = false;
    if (CharAt(text, pos) == '"') {
        quoted = true;
        ++pos;
    }
    bool endedAtComma = false;
    while (!AtEnd(text, pos)) {
        // A run of ordinary characters goes in at once: values may run to
        // megabytes.
        const auto ordinary = [quoted](char c) {
            return c != '\0' && c != '"' && c != kLineBreakMark && (quoted || (c != ',' && !IsLineEndChar(c)));
        };
        const std::size_t run = std::size_t(
            std::find_if_not(text.begin() + std::ptrdiff_t(pos), text.end(), ordinary) - text.begin());
        field.append(text.substr(pos, run - pos));
        pos = run;
        if (AtEnd(text, pos))
            break;
        const char c = text[pos];
        if (!quoted && (c == ',' || IsLineEndChar(c))) {
            endedAtComma = c == ',';
            break;
        }
        if (c == '"') {
            // A pair gives one quote and leaves the quoted state as it is. This must be tested
            // before the closing quote, or the first half of a pair would end the quoting and a
            // later comma would split the field.
            if (CharAt(text, pos + 1) == '"') {
                field.push_back('"');
                pos += 2;
                continue;
            }
            quoted = false;
            ++pos;
            // Characters after a closing quote join the field.
            continue;
        }
        if (c == kLineBreakMark)
            field += "\r\n";
        else
            field.push_back(c);
        ++pos;
    }
    // Still quoted here means the text ended before a closing quote. The flag is set but never
    // reset, so one variable can be passed along all fields of a line.
    if (quoted && unclosed != nullptr)
        *unclosed = true;
    if (endedAtComma)
        ++pos;
    // Blanks before the next field are skipped, but a line end is left in place so that AtLineEnd
    // can tell the caller that the line is over.
    while (!AtEnd(text, pos) && IsFieldSpace(text[pos]) && !IsLineEndChar(text[pos]))
        ++pos;
    return pos;
}

std::size_t ReadFlagField(std::string_view text, std::size_t pos, bool& flag, bool* unclosed)
{
    std::string field;
    pos = ReadCsvField(text, pos, field, unclosed);
    flag = !field.empty() && field[0] == 'T';
    return pos;
}

std::size_t ReadCharField(std::string_view text, std::size_t pos, char& character)
{
    std::string field;
    pos = ReadCsvField(text, pos, field);
    character = field.empty() ? '\0' : field[0];
    return pos;
}

// Works on the field after unquoting, so a number in quotes reads the same. Characters after the
// digits are ignored: "12x" gives 12.
std::size_t ReadIntField(std::string_view text, std::size_t pos, int& number, bool* unclosed)
{
    std::string field;
    pos = ReadCsvField(text, pos, field, unclosed);
    std::size_t i = 0;
    while (i < field.size() && IsSpace(field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = value * 10 + (field[i] - '0');
        // Held at one above INT_MAX, the value cannot overflow in the next multiplication, and the
        // lowest int stays reachable. With a 32-bit int, "-9999999999" gives -2147483648, while
        // the positive form is cut to 2147483647 below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    number = static_cast<int>(value > INT_MAX ? INT_MAX : value);
    return pos;
}

std::size_t LineNumberAt(std::string_view text, std::size_t pos)
{
    pos = std::min(pos, text.size());
    std::size_t line = 1;
    for (std::size_t i = 0; i < pos; ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    return line;
}

std::size_t ZeroByteLine(std::string_view text)
{
    const std::size_t zero = text.find('\0');
    return zero == std::string_view::npos ? 0 : LineNumberAt(text, zero);
}

std::wstring GroupedNumber(std::uintmax_t number)
{
    std::wstring digits = std::to_wstring(number);
    // Works from the right, so a comma already inserted does not shift the places still to come.
    // 1234567 becomes 1234,567 at i = 7 and 1,234,567 at i = 4, and the loop ends at 1. Three
    // digits or fewer stay as they are.
    for (std::size_t i = digits.size(); i > 3; i -= 3)
        digits.insert(i - 3, 1, L',');
    return digits;
}

std::size_t SkipSpaces(std::string_view text, std::size_t pos, bool stopAtLineEnd)
{
    while (!AtEnd(text, pos) && IsSpace(text[pos]) && !(stopAtLineEnd && IsLineEndChar(text[pos])))
        ++pos;
    return pos;
}

std::size_t SkipLineBreaks(std::string_view text, std::size_t pos)
{
    while (!AtEnd(text, pos) && IsLineEndChar(text[pos]))
        ++pos;
    return pos;
}

// Passes blank lines after the current one too, so the result is the start of a line with content
// or the end of the text. Quotes are not looked at: a raw line break inside a quoted field ends
// the line here.
std::size_t SkipToNextLine(std::string_view text, std::size_t pos)
{
    while (!AtLineEnd(text, pos))
        ++pos;
    return SkipLineBreaks(text, pos);
}

std::size_t HexDecodeBytes(std::string_view text, std::size_t pos, std::vector<std::uint8_t>& bytes,
                           std::size_t maxBytes)
{
    bytes.clear();
    pos = SkipSpaces(text, pos, false);
    // Holds the first digit of a pair, with -1 for none waiting. "4A7" gives the byte 0x4A, and
    // the 7 is never paired and drops out.
    int high = -1;
    while (!AtEnd(text, pos)) {
        const int digit = HexDigitValue(text[pos]);
        ++pos;
        if (digit < 0)
            break;
        if (high < 0) {
            high = digit;
        } else {
            // Digits beyond the limit are still consumed, so the returned position does not depend
            // on maxBytes.
            if (bytes.size() < maxBytes)
                bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    return pos;
}

bool IsTextBuffer(std::string_view bytes)
{
    for (const char c : bytes) {
        // The unsigned form matters: with a signed char, the bytes of UTF-8 or ANSI letters would
        // be negative, fall below 0x20 and make the text count as binary.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && !(b >= 0x09 && b <= 0x0D) && b != 0x1D)
            return false;
    }
    return true;
}

bool StartsWith(std::string_view text, std::size_t length, std::string_view prefix)
{
    // The length may be less than the text holds. The prefix must then fit in the length, even if
    // the text goes on to match it.
    return length >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

void AppendText(std::string& out, std::string_view text)
{
    out.append(text);
}

void AppendChar(std::string& out, char character)
{
    out.push_back(character);
}

void AppendFlag(std::string& out, bool flag, bool comma)
{
    out.push_back(flag ? 'T' : 'F');
    if (comma)
        out.push_back(',');
}

void AppendDecimal(std::string& out, std::uint16_t number, bool comma)
{
    // A 16-bit number has at most five digits, so eight places always suffice and the conversion
    // cannot fail. No zero is written after the digits, which is why the end comes from
    // result.ptr.
    char digits[8];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, result.ptr);
    if (comma)
        out.push_back(',');
}

void HexEncodeBytes(std::string& out, const std::uint8_t* bytes, std::size_t count, bool comma)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Room for two digits per byte and the comma, so the loop does not grow the string again.
    out.reserve(out.size() + count * 2 + 1);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    if (comma)
        out.push_back(',');
}

void QuoteCsvField(std::string_view text, std::string& out)
{
    // A line break alone needs no quotes, since it goes out as a vertical tab, which does not end
    // a field. The text a,"b becomes "a,""b" with its outer quotes.
    const bool quote = text.find_first_of(",\"") != std::string_view::npos;
    if (quote)
        out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            out += "\"\"";
        } else if (c == '\r') {
            out.push_back(kLineBreakMark);
            // The LF of a CR LF pair is passed over so that the pair gives one mark. All three
            // kinds of break give the same mark, so a lone LF reads back as CR LF.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out.push_back(kLineBreakMark);
        } else {
            out.push_back(c);
        }
    }
    if (quote)
        out.push_back('"');
}

std::string ToCrLfLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            // Skips the LF of a pair already written, or it would come out as a second line break.
            // Text that has CR LF throughout is returned unchanged.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}
