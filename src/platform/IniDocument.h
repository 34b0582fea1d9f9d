#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// An INI file in memory, read and changed by the rules of the Windows profile
// functions, so that files those functions wrote read the same here:
// - section and key names match ignoring ASCII case; blanks around names and
//   values are ignored; the first matching section and key win;
// - a value wrapped in a pair of matching quotes (' or ") reads without them;
// - a write replaces the value of an existing key in its line, or adds the key
//   after the last line of its section, or adds the section at the end;
// - lines that are neither "[section]" nor "name=value" are kept as they are.
// The text is held as UTF-8. A file that is not valid UTF-8 is taken as 8-bit
// text in the ANSI code page (as Windows writes it) and becomes UTF-8 when it
// is written back.
class CIniDocument {
public:
    // The profile functions' default read limit: a buffer of 260 characters.
    static constexpr std::size_t kDefaultTextLimit = 259;

    CIniDocument() = default;
    static CIniDocument Parse(std::string_view bytes);
    // The file's bytes as they are written: UTF-8, a line end after every line.
    std::string Serialize() const;

    bool HasSection(std::string_view section) const;
    // The value as stored (blanks around it removed, quotes kept); nothing when
    // the section or key is missing.
    std::optional<std::string_view> FindRawValue(std::string_view section, std::string_view key) const;

    // The text of the key cut to `maxChars` characters, the default when the
    // key is missing; an existing key with an empty value gives the empty text.
    std::wstring GetString(std::string_view section, std::string_view key, std::wstring_view defaultText,
                           std::size_t maxChars = kDefaultTextLimit) const;
    // The leading decimal number of the value (optional sign, 0 without
    // digits, held to the 32-bit range); the default when the key is missing
    // or its value is empty.
    int GetInt(std::string_view section, std::string_view key, int defaultValue) const;
    // The profile structure form: two hexadecimal digits per byte, then two
    // for the sum of the bytes modulo 256. Nothing unless the length is
    // exactly that of `size` bytes and the sum matches.
    std::optional<std::vector<std::uint8_t>> GetStruct(std::string_view section, std::string_view key,
                                                       std::size_t size) const;

    // False, and nothing changed, for a section or key name that cannot be
    // written as one (empty, holding a line break, '=' in a key, ']' in a
    // section, or starting with '[').
    [[nodiscard]] bool SetString(std::string_view section, std::string_view key, std::wstring_view value);
    [[nodiscard]] bool SetStruct(std::string_view section, std::string_view key, std::span<const std::uint8_t> data);

    // Encodings of a value, usable without a document.
    // A value is one line: line breaks and zero characters become blanks; a
    // value that would read back changed (blanks at either end, or wrapped in
    // matching quotes) is wrapped in double quotes.
    static std::string EncodeValue(std::wstring_view value);
    static std::string EncodeStruct(std::span<const std::uint8_t> data);
    static std::optional<std::vector<std::uint8_t>> DecodeStruct(std::string_view text, std::size_t size);
    // Leading blanks, an optional sign, then decimal digits, held to the
    // 32-bit range (64-bit for ParseLeadingInt64); 0 without digits.
    static int ParseLeadingInt(std::string_view text);
    static std::int64_t ParseLeadingInt64(std::string_view text);

private:
    enum class LineKind { Other, Section, Entry };
    struct Line {
        std::string text;
        LineKind kind = LineKind::Other;
        // Section name or key name, and the value of an entry, as offsets into text.
        std::size_t nameBegin = 0, nameEnd = 0, valueBegin = 0, valueEnd = 0;
        std::string_view Name() const { return std::string_view(text).substr(nameBegin, nameEnd - nameBegin); }
        std::string_view Value() const { return std::string_view(text).substr(valueBegin, valueEnd - valueBegin); }
    };

    static Line ParseLine(std::string text);
    // Index of the section's header line, or npos.
    std::size_t FindSection(std::string_view section) const;
    std::size_t FindEntry(std::size_t sectionLine, std::string_view key) const;
    bool SetRawValue(std::string_view section, std::string_view key, std::string encodedValue);

    std::vector<Line> m_lines;
    bool m_crlf = false;
    bool m_bom = false;
};

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);
