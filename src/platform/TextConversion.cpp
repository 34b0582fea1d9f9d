/*
 * Converts between wide text, UTF-8 and 8-bit code pages, passing through single code points on
 * the way. Wide input goes through ForEachCodePoint, which joins surrogate pairs where wchar_t has
 * 16 bits and hands each code point to AppendUtf8 or EncodeAnsiChar. UTF-8 input is decoded byte
 * by byte in Utf8ToWide and written by AppendWide. The overloads without a code page ask the
 * program settings for it and call the explicit ones, where the Utf8 page turns into the plain
 * UTF-8 conversion.
 */
#include "platform/TextConversion.h"

#include <array>
#include <optional>

#include "platform/ProgramSettings.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The surrogate range D800-DFFF is excluded because those values only have meaning as halves of a
// UTF-16 pair.
bool IsScalar(char32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Example: U+20AC falls in the three-byte range and gives E2 82 AC: the top 4 bits, then 6, then
// 6.
void AppendUtf8(std::string& out, char32_t c)
{
    if (!IsScalar(c))
        c = kReplacement;
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

void AppendWide(std::wstring& out, char32_t c)
{
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0x10000) {
            // Example: U+1F600 becomes 0xF600 after the subtraction; its upper ten bits 0x3D give
            // D83D, its lower ten bits 0x200 give DE00.
            c -= 0x10000;
            out.push_back(wchar_t(0xD800 + (c >> 10)));
            out.push_back(wchar_t(0xDC00 + (c & 0x3FF)));
            return;
        }
    }
    out.push_back(wchar_t(c));
}

// Walks a wide text as code points; lone surrogates become U+FFFD.
template <typename Visit> void ForEachCodePoint(std::wstring_view text, Visit visit)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = char32_t(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // A high surrogate at the end of the text, or not followed by a low one, stays as it
            // is and is replaced at the visit below; the unit after it is then read on its own.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                const char32_t low = char32_t(text[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        visit(IsScalar(c) ? c : kReplacement);
    }
}

// Windows-1252 bytes 0x80-0x9F. The five bytes without a character map to the
// C1 control of the same value, as the system converter does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Gives the single byte for a code point, or nothing. The caller must have dealt with the Utf8
// page already. In Windows-1252, U+20AC is entry 0 of the table and gives 0x80, while U+0080 is in
// neither the table nor the direct ranges and gives nothing.
std::optional<unsigned char> EncodeAnsiChar(char32_t c, AnsiCodePage codePage)
{
    if (c < 0x80)
        return static_cast<unsigned char>(c);
    if (codePage == AnsiCodePage::Latin1)
        return c <= 0xFF ? std::optional<unsigned char>(static_cast<unsigned char>(c)) : std::nullopt;
    if (c >= 0xA0 && c <= 0xFF)
        return static_cast<unsigned char>(c);
    for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
        if (kCp1252High[i] == c)
            return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

AnsiCodePage CurrentCodePage()
{
    return GetProgramSettings()->ansiCodePage;
}

} // namespace

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&](char32_t c) { AppendUtf8(out, c); });
    return out;
}

std::wstring Utf8ToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(wchar_t(b));
            ++i;
            continue;
        }
        // Decode one sequence; a broken one is replaced by one U+FFFD per
        // maximal ill-formed subpart, as Unicode recommends.
        std::size_t need = 0;
        char32_t c = 0;
        // Bounds for the first continuation byte. The lead bytes E0 and F0 raise the lower one to
        // shut out overlong forms, ED lowers the upper one to shut out surrogates, and F4 lowers
        // it to stay within U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 could only begin overlong forms, so they fall to the last branch, as do stray
        // continuation bytes and F5 upwards.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            c = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            c = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        } else {
            out.push_back(wchar_t(kReplacement));
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (std::size_t k = 0; k < need; ++k, ++j) {
            const unsigned char low = (k == 0) ? lo : 0x80;
            const unsigned char high = (k == 0) ? hi : 0xBF;
            if (j >= n || p[j] < low || p[j] > high) {
                ok = false;
                break;
            }
            c = (c << 6) | (p[j] & 0x3F);
        }
        AppendWide(out, ok ? c : kReplacement);
        // After a broken sequence j stands on the byte that did not fit, so that byte is decoded
        // afresh: E2 82 41 gives U+FFFD and then "A".
        i = j;
    }
    return out;
}

std::string WideToAnsi(std::wstring_view text, AnsiCodePage codePage)
{
    if (codePage == AnsiCodePage::Utf8)
        return WideToUtf8(text);
    std::string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&](char32_t c) {
        const auto byte = EncodeAnsiChar(c, codePage);
        // One '?' per code point, so a surrogate pair without a mapping gives one and not two.
        // U+FFFD has no byte in either table and ends as '?' too.
        out.push_back(byte ? char(*byte) : '?');
    });
    return out;
}

std::wstring AnsiToWide(std::string_view text, AnsiCodePage codePage)
{
    if (codePage == AnsiCodePage::Utf8)
        return Utf8ToWide(text);
    std::wstring out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        // Outside this range, and everywhere in Latin-1, the byte value is the code point.
        if (codePage == AnsiCodePage::Windows1252 && b >= 0x80 && b <= 0x9F)
            out.push_back(wchar_t(kCp1252High[b - 0x80]));
        else
            out.push_back(wchar_t(b));
    }
    return out;
}

bool IsRepresentableInAnsi(std::wstring_view text, AnsiCodePage codePage)
{
    if (codePage == AnsiCodePage::Utf8)
        return true;
    bool ok = true;
    // The walk cannot be stopped early, so the flag is only ever cleared; an empty text is
    // representable.
    ForEachCodePoint(text, [&](char32_t c) {
        if (c == kReplacement || !EncodeAnsiChar(c, codePage))
            ok = false;
    });
    return ok;
}

std::string WideToAnsi(std::wstring_view text)
{
    return WideToAnsi(text, CurrentCodePage());
}

CSecretText WideToAnsiSecret(std::wstring_view text)
{
    std::string ansi = WideToAnsi(text);
    CSecretText secret(ansi);
    SecureClear(ansi);
    return secret;
}

std::wstring AnsiToWide(std::string_view text)
{
    return AnsiToWide(text, CurrentCodePage());
}

bool IsRepresentableInAnsi(std::wstring_view text)
{
    return IsRepresentableInAnsi(text, CurrentCodePage());
}
