/*
 * Parses INI text into a list of lines, looks up and changes entries there, and turns the list
 * back into text. Parse splits the bytes and has ParseLine classify each line and record where its
 * name and value lie; the line's own text is kept, so Serialize gives untouched lines back with
 * their spacing. Lookups find the section header first, then scan its lines up to the next header.
 * Setters encode the value first, then rebuild the one line concerned or insert a new one. Names
 * match without regard to ASCII case, and the first match wins.
 */
#include "platform/IniDocument.h"

#include <algorithm>
#include <limits>

#include "platform/TextConversion.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsBlank(wchar_t c)
{
    // Carriage returns and line feeds are left out because EncodeValue, which uses this overload,
    // has turned them into spaces by then.
    return c == L' ' || c == L'\t' || c == L'\v' || c == L'\f';
}

// Folds ASCII letters only, whatever the locale; bytes of multi-byte UTF-8 characters pass
// unchanged, so accented letters must match exactly.
char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool NamesEqual(std::string_view a, std::string_view b)
{
    // The sizes must be compared first, since this form of std::equal would read past the end of a
    // shorter second name.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

// Offsets of the text between `begin` and `end` without blanks at either end.
void Trim(const std::string& text, std::size_t& begin, std::size_t& end)
{
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
}

bool IsQuote(char c)
{
    return c == '"' || c == '\'';
}

// The profile functions drop one pair of matching quotes around a value.
std::string_view StripQuotes(std::string_view value)
{
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one. Only one pair goes, which EncodeValue relies on when it wraps a value that has quotes
    // of its own.
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool IsValidName(std::string_view name)
{
    // A leading '[' would make ParseLine read an entry as a section header.
    if (name.empty() || name.front() == '[')
        return false;
    // Blanks at the ends would be lost on reading, so the name could not be found again.
    if (IsBlank(name.front()) || IsBlank(name.back()))
        return false;
    // The explicit length is needed to include the zero character, which would otherwise end the
    // literal.
    return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// Decodes each sequence to its code point so that its range can be checked, not just its bit
// pattern. For example, C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9, while ED A0 80 gives 0xD800, a
// surrogate, and is refused.
bool IsValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        char32_t c;
        // C0 and C1 could only start overlong forms of ASCII, so two-byte sequences need no range
        // check further down.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid; this also keeps the loop below
        // inside the buffer.
        if (bytes.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

CIniDocument::Line CIniDocument::ParseLine(std::string text)
{
    Line line;
    // Names and values are stored as offsets into this text rather than as views, so they stay
    // right when the line is moved, for instance as the vector grows.
    line.text = std::move(text);
    const std::string& t = line.text;
    std::size_t begin = 0;
    std::size_t end = t.size();
    Trim(t, begin, end);
    // A blank line keeps its default kind and its text, so it is still written back.
    if (begin == end)
        return line;
    if (t[begin] == '[') {
        // Searches backwards, so the last ']' closes the name: "[a]b] x" names the section "a]b".
        // A header without any ']' stays an unclassified line.
        const auto close = t.rfind(']', end - 1);
        if (close == std::string::npos || close <= begin)
            return line;
        line.kind = LineKind::Section;
        line.nameBegin = begin + 1;
        line.nameEnd = close;
        Trim(t, line.nameBegin, line.nameEnd);
        return line;
    }
    line.kind = LineKind::Entry;
    // The first '=' separates, so "a = b=c" has the name "a" and the value "b=c".
    const auto equals = t.find('=', begin);
    if (equals == std::string::npos || equals >= end) {
        // A name without '=' is a key without a value.
        line.nameBegin = begin;
        line.nameEnd = end;
        line.valueBegin = line.valueEnd = end;
        return line;
    }
    line.nameBegin = begin;
    line.nameEnd = equals;
    Trim(t, line.nameBegin, line.nameEnd);
    line.valueBegin = equals + 1;
    line.valueEnd = end;
    Trim(t, line.valueBegin, line.valueEnd);
    return line;
}

CIniDocument CIniDocument::Parse(std::string_view bytes)
{
    CIniDocument document;
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        document.m_bom = true;
        bytes.remove_prefix(kUtf8Bom.size());
    }
    // Declared outside the block below because `bytes` may point into it until the loop has
    // finished.
    std::string converted;
    // Text that is not valid UTF-8 as a whole is taken to be in the ANSI code page and converted,
    // so the stored lines are UTF-8 either way.
    if (!IsValidUtf8(bytes)) {
        converted = WideToUtf8(AnsiToWide(bytes));
        bytes = converted;
    }
    bool first = true;
    while (!bytes.empty()) {
        const auto newline = bytes.find('\n');
        std::string_view piece = bytes.substr(0, newline);
        bytes = newline == std::string_view::npos ? std::string_view() : bytes.substr(newline + 1);
        // Carriage returns end a line with or without the line feed after them.
        const bool cr = !piece.empty() && piece.back() == '\r';
        while (!piece.empty() && piece.back() == '\r')
            piece.remove_suffix(1);
        // The first line decides the line ending for the whole document; Serialize uses that one
        // style even when the input mixed them.
        if (first)
            document.m_crlf = cr && newline != std::string_view::npos;
        first = false;
        document.m_lines.push_back(ParseLine(std::string(piece)));
    }
    return document;
}

std::string CIniDocument::Serialize() const
{
    std::string out;
    if (m_bom)
        out += kUtf8Bom;
    const std::string_view lineEnd = m_crlf ? "\r\n" : "\n";
    for (const auto& line : m_lines) {
        out += line.text;
        // Each line gets an ending, so a last line that had none gains one.
        out += lineEnd;
    }
    return out;
}

std::size_t CIniDocument::FindSection(std::string_view section) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == LineKind::Section && NamesEqual(m_lines[i].Name(), section))
            return i;
    }
    return std::string::npos;
}

