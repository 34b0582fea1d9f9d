/*
 * Converts a font description to and from a fixed byte record, and its face name between UTF-16
 * units and wide text with one code point per character. The numbers are written byte by byte,
 * lowest first, so the record does not depend on the machine's byte order or on structure padding.
 * Writing and reading use the same offsets, so a change to one needs the same change in the other.
 */
#include "platform/LogFont.h"

namespace {

void PutInt32(std::uint8_t* out, std::int32_t value)
{
    // Shifting the unsigned form keeps the two's complement bits: -12 is stored as F4 FF FF FF,
    // and GetInt32 turns it back.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t GetInt32(const std::uint8_t* in)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= std::uint32_t(in[i]) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

// Five 32-bit numbers take bytes 0 to 19 and eight single bytes take 20 to 27, so the name starts
// at 28.
constexpr std::size_t kFaceNameOffset = 28;

} // namespace

std::wstring LogFont::GetFaceName() const
{
    // The name ends at the first zero unit or at the end of the array, so an array without a
    // terminator is read within its bounds.
    std::u16string units;
    for (const char16_t unit : faceName) {
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    std::wstring name;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // The units D83D DE00 give 10000 + F400 + 200 = 1F600 (hexadecimal). A surrogate
            // without its partner becomes U+FFFD below.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        name.push_back(static_cast<wchar_t>(c));
    }
    return name;
}

void LogFont::SetFaceName(std::wstring_view name)
{
    // Clearing the whole array first leaves zeros after a shorter name, so nothing of the old name
    // reaches the record.
    faceName.fill(0);
    std::size_t used = 0;
    for (const wchar_t wc : name) {
        char32_t c = static_cast<char32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        const std::size_t need = c >= 0x10000 ? 2 : 1;
        // The last unit stays zero as the terminator. A character that needs two units is dropped
        // whole when only one is left, so the cut never splits a pair.
        if (used + need > kFaceNameUnits - 1)
            break;
        if (need == 2) {
            faceName[used++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            faceName[used++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            faceName[used++] = static_cast<char16_t>(c);
        }
    }
}

std::array<std::uint8_t, LogFont::kRecordSize> LogFont::ToBytes() const
{
    std::array<std::uint8_t, kRecordSize> bytes{};
    PutInt32(&bytes[0], height);
    PutInt32(&bytes[4], width);
    PutInt32(&bytes[8], escapement);
    PutInt32(&bytes[12], orientation);
    PutInt32(&bytes[16], weight);
    const std::uint8_t flags[8] = {italic,       underline,     strikeOut, charSet,
                                   outPrecision, clipPrecision, quality,   pitchAndFamily};
    for (std::size_t i = 0; i < 8; ++i)
        bytes[20 + i] = flags[i];
    for (std::size_t i = 0; i < kFaceNameUnits; ++i) {
        bytes[kFaceNameOffset + 2 * i] = static_cast<std::uint8_t>(faceName[i]);
        bytes[kFaceNameOffset + 2 * i + 1] = static_cast<std::uint8_t>(faceName[i] >> 8);
    }
    return bytes;
}

std::optional<LogFont> LogFont::FromBytes(std::span<const std::uint8_t> bytes)
{
    // The exact length is checked first because the fixed offsets below are read without further
    // checks.
    if (bytes.size() != kRecordSize)
        return std::nullopt;
    LogFont font;
    font.height = GetInt32(&bytes[0]);
    font.width = GetInt32(&bytes[4]);
    font.escapement = GetInt32(&bytes[8]);
    font.orientation = GetInt32(&bytes[12]);
    font.weight = GetInt32(&bytes[16]);
    font.italic = bytes[20];
    font.underline = bytes[21];
    font.strikeOut = bytes[22];
    font.charSet = bytes[23];
    font.outPrecision = bytes[24];
    font.clipPrecision = bytes[25];
    font.quality = bytes[26];
    font.pitchAndFamily = bytes[27];
    // The units are taken as they are, with or without a terminator; GetFaceName copes with both.
    for (std::size_t i = 0; i < kFaceNameUnits; ++i)
        font.faceName[i] =
            static_cast<char16_t>(bytes[kFaceNameOffset + 2 * i] | (bytes[kFaceNameOffset + 2 * i + 1] << 8));
    return font;
}
