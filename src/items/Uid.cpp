/*
 * Builds, compares and converts 8-byte identifiers. Hexadecimal text goes through two templates,
 * ParseHex and FormatHex, so the narrow and wide functions follow the same rules. Parsing reports
 * no errors: whatever the text, all eight bytes are written.
 */
#include "items/Uid.h"

namespace {

// '7' gives 7 and 'B' gives 11, but 'b' gives 43, which as a low character spills into the high
// half.
template <typename Char> int HexValue(Char c)
{
    const auto code = static_cast<long>(c);
    return code <= '@' ? int(code - '0') : int(code - 'A' + 10);
}

template <typename Char> void ParseHex(std::basic_string_view<Char> text, UID& uid)
{
    for (std::size_t i = 0; i < 8; ++i) {
        const Char high = 2 * i < text.size() ? text[2 * i] : Char('0');
        const Char low = 2 * i + 1 < text.size() ? text[2 * i + 1] : Char('0');
        // "1F" gives 1 * 16 + 15 = 31. Characters after the sixteenth are not read.
        uid.bytes[i] = static_cast<std::uint8_t>(HexValue(high) * 16 + HexValue(low));
    }
}

template <typename String> String FormatHex(const UID& uid)
{
    static const char digits[] = "0123456789ABCDEF";
    String out;
    out.reserve(16);
    for (const auto b : uid.bytes) {
        out.push_back(typename String::value_type(digits[b >> 4]));
        out.push_back(typename String::value_type(digits[b & 15]));
    }
    return out;
}

} // namespace

void MakeUidFromNumber(UID& uid, std::uint16_t number)
{
    // Clears bytes 0 to 5, which the lines below do not write. 300 is stored as 1 and 44.
    uid = UID{};
    uid.bytes[6] = std::uint8_t(number >> 8);
    uid.bytes[7] = std::uint8_t(number & 0xFF);
}

UID MakeUidFromNumber(std::uint16_t number)
{
    UID uid;
    MakeUidFromNumber(uid, number);
    return uid;
}

bool UidIsZero(const UID& uid)
{
    return uid == UID{};
}

bool UidEquals(const UID& a, const UID& b)
{
    return a == b;
}

bool UidDiffers(const UID& a, const UID& b)
{
    return a != b;
}

UID& UidCopyTo(const UID& uid, UID& destination)
{
    destination = uid;
    return destination;
}

bool IsNullUid(const UID& uid)
{
    // The last byte is left out, so 255 still counts as null, while 256 puts 1 in byte 6 and does
    // not.
    for (std::size_t i = 0; i < 7; ++i) {
        if (uid.bytes[i] != 0)
            return false;
    }
    return true;
}

std::string UidToHexString(const UID& uid)
{
    return FormatHex<std::string>(uid);
}

std::wstring UidToHex(const UID& uid)
{
    return FormatHex<std::wstring>(uid);
}

void HexToUid(std::string_view text, UID& uid)
{
    ParseHex(text, uid);
}

void HexToUid(std::wstring_view text, UID& uid)
{
    ParseHex(text, uid);
}

UID UidFromHex(std::string_view text)
{
    UID uid;
    ParseHex(text, uid);
    return uid;
}

UID UidFromHex(std::wstring_view text)
{
    UID uid;
    ParseHex(text, uid);
    return uid;
}