std::size_t CIniDocument::FindEntry(std::size_t sectionLine, std::string_view key) const
{
    // The section line must be a real index: npos + 1 wraps to zero and would search from the top
    // of the document, so callers test FindSection's result first.
    for (std::size_t i = sectionLine + 1; i < m_lines.size() && m_lines[i].kind != LineKind::Section; ++i) {
        if (m_lines[i].kind == LineKind::Entry && NamesEqual(m_lines[i].Name(), key))
            return i;
    }
    return std::string::npos;
}

bool CIniDocument::HasSection(std::string_view section) const
{
    return FindSection(section) != std::string::npos;
}

std::optional<std::string_view> CIniDocument::FindRawValue(std::string_view section, std::string_view key) const
{
    const auto header = FindSection(section);
    if (header == std::string::npos)
        return std::nullopt;
    const auto entry = FindEntry(header, key);
    if (entry == std::string::npos)
        return std::nullopt;
    return m_lines[entry].Value();
}

std::wstring CIniDocument::GetString(std::string_view section, std::string_view key, std::wstring_view defaultText,
                                     std::size_t maxChars) const
{
    const auto raw = FindRawValue(section, key);
    std::wstring text = raw ? Utf8ToWide(StripQuotes(*raw)) : std::wstring(defaultText);
    // The limit counts wide characters and applies to the default text as well. Cutting after the
    // conversion means no UTF-8 sequence is split.
    if (text.size() > maxChars)
        text.resize(maxChars);
    return text;
}

int CIniDocument::GetInt(std::string_view section, std::string_view key, int defaultValue) const
{
    const auto raw = FindRawValue(section, key);
    if (!raw)
        return defaultValue;
    const auto value = StripQuotes(*raw);
    // An empty value counts as missing, but text without leading digits does not: "abc" gives 0,
    // not the default.
    return value.empty() ? defaultValue : ParseLeadingInt(value);
}

std::optional<std::vector<std::uint8_t>> CIniDocument::GetStruct(std::string_view section, std::string_view key,
                                                                 std::size_t size) const
{
    const auto raw = FindRawValue(section, key);
    if (!raw)
        return std::nullopt;
    return DecodeStruct(*raw, size);
}

bool CIniDocument::SetString(std::string_view section, std::string_view key, std::wstring_view value)
{
    return SetRawValue(section, key, EncodeValue(value));
}

bool CIniDocument::SetStruct(std::string_view section, std::string_view key, std::span<const std::uint8_t> data)
{
    return SetRawValue(section, key, EncodeStruct(data));
}

