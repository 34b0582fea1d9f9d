#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A logical font as the settings keep it: the 92-byte record of the Windows
// desktop (five 32-bit integers, eight bytes, a face name of 32 UTF-16 units),
// little-endian, so that a stored value means the same on every system.
struct LogFont {
    static constexpr std::size_t kRecordSize = 92;
    static constexpr std::size_t kFaceNameUnits = 32;

    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t escapement = 0;
    std::int32_t orientation = 0;
    std::int32_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = 0;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;
    // Zero-terminated UTF-16.
    std::array<char16_t, kFaceNameUnits> faceName{};

    // The face name up to its first zero unit.
    std::wstring GetFaceName() const;
    // Cut so that the terminating zero fits (31 units at most).
    void SetFaceName(std::wstring_view name);

    std::array<std::uint8_t, kRecordSize> ToBytes() const;
    static std::optional<LogFont> FromBytes(std::span<const std::uint8_t> bytes);

    friend bool operator==(const LogFont&, const LogFont&) = default;
};
