#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

// The 8-byte unique identifier of an item: node number, counter and local
// seconds since 1904, each big-endian. All zeros is the null identifier.
struct UID {
    std::array<std::uint8_t, 8> bytes{};

    friend bool operator==(const UID&, const UID&) = default;
    friend auto operator<=>(const UID&, const UID&) = default;
};

// Six zero bytes, then the number's high and low byte: built-in items.
void MakeUidFromNumber(UID& uid, std::uint16_t number);
UID MakeUidFromNumber(std::uint16_t number);
// Means "no filter" for the record list's type and category filters.
inline const UID kNoFilterUid = MakeUidFromNumber(65535);

bool UidIsZero(const UID& uid);
bool UidEquals(const UID& a, const UID& b);
bool UidDiffers(const UID& a, const UID& b);
UID& UidCopyTo(const UID& uid, UID& destination);
// True when the first seven bytes are zero (the null identifier and built-in
// identifiers below 256).
bool IsNullUid(const UID& uid);

// 16 upper-case hexadecimal digits.
std::string UidToHexString(const UID& uid);
std::wstring UidToHex(const UID& uid);
// Reads two characters per byte, high half first. Characters are not checked:
// codes up to '@' count as digits, others as letters, so only "0"-"9" and
// "A"-"F" give their hexadecimal value. A text shorter than 16 characters
// reads as if padded with '0'.
void HexToUid(std::string_view text, UID& uid);
void HexToUid(std::wstring_view text, UID& uid);
UID UidFromHex(std::string_view text);
UID UidFromHex(std::wstring_view text);