// The encoded value is not checked here, so it must hold no line breaks; both encoders guarantee
// that. Returns false, with nothing changed, when a name could not be read back.
bool CIniDocument::SetRawValue(std::string_view section, std::string_view key, std::string encodedValue)
{
    if (!IsValidName(section) || section.find(']') != std::string_view::npos || !IsValidName(key) ||
        key.find('=') != std::string_view::npos)
        return false;

    auto header = FindSection(section);
    if (header == std::string::npos) {
        // Puts a blank line before the new section unless the document is empty or already ends
        // with one.
        if (!m_lines.empty() && m_lines.back().text.find_first_not_of(" \t\r\v\f") != std::string::npos)
            m_lines.push_back(Line{});
        m_lines.push_back(ParseLine("[" + std::string(section) + "]"));
        m_lines.push_back(ParseLine(std::string(key) + "=" + encodedValue));
        return true;
    }
    const auto entry = FindEntry(header, key);
    if (entry != std::string::npos) {
        // The stored spelling of the name stays.
        auto& line = m_lines[entry];
        // The new text is built from a copy of the name before the old line, which the name lies
        // in, is overwritten.
        line = ParseLine(std::string(line.Name()) + "=" + encodedValue);
        return true;
    }
    // After the last non-blank line of the section, so blank lines that part
    // it from the next section stay where they are.
    std::size_t insertAt = header + 1;
    for (std::size_t i = header + 1; i < m_lines.size() && m_lines[i].kind != LineKind::Section; ++i) {
        // With "[A]", "x=1", "" and "[B]", the new entry goes to index 2, right after "x=1" and
        // before the blank line.
        if (m_lines[i].kind != LineKind::Other || m_lines[i].text.find_first_not_of(" \t\r\v\f") != std::string::npos)
            insertAt = i + 1;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                   ParseLine(std::string(key) + "=" + encodedValue));
    return true;
}

std::string CIniDocument::EncodeValue(std::wstring_view value)
{
    std::wstring line(value);
    for (auto& c : line) {
        // Each of these would end or cut the stored line, so a value with line breaks comes back
        // with spaces instead.
        if (c == L'\r' || c == L'\n' || c == L'\0')
            c = L' ';
    }
    const bool blankEnds = !line.empty() && (IsBlank(line.front()) || IsBlank(line.back()));
    const bool quoted =
        line.size() >= 2 && (line.front() == L'"' || line.front() == L'\'') && line.back() == line.front();
    std::string encoded = WideToUtf8(line);
    // Reading trims blanks and drops one pair of quotes, so values with either at their ends get
    // an extra pair to lose.
    if (blankEnds || quoted)
        encoded = "\"" + encoded + "\"";
    return encoded;
}

// Writes two hex digits per byte, then the low eight bits of the byte sum as a checksum: 01 FF has
// the sum 0x100 and becomes "01FF00". No data at all gives "00".
std::string CIniDocument::EncodeStruct(std::span<const std::uint8_t> data)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(data.size() * 2 + 2);
    unsigned sum = 0;
    for (const auto byte : data) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
        sum += byte;
    }
    text.push_back(kDigits[(sum >> 4) & 0x0F]);
    text.push_back(kDigits[sum & 0x0F]);
    return text;
}

std::optional<std::vector<std::uint8_t>> CIniDocument::DecodeStruct(std::string_view text, std::size_t size)
{
    if (text.size() != size * 2 + 2)
        return std::nullopt;
    std::vector<std::uint8_t> data(size);
    unsigned sum = 0;
    // Runs one step past the data: the last pair of digits is the checksum, compared instead of
    // stored.
    for (std::size_t i = 0; i <= size; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        const auto byte = static_cast<std::uint8_t>(high * 16 + low);
        if (i == size)
            return byte == (sum & 0xFF) ? std::optional(std::move(data)) : std::nullopt;
        data[i] = byte;
        sum += byte;
    }
    return std::nullopt;
}

std::int64_t CIniDocument::ParseLeadingInt64(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulated as a negative number, whose range includes the minimum.
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tests before multiplying, because signed overflow is undefined. At -922337203685477580 a
        // further 8 still fits and gives exactly the minimum, while a 9 does not.
        if (value < (kMin + digit) / 10) {
            value = kMin;
            // Skips the remaining digits so that none is added to the clamped value.
            while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')
                ++i;
            continue;
        }
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The minimum has no positive counterpart, so negating it would overflow; such numbers become
    // the maximum.
    return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
}

int CIniDocument::ParseLeadingInt(std::string_view text)
{
    // Goes through 64 bits so that large numbers clamp instead of wrapping: "3000000000" gives
    // 2147483647 where int has 32 bits.
    return static_cast<int>(std::clamp<std::int64_t>(ParseLeadingInt64(text), std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}
